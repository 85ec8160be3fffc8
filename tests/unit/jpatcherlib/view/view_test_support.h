// Helpers for view tests: the view class started once, a box class that paints
// its whole rectangle in its own colour, a client that records the notices a
// view sends, and pixel reads of a rendered view at canvas points.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher_test_support.h"
#include "core/sched/sched_internal.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/PatcherViewport.h"
#include "jpatcherlib/view/patcherview.h"

namespace vtest {

struct PaintBox {
    ptest::UiBox ui;
    t_jrgba colour;
};

inline t_class*& paintClass()
{
    static t_class* c = nullptr;
    return c;
}

inline void paintbox_paint(PaintBox* x, t_object* view)
{
    t_jgraphics* g = patcherview_get_jgraphics(view);
    t_rect r {};
    jbox_get_rect_for_view(&x->ui.b.b_ob, view, &r);
    jgraphics_set_source_jrgba(g, &x->colour);
    jgraphics_rectangle(g, 0, 0, r.width, r.height);
    jgraphics_fill(g);
}

inline void* paintbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<PaintBox*>(object_alloc(paintClass()));
    if (!x)
        return nullptr;
    if (jbox_new(&x->ui.b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->ui.b.b_object = &x->ui.b.b_ob;
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    x->colour = {1, 0, 0, 1};
    jbox_ready(&x->ui.b);
    return x;
}

// What a view told its clients, in order, with the view that told it.
struct Heard {
    t_object* view;
    std::string message;
    void* data;
};

inline std::vector<Heard>& heard()
{
    static std::vector<Heard> h;
    return h;
}

struct Recorder {
    t_object ob;
};

inline t_class*& recorderClass()
{
    static t_class* c = nullptr;
    return c;
}

inline t_errorcode recorder_notify(Recorder*, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    heard().push_back({static_cast<t_object*>(sender), msg->s_name, data});
    return QOR_ERR_NONE;
}

inline void setup()
{
    ptest::setupClasses();
    patcherview_initclass();
    if (paintClass())
        return;
    t_class* c = class_new("vtest_paint", as_method(paintbox_new), as_method(ptest::ui_free), sizeof(PaintBox), nullptr,
                           A_GIMME, 0);
    jbox_initclass(c, 0);
    class_addmethod(c, as_method(paintbox_paint), "paint", A_CANT, 0);
    class_register(gensym("box"), c);
    paintClass() = c;
    c = class_new("vtest_recorder", nullptr, nullptr, sizeof(Recorder), nullptr, 0);
    class_addmethod(c, as_method(recorder_notify), "notify", A_CANT, 0);
    class_register(gensym("nobox"), c);
    recorderClass() = c;
}

inline PaintBox* newPaintBox(t_jpatcher* p, ptest::BoxSpec s, t_jrgba colour)
{
    auto* b = reinterpret_cast<PaintBox*>(ptest::newBox(p, "vtest_paint", s));
    if (b)
        b->colour = colour;
    return b;
}

// A view with no window (headless), its surface at (0, 0) with the size.
inline t_object* newView(t_jpatcher* p, int width, int height)
{
    t_atom av[2];
    atom_setobj(av, p);
    atom_setsym(av + 1, gensym(""));
    auto* v = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
    if (v)
        patcherview_get_component(v)->setBounds(0, 0, width, height);
    return v;
}

// The listeners made by listen(), freed by freeListeners() once their views are gone.
inline std::vector<t_object*>& listeners()
{
    static std::vector<t_object*> l;
    return l;
}

inline t_object* listen(t_object* view)
{
    auto* r = static_cast<t_object*>(object_alloc(recorderClass()));
    object_attach_byptr(r, view);
    listeners().push_back(r);
    return r;
}

inline void freeListeners()
{
    for (t_object* r : listeners())
        object_free(r);
    listeners().clear();
}

// The view's typed edit-box messages as a patch sends them.
inline t_errorcode beginEditBox(t_object* view, t_object* box)
{
    t_atom a;
    atom_setobj(&a, box);
    return object_method_typed(view, gensym("begineditbox"), 1, &a, nullptr);
}

// Ends the typing as a patch does (a typed message); answers the box now shown
// in the edited one's place.
inline t_object* endEditBox(t_object* view)
{
    return static_cast<t_object*>(typedmess(view, gensym("endeditbox"), 0, nullptr));
}

inline void runMainQueue()
{
    sched_dequeue();
}

// The surface pixel of a canvas point (through content and view position).
inline juce::Point<int> surfacePoint(t_object* view, double cx, double cy)
{
    PatcherComponent* c = patcherview_get_component(view);
    int x = 0, y = 0;
    c->canvasToContent(cx, cy, x, y);
    return {x - c->getViewport()->getViewPositionX(), y - c->getViewport()->getViewPositionY()};
}

inline juce::Colour pixelAt(const juce::Image& img, juce::Point<int> p)
{
    return img.getPixelAt(p.x, p.y);
}

inline juce::Colour canvasPixel(t_object* view, const juce::Image& img, double cx, double cy)
{
    return pixelAt(img, surfacePoint(view, cx, cy));
}

inline bool near(juce::Colour a, juce::Colour b, int tol = 8)
{
    return std::abs(a.getRed() - b.getRed()) <= tol && std::abs(a.getGreen() - b.getGreen()) <= tol &&
           std::abs(a.getBlue() - b.getBlue()) <= tol;
}

inline void savePng(const juce::Image& img, const char* name)
{
    juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(name);
    f.deleteFile();
    juce::FileOutputStream out(f);
    juce::PNGImageFormat().writeImageToStream(img, out);
}

// The direct children of a component that are of type T, in their order.
template <typename T>
std::vector<T*> childrenOf(juce::Component& layer)
{
    std::vector<T*> found;
    for (auto* c : layer.getChildren())
        if (auto* t = dynamic_cast<T*>(c))
            found.push_back(t);
    return found;
}

}  // namespace vtest
