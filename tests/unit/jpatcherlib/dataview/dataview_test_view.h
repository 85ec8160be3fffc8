// A stand-in patcher view for data view tests: it takes the component a data
// view hands it, as a real patcher view does, and renders it into an image.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "jpatcherlib/dataview/DataViewComponent.h"
#include "method_cast.h"
#include "qor/qor.h"

namespace dvtest {

// A stand-in patcher view: takes the component it is given, as a real one does.
struct PatcherView {
    t_object ob;
    std::unique_ptr<juce::Component>* held;
};

inline void pview_setcontainedcomponent(PatcherView* x, t_object*, juce::Component* c)
{
    x->held->reset(c);
}

inline t_class* pviewClass()
{
    static t_class* c = [] {
        t_class* k = class_new("dvtest_pview", nullptr, nullptr, sizeof(PatcherView), nullptr, 0);
        class_addmethod(k, as_method(pview_setcontainedcomponent), "setcontainedcomponent", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

struct Shown {
    explicit Shown(t_object* dv, int w = 300, int h = 200, t_object* box = nullptr)
        : dataview(dv)
    {
        pv = static_cast<PatcherView*>(object_alloc(pviewClass()));
        pv->held = &component;
        if (box)
            object_method(box, gensym("newpatcherview"), &pv->ob);
        else
            jdataview_patchervis(dv, &pv->ob, nullptr);
        view()->setBounds(0, 0, w, h);
        view()->onNotification = [this](t_symbol* s, void*) { notices.push_back(s->s_name); };
    }
    ~Shown()
    {
        jdataview_patcherinvis(dataview, &pv->ob);
        component.reset();
        object_free(pv);
    }
    Shown(const Shown&) = delete;
    Shown& operator=(const Shown&) = delete;

    DataViewComponent* view() { return static_cast<DataViewComponent*>(component.get()); }
    int count(const char* notice) const { return static_cast<int>(std::count(notices.begin(), notices.end(), notice)); }

    juce::Image render()
    {
        juce::Image img(juce::Image::ARGB, view()->getWidth(), view()->getHeight(), true);
        juce::Graphics g(img);
        view()->paintEntireComponent(g, false);
        return img;
    }

    t_object* dataview;
    PatcherView* pv;
    std::unique_ptr<juce::Component> component;
    std::vector<std::string> notices;
};


} // namespace dvtest
