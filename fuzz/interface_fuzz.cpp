// Fuzz target for the interface definition file (commands, menus, the menu
// bar and toolbars read at start-up from the "interfaces" folder): any bytes
// build a definition or are refused, never a crash; every menu of the bar
// turns into a toolkit menu; a second read replaces the first and the last
// is freed whole.
#include <cstddef>
#include <cstdint>

#include <juce_events/juce_events.h>

#include "jpatcherlib/commands/QorMenuModel.h"
#include "jpatcherlib/commands/jm.h"
#include "jpatcherlib/commands/jmenu.h"
#include "fuzz_input.h"
#include "kernel_boot.h"
#include "qor/qor.h"
#include "scratch_folder.h"

namespace {

// A function-static object: its folder is removed when the run ends.
const fuzzsupport::ScratchFolder& folder()
{
    static const fuzzsupport::ScratchFolder f = [] {
        qortest::bootKernel();
        juce::MessageManager::getInstance();
        jmenu_init();
        return fuzzsupport::ScratchFolder("interface");
    }();
    return f;
}

void showBar()
{
    t_jmenubar* bar = jmenubar_current();
    if (!bar || !bar->menus)
        return;
    for (t_jmenu* m : *bar->menus)
        if (m && m->platform) {
            const juce::PopupMenu menu = QorMenuModel::makeMenu(m->platform, nullptr, true);
            (void) menu.getNumItems();
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    const auto& dir = folder();
    if (!dir.write("qorinterface.json", data, size))
        return 0;
    if (jmenu_interface_fromjsonfile("qorinterface.json", dir.path()) == 0) {
        showBar();
        jmenu_interface_fromjsonfile("qorinterface.json", dir.path());   // replaces the first
        showBar();
    }
    jmenu_interface_free();
    return 0;
}
