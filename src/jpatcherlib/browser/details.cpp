// The "details" box and its pane. Main thread only.
#include "jpatcherlib/browser/details.h"

#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/browser/DetailsComponent.h"
#include "jpatcherlib/view/containedcomponent.h"
#include "qor/qor.h"
#include "qor/qor_jpatcher.h"

using qor::as_method;

namespace {


// Registers the "details" box class and implements the pane that a patcher view shows for it. The
// box holds texts, button pairs and colours as attributes, and the pane reads them through its box
// pointer when it updates or paints. A "show" message runs setNameAndRole, which calls update
// before resized, because the layout needs the text and the buttons that update makes. A click
// goes the other way: the pane sends the button's message as an "action" notice from the box.
struct t_details {
    t_jbox b;
    // Held by pointer because the struct's memory comes from object_alloc and not from a C++
    // constructor; details_new makes it and details_free releases it. A SafePointer turns null
    // when its component is deleted, so test the result of getComponent() before using it.
    juce::Component::SafePointer<DetailsComponent>* component;
    t_symbol* fontname;
    t_symbol* deftitle;
    t_symbol* defdigest;
    t_symbol* defdesc;
    t_symbol* button[3][2];   // message, label
    double bgcolor[4];
    double defaultbgcolor[4];
    double titlecolor[4];
    double defaulttitlecolor[4];
    double textcolor[4];
    double linkcolor[4];
};

t_class* s_details_class = nullptr;

// Valid only while the box header stays at the very start of t_details, since the pane and the
// callers hold just the t_object pointer.
t_details* det (t_object* b) { return reinterpret_cast<t_details*> (b); }

juce::Colour colour (const double* c)
{
    return juce::Colour::fromFloatRGBA ((float) c[0], (float) c[1], (float) c[2], (float) c[3]);
}

juce::String text (t_symbol* s) { return s != nullptr ? juce::String::fromUTF8 (s->s_name) : juce::String(); }

void details_show (t_details* x, t_symbol*, long ac, t_atom* av)
{
    DetailsComponent* c = x->component->getComponent();
    if (c == nullptr)
        return;
    // A missing or non-symbol argument counts as the empty symbol, so "show" without arguments
    // brings back the default texts. Nothing is kept in the box: without a live pane the message
    // is dropped.
    t_symbol* name = ac > 0 && atom_gettype (av) == A_SYM ? atom_getsym (av) : gensym ("");
    t_symbol* role = ac > 1 && atom_gettype (av + 1) == A_SYM ? atom_getsym (av + 1) : gensym ("");
    c->setNameAndRole (name, role);
}

void details_getname (t_details* x, t_symbol** out)
{
    if (out == nullptr)
        return;
    DetailsComponent* c = x->component->getComponent();
    *out = c != nullptr ? c->getName() : gensym ("");
}

void details_newpatcherview (t_details* x, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    if (view == nullptr)
        return;
    // Each view gets a pane of its own, but the box remembers only the latest one, which is then
    // the one that "show" and "getname" reach.
    auto* c = patcherview_handover (view, &x->b.b_ob, new DetailsComponent (&x->b.b_ob));
    if (c == nullptr)
        return;
    *x->component = c;
}

void details_freepatcherview (t_details* x, t_object*) { *x->component = nullptr; }
void details_nothing (t_details*, t_object*) {}

t_errorcode details_notify (t_details* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    return jbox_notify (&x->b, s, msg, sender, data);
}

void setColour (double* c, double r, double g, double b, double a)
{
    c[0] = r, c[1] = g, c[2] = b, c[3] = a;
}

void* details_new (t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg (argc, argv);
    if (d == nullptr)
        return nullptr;
    auto* x = static_cast<t_details*> (object_alloc (s_details_class));
    if (x == nullptr)
        return nullptr;
    // Made before jbox_new can fail, because the failure path frees the object and details_free
    // releases this pointer.
    qor::members_new(x->component);
    // Attributes missing from the dictionary must hold the empty symbol, which update compares
    // against, and not null.
    x->fontname = x->deftitle = x->defdigest = x->defdesc = gensym ("");
    for (auto& b : x->button)
        b[0] = b[1] = gensym ("");
    setColour (x->bgcolor, 1, 1, 1, 1);
    setColour (x->defaultbgcolor, 0.93, 0.93, 0.93, 1);
    setColour (x->titlecolor, 0, 0, 0, 1);
    setColour (x->defaulttitlecolor, 0.3, 0.3, 0.3, 1);
    setColour (x->textcolor, 0.2, 0.2, 0.2, 1);
    setColour (x->linkcolor, 0.2, 0.35, 0.75, 1);
    if (jbox_new (&x->b, BOXFLAG_DRAWFIRSTIN | BOXFLAG_NOFRAME | BOXFLAG_GROWBOTH, argc, argv) != QOR_ERR_NONE)
    {
        object_free (x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    // Runs after the defaults above, so that values saved in the dictionary replace them.
    attr_dictionary_process (x, d);
    jbox_ready (&x->b);
    return x;
}

void details_free (t_details* x)
{
    // details_freepatcherview writes through x->component, so the pointer is released only after
    // jbox_free has taken the box down.
    jbox_free (&x->b);
    qor::members_free(x->component);
}

} // namespace

// ---- pane ------------------------------------------------------------------------------------------

DetailsComponent::DetailsComponent (t_object* b) : box (b), name (gensym ("")), role (gensym ("")) {}

DetailsComponent::~DetailsComponent() = default;

void DetailsComponent::setNameAndRole (t_symbol* n, t_symbol* r)
{
    name = n != nullptr ? n : gensym ("");
    role = r != nullptr ? r : gensym ("");
    update();
    resized();
    repaint();
    buttonFont = juce::Font ("Arial", 13.0f, juce::Font::underlined);
}

// Rebuilds the texts from the name, or from the attributes when the name is empty. A deftitle of
// "Objects" and a defdigest of "pick one" give "Objects - pick one" with only the first word bold.
void DetailsComponent::update()
{
    t_details* x = det (box);
    titleText.clear();
    if (name == gensym (""))
    {
        titleText.append (text (x->deftitle), juce::Font ("Arial", 14.0f, juce::Font::bold));
        titleText.append (" - ", juce::Font ("Arial", 14.0f, juce::Font::plain));
        titleText.append (text (x->defdigest), juce::Font ("Arial", 14.0f, juce::Font::plain));
        description = text (x->defdesc);
        showingDefaults = true;
    }
    else
    {
        titleText.append (text (name), juce::Font ("Arial", 14.0f, juce::Font::bold));
        description = {};   // no class information: no digest or description
        showingDefaults = false;
    }
    if (title == nullptr)
        title = std::make_unique<juce::TextLayout>();
    for (int i = 0; i < 3; ++i)
    {
        if (buttons[i] != nullptr)
            continue;   // a button stays as it was made
        t_symbol* msg = x->button[i][0];
        t_symbol* label = x->button[i][1];
        if (msg == nullptr || msg == gensym ("") || label == nullptr)
            continue;
        // The empty URL leaves the click with nothing to open, so its only effect is the call to
        // buttonClicked.
        buttons[i] = std::make_unique<juce::HyperlinkButton> (text (label), juce::URL());
        buttons[i]->setFont (buttonFont, false, juce::Justification::topLeft);
        buttons[i]->setColour (juce::HyperlinkButton::textColourId, colour (x->linkcolor));
        buttons[i]->addListener (this);
        // Added hidden; resized shows the button once it has a place and a named item is on
        // display.
        addChildComponent (*buttons[i]);
        messages[i] = msg;
    }
}

void DetailsComponent::resized()
{
    // title is null until the first update, and the toolkit can call resized before that.
    if (title != nullptr)
    {
        titleText.setJustification (juce::Justification::topLeft);
        titleText.setWordWrap (juce::AttributedString::byWord);
        title->createLayoutWithBalancedLineLengths (titleText, static_cast<float> (juce::jmax (1, getWidth() - 10)));
    }
    int x = 5;
    for (auto& b : buttons)
    {
        if (b == nullptr)
            continue;
        if (showingDefaults)
        {
            b->setVisible (false);
            continue;
        }
        // Each width follows the label, and missing buttons take no room. A label 40 pixels wide
        // gives a 45-pixel button at x = 5, so the next one starts at 60.
        const int w = buttonFont.getStringWidth (b->getButtonText()) + 5;
        b->setBounds (x, getHeight() - 25, w, 20);
        b->setVisible (true);
        x += w + 10;
    }
}

juce::Rectangle<int> DetailsComponent::descriptionArea() const
{
    // The area fills the space between title and buttons. In a 200-pixel pane a title 20.4 high
    // gives h = 21, a top of 41 and a height of 134, which ends at 175, exactly where the button
    // row starts. A pane too small for this gives an empty area, not a negative one.
    const int h = title != nullptr ? static_cast<int> (std::ceil (title->getHeight())) : 0;
    return juce::Rectangle<int> (5, h + 20, getWidth() - 10, getHeight() - h - 45).withWidth (juce::jmax (0, getWidth() - 10))
        .withHeight (juce::jmax (0, getHeight() - h - 45));
}

void DetailsComponent::paint (juce::Graphics& g)
{
    t_details* x = det (box);
    g.fillAll (colour (showingDefaults ? x->defaultbgcolor : x->bgcolor));
    g.setColour (colour (x->textcolor));
    g.drawLine (0.0f, 0.0f, static_cast<float> (getWidth()), 0.0f);
    if (title != nullptr)
    {
        // The title is laid out again on a coloured copy, so a changed colour attribute shows at
        // the next paint without an update. The stored title layout serves only to give
        // descriptionArea its height.
        juce::AttributedString coloured (titleText);
        coloured.setColour (colour (showingDefaults ? x->defaulttitlecolor : x->titlecolor));
        juce::TextLayout t;
        t.createLayoutWithBalancedLineLengths (coloured, static_cast<float> (juce::jmax (1, getWidth() - 10)));
        t.draw (g, juce::Rectangle<float> (5.0f, 10.0f, static_cast<float> (getWidth() - 10), t.getHeight()));
    }
    const juce::Rectangle<int> area = descriptionArea();
    if (area.isEmpty() || description.isEmpty())
        return;
    g.saveState();
    g.reduceClipRegion (area);
    g.setColour (colour (x->textcolor));
    g.setFont (juce::Font ("Arial", 12.0f, juce::Font::plain));
    // Up to 200 lines are allowed, and the scale of 1.0 forbids squeezing the letters to make text
    // fit.
    g.drawFittedText (description, area, juce::Justification::topLeft, 200, 1.0f);
    g.restoreState();
}

void DetailsComponent::buttonClicked (juce::Button* b)
{
    // Buttons and messages share their index, so the slot that holds the clicked button also names
    // its message.
    for (int i = 0; i < 3; ++i)
        if (buttons[i].get() == b && messages[i] != nullptr)
            object_notify (box, gensym ("action"), messages[i]);
}

DetailsComponent* details_getcomponent (t_object* box)
{
    // The class name is checked before the cast, so a box of another class answers null, as does a
    // box with no live pane.
    return box != nullptr && object_classname (box) == gensym ("details") ? det (box)->component->getComponent() : nullptr;
}

QOR_BEGIN_C

void details_initclass (void)
{
    if (s_details_class != nullptr)
        return;
    t_class* c = class_new ("details", as_method (details_new), as_method (details_free), sizeof (t_details), nullptr,
                            A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass (c, 0);
    class_addmethod (c, as_method (details_show), "show", A_GIMME, 0);
    class_addmethod (c, as_method (details_getname), "getname", A_CANT, 0);
    class_addmethod (c, as_method (details_notify), "notify", A_CANT, 0);
    class_addmethod (c, as_method (details_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod (c, as_method (details_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod (c, as_method (details_nothing), "patcherview_vis", A_CANT, 0);
    class_addmethod (c, as_method (details_nothing), "patcherview_invis", A_CANT, 0);
    class_addattr (c, attr_offset_new ("fontname", gensym ("symbol"), 0, nullptr, nullptr, offsetof (t_details, fontname)));
    class_addattr (c, attr_offset_new ("deftitle", gensym ("symbol"), 0, nullptr, nullptr, offsetof (t_details, deftitle)));
    class_addattr (c, attr_offset_new ("defdigest", gensym ("symbol"), 0, nullptr, nullptr, offsetof (t_details, defdigest)));
    class_addattr (c, attr_offset_new ("defdesc", gensym ("symbol"), 0, nullptr, nullptr, offsetof (t_details, defdesc)));
    const char* buttonNames[] = {"button1", "button2", "button3"};
    // Each attribute covers one message and label pair: for i = 1 the offset skips two symbol
    // pointers and lands on button[1][0].
    for (int i = 0; i < 3; ++i)
        class_addattr (c, attr_offset_array_new (buttonNames[i], gensym ("symbol"), 2, 0, nullptr, nullptr, 0,
                                                 static_cast<long> (offsetof (t_details, button) + i * 2 * sizeof (t_symbol*))));
    struct ColourAttr { const char* name; size_t offset; };
    const ColourAttr colours[] = {
        {"bgcolor", offsetof (t_details, bgcolor)},           {"defaultbgcolor", offsetof (t_details, defaultbgcolor)},
        {"titlecolor", offsetof (t_details, titlecolor)},     {"defaulttitlecolor", offsetof (t_details, defaulttitlecolor)},
        {"textcolor", offsetof (t_details, textcolor)},       {"linkcolor", offsetof (t_details, linkcolor)},
    };
    for (const ColourAttr& a : colours)
    {
        class_addattr (c, attr_offset_array_new (a.name, gensym ("float64"), 4, 0, nullptr, nullptr, 0, static_cast<long> (a.offset)));
        // Marks each colour as one that redraws the box when it changes.
        class_attr_addattr_parse (c, a.name, "paint", gensym ("long"), 0, "1");
    }
    class_attr_addattr_parse (c, "patching_rect", "default", gensym ("float64"), 0, "0. 0. 100. 100.");
    class_register (gensym ("box"), c);
    s_details_class = c;
}

QOR_END_C
