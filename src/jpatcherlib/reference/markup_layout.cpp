// The markup engine: the "layout" class (expat handlers feeding a
// HypertextComponent), element definitions, colour text and escaping, and
// the MarkupComponent that shows the result.
#include "jpatcherlib/reference/markup_layout.h"

#include <expat.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/object/class_methods.h"
#include "core/object/cpp_members.h"
#include "core/object/prelude.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "qor/qor.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_sysmem.h"

using qor::as_method;

namespace {

// The limit counts the terminating zero, which is why bufAppend works with kBufSize - 1.
constexpr size_t kBufSize = 2048;   // each text buffer holds at most 2047 bytes
constexpr long kMaxFontSize = 512;  // a larger size in a font tag is taken as this

// A font tag: empty face, size -1 and an all-zero colour inherit.
struct FontTag {
    std::string face;
    long size = -1;
    t_jrgba color {0, 0, 0, 0};
};

// State of one parse, shared by the expat handlers through the parser's user data. The counters
// and the font stack describe the tags open at the current point. Text is held in plain or
// linktext until a tag ends the run, because expat may deliver one run in several calls. The
// component and the element table are borrowed: freeing the layout deletes neither, so both must
// outlive the parse.
struct t_layout {
    t_object ob;
    long justification;
    std::vector<FontTag>* fonts;
    XML_Parser parser;
    char* wrapped;
    MarkupComponent* component;
    t_symbol* initface;
    long initsize;
    t_jrgba initcolor;
    long linkbold;
    long linkunderline;
    t_jrgba linkcolor;
    // Nesting depths rather than flags: in "<b>x<b>y</b>z</b>" the z is still bold, since nbold
    // only falls from 2 to 1.
    long nbold, nitalic, nunderline, na, nlink;
    char target[kBufSize];
    char linktext[kBufSize];
    char plain[kBufSize];
    char title[kBufSize];
    // The defined element that is open, or null. While it is set, text goes to linktext and its
    // colour rules apply.
    t_markupelement* current;
    t_hashtab* elements;
};

t_class* s_markup_layout_class = nullptr;

// Stands for "no colour given". Opaque black is {0, 0, 0, 1} and so counts as a real colour.
bool allZero(const t_jrgba& c) { return c.red == 0 && c.green == 0 && c.blue == 0 && c.alpha == 0; }

// Appends at most what fits (the buffer stays terminated); a cut never splits
// a UTF-8 character.
void bufAppend(char* buf, const char* s, size_t n)
{
    const size_t have = std::strlen(buf);
    size_t room = kBufSize - 1 - have;
    if (n > room)
    {
        // s[n] is the first byte left out. If it is a continuation byte the cut falls inside a
        // character, so n moves back to that character's lead byte, which is then left out too.
        // With room for 5 bytes, "abcdé" takes 6, byte 5 is a continuation, and 4 bytes are kept.
        n = room;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(buf + have, s, n);
    buf[have + n] = 0;
}

void bufAppend(char* buf, const char* s) { bufAppend(buf, s, std::strlen(s)); }
// The buffer is emptied first, so s must not point into buf.
void bufSet(char* buf, const char* s) { buf[0] = 0; bufAppend(buf, s); }

juce::Colour toColour(const t_jrgba& c)
{
    return juce::Colour::fromFloatRGBA((float) c.red, (float) c.green, (float) c.blue, (float) c.alpha);
}

// Null until "setcomponent" is sent. The append functions then skip their output, while the
// handlers still keep their counters and stack.
HypertextComponent* textOf(t_layout* x) { return x->component ? x->component->getLayout() : nullptr; }

// Searches the font stack from the innermost tag outwards, for face and size separately: a tag
// with only a face inside a tag with size 20 gives that face at 20. For links, bold and underline
// come from the link style instead of the open b and u tags, but italic follows the i tags in both
// cases.
juce::Font currentFont(t_layout* x, bool forLink)
{
    const char* face = x->initface ? x->initface->s_name : "";
    long size = x->initsize;
    bool faceFound = false, sizeFound = false;
    for (auto it = x->fonts->rbegin(); it != x->fonts->rend() && !(faceFound && sizeFound); ++it)
    {
        if (!faceFound && !it->face.empty())
        {
            // This points into the stack entry's own string, so the stack must not change before
            // the font is made.
            face = it->face.c_str();
            faceFound = true;
        }
        if (!sizeFound && it->size != -1)
        {
            size = it->size;
            sizeFound = true;
        }
    }
    const bool bold = forLink ? x->linkbold != 0 : x->nbold > 0;
    const bool underline = forLink ? x->linkunderline != 0 : x->nunderline > 0;
    juce::Font f = jfont_make_font(face, x->nitalic > 0, bold, (double) size);
    if (underline)
        f.setUnderline(true);
    return f;
}

// An open defined element comes first, with its own colour or else the link colour, whatever font
// tags surround it. Then comes the link colour for links, then the innermost font tag that has a
// colour.
juce::Colour currentColour(t_layout* x, bool forLink)
{
    if (x->current)
        return toColour(x->current->hascolor ? x->current->color : x->linkcolor);
    if (forLink)
        return toColour(x->linkcolor);
    for (auto it = x->fonts->rbegin(); it != x->fonts->rend(); ++it)
        if (!allZero(it->color))
            return toColour(it->color);
    return juce::Colours::transparentBlack;   // drawn in the text's default colour
}

void appendPlain(t_layout* x, const juce::String& s)
{
    if (auto* t = textOf(x))
        t->appendText(s, currentFont(x, false), currentColour(x, false));
}

// Must run before a handler changes any counter or the font stack, because the buffered text is
// given the style in force at the time of the flush. Text after the last inner tag is flushed by
// the end tag of the root that layout_initparsing adds.
void flushPlain(t_layout* x)
{
    if (x->plain[0] == 0)
        return;
    appendPlain(x, juce::String::fromUTF8(x->plain));
    x->plain[0] = 0;
}

// Lets "<B>" work like "<b>". Expat itself compares names exactly, so "<B>x</b>" is still a parse
// error. Longer names are cut to 511 bytes.
void lowerName(const char* name, char* out)   // out holds 512 bytes
{
    size_t i = 0;
    for (; name[i] != 0 && i < 511; ++i)
        out[i] = (char) juce::CharacterFunctions::toLowerCase((juce::juce_wchar) (unsigned char) name[i]);
    out[i] = 0;
}

// Leaves the target alone, so the link branch of onStart can begin its target before calling this.
void startLinkText(t_layout* x)
{
    x->linktext[0] = 0;
    x->title[0] = 0;
}

// Opens a tag: text before it is flushed in the old style, then the state for what follows is set.
// Expat passes atts as name and value pairs ended by a null, hence the steps of two.
void XMLCALL onStart(void* ud, const XML_Char* rawname, const XML_Char** atts)
{
    auto* x = static_cast<t_layout*>(ud);
    char name[512];
    lowerName(rawname, name);
    flushPlain(x);
    if (!std::strcmp(name, "b"))
        ++x->nbold;
    else if (!std::strcmp(name, "i"))
        ++x->nitalic;
    else if (!std::strcmp(name, "u"))
        ++x->nunderline;
    else if (!std::strcmp(name, "a"))
    {
        // From here onText collects into linktext, and the link is appended only at the end tag,
        // when its whole text is known.
        ++x->na;
        startLinkText(x);
        for (int k = 0; atts[k] != nullptr; k += 2)
        {
            if (juce::String(juce::CharPointer_UTF8(atts[k])).equalsIgnoreCase("href"))
                bufSet(x->target, atts[k + 1]);
            else if (!std::strcmp(atts[k], "title"))
                bufSet(x->title, atts[k + 1]);
        }
    }
    else if (!std::strcmp(name, "font"))
    {
        // An entry is pushed even when the tag has no usable attribute, so that each end tag has
        // its own entry to pop.
        FontTag tag;
        for (int k = 0; atts[k] != nullptr; k += 2)
        {
            if (!std::strcmp(atts[k], "face"))
                tag.face = atts[k + 1];
            else if (!std::strcmp(atts[k], "size"))
            {
                // a size that is no positive number inherits; a huge one is bounded
                const long v = std::strtol(atts[k + 1], nullptr, 10);
                // "14pt" gives 14 and "9000" gives 512, while "abc" gives 0 and leaves the size at
                // -1, which inherits.
                if (v > 0)
                    tag.size = std::min(v, kMaxFontSize);
            }
            else if (!std::strcmp(atts[k], "color"))
                markup_parsecolor(atts[k + 1], &tag.color);
        }
        x->fonts->push_back(std::move(tag));
    }
    else if (!std::strcmp(name, "link"))
    {
        ++x->nlink;
        // The target is the word "link" followed by the attributes in the order expat reports
        // them. For file="a b" id="3" it becomes: link file "a b" id 3, with a space at the end.
        bufSet(x->target, "link ");
        startLinkText(x);
        for (int k = 0; atts[k] != nullptr; k += 2)
        {
            bufAppend(x->target, atts[k]);
            bufAppend(x->target, " ");
            // Quotes keep a value that contains spaces together as one item; other values are
            // added bare.
            const bool quote = std::strchr(atts[k + 1], ' ') != nullptr;
            if (quote)
                bufAppend(x->target, "\"");
            bufAppend(x->target, atts[k + 1]);
            if (quote)
                bufAppend(x->target, "\"");
            bufAppend(x->target, " ");
        }
    }
    else if (x->elements)
    {
        t_object* found = nullptr;
        // The name was lowercased above, so a definition is found only if its key in the table is
        // lowercase. Unknown tags, normally including the added root, change nothing, and their
        // content is shown as ordinary text.
        if (hashtab_lookup(x->elements, gensym(name), &found) == QOR_ERR_NONE && found)
        {
            auto* e = reinterpret_cast<t_markupelement*>(found);
            startLinkText(x);
            x->current = e;
            // The element's style is added to the same counters as b, i and u, so it combines with
            // such tags around it. onEnd takes the same steps back.
            if (e->bold)
                ++x->nbold;
            if (e->italic)
                ++x->nitalic;
            if (e->underline)
                ++x->nunderline;
        }
    }
}

void appendLink(t_layout* x, const char* tooltip)
{
    if (auto* t = textOf(x))
        t->appendLink(juce::String::fromUTF8(x->linktext), juce::String::fromUTF8(x->target),
                      juce::String::fromUTF8(tooltip), currentFont(x, true), currentColour(x, true));
}

// The format with its first "%s" replaced by the text; no other conversion.
juce::String formatTarget(const char* format, const juce::String& text)
{
    // Only the first "%s" counts: "open %s" with "readme" gives "open readme", and "%s %s" gives
    // "readme %s". A format without it is the whole target, and a null format gives an empty one.
    const juce::String f = juce::String::fromUTF8(format ? format : "");
    const int at = f.indexOf("%s");
    return at < 0 ? f : f.substring(0, at) + text + f.substring(at + 2);
}

void lower(long& n) { if (n > 0) --n; }

// Closes a tag: pending text is flushed while the tag's style still holds, then the state is
// undone. An empty tag such as "<br/>" is reported as a start and an end, so the line break is
// added here, once.
void XMLCALL onEnd(void* ud, const XML_Char* rawname)
{
    auto* x = static_cast<t_layout*>(ud);
    char name[512];
    lowerName(rawname, name);
    flushPlain(x);
    if (!std::strcmp(name, "b"))
        lower(x->nbold);
    else if (!std::strcmp(name, "i"))
        lower(x->nitalic);
    else if (!std::strcmp(name, "u"))
        lower(x->nunderline);
    else if (!std::strcmp(name, "a"))
    {
        if (x->na > 0)
        {
            --x->na;
            appendLink(x, x->title);
        }
    }
    else if (!std::strcmp(name, "br"))
        appendPlain(x, "\r");
    else if (!std::strcmp(name, "font"))
    {
        // The bottom entry is the initial font from layout_initparsing and must stay, as it gives
        // the style of text outside every font tag.
        if (x->fonts->size() > 1)
            x->fonts->pop_back();
    }
    else if (!std::strcmp(name, "link"))
    {
        if (x->nlink > 0)
        {
            --x->nlink;
            appendLink(x, "");
        }
    }
    else if (x->current && !std::strcmp(name, x->current->name->s_name))
    {
        // The content must be appended before the counters are lowered and current is cleared,
        // since currentFont and currentColour read both. Otherwise the element would lose its own
        // style.
        t_markupelement* e = x->current;
        const juce::String content = juce::String::fromUTF8(x->linktext);
        if (auto* t = textOf(x))
        {
            if (e->link)
                t->appendLink(content, formatTarget(e->format ? e->format->s_name : "", content), {},
                              currentFont(x, false), currentColour(x, false));
            else
                t->appendText(content.trimCharactersAtEnd(" "), currentFont(x, false), currentColour(x, false));
        }
        if (e->bold)
            lower(x->nbold);
        if (e->italic)
            lower(x->nitalic);
        if (e->underline)
            lower(x->nunderline);
        x->current = nullptr;
        x->linktext[0] = 0;
    }
}

// Every run of whitespace in one piece becomes a single space.
void XMLCALL onText(void* ud, const XML_Char* s, int len)
{
    // s is not terminated, so only len bytes may be read. Whitespace state does not carry over
    // between calls: a run that expat splits over two calls gives one space from each.
    auto* x = static_cast<t_layout*>(ud);
    std::string fixed;
    fixed.reserve((size_t) len);
    bool inSpace = false;
    for (int k = 0; k < len; ++k)
    {
        const unsigned char c = (unsigned char) s[k];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
        {
            if (!inSpace)
                fixed += ' ';
            inSpace = true;
        }
        else
        {
            fixed += (char) c;
            inSpace = false;
        }
    }
    // Inside a, link or a defined element the text is held for the end tag; elsewhere it waits for
    // the next flush.
    char* buf = (x->na > 0 || x->nlink > 0 || x->current) ? x->linktext : x->plain;
    bufAppend(buf, fixed.data(), fixed.size());
}

// Clears both pointers, so it can run again, from layout_initparsing before a new text and from
// layout_free at the end.
void freeParser(t_layout* x)
{
    if (x->parser)
        XML_ParserFree(x->parser);
    x->parser = nullptr;
    sysmem_freeptr(x->wrapped);
    x->wrapped = nullptr;
}

// ---- messages ------------------------------------------------------------------------------

void layout_setcomponent(t_layout* x, MarkupComponent* c) { x->component = c; }

// Code 1 centres (36 is JUCE's centred flag), 2 aligns right and any other value aligns left. It
// reaches the text only if the component was set before.
void layout_setjustification(t_layout* x, long code)
{
    x->justification = code;
    if (auto* t = textOf(x))
        t->setJustification(juce::Justification(code == 1 ? 36 : code == 2 ? 2 : 1));
}

// Only stores the values. layout_initparsing copies them into the bottom of the font stack, so
// this has to be sent before it. A null colour means opaque black.
void layout_setinitialfont(t_layout* x, t_symbol* face, long size, t_jrgba* color)
{
    x->initface = face;
    x->initsize = size;
    x->initcolor = color ? *color : t_jrgba {0, 0, 0, 1};
}

// Read whenever a link is appended, so it must be set before "parse" to affect the links of that
// text. A null colour means opaque blue.
void layout_setlinkstyle(t_layout* x, long bold, long underline, t_jrgba* color)
{
    x->linkbold = bold;
    x->linkunderline = underline;
    x->linkcolor = color ? *color : t_jrgba {0, 0, 1, 1};
}

void layout_setbgcolor(t_layout* x, t_jrgba* color)
{
    if (x->component && color)
        x->component->setBackgroundColor(toColour(*color));
}

// Prepares a whole new parse: new parser, wrapped copy of the text, cleared state and emptied
// component. The text is copied, but the element table is only pointed to and is read during
// "parse".
void layout_initparsing(t_layout* x, const char* text, t_hashtab* elements)
{
    freeParser(x);
    // A parser that has received its final piece accepts no more input, so each text gets a new
    // one.
    x->parser = XML_ParserCreate(nullptr);
    if (x->parser)
    {
        XML_SetUserData(x->parser, x);
        XML_SetElementHandler(x->parser, onStart, onEnd);
        XML_SetCharacterDataHandler(x->parser, onText);
    }
    const char* t = text ? text : "";
    const size_t n = std::strlen(t);
    // XML allows a single root element, so the text is wrapped in one; plain words or several tags
    // side by side then parse. The 12 extra bytes are 5 for the start tag, 6 for the end tag and 1
    // for the terminator: "hi" needs 14.
    x->wrapped = sysmem_newptr((t_ptr_int) (n + 12));
    if (x->wrapped)
    {
        std::memcpy(x->wrapped, "<foo>", 5);
        std::memcpy(x->wrapped + 5, t, n);
        std::memcpy(x->wrapped + 5 + n, "</foo>", 7);
    }
    // An earlier parse may have stopped at an error with tags still open, so nothing may carry
    // over from it.
    x->nbold = x->nitalic = x->nunderline = x->na = x->nlink = 0;
    x->target[0] = x->linktext[0] = x->plain[0] = x->title[0] = 0;
    x->current = nullptr;
    x->fonts->clear();
    FontTag initial;
    initial.face = x->initface ? x->initface->s_name : "";
    initial.size = x->initsize;
    initial.color = x->initcolor;
    x->fonts->push_back(std::move(initial));
    x->elements = elements;
    if (x->component)
    {
        x->component->resetViewPosition();
        x->component->getLayout()->clear();
    }
}

long layout_parse(t_layout* x)
{
    // Either is null if its allocation failed or "initparsing" was never sent.
    if (!x->parser || !x->wrapped)
        return 0;
    const size_t n = std::strlen(x->wrapped);
    // XML_Parse takes the length as an int, so a longer text is refused rather than cut.
    if (n > (size_t) INT_MAX)
        return 0;
    // The final 1 tells expat that this is the whole document, so unclosed tags are reported as
    // errors. The handlers run inside this call, and what they appended before an error stays in
    // the component. The parser is kept afterwards so that the error text and line can still be
    // read.
    return XML_Parse(x->parser, x->wrapped, (int) n, 1) == XML_STATUS_OK ? 1 : 0;
}

void* layout_new(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<t_layout*>(object_alloc(s_markup_layout_class));
    if (!x)
        return nullptr;
    // The font stack is a C++ object held by pointer, so it is made here and released by
    // members_free in layout_free.
    qor::members_new(x->fonts);
    x->initface = gensym("Arial");
    x->initsize = 12;
    x->initcolor = {0, 0, 0, 1};
    x->linkunderline = 1;
    x->linkcolor = {0, 0, 1, 1};
    return x;
}

void layout_free(t_layout* x)
{
    freeParser(x);
    qor::members_free(x->fonts);
}

std::string* s_escaped = nullptr;

} // namespace

// ---- MarkupComponent -------------------------------------------------------------------------

MarkupComponent::MarkupComponent(t_object* owner_, bool withViewport) : owner(owner_)
{
    text = std::make_unique<HypertextComponent>(withViewport);
    if (withViewport)
    {
        viewport = std::make_unique<juce::Viewport>();
        viewport->setWantsKeyboardFocus(false);
        viewport->setScrollBarsShown(true, false);
        // The false keeps ownership with the text member; a viewport that deleted its content
        // would destroy it a second time.
        viewport->setViewedComponent(text.get(), false);
        addAndMakeVisible(*viewport);
    }
    else
        addAndMakeVisible(*text);
    // Clicks in the text arrive at linkClicked, which passes them to the owner.
    text->addLinkListener(this);
}

MarkupComponent::~MarkupComponent()
{
    // Undoes the constructor's links while both members still exist, so neither the text nor the
    // viewport is left pointing at something already destroyed.
    text->removeLinkListener(this);
    if (viewport)
        viewport->setViewedComponent(nullptr, false);
    removeAllChildren();   // the viewport and the text are members, deleted with this
}

void MarkupComponent::setBorderSize(int b)
{
    border = b;
    text->setBorder(b, b);
    // The component's own size has not changed, so JUCE would not call this by itself.
    resized();
    repaint();
}

void MarkupComponent::resetViewPosition()
{
    if (viewport)
        viewport->setViewPosition(0, 0);
}

void MarkupComponent::paint(juce::Graphics& g)
{
    g.fillAll(background);
}

void MarkupComponent::resized()
{
    if (viewport)
    {
        viewport->setBounds(0, 0, getWidth(), getHeight());
        // the text sets its own height; its width is what the scroll bar leaves
        text->setBounds(0, 0, viewport->getMaximumVisibleWidth(), text->getHeight());
        // Setting bounds of an unchanged size does not trigger a resize in JUCE, so the layout is
        // requested explicitly, for instance after a new border.
        text->relayout();
    }
    else
        text->setBounds(0, 0, getWidth(), getHeight());
}

void MarkupComponent::linkClicked(HypertextComponent*, const juce::String& target)
{
    // The pointer belongs to the target string, so a receiver that needs the text after the call
    // must copy it.
    if (owner)
        object_method(owner, gensym("action"), target.toRawUTF8());
}

// ---- functions and class --------------------------------------------------------------------

QOR_BEGIN_C

void markup_layout_initclass(void)
{
    if (s_markup_layout_class)
        return;
    t_class* c = class_new("layout", as_method(layout_new), as_method(layout_free), sizeof(t_layout), nullptr,
                           A_GIMME, 0);
    qor::add_messages(c, {
        {"setcomponent", as_method(layout_setcomponent), {A_CANT}},
        {"setjustification", as_method(layout_setjustification), {A_CANT}},
        {"setinitialfont", as_method(layout_setinitialfont), {A_CANT}},
        {"setlinkstyle", as_method(layout_setlinkstyle), {A_CANT}},
        {"initparsing", as_method(layout_initparsing), {A_CANT}},
        {"parse", as_method(layout_parse), {A_CANT}},
        {"setbgcolor", as_method(layout_setbgcolor), {A_CANT}},
    });
    class_register(gensym("nobox"), c);
    s_markup_layout_class = c;
}

const char* layout_geterrorstring(t_object* layout)
{
    auto* x = reinterpret_cast<t_layout*>(layout);
    // Without a parser there is no expat error to ask for, so a fixed text is returned instead.
    if (!x || !x->parser)
        return "no text to parse";
    const char* s = XML_ErrorString(XML_GetErrorCode(x->parser));
    return s ? s : "";
}

long layout_geterrorline(t_object* layout)
{
    auto* x = reinterpret_cast<t_layout*>(layout);
    // Lines count from 1 and match the caller's text, because the added root tag contains no line
    // break. 0 means there is no parser.
    return x && x->parser ? (long) XML_GetCurrentLineNumber(x->parser) : 0;
}

t_markupelement* element_new(t_symbol* name, t_symbol* format, long link, long bold, long italic, long underline,
                             t_jrgba* color)
{
    // The memory is cleared, so a null colour leaves all four components at 0 and hascolor becomes
    // 0. Opaque black has alpha 1 and is kept as a colour.
    auto* e = reinterpret_cast<t_markupelement*>(sysmem_newptrclear(sizeof(t_markupelement)));
    if (!e)
        return nullptr;
    e->name = name;
    e->format = format;
    e->link = link;
    e->bold = bold;
    e->italic = italic;
    e->underline = underline;
    if (color)
        e->color = *color;
    e->hascolor = allZero(e->color) ? 0 : 1;
    return e;
}

const char* markup_escapedtext_util(const char* text)
{
    // Made on first use and then reused, so text must not be the pointer an earlier call returned:
    // it would be cleared before being read.
    if (!s_escaped)
        s_escaped = new std::string;
    s_escaped->clear();
    const char* t = text ? text : "";
    for (const char* p = t; *p; ++p)
    {
        // One pass over the input, so the "&" of an inserted reference is not escaped again: "a<b"
        // becomes "a&#0060;b".
        switch (*p)
        {
            case '&': *s_escaped += "&#0038;"; break;
            case '<': *s_escaped += "&#0060;"; break;
            case '>': *s_escaped += "&#0062;"; break;
            default: *s_escaped += *p; break;
        }
    }
    return s_escaped->c_str();
}

// A colour name ("green", "yellow", "darkorange" ...) in its colour; false
// for a word that names none.
static bool named_colour(const char* text, t_jrgba* out)
{
    // The transparent default marks an unknown name. A known name whose colour is fully
    // transparent is therefore treated as unknown too.
    const juce::Colour named = juce::Colours::findColourForName(juce::String::fromUTF8(text), juce::Colour());
    if (named.isTransparent())
        return false;
    *out = {named.getFloatRed(), named.getFloatGreen(), named.getFloatBlue(), 1};
    return true;
}

// The result is set to opaque black first, so any text that cannot be read leaves that value.
// "#ff8000" gives 1, about 0.502 and 0, with alpha 1.
void markup_parsecolor(const char* text, t_jrgba* out)
{
    *out = {0, 0, 0, 1};
    if (!text)
        return;
    const bool sign = *text == '#';
    const char* digits = sign ? text + 1 : text;
    double v[3];
    // Exactly six digits are required, with or without the sign. "yellow" also has six characters
    // but fails at "y", and is then looked up as a name.
    bool hex = std::strlen(digits) == 6;
    for (int k = 0; hex && k < 3; ++k)
    {
        int byte = 0;
        for (int d = 0; d < 2 && hex; ++d)
        {
            const int h = juce::CharacterFunctions::getHexDigitValue((juce::juce_wchar) (unsigned char) digits[2 * k + d]);
            // A negative value marks a character that is no hex digit. It ends both loops, and the
            // partly filled v is then not used.
            hex = h >= 0;
            byte = byte * 16 + h;
        }
        v[k] = byte / 255.0;
    }
    if (hex)
        *out = {v[0], v[1], v[2], 1};
    else if (!sign)
        named_colour(text, out);   // a word that names no colour stays opaque black
}

QOR_END_C
