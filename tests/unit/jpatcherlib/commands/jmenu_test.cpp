// Commands and menus as the patcher model sees them: once the menus are up,
// an edit's undo step is named by the label of the interface's command (and
// menu) of that name.
#include <gtest/gtest.h>

#include "jpatcherlib/commands/jmenu.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "qor/qor_symbol.h"

namespace {

TEST(CommandLabels, UndoStepsTakeTheInterfacesLabels)
{
    jmenu_init();
    t_jcommand* made = jcommand_new(gensym("jmenutest_hideall"), gensym("Hide Everything"), gensym("owner"), nullptr,
                                    nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, 0, nullptr);
    struct Case {
        const char* command;
        const char* label;
    };
    for (Case k : {Case {"jmenutest_hideall", "Hide Everything"}, Case {"jmenutest_nosuch", ""},
                   Case {"dup", "Duplicate"}})
        EXPECT_STREQ(jpatchercontroller_commandlabel(gensym(k.command)), k.label) << k.command;
    object_free(made);
}

}  // namespace
