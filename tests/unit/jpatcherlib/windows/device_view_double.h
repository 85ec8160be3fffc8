// A stand-in for the patcher view a device window ("livewind") shows: class
// "testdeviceview" in "nobox", with "windowrect" and "bgcolor", a component
// of its own, and a log of the messages the device window sends it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "jpatcherlib/windows/livewind.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_object.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "method_cast.h"

namespace devicetest {

// The header has to stay the first member, because the object functions use a pointer to this
// struct as a pointer to its t_object. The view owns content and log: deviceview_new makes them
// and deviceview_free deletes them.
struct DeviceView {
    t_object header;
    // In the order x, y, width, height, as makeDeviceView fills it.
    double windowrect[4];
    double bgcolor[4];
    juce::Component* content;   // its component; null for a view without one
    std::vector<std::string>* log;
};

// A static inside an inline function is one variable for the whole program, so all files that
// include this header share the same class.
inline t_class*& deviceViewClass()
{
    static t_class* c = nullptr;
    return c;
}

inline void* deviceview_new()
{
    auto* x = static_cast<DeviceView*>(object_alloc(deviceViewClass()));
    for (double& d : x->windowrect)
        d = 0;
    x->bgcolor[0] = 1.0, x->bgcolor[1] = 0.0, x->bgcolor[2] = 0.0, x->bgcolor[3] = 0.25;
    x->content = new juce::Component();
    x->content->setWantsKeyboardFocus(true);
    x->log = new std::vector<std::string>;
    // A unique name for each view lets several be registered in "nobox" at the same time without
    // clashing.
    object_register(gensym("nobox"), symbol_unique(), x);   // a device window attaches to it
    return x;
}

inline void deviceview_free(DeviceView* x)
{
    delete x->content;
    delete x->log;
}

// The component is handed back through the out parameter and stays the view's own, so the caller
// must not delete it.
inline void* deviceview_getcomponent(DeviceView* x, juce::Component** out)
{
    *out = x->content;
    return nullptr;
}

inline void* deviceview_record(DeviceView* x, const std::string& line)
{
    x->log->push_back(line);
    return nullptr;
}

inline void defineDeviceView()
{
    // The class is registered once per process; later calls find the pointer already set and
    // leave.
    if (deviceViewClass())
        return;
    t_class* c = class_new("testdeviceview", as_method(deviceview_new),
                           as_method(deviceview_free), sizeof(DeviceView), nullptr, 0, 0);
    class_addattr(c, attr_offset_array_new("windowrect", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(DeviceView, windowrect)));
    class_addattr(c, attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(DeviceView, bgcolor)));
    // The methods are added as A_CANT, so they are called with plain C arguments and not with
    // atoms. Their parameter lists must therefore match what the device window passes.
    class_addmethod(c, reinterpret_cast<method>(deviceview_getcomponent), "getcomponent", A_CANT, 0);
    // The plus sign turns the lambda into a plain function pointer, which the cast needs. The log
    // line tells a null argument from a real one.
    class_addmethod(c, reinterpret_cast<method>(+[](DeviceView* x, t_object* w) {
                        return deviceview_record(x, w != nullptr ? "seteventcontextparam" : "seteventcontextparam null");
                    }),
                    "seteventcontextparam", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(+[](DeviceView* x, t_ptr_int state) {
                        return deviceview_record(x, "activate " + std::to_string(state));
                    }),
                    "activate", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(+[](DeviceView* x) { return deviceview_record(x, "close"); }), "close",
                    A_CANT, 0);
    // Both numbers go into the line, so scrolling to 10 and 20 is logged as "scrollto 10 20".
    class_addmethod(c, reinterpret_cast<method>(+[](DeviceView* x, t_ptr_int a, t_ptr_int b) {
                        return deviceview_record(x, "scrollto " + std::to_string(a) + " " + std::to_string(b));
                    }),
                    "scrollto", A_CANT, 0);
    class_register(gensym("nobox"), c);
    deviceViewClass() = c;
}

// Registers both classes before anything is made, so a test can start here. The rectangle is set
// before the view is returned, and so before makeLivewind can hand it to a device window.
inline DeviceView* makeDeviceView(double x, double y, double w, double h)
{
    defineDeviceView();
    livewind_initclass();
    auto* v = static_cast<DeviceView*>(object_new(gensym("nobox"), gensym("testdeviceview")));
    v->windowrect[0] = x, v->windowrect[1] = y, v->windowrect[2] = w, v->windowrect[3] = h;
    return v;
}

// The view travels as the single object argument of the new "livewind". The view must already
// exist, normally from makeDeviceView, which also registers the "livewind" class.
inline t_livewind* makeLivewind(DeviceView* v)
{
    t_atom a;
    atom_setobj(&a, v);
    return static_cast<t_livewind*>(object_new_typed(gensym("nobox"), gensym("livewind"), 1, &a));
}

// Goes through the "devicerects" attribute with one atom for each number, so the window's own
// setter handles the values just as it would for any other caller.
inline void setDeviceRects(t_livewind* w, std::initializer_list<long> values)
{
    std::vector<t_atom> av(values.size());
    long i = 0;
    for (long v : values)
        atom_setlong(&av[i++], v);
    object_attr_setvalueof(w, gensym("devicerects"), (long)av.size(), av.data());
}

}  // namespace devicetest
