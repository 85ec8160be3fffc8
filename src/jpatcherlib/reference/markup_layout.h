// Rich text written in a small tag language of XML form: b, i, u, br, font,
// a (links), link (links that send "link" and their attributes) and elements
// defined at run time. A "layout" object (namespace "nobox") parses one text
// into a MarkupComponent: it is made, configured by private messages
// ("setcomponent", "setjustification", "setinitialfont", "setlinkstyle",
// "setbgcolor", "initparsing"), given "parse" once and freed. The text is
// untrusted: malformed markup is a parse error with a line, never a crash.
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "core/object/internal_linkage.h"
#include "jpatcherlib/reference/HypertextComponent.h"
#include "qor/qor_geometry.h"
#include "qor/qor_types.h"

// A defined element: its content becomes a link whose target is the format
// with "%s" replaced by the content, or plain text, with its own style.
struct t_markupelement {
    t_symbol* name;
    t_symbol* format;
    long link;
    long bold;
    long underline;
    long italic;
    t_jrgba color;
    char hascolor;   // 0 when all four components are 0
};

// Shows a parsed text (through a HypertextComponent, in a viewport unless made
// without one) on a background colour, and reports link clicks to its owner
// object as the private message "action" with the target (UTF-8 C string).
class MarkupComponent : public juce::Component, public HypertextComponent::Listener {
public:
    MarkupComponent(t_object* owner, bool withViewport);
    ~MarkupComponent() override;

    HypertextComponent* getLayout() noexcept { return text.get(); }
    juce::Viewport* getViewport() noexcept { return viewport.get(); }
    void setBorderSize(int b);
    int getBorderSize() const noexcept { return border; }
    void setBackgroundColor(juce::Colour c) { background = c; }
    juce::Colour getBackgroundColor() const noexcept { return background; }
    void resetViewPosition();
    // Forgets the owner: clicks then reach nobody (the owner went away).
    void setOwner(t_object* o) noexcept { owner = o; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void linkClicked(HypertextComponent* source, const juce::String& target) override;

private:
    t_object* owner;
    std::unique_ptr<HypertextComponent> text;
    int border = 2;
    std::unique_ptr<juce::Viewport> viewport;
    juce::Colour background { juce::Colours::transparentBlack };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MarkupComponent)
};

QOR_BEGIN_C

// Defines the class "layout" (once).
QOR_INTERNAL void markup_layout_initclass(void);
// The parser's text for its last error and its line, after a failed "parse".
QOR_INTERNAL const char* layout_geterrorstring(t_object* layout);
QOR_INTERNAL long layout_geterrorline(t_object* layout);
// A new definition (free with sysmem_freeptr); colour null or all zero: none.
QOR_INTERNAL t_markupelement* element_new(t_symbol* name, t_symbol* format, long link, long bold, long italic,
                                          long underline, t_jrgba* color);
// Plain text made safe for the language ("&", "<", ">" as character
// references). The answer is one shared text that the next call replaces.
QOR_INTERNAL const char* markup_escapedtext_util(const char* text);
// Red, green and blue from "#rrggbb" (the sign optional); otherwise opaque black.
QOR_INTERNAL void markup_parsecolor(const char* text, t_jrgba* out);

QOR_END_C
