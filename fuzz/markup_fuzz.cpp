// Fuzz target for texts of the markup language (the markup box and the
// reference windows show texts from patches and files): any bytes parse into
// a component or fail with an error and a line, never a crash or a read past
// a buffer; whatever was appended must lay out, draw and answer hits. The
// first byte picks the component's form and the link style.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "kernel_boot.h"
#include "jpatcherlib/reference/markup_layout.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_hashtab.h"

namespace {

t_hashtab* elements()
{
    static t_hashtab* table = [] {
        qortest::bootKernel();
        juce::MessageManager::getInstance();
        markup_layout_initclass();
        t_hashtab* t = hashtab_new(0);
        hashtab_flags(t, OBJ_FLAG_MEMORY);
        t_jrgba red {1, 0, 0, 1};
        hashtab_store(t, gensym("o"), reinterpret_cast<t_object*>(element_new(gensym("o"), gensym("object %s"), -1, 0, 0, -1, nullptr)));
        hashtab_store(t, gensym("m"), reinterpret_cast<t_object*>(element_new(gensym("m"), gensym("%s%s%d%n"), 0, -1, -1, 0, &red)));
        return t;
    }();
    return table;
}

// Runs the toolkit messages an input left queued once its component is gone:
// the viewport's scroll bars post updates, and with no message loop each
// queued message would stay behind (the toolkit drops those whose sender is
// deleted when they are dispatched).
struct DrainMessages {
    ~DrainMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil(0); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    DrainMessages drain;   // after the component goes, before the scope ends
    t_hashtab* table = elements();
    const uint8_t mode = size > 0 ? data[0] : 0;
    const std::string text(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
    MarkupComponent comp(nullptr, (mode & 1) != 0);
    comp.setSize(120 + (mode & 0x70), 80);
    auto* lay = static_cast<t_object*>(object_new(gensym("nobox"), gensym("layout")));
    if (!lay)
        return 0;
    t_jrgba initial {0, 0, 0, 1}, link {0, 0, 1, 1};
    object_method(lay, gensym("setcomponent"), &comp);
    object_method(lay, gensym("setjustification"), (void*) (t_atom_long) ((mode >> 1) & 3));
    object_method(lay, gensym("setinitialfont"), gensym("Arial"), (void*) (t_atom_long) 11, &initial);
    object_method(lay, gensym("setlinkstyle"), (void*) (t_atom_long) (mode & 8), (void*) (t_atom_long) (mode & 0x80), &link);
    object_method(lay, gensym("initparsing"), text.c_str(), (mode & 0x10) ? table : nullptr);
    if (object_method(lay, gensym("parse")) == nullptr)
    {
        const std::string err = layout_geterrorstring(lay);
        (void) err;
        (void) layout_geterrorline(lay);
    }
    object_free(lay);
    HypertextComponent* h = comp.getLayout();
    const TokenTextLayout& t = h->getTextLayout();
    for (int i = 0; i < h->getNumLinks(); ++i)
    {
        const auto* l = h->getLink(i);
        if (l->firstToken < 0 || l->lastToken >= t.getTokenCount())
            __builtin_trap();   // a link past the text
    }
    juce::Image img(juce::Image::ARGB, 64, 48, true);
    {
        juce::Graphics g(img);
        comp.paintEntireComponent(g, false);
    }
    if (t.getTokenCount() > 0)
    {
        const auto c = t.getTokenBounds(t.getTokenCount() - 1).getCentre();
        (void) t.hitTest(c.x, c.y);
    }
    (void) markup_escapedtext_util(text.c_str());
    return 0;
}
