// A stand-in for the owner of a window object (as a rule a patcher view):
// class "testwindowowner" in "nobox", answering the messages a window sends
// to its owner and recording, in one shared log, the ones that matter to the
// close protocol. Its "close" frees its window object and itself, as a view
// does. The save advice is answered by a scripted responder.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

#include "core/object/alerts.h"
#include "jpatcherlib/windows/jwind.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_object.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "method_cast.h"

namespace windowtest {

// Starts the toolkit once; like the kernel it is never shut down, so nothing
// of it is torn down while the process exits.
inline void startToolkit()
{
    static const bool started = (juce::initialiseJuce_GUI(), true);
    (void)started;
}

inline std::vector<std::string>& log()
{
    static std::vector<std::string> entries;
    return entries;
}

struct Owner {
    t_object header;
    t_symbol* title;
    t_symbol* filename;
    t_symbol* filepath;
    double windowrect[4];
    double rect[4];
    long hashorizscroll, hasvertscroll;
    double bgcolor[4];
    t_object* patcher;
    t_object* wind;
    long dirty;
    long okclosecode;        // -1: no "okclose" answer (the owner leaves the code alone)
    long forbid;
    long refcountoverride;
    juce::Component* content;
};

inline t_class*& ownerClass()
{
    static t_class* c = nullptr;
    return c;
}

inline void* owner_new()
{
    auto* x = static_cast<Owner*>(object_alloc(ownerClass()));
    x->title = gensym("");
    x->filename = gensym("");
    x->filepath = gensym("");
    for (double& d : x->windowrect)
        d = 0;
    for (double& d : x->rect)
        d = 0;
    x->hashorizscroll = x->hasvertscroll = 1;
    x->bgcolor[0] = 0.9, x->bgcolor[1] = 0.2, x->bgcolor[2] = 0.1, x->bgcolor[3] = 1.0;
    x->okclosecode = -1;
    x->content = new juce::Component();
    x->content->setWantsKeyboardFocus(true);   // as a view's surface: the window itself never keeps focus
    object_register(gensym("nobox"), symbol_unique(), x);   // as a view, so that its window can attach
    return x;
}

inline void owner_free(Owner* x)
{
    delete x->content;
}

// As a view: its patcher is its one subpatcher, reached by walks over windows.
inline void* owner_subpatcher(Owner* x, t_ptr_int index, void*)
{
    return index == 0 ? x->patcher : nullptr;
}

inline void* owner_close(Owner* x)
{
    log().push_back(std::string("close ") + x->title->s_name);
    if (x->wind)
        object_free(x->wind);
    x->wind = nullptr;
    object_free(x);
    return nullptr;
}

inline void* owner_okclose(Owner* x, char* text, short* code)
{
    if (x->okclosecode < 0)
        return nullptr;   // leaves the code at 0: the window shows its advice
    log().push_back(std::string("okclose ") + (text ? text : ""));
    *code = static_cast<short>(x->okclosecode);
    return nullptr;
}

inline void* owner_forbidclose(Owner* x)
{
    return reinterpret_cast<void*>(x->forbid);
}

inline void* owner_refcountoverride(Owner* x)
{
    return reinterpret_cast<void*>(x->refcountoverride);
}

// "saveto" (file name, folder id): records them and answers 0 (saved).
inline void* owner_saveto(Owner* x, char* name, void* folder)
{
    log().push_back(std::string("saveto ") + x->title->s_name + " " + (name ? name : "") + " " +
                    std::to_string(reinterpret_cast<t_ptr_int>(folder)));
    return nullptr;
}

struct ComponentRecord {
    juce::Component* component;
    t_int32 x, y, width, height;
};

inline void* owner_getcomponent(Owner* x, ComponentRecord* r)
{
    r->component = x->content;
    return nullptr;
}

inline void* owner_activate(Owner* x, long state)
{
    log().push_back(std::string("activate ") + x->title->s_name + " " + std::to_string(state));
    return nullptr;
}

inline void defineOwnerClass()
{
    if (ownerClass())
        return;
    t_class* c = class_new("testwindowowner", as_method(owner_new),
                           as_method(owner_free), sizeof(Owner), nullptr, 0, 0);
    class_addattr(c, attr_offset_new("title", gensym("symbol"), 0, nullptr, nullptr, offsetof(Owner, title)));
    class_addattr(c, attr_offset_new("filename", gensym("symbol"), 0, nullptr, nullptr, offsetof(Owner, filename)));
    class_addattr(c, attr_offset_new("filepath", gensym("symbol"), 0, nullptr, nullptr, offsetof(Owner, filepath)));
    class_addattr(c, attr_offset_new("dirty", gensym("long"), 0, nullptr, nullptr, offsetof(Owner, dirty)));
    class_addattr(c, attr_offset_new("patcher", gensym("object"), 0, nullptr, nullptr, offsetof(Owner, patcher)));
    class_addattr(c, attr_offset_array_new("windowrect", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(Owner, windowrect)));
    class_addattr(c, attr_offset_array_new("rect", gensym("float64"), 4, 0, nullptr, nullptr, 0, offsetof(Owner, rect)));
    class_addattr(c, attr_offset_new("hashorizscroll", gensym("long"), 0, nullptr, nullptr, offsetof(Owner, hashorizscroll)));
    class_addattr(c, attr_offset_new("hasvertscroll", gensym("long"), 0, nullptr, nullptr, offsetof(Owner, hasvertscroll)));
    class_addattr(c, attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(Owner, bgcolor)));
    class_addmethod(c, reinterpret_cast<method>(owner_close), "close", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(owner_subpatcher), "subpatcher", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(owner_okclose), "okclose", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(owner_forbidclose), "forbidclose", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(owner_refcountoverride), "refcountoverride", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(owner_getcomponent), "getcomponent", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(owner_activate), "activate", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(owner_saveto), "saveto", A_CANT, 0);
    class_register(gensym("nobox"), c);
    ownerClass() = c;
}

// An owner with its window object.
inline Owner* openWindow(const char* title, long dirty = 0)
{
    defineOwnerClass();
    auto* o = static_cast<Owner*>(object_new(gensym("nobox"), gensym("testwindowowner")));
    o->title = gensym(title);
    o->dirty = dirty;
    t_atom a;
    atom_setobj(&a, o);
    o->wind = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jwind"), 1, &a));
    return o;
}

// The save advice: answers the scripted code and records the text.
inline long& adviceAnswer()
{
    static long answer = 3;
    return answer;
}

inline long respond(t_object*, const char* message, const char*, const char* b1, const char* b2, const char* b3)
{
    log().push_back(std::string("advice ") + message + " [" + (b1 ? b1 : "") + "|" + (b2 ? b2 : "") + "|" +
                    (b3 ? b3 : "") + "]");
    return adviceAnswer();
}

}  // namespace windowtest
