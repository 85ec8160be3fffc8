// Shared by the browser tests: a catalogue file loaded as the category data,
// a patcher with a headless view, and a listener that records the notices
// a box sends its clients.
#pragma once

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

#include "../view/view_test_support.h"
#include "jpatcherlib/browser/objdata.h"
#include "qor/qor_create.h"
#include "qor/qor_linklist.h"

namespace btest {

// Loads the text as the interface catalogue (no packages).
class Catalogue {
public:
    explicit Catalogue(const std::string& json)
    {
        dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                  .getChildFile("qor_browser_" + juce::String(juce::Random::getSystemRandom().nextInt64()));
        dir.createDirectory();
        dir.getChildFile("obj-qlookup.json").replaceWithText(json);
        char leaf[MAX_PATH_CHARS] = {0};
        path_frompathname(dir.getFullPathName().toRawUTF8(), &folder, leaf);
        t_linklist* none = linklist_new();
        loaded = objdata_load("obj-qlookup.json", folder, none) == QOR_ERR_NONE;
        object_free(none);
    }
    // A failed load leaves no data, as before the first (other tests count on it).
    ~Catalogue()
    {
        objdata_load("no-such-catalogue.json", folder, nullptr);
        dir.deleteRecursively();
    }
    bool loaded = false;
    short folder = 0;
    juce::File dir;
};

// A catalogue with a long category (25 entries) and a few short ones.
inline std::string sampleCatalogue()
{
    std::string s = "{";
    for (int i = 0; i < 25; ++i) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "\"t%02d\": {\"digest\": \"timer %d\", \"category\": [\"Timing\"]},", i, i);
        s += buf;
    }
    s += R"("metro": {"digest": "Output a bang at intervals", "category": ["Timing"]},
            "expr": {"digest": "Evaluate a math expression", "category": ["math"]},
            "newobj": {"digest": "Make an object", "category": ["Basic"]},
            "button": {"digest": "Blink and output a bang", "palette": {"category": ["Basic", "Interface"]}},
            "cycle~": {"digest": "Sinusoidal oscillator", "category": ["Kux Synthesis"]},
            "zob.matrix": {"digest": "Matrix data", "category": ["Zobrin Video"]},
            "notein": {"category": ["MIDI"]}})";
    return s;
}

// What a box told its clients.
struct Notice {
    std::string message;
    void* data;
};

struct Listener {
    t_object ob;
    std::vector<Notice>* heard;
};

inline t_class*& listenerClass()
{
    static t_class* c = nullptr;
    return c;
}

inline t_errorcode listener_notify(Listener* x, t_symbol*, t_symbol* msg, void*, void* data)
{
    x->heard->push_back({msg->s_name, data});
    return QOR_ERR_NONE;
}

inline Listener* listenTo(t_object* box)
{
    if (!listenerClass()) {
        t_class* c = class_new("btest_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(c, qor::as_method(listener_notify), "notify", A_CANT, 0);
        class_register(gensym("nobox"), c);
        listenerClass() = c;
    }
    auto* l = static_cast<Listener*>(object_alloc(listenerClass()));
    l->heard = new std::vector<Notice>;
    object_attach_byptr(l, box);
    return l;
}

inline void freeListener(Listener* l, t_object* box)
{
    object_detach_byptr(l, box);
    delete l->heard;
    object_free(l);
}

inline bool heardMessage(const Listener* l, const std::string& msg)
{
    for (const Notice& n : *l->heard)
        if (n.message == msg)
            return true;
    return false;
}

// Renders a component alone into an image the size of its bounds.
inline juce::Image render(juce::Component& c)
{
    juce::Image img(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(img);
    c.paintEntireComponent(g, true);
    return img;
}

}  // namespace btest
