// The "onecopy" box class: made by name, answers no messages.
#include <gtest/gtest.h>

#include "core/onecopy.h"
#include "kernel_boot.h"
#include "qor/qor.h"

// Runs the class setup twice after booting the kernel, then makes one object by name and one
// through its constructor, and checks that six common messages find no method on it.
TEST(OneCopy, BoxMakesAnObjectThatAnswersNoMessages)
{
    qortest::bootKernel();
    onecopy_init();
    onecopy_init();   // once only
    t_object* x = static_cast<t_object*>(object_new(gensym("box"), gensym("onecopy")));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(object_classname(x), gensym("onecopy"));
    for (const char* m : {"bang", "int", "float", "list", "anything", "read"})
        EXPECT_EQ(zgetfn(x, gensym(m)), nullptr) << m;
    object_free(x);
    t_object* y = static_cast<t_object*>(onecopy_new());
    ASSERT_NE(y, nullptr);
    object_free(y);
}
