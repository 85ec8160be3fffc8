// Opening a patcher's relatives: "openparent" shows the patcher one level
// up, "opentoppatcher" the outermost one, jpatcher_openparentindex the
// ancestor n + 1 levels up; an outermost patcher has nobody above to show.
// "wclose" goes to the patcher's views; a top-level patcher in no window
// closes itself, one inside a box stays with its box.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// Checks which patchers are shown or closed by messages sent to a nest of patchers. The fixture
// builds three levels, each inside a box of the one above, and gives each a view; "vis" notices
// recorded by those views tell which patcher was opened. shown() reads and clears the record, so
// it reports what happened since the previous call. The "wclose" test builds its own patchers and
// uses a registered name to find out whether the target still exists.
class Openers : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        top = newPatcher();
        middle = inner(top);
        bottom = inner(middle);
        // Views are stored from top to bottom, the order in which shown() names them and
        // TearDown() indexes them.
        for (t_jpatcher* p : {top, middle, bottom})
            views.push_back(newView(p));
    }
    void TearDown() override
    {
        // The views go first, while their patchers still exist. Freeing the top patcher then takes
        // the middle and bottom ones with it, as they live in its boxes.
        freeView(bottom, views[2]);
        freeView(middle, views[1]);
        freeView(top, views[0]);
        object_free(top);
    }
    static t_jpatcher* inner(t_jpatcher* p)
    {
        // The text "p inner" makes a box that holds a patcher, and b_object points to it. That
        // patcher belongs to the box, so callers must not free it themselves.
        auto* box = reinterpret_cast<t_jbox*>(newobject_fromboxtext(&p->p_ob, "p inner"));
        return box ? reinterpret_cast<t_jpatcher*>(box->b_object) : nullptr;
    }
    // Which of top, middle and bottom were shown since the last look.
    std::string shown()
    {
        std::string out;
        const char* names[] = {"top", "middle", "bottom"};
        for (size_t i = 0; i < views.size(); ++i) {
            // Adds one name per "vis" notice, separated by spaces, so a patcher shown twice would
            // appear twice and fail the comparison.
            for (const std::string& s : noticesFor(views[i], "patchernotify"))
                if (s == "vis")
                    out += std::string(out.empty() ? "" : " ") + names[i];
            clearSeen(views[i]);
        }
        return out;
    }
    t_jpatcher *top = nullptr, *middle = nullptr, *bottom = nullptr;
    std::vector<View*> views;
};

TEST_F(Openers, EachOpensTheRelativeItNames)
{
    ASSERT_TRUE(top && middle && bottom);
    // Discards the notices recorded while the fixture was built, so that the first case starts
    // from an empty record.
    shown();
    struct Case {
        const char* what;
        std::function<void()> run;
        const char* expected;
    };
    // Bottom has two ancestors, so indices 0 and 1 are the valid ones, and 2 and -1 must show
    // nothing. At the top the two messages differ: "openparent" shows nothing, while
    // "opentoppatcher" shows the patcher itself.
    const Case cases[] = {
        {"openparent of bottom", [&] { object_method(bottom, gensym("openparent")); }, "middle"},
        {"openparent of middle", [&] { object_method(middle, gensym("openparent")); }, "top"},
        {"openparent of top", [&] { object_method(top, gensym("openparent")); }, ""},
        {"opentoppatcher of bottom", [&] { object_method(bottom, gensym("opentoppatcher")); }, "top"},
        {"opentoppatcher of top", [&] { object_method(top, gensym("opentoppatcher")); }, "top"},
        {"index 0 of bottom", [&] { jpatcher_openparentindex(bottom, 0); }, "middle"},
        {"index 1 of bottom", [&] { jpatcher_openparentindex(bottom, 1); }, "top"},
        {"index 2 of bottom", [&] { jpatcher_openparentindex(bottom, 2); }, ""},
        {"index -1 of bottom", [&] { jpatcher_openparentindex(bottom, -1); }, ""},
        {"no patcher", [&] { jpatcher_openparentindex(nullptr, 0); jpatcher_opentoppatcher_m(nullptr); }, ""},
    };
    for (const Case& c : cases) {
        c.run();
        EXPECT_EQ(shown(), c.expected) << c.what;
    }
}

TEST_F(PatcherTest, WcloseClosesATopLevelPatcherShownInNoWindow)
{
    struct Case {
        const char* what;
        bool inBox, withView, goes;
    };
    const Case cases[] = {
        {"top level, no window", false, false, true},
        {"top level, in a window: its view decides", false, true, false},
        {"inside a box, no window", true, false, false},
    };
    for (const Case& c : cases) {
        t_jpatcher* top = newPatcher();
        // The target is the top patcher unless the case asks for one in a box; the top patcher is
        // kept apart because it is what has to be freed at the end.
        t_jpatcher* target = top;
        if (c.inBox) {
            auto* box = reinterpret_cast<t_jbox*>(newobject_fromboxtext(&top->p_ob, "p inner"));
            ASSERT_NE(box, nullptr) << c.what;
            target = reinterpret_cast<t_jpatcher*>(box->b_object);
        }
        View* view = c.withView ? newView(target) : nullptr;
        // The target may be freed by "wclose", so its pointer can't be used to see whether it is
        // still there. A name of its own in the registry answers that: the lookup gives null once
        // the object is gone.
        t_symbol* name = gensym((std::string("wclose-") + c.what).c_str());
        ASSERT_EQ(object_register(gensym("nobox"), name, target), target) << c.what;
        object_method(target, gensym("wclose"));
        const bool gone = object_findregistered(gensym("nobox"), name) == nullptr;
        EXPECT_EQ(gone, c.goes) << c.what;
        // When the target closed itself it was the top patcher, so there is nothing left to free.
        // Otherwise the name and the view are released before the patcher they refer to.
        if (!gone) {
            object_unregister(target);
            freeView(target, view);
            object_free(top);
        }
    }
}

}  // namespace
