// Helpers for box text tests: a box class that is only text (as a comment
// is), a class an object box's text can name, and a fixture that makes boxes
// from their box dictionaries' JSON.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

#include "view_test_support.h"
#include "jpatcherlib/patcher/boxtext.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/textfield.h"

namespace btest {

// A box class that is only text, as a comment is: no frame, no fill.
struct TextBox {
    t_jbox b;
};

inline t_class* s_textbox = nullptr;
inline t_class* s_thing = nullptr;

inline void* textbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<TextBox*>(object_alloc(s_textbox));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, BOXFLAG_TEXTFIELD | BOXFLAG_NOFRAME, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    jbox_ready(&x->b);
    return x;
}

inline void textbox_free(TextBox* x)
{
    jbox_free(&x->b);
}

// What an object box's text names: "vtest_thing" (with the settable
// attributes "size" and "speed" and a read-only "state") and "vtest_other".
struct Thing {
    t_object ob;
    t_atom_long size, speed, state;
    t_atom_long argument;
};

inline t_class* s_other = nullptr;

inline void* thing_make(t_class* c, long argc, t_atom* argv)
{
    auto* x = static_cast<Thing*>(object_alloc(c));
    x->argument = argc > 0 ? atom_getlong(argv) : 0;
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    return x;
}

inline void* thing_new(t_symbol*, long argc, t_atom* argv)
{
    return thing_make(s_thing, argc, argv);
}

inline void* other_new(t_symbol*, long argc, t_atom* argv)
{
    return thing_make(s_other, argc, argv);
}

// Stands in for the application's preferences (the attributes of the object
// bound to "qor") while it lives: only "autocompletion".
struct FakePrefs {
    t_object ob;
    t_atom_long autocompletion;
};

class ScopedPrefs {
public:
    explicit ScopedPrefs(t_atom_long autocompletion)
    {
        static t_class* c = nullptr;
        if (!c) {
            c = class_new("btest_prefs", nullptr, nullptr, sizeof(FakePrefs), nullptr, 0);
            class_addattr(c, attr_offset_new("autocompletion", gensym("long"), 0, nullptr, nullptr,
                                             offsetof(FakePrefs, autocompletion)));
            class_register(gensym("nobox"), c);
        }
        prefs = static_cast<FakePrefs*>(object_alloc(c));
        prefs->autocompletion = autocompletion;
        before = static_cast<t_object*>(gensym("qor")->s_thing);
        gensym("qor")->s_thing = &prefs->ob;
    }
    ~ScopedPrefs()
    {
        gensym("qor")->s_thing = before;
        object_free(prefs);
    }

private:
    FakePrefs* prefs;
    t_object* before;
};

class TextFixture : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        vtest::setup();
        if (!s_textbox) {
            t_class* c = class_new("vtest_text", as_method(textbox_new), as_method(textbox_free), sizeof(TextBox),
                                   nullptr, A_GIMME, 0);
            jbox_initclass(c, BOXFLAG_TEXTFIELD);
            class_register(gensym("box"), c);
            s_textbox = c;
            c = class_new("vtest_thing", as_method(thing_new), nullptr, sizeof(Thing), nullptr, A_GIMME, 0);
            class_addattr(c, attr_offset_new("size", gensym("long"), 0, nullptr, nullptr, offsetof(Thing, size)));
            class_addattr(c, attr_offset_new("speed", gensym("long"), 0, nullptr, nullptr, offsetof(Thing, speed)));
            class_addattr(c, attr_offset_new("state", gensym("long"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                             offsetof(Thing, state)));
            class_register(gensym("box"), c);
            s_thing = c;
            c = class_new("vtest_other", as_method(other_new), nullptr, sizeof(Thing), nullptr, A_GIMME, 0);
            class_register(gensym("box"), c);
            s_other = c;
        }
        p = ptest::newPatcher();
        p->p_bgcolor = {1, 1, 1, 1};
    }
    void TearDown() override
    {
        if (p)
            object_free(p);
        vtest::runMainQueue();
    }

    t_jbox* box(const char* cls, const char* text, t_rect r, const char* extra = "")
    {
        char json[1024];
        std::snprintf(json, sizeof(json),
                      R"({"box":{"qorclass":"%s","text":"%s","patching_rect":[%g,%g,%g,%g]%s}})", cls, text, r.x,
                      r.y, r.width, r.height, extra);
        t_dictionary* d = dictionary_fromjson(json);
        EXPECT_TRUE(d) << json;
        t_atom a, rv;
        atom_setobj(&a, d);
        atom_setobj(&rv, nullptr);
        jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
        object_free(d);
        return static_cast<t_jbox*>(atom_getobj(&rv));
    }

    static t_textfield* field(t_jbox* b) { return reinterpret_cast<t_textfield*>(jbox_get_textfield(&b->b_ob)); }

    // The box's rectangle less its text margins.
    static t_rect textArea(t_jbox* b)
    {
        const t_textfield* tf = field(b);
        const t_rect r = b->b_patching_rect;
        return {r.x + tf->textmargins[0], r.y + tf->textmargins[1], r.width - tf->textmargins[0] - tf->textmargins[2],
                r.height - tf->textmargins[1] - tf->textmargins[3]};
    }

    t_jpatcher* p = nullptr;
};


}  // namespace btest
