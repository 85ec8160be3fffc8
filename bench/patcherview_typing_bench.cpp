// bench/patcherview_typing_bench.cpp: one keystroke typed into an object box
// with completion on (the key's notice and the change: the text set on the
// box, the box sized to the text through two layout queries, six completion
// queries over 600 class names, the list rebuilt), against juce::TextEditor
// taking the same keys. Each iteration types "a" and then Backspace, so both
// editors stay at the same text; the ratio of the two is what counts.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/TextfieldComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"

namespace {

template <typename F>
method m(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

struct Thing {
    t_object ob;
};

void* thing_new(t_symbol* s, long, t_atom*)
{
    auto* x = static_cast<Thing*>(object_alloc(class_findbyname(gensym("box"), s)));
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    return x;
}

// 600 box classes: "benchkey_alpha" and its neighbours, and fillers.
void setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    jpatcher_api_init();
    patcherview_initclass();
    static const char* const named[] = {"benchkey_alpha", "benchkey_alpine", "benchkey_beta", "xbenchkey_al"};
    char name[64];
    for (int i = 0; i < 600; ++i) {
        if (i < 4)
            std::snprintf(name, sizeof(name), "%s", named[i]);
        else
            std::snprintf(name, sizeof(name), "bk%03d_filler_%c", i, 'a' + i % 26);
        t_class* c = class_new(name, m(thing_new), nullptr, sizeof(Thing), nullptr, A_GIMME, 0);
        class_register(gensym("box"), c);
    }
}

const char* const kStart = "benchkey_alph";

void BM_ObjectBoxKeystroke(benchmark::State& state)
{
    setup();
    auto* p = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    t_atom av[2];
    atom_setobj(av, p);
    atom_setsym(av + 1, gensym(""));
    auto* view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
    patcherview_get_component(view)->setBounds(0, 0, 800, 600);
    char json[256];
    std::snprintf(json, sizeof(json), R"({"box":{"qorclass":"newobj","text":"%s","patching_rect":[20.0,20.0,120.0,22.0]}})", kStart);
    t_dictionary* d = dictionary_fromjson(json);
    t_atom a, rv;
    atom_setobj(&a, d);
    atom_setobj(&rv, nullptr);
    jpatcher_newobject(p, gensym("newobject"), 1, &a, &rv);
    object_free(d);
    auto* box = static_cast<t_object*>(atom_getobj(&rv));
    object_method(view, gensym("begineditbox"), box);
    BoxComponent* bc = patcherview_get_component(view)->boxComponentFromBox(box);
    TextfieldTextEditor* e = bc->getTextfieldComponent()->getEditor();
    e->moveCaretToEnd();
    const juce::KeyPress letter ('a', {}, 'a'), back (juce::KeyPress::backspaceKey);
    const bool completing = bc->getTextfieldComponent()->getAutoCompletion() != nullptr;
    for (auto _ : state) {
        e->keyPressed (letter);
        e->keyPressed (back);
    }
    if (! completing || e->getText() != kStart)
        state.SkipWithError ("the box did not complete or drifted from its text");
    state.SetItemsProcessed(state.iterations() * 2);
    object_method(view, gensym("endeditbox"));
    object_free(view);
    object_free(p);
}
BENCHMARK(BM_ObjectBoxKeystroke);

void BM_JuceTextEditorKeystroke(benchmark::State& state)
{
    setup();
    juce::TextEditor e;
    e.setBounds (0, 0, 114, 16);
    e.setMultiLine (true, true);
    e.setText (kStart, false);
    e.moveCaretToEnd();
    const juce::KeyPress letter ('a', {}, 'a'), back (juce::KeyPress::backspaceKey);
    for (auto _ : state) {
        e.keyPressed (letter);
        e.keyPressed (back);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_JuceTextEditorKeystroke);

}  // namespace
