// Rig for the boxes that control patchers (thispatcher, pcontrol): a patcher
// built from box texts, a recording client that keeps the notices and window
// messages the patcher sends its views, and the deferred queue run on demand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builtins_support.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "qor/qor.h"

namespace pc {

using qor::builtin::as_method;

// A client of a patcher that records "wclose" and the patcher's notices.
struct Recorder {
    t_object ob;
    std::vector<std::string>* seen;
};

inline void rec_wclose(Recorder* x) { x->seen->push_back("wclose"); }

inline void rec_patchernotify(Recorder* x, t_symbol*, long ac, t_atom* av)
{
    if (ac > 0 && atom_gettype(av) == A_SYM)
        x->seen->push_back(std::string("notify ") + atom_getsym(av)->s_name);
}

inline t_class* recorderClass()
{
    static t_class* c = [] {
        t_class* k = class_new("pc_recorder", nullptr, nullptr, sizeof(Recorder), nullptr, 0);
        class_addmethod(k, as_method(rec_wclose), "wclose", 0);
        class_addmethod(k, as_method(rec_patchernotify), "patchernotify", A_GIMME, 0);
        class_addmethod(k, as_method(+[](Recorder*, t_symbol*, long, t_atom*) {}), "boxnotify", A_GIMME, 0);
        class_addmethod(k, as_method(+[](Recorder*, t_symbol*, long, t_atom*) {}), "linenotify", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// Attached as a view of the patcher; detached and freed by the destructor.
struct Watch {
    t_jpatcher* p;
    Recorder* r;
    std::vector<std::string> seen;
    explicit Watch(t_jpatcher* patcher) : p(patcher)
    {
        r = static_cast<Recorder*>(object_alloc(recorderClass()));
        r->seen = &seen;
        jpatcher_addview(p, &r->ob);
    }
    ~Watch()
    {
        jpatcher_removeview(p, &r->ob);
        object_free(r);
    }
};

inline t_jpatcher* newPatcher()
{
    return static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
}

inline t_object* objectOf(t_object* box)
{
    return box ? jbox_get_object(box) : nullptr;
}

class PatcherControl : public bt::Builtins {
protected:
    static void SetUpTestSuite()
    {
        bt::Builtins::SetUpTestSuite();
        jpatcher_api_init();
    }
    void SetUp() override
    {
        bt::Builtins::SetUp();
        sched_dequeue();   // nothing left over from earlier tests
    }
};

}  // namespace pc
