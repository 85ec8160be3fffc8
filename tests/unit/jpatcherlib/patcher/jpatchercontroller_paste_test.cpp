// Pasting a file into an object: the file's boxes go into every subpatcher
// the object holds, each through its own controller.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

// An object holding `count` patchers, handed out by index through "subpatcher".
struct Holder {
    // The object header has to be the first member, because the test passes &h->ob to the
    // controller and the method gets the same address back as a Holder*.
    t_object ob;
    t_jpatcher* subs[5];
    long count;
};

void* holder_subpatcher(Holder* x, t_ptr_int index, void*)
{
    // Indexes past count answer null, so slots of subs that were not filled are not read: with
    // count 3, index 2 gives the third patcher and index 3 gives null.
    return index >= 0 && index < x->count ? x->subs[index] : nullptr;
}

t_class* holderClass()
{
    // Registered on the first call and reused for the rest of the process.
    static t_class* c = nullptr;
    if (!c) {
        c = class_new("ctlpaste_holder", nullptr, nullptr, sizeof(Holder), nullptr, 0);
        class_addmethod(c, as_method(holder_subpatcher), "subpatcher", A_CANT, 0);
        class_register(gensym("nobox"), c);
    }
    return c;
}

class PasteIntoObject : public PatcherTest {};

TEST_F(PasteIntoObject, EverySubpatcherGetsTheFile)
{
    // The process id in the name keeps test runs going on at the same time from writing to one
    // another's file.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("qor_pasteinto_" + std::to_string(::getpid()) + ".qorpat");
    {
        std::ofstream out(file);
        out << R"({"patcher":{"boxes":[{"box":{"qorclass":"ptest_ui","patching_rect":[10.0,10.0,40.0,20.0],)"
               R"("id":"obj-1"}}],"lines":[]}})";
    }
    // The largest count equals the size of subs; a bigger one needs a bigger array.
    for (long count : {1L, 2L, 3L, 5L}) {
        auto* h = static_cast<Holder*>(object_alloc(holderClass()));
        h->count = count;
        for (long i = 0; i < count; ++i)
            h->subs[i] = newPatcher();
        jpatchercontroller_pastefileintoobject(nullptr, &h->ob, gensym(file.c_str()), nullptr);
        // The holder's class has no free method, so the patchers are freed here, while h still
        // gives their addresses.
        for (long i = 0; i < count; ++i) {
            EXPECT_EQ(linklist_getsize(h->subs[i]->p_boxes), 1) << "subpatcher " << i << " of " << count;
            object_free(h->subs[i]);
        }
        object_free(h);
    }
    std::filesystem::remove(file);
}

}  // namespace
