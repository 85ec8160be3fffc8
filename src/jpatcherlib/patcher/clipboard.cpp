// The clipboard object: kinds of clipboard text, patchers to and from the
// clipboard as JSON (plain or compressed) and as legacy patcher text.
//
// The kind answers of "hasdatatype" are cached for one event number (the
// clipboard is read at most once per event for them). The system clipboard
// is reached through hooks the interface layer installs; without them a text
// of this process stands in, so copy and paste work in programs without a
// display. Main thread only.
#include "jpatcherlib/patcher/clipboard.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "internals/loadbang.h"
#include "jpatcherlib/patcher/jpatcher_newdefault.h"
#include "jpatcherlib/patcher/legacypatcher.h"
#include "qor/qor.h"
#include "qor/qor_compression.h"
#include "qor/qor_evnum.h"
#include "qor/qor_json.h"

namespace {

t_class* s_clipboard_class = nullptr;
// A copy of the installed table, so the caller's struct need not outlive clipboard_setsystemclip.
// Single entries may be null, which is why the code tests both s_hooked and the entry before it
// calls one.
t_systemclip_hooks s_hooks{};
bool s_hooked = false;
std::string* s_localtext = nullptr;   // the clipboard of this process (made on first use)

// Kind cache: valid for one event number; 255 is unset.
t_atom_long s_cache_evnum = -1;
// Holds 0 or 1 once filled. Its neighbour for JSON holds the answer of json_kind itself (4, 16 or
// 0), so one stored number serves the questions for both JSON kinds.
int s_cache_legacy = 255;
int s_cache_json = 255;

// The string is made on the first call and never deleted, so the reference stays valid until the
// process ends.
std::string& local_text()
{
    if (!s_localtext)
        s_localtext = new std::string;
    return *s_localtext;
}

// Text goes to the hook when there is one and into the string of this process otherwise. The
// hook's own error code is passed back unchanged, so callers see whether the system took the text.
t_errorcode put_text(const char* text, long length)
{
    if (s_hooked && s_hooks.puttext)
        return s_hooks.puttext(text, length);
    // A null text stores the empty text whatever the length says. The length is cast to an
    // unsigned size, so it must not be negative; clipboard_setdata refuses such lengths before it
    // gets here.
    local_text().assign(text ? text : "", text ? static_cast<size_t>(length) : 0);
    // Forgets the cached kinds at once: a second "hasdatatype" within the same event would
    // otherwise still describe the text just replaced.
    s_cache_evnum = -1;
    return QOR_ERR_NONE;
}

// The clipboard text; false when there is none.
bool get_text(std::string& out)
{
    // Cleared first, so a false answer leaves the caller with an empty string and no remains of an
    // earlier text.
    out.clear();
    if (s_hooked && s_hooks.gettext) {
        long length = 0;
        // The hook is asked twice: with a null handle for the length alone, then with a handle of
        // that size for the bytes. A length of zero counts as no text.
        if (s_hooks.gettext(&length, nullptr) != QOR_ERR_NONE || length <= 0)
            return false;
        // One byte more than the length, for the terminating zero that the hook writes behind the
        // text.
        t_handle h = sysmem_newhandle(length + 1);
        if (!h)
            return false;
        // The bytes are copied into the string before the handle is freed. If this second read
        // fails, the string stays empty and the answer is false.
        if (s_hooks.gettext(&length, h) == QOR_ERR_NONE && length > 0)
            out.assign(*h, static_cast<size_t>(length));
        sysmem_freehandle(h);
        return !out.empty();
    }
    out = local_text();
    return !out.empty();
}

const char* skip_space(const char* t, const char* end)
{
    // The cast matters: std::isspace is undefined for negative values, and bytes of UTF-8 text
    // above 127 are negative where char is signed.
    while (t < end && std::isspace(static_cast<unsigned char>(*t)))
        ++t;
    return t;
}

bool starts(const char* t, const char* end, const char* with)
{
    const size_t n = std::strlen(with);
    // The length is compared first, so memcmp does not read past the end when the text is shorter
    // than the prefix.
    return static_cast<size_t>(end - t) >= n && std::memcmp(t, with, n) == 0;
}

bool contains(const std::string& text, const char* what)
{
    return text.find(what) != std::string::npos;
}

// Looks at the opening of the text alone, after white space. "  #P newex" is legacy text, while
// "see #P newex" is not, because the mark has to come first.
bool is_legacy(const std::string& text)
{
    const char* end = text.data() + text.size();
    const char* t = skip_space(text.data(), end);
    return starts(t, end, "qor v2;") || starts(t, end, "#P") || starts(t, end, "#N");
}

// 4 patcher JSON, 16 attribute JSON, 0 neither.
int json_kind(const std::string& text)
{
    // Compressed text counts as patcher JSON without being unpacked. The key tests further down
    // therefore see only text that was not recognised as compressed.
    if (compression_istextcompressedjson(text.c_str(), static_cast<t_int32>(text.size())))
        return CLIPBOARD_PATCHERJSON;
    const char* end = text.data() + text.size();
    const char* t = skip_space(text.data(), end);
    if (t >= end || *t != '{')
        return 0;
    // A plain search for the quoted key, not a parse, so the key may sit at any depth. It comes
    // before the attribute test: a text with both "boxes" and "attributes" answers 4.
    if (contains(text, "\"boxes\""))
        return CLIPBOARD_PATCHERJSON;
    if (contains(text, "\"attributes\""))
        return CLIPBOARD_ATTRIBUTEJSON;
    return 0;
}

// Instances are bare t_object structs without fields of their own; the clipboard's state lives in
// the statics above, so there is nothing to release.
void clipboard_free(t_object*) {}

void* clipboard_new(t_symbol*, long, t_atom*)
{
    return object_alloc(s_clipboard_class);
}

// The m_ functions are the message entry points bound in clipboard_initclass. Apart from
// m_getimage they hand their arguments on to the clipboard_ function of the same name, so a change
// of behaviour belongs there and reaches direct callers as well.
t_errorcode m_fromdictionary(t_object* x, t_dictionary* d)
{
    return clipboard_fromdictionary(x, d);
}

t_errorcode m_fromdictionary_compress(t_object* x, t_dictionary* d, long compress)
{
    return clipboard_fromdictionary_compress(x, d, compress);
}

t_errorcode m_todictionary(t_object* x, t_dictionary** out)
{
    return clipboard_todictionary(x, out);
}

long m_hasdatatype(t_object* x, long type)
{
    return clipboard_hasdatatype(x, type);
}

t_errorcode m_tobinbuf(t_object* x, void* b, short* wrap)
{
    return clipboard_tobinbuf(x, b, wrap);
}

t_errorcode m_frombinbuf(t_object* x, void* b)
{
    return clipboard_frombinbuf(x, b);
}

t_errorcode m_setdata(t_object* x, long length, long type, const char* text)
{
    return clipboard_setdata(x, length, type, text);
}

long m_objectcount(t_object* x)
{
    return clipboard_objectcount(x);
}

long m_getdatasize(t_object* x, long type)
{
    return clipboard_getdatasize(x, type);
}

t_errorcode m_getdata(t_object* x, t_handle h, long type)
{
    return clipboard_getdata(x, h, type);
}

t_errorcode m_clear(t_object* x)
{
    return clipboard_clear(x);
}

// Images come through the hook alone. The text kept by this process has no image beside it, so
// without a getimage hook the answer is an error.
t_errorcode m_getimage(t_object*, void** surface)
{
    if (s_hooked && s_hooks.getimage)
        return s_hooks.getimage(surface);
    return QOR_ERR_GENERIC;
}

}  // namespace

QOR_BEGIN_C

void clipboard_setsystemclip(const t_systemclip_hooks* hooks)
{
    s_hooked = hooks != nullptr;
    // A null argument also empties the table, so no function pointer of the former interface layer
    // is kept.
    s_hooks = hooks ? *hooks : t_systemclip_hooks{};
    // The cached kinds were read from the former source of text and say nothing about the new one.
    s_cache_evnum = -1;
}

// The type serves only to refuse images. For other types the whole text comes back, whatever kind
// it is; a caller that cares about the kind has to ask clipboard_hasdatatype first.
t_errorcode clipboard_getdata(t_object*, t_handle h, long type)
{
    // images do not come as bytes in a handle: clipboard_getimage gives a surface
    if (!h || type == CLIPBOARD_IMAGE)
        return QOR_ERR_GENERIC;
    std::string text;
    if (!get_text(text))
        return QOR_ERR_GENERIC;
    // The handle is sized to the bytes exactly. With no zero behind them, a reader must take the
    // length from the handle and not use strlen.
    if (sysmem_resizehandle(h, static_cast<t_ptr_int>(text.size())) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    if (!text.empty())
        std::memcpy(*h, text.data(), text.size());
    return QOR_ERR_NONE;
}

// Works from the length, so the text needs no terminating zero. "#P newex" with length 8 does not
// open with a brace, so json_kind gives 0 and is_legacy then gives 2. Plain text answers
// CLIPBOARD_OTHER (256) here, not CLIPBOARD_TEXT.
long clipboard_getdatatypefortext(const char* text, long length)
{
    if (!text || length <= 0)
        return CLIPBOARD_OTHER;
    const std::string t(text, static_cast<size_t>(length));
    const int kind = json_kind(t);
    if (kind)
        return kind;
    return is_legacy(t) ? CLIPBOARD_LEGACYPATCHER : CLIPBOARD_OTHER;
}

long clipboard_hasdatatype(t_object*, long type)
{
    // Images bypass the cache: the hook is probed with a null place, which asks whether there is
    // an image without making a surface.
    if (type == CLIPBOARD_IMAGE)
        return s_hooked && s_hooks.getimage && s_hooks.getimage(nullptr) == QOR_ERR_NONE ? 1 : 0;
    const t_atom_long now = evnum_get();
    // A new event number drops both answers. With a number of zero or below they are dropped on
    // every call, so nothing is carried from one question to the next.
    if (now != s_cache_evnum || now <= 0) {
        s_cache_evnum = now;
        s_cache_legacy = s_cache_json = 255;
    }
    if (type == CLIPBOARD_LEGACYPATCHER && s_cache_legacy != 255)
        return s_cache_legacy;
    if ((type == CLIPBOARD_PATCHERJSON || type == CLIPBOARD_ATTRIBUTEJSON) && s_cache_json != 255)
        return s_cache_json == type ? 1 : 0;
    // Reached when the cache has no answer, and for plain text, which is not cached. An empty
    // clipboard answers 0 and leaves the cache unset.
    std::string text;
    if (!get_text(text))
        return 0;
    switch (type) {
    case CLIPBOARD_TEXT:
        return 1;
    case CLIPBOARD_LEGACYPATCHER:
        s_cache_legacy = is_legacy(text) ? 1 : 0;
        return s_cache_legacy;
    case CLIPBOARD_PATCHERJSON:
    case CLIPBOARD_ATTRIBUTEJSON:
        // Keeps the kind itself, not a yes or no. With attribute JSON on the clipboard 16 is
        // stored, and a later question for patcher JSON in the same event compares 16 with 4 and
        // answers 0 without reading the text again.
        s_cache_json = json_kind(text);
        return s_cache_json == type ? 1 : 0;
    default:
        return 0;
    }
}

t_errorcode clipboard_fromdictionary(t_object* x, t_dictionary* d)
{
    return clipboard_fromdictionary_compress(x, d, 0);
}

// The path is dictionary, JSON writer, handle, optional compression, put_text. An error at one
// step skips the later ones, so the clipboard keeps its text when writing or compressing fails.
// The dictionary stays the caller's.
t_errorcode clipboard_fromdictionary_compress(t_object*, t_dictionary* d, long compress)
{
    if (!d)
        return QOR_ERR_GENERIC;
    t_jsonwriter* w = jsonwriter_new();
    if (!w)
        return QOR_ERR_GENERIC;
    t_errorcode err = jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    if (err == QOR_ERR_NONE)
        err = jsonwriter_getoutput(w, &h);
    if (err == QOR_ERR_NONE && h && *h) {
        // The length comes from the terminating zero of the writer's output, and likewise for the
        // compressed text below, which is therefore text and not arbitrary bytes.
        const long n = static_cast<long>(std::strlen(*h));
        if (compress) {
            t_handle z = sysmem_newhandle(0);
            err = z ? compression_compressjson(*h, static_cast<t_int32>(n), z) : -1;
            if (err == QOR_ERR_NONE)
                err = put_text(*z, static_cast<long>(std::strlen(*z)));
            if (z)
                sysmem_freehandle(z);
        } else {
            err = put_text(*h, n);
        }
    }
    // The writer is freed last: the output handle was obtained from it, is not freed here, and is
    // read up to this point.
    object_free(w);
    return err;
}

t_errorcode clipboard_todictionary(t_object*, t_dictionary** out)
{
    if (!out)
        return QOR_ERR_GENERIC;
    *out = nullptr;
    std::string text;
    if (!get_text(text))
        return QOR_ERR_GENERIC;
    // The parser needs plain JSON, so compressed text is unpacked into the string first. If
    // unpacking fails, the text goes to the parser as it is and the parser's answer decides.
    if (compression_istextcompressedjson(text.c_str(), static_cast<t_int32>(text.size()))) {
        t_handle h = sysmem_newhandle(0);
        if (!h)
            return QOR_ERR_GENERIC;
        if (compression_decompressjson(text.c_str(), static_cast<t_int32>(text.size()), h) == QOR_ERR_NONE && *h)
            text.assign(*h);
        sysmem_freehandle(h);
    }
    t_jsonreader* r = jsonreader_new();
    if (!r)
        return QOR_ERR_GENERIC;
    t_atom result;
    // Preset to a null object, so a parse that succeeds without storing a result is refused below
    // and no uninitialised atom is read.
    atom_setobj(&result, nullptr);
    const t_errorcode err = jsonreader_parse(r, text.c_str(), &result);
    if (err != QOR_ERR_NONE) {
        char why[400];
        why[0] = 0;
        // The explanation is fetched from the reader, so it has to be read before the reader is
        // freed.
        jsonreader_errorstring(r, text.c_str(), why);
        qor_error("clipboard JSON conversion");
        qor_error("%s", why);
        object_free(r);
        return err;
    }
    object_free(r);
    auto* o = atom_gettype(&result) == A_OBJ ? static_cast<t_object*>(atom_getobj(&result)) : nullptr;
    // Valid JSON whose outermost value is no dictionary is refused too. If that value is an object
    // it belongs to this function by now and is freed here.
    if (!o || object_classname(o) != gensym("dictionary")) {
        if (o)
            object_free(o);
        return QOR_ERR_GENERIC;
    }
    *out = reinterpret_cast<t_dictionary*>(o);
    return QOR_ERR_NONE;
}

t_errorcode clipboard_tobinbuf(t_object*, void* binbuf, short* wrap)
{
    if (!binbuf)
        return QOR_ERR_GENERIC;
    std::string text;
    if (!get_text(text))
        return QOR_ERR_GENERIC;
    // Tested before the wrapper is added, because the wrapper contains the same words; testing
    // afterwards would report a header for text that came without one.
    const bool header = contains(text, "qor v2;");
    if (wrap && *wrap && !header)
        text = "qor v2;\r#N vpatcher 100 100 700 500;\r" + text + "#P pop;\r";
    // The report concerns the text as it was on the clipboard: text that was wrapped just above
    // still answers 0.
    if (wrap)
        *wrap = header ? 1 : 0;
    // The terminating zero is copied into the handle, but the size handed to binbuf_text leaves it
    // out.
    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(text.size() + 1));
    if (!h)
        return QOR_ERR_GENERIC;
    std::memcpy(*h, text.c_str(), text.size() + 1);
    // The atom-reading mode is switched for this one parse. The earlier value is put back whether
    // or not the parse succeeds, so later parsing is not affected.
    const short old = cmdlex_setoldreadatom(1);
    const short err = binbuf_text(binbuf, h, static_cast<t_ptr_int>(text.size()));
    cmdlex_setoldreadatom(old);
    sysmem_freehandle(h);
    return err;
}

t_object* clipboard_newfrom(t_object* x)
{
    static t_symbol* const s_nobox = gensym("nobox");
    // Called before anything is built and once more after loadbang_patcher, so the queue is
    // cleared on both sides of the new patcher's loadbangs.
    loadbang_clearqueue();
    std::string text;
    if (!get_text(text)) {
        object_error(x, "newfrom: the clipboard holds nothing to open");
        return nullptr;
    }
    t_object* made = nullptr;
    // The kind is worked out from the text just read, not from the cached answers, so the kind and
    // the text that gets opened cannot disagree.
    const long kind = clipboard_getdatatypefortext(text.c_str(), static_cast<long>(text.size()));
    if (kind == CLIPBOARD_LEGACYPATCHER) {
        // legacy text: wrapped in a patcher of its own unless it has its header,
        // then evaluated with "#0" ... "#9" (jpatcher_fromlegacytext pads them)
        if (!contains(text, "qor v2;"))
            text = "qor v2;\r#N vpatcher 100 100 700 500;\r" + text + "#P pop;\r";
        const short old = cmdlex_setoldreadatom(1);
        made = jpatcher_fromlegacytext("clipboard", text.c_str(), static_cast<long>(text.size()), 0, nullptr);
        cmdlex_setoldreadatom(old);
    } else if (kind == CLIPBOARD_PATCHERJSON) {
        t_dictionary* d = nullptr;
        if (clipboard_todictionary(x, &d) == QOR_ERR_NONE && d) {
            // Both shapes of patcher JSON are taken: in {"patcher":{"boxes":[]}} the inner
            // dictionary is used, in {"boxes":[]} the outer one stands for the patcher itself.
            t_dictionary* pd = nullptr;
            if (dictionary_getdictionary(d, gensym("patcher"), reinterpret_cast<t_object**>(&pd)) != QOR_ERR_NONE || !pd)
                pd = d;
            // Text that carries no version gets version 1; an existing entry is left alone.
            if (!dictionary_hasentry(pd, gensym("fileversion")))
                dictionary_appendlong(pd, gensym("fileversion"), 1);
            t_atom a;
            atom_setobj(&a, pd);
            made = static_cast<t_object*>(object_new_typed(s_nobox, gensym("jpatcher"), 1, &a));
            // Frees the outer dictionary once the patcher has been made. The inner one is part of
            // it and must not be freed separately.
            object_free(d);
        }
    } else {
        // plain text (or attribute JSON): a new untitled text editor pastes it
        t_object* ed = static_cast<t_object*>(object_new_typed(s_nobox, gensym("jed"), 0, nullptr));
        if (!ed) {
            object_error(x, "newfrom: no text editor to open the clipboard's text in");
            return nullptr;
        }
        object_attr_setsym(ed, gensym("title"), jpatcher_nextuntitled());
        t_atom rv;
        object_method_typed(ed, gensym("paste"), 0, nullptr, &rv);
        return ed;
    }
    // Both patcher branches meet here. The class is checked because the calls above answer a
    // general object, and the messages below are meant for a patcher.
    if (!made || object_classname(made) != gensym("jpatcher")) {
        object_error(x, "newfrom: the clipboard holds no patcher that can be opened");
        return nullptr;
    }
    t_atom name;
    // The order counts: name and unlocked state are set before the window is shown, the loadbangs
    // run once it is visible, and the dirty mark comes last, after whatever the loadbangs did.
    atom_setsym(&name, jpatcher_nextuntitled());
    object_method_typed(made, gensym("name"), 1, &name, nullptr);
    object_attr_setchar(made, gensym("locked"), 0);
    object_method(made, gensym("vis"));
    loadbang_patcher(made);
    loadbang_clearqueue();
    object_method(made, gensym("dirty"));
    return made;
}

t_errorcode clipboard_frombinbuf(t_object*, void* binbuf)
{
    if (!binbuf)
        return QOR_ERR_GENERIC;
    t_handle h = sysmem_newhandle(0);
    if (!h)
        return QOR_ERR_GENERIC;
    t_ptr_int size = 0;
    t_errorcode err = binbuf_totext(binbuf, h, &size);
    // Uses the size reported by binbuf_totext; the text is not measured again.
    if (err == QOR_ERR_NONE)
        err = put_text(*h, static_cast<long>(size));
    sysmem_freehandle(h);
    return err;
}

// The type serves only to refuse images and is not stored: later questions derive the kind from
// the text. A null text with length 0 is accepted and hands on an empty text.
t_errorcode clipboard_setdata(t_object*, long length, long type, const char* text)
{
    if (type == CLIPBOARD_IMAGE || length < 0 || (!text && length > 0))
        return QOR_ERR_GENERIC;
    return put_text(text, length);
}

long clipboard_objectcount(t_object*)
{
    std::string text;
    if (!get_text(text))
        return 0;
    // json_kind accepts compressed text unopened, but counting looks for the "box" keys
    // themselves, so the text is unpacked before both steps.
    if (compression_istextcompressedjson(text.c_str(), static_cast<t_int32>(text.size()))) {
        t_handle h = sysmem_newhandle(0);
        if (h && compression_decompressjson(text.c_str(), static_cast<t_int32>(text.size()), h) == QOR_ERR_NONE && *h)
            text.assign(*h);
        if (h)
            sysmem_freehandle(h);
    }
    if (json_kind(text) == CLIPBOARD_PATCHERJSON)
        return clipboard_objectcount_json(text.c_str());
    return is_legacy(text) ? clipboard_objectcount_binbuf(text.c_str()) : 0;
}

// Finds the first "box" key, skips its whole object, then looks for another one behind it. Two
// boxes side by side give 2; a single box whose subpatcher holds further boxes gives 1, since
// those lie inside the skipped object. The key "boxes" does not match, because the closing quote
// is part of the pattern.
long clipboard_objectcount_json(const char* text)
{
    if (!text)
        return 0;
    const char* first = std::strstr(text, "\"box\"");
    if (!first)
        return 0;
    const char* open = std::strchr(first, '{');
    if (!open)
        return 0;
    const char* after = json_skipobject(open);
    if (!after)
        return 0;
    return std::strstr(after, "\"box\"") ? 2 : 1;
}

long clipboard_objectcount_binbuf(const char* cs)
{
    if (!cs)
        return 0;
    const std::string text(cs);
    static const char k_copycount[] = "window clipboard copycount";
    const size_t cc = text.find(k_copycount);
    if (cc != std::string::npos) {
        int n = 0;
        // sizeof counts the terminating zero, so the offset steps over the phrase and the one
        // space behind it. "window clipboard copycount 5" reads 5 and answers 2, the value for two
        // or more.
        if (std::sscanf(text.c_str() + cc + sizeof k_copycount, "%d", &n) == 1)
            return n < 3 ? n : 2;
        return 0;
    }
    long count = 0;
    // Without a stated count the "#P" messages are examined and the loop stops at the second box.
    // A text with one "#P newex" and one "#P connect" gives 1.
    for (size_t at = text.find("#P"); at != std::string::npos && count < 2; at = text.find("#P", at + 2))
        if (clipboard_isobject(text.c_str() + at + 2))
            ++count;
    return count;
}

long clipboard_isobject(const char* rest)
{
    if (!rest)
        return 0;
    static const char* const k_notboxes[] = {" window setfont", " connect", " pop", " fasten", " objectname",
                                             " window linecount"};
    for (const char* n : k_notboxes) {
        // Compares over the shorter of the two lengths, so a rest cut off in the middle of a
        // listed word (" conn") is no box either, and neither is an empty rest. " newex 10 10"
        // matches none of them and counts as a box.
        const size_t len = std::min(std::strlen(n), std::strlen(rest));
        if (std::strncmp(rest, n, len) == 0)
            return 0;
    }
    return 1;
}

// The copy text of legacy patcher text: after "window clipboard copytext" and
// one space, up to the character before the next "#E"; one leading and one
// trailing double quote dropped. Empty when there is none.
static std::string clipboard_copytext_of(const std::string& text)
{
    static const char k_copytext[] = "window clipboard copytext";
    const size_t at = text.find(k_copytext);
    if (at == std::string::npos)
        return {};
    size_t from = at + sizeof k_copytext;   // the text and one space
    if (from > text.size())
        return {};
    const size_t e = text.find("#E", from);
    // There must be at least one character before "#E"; otherwise the end computed below would
    // fall before the start.
    if (e == std::string::npos || e < from + 1)
        return {};
    // With "abc" in double quotes, then a space and #E, and positions counted from the first
    // quote, #E is at 6 and the end is 5. Dropping the quotes moves the range to 1 up to 4, which
    // leaves abc.
    size_t to = e - 1;
    if (from < to && text[from] == '"')
        ++from;
    // The start may have moved past a quote just now, so the range is tested again: a lone quote
    // yields the empty text and is not counted twice.
    if (to > from && text[to - 1] == '"')
        --to;
    return text.substr(from, to - from);
}

t_errorcode clipboard_getcopytext_binbuf(const char* text, t_handle out)
{
    if (!text || !out)
        return QOR_ERR_GENERIC;
    const std::string copy = clipboard_copytext_of(text);
    if (copy.empty())
        return QOR_ERR_GENERIC;
    if (sysmem_resizehandle(out, static_cast<t_ptr_int>(copy.size() + 1)) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    std::memcpy(*out, copy.c_str(), copy.size() + 1);
    return QOR_ERR_NONE;
}

t_errorcode clipboard_getcopytext(t_object*, t_handle out)
{
    std::string text;
    if (!out || !get_text(text) || !is_legacy(text))
        return QOR_ERR_GENERIC;
    return clipboard_getcopytext_binbuf(text.c_str(), out);
}

t_errorcode clipboard_clear(t_object*)
{
    // Dropped before the paths part, so the kinds are forgotten both when the hook clears and when
    // the local text is emptied.
    s_cache_evnum = -1;
    if (s_hooked && s_hooks.clear)
        return s_hooks.clear();
    local_text().clear();
    return QOR_ERR_NONE;
}

// Counts the bytes that clipboard_getdata would deliver, without a terminating zero. As there, the
// type matters only for images.
long clipboard_getdatasize(t_object*, long type)
{
    if (type == CLIPBOARD_IMAGE)
        return 0;
    std::string text;
    return get_text(text) ? static_cast<long>(text.size()) : 0;
}

t_errorcode clipboard_info(long type, long* size, t_handle* h)
{
    // Both results are cleared before the first possible failure, so a refused call does not leave
    // old values with the caller.
    if (size)
        *size = 0;
    if (h)
        *h = nullptr;
    if (type == CLIPBOARD_IMAGE)
        return QOR_ERR_GENERIC;   // an image is no text: clipboard_getimage gives it
    std::string text;
    if (!get_text(text))
        return QOR_ERR_GENERIC;
    if (size)
        *size = static_cast<long>(text.size());
    // The handle is one byte larger than the size reported, for the terminating zero: a text of 10
    // bytes gives size 10 and a handle of 11.
    if (h) {
        *h = sysmem_newhandle(static_cast<t_ptr_int>(text.size() + 1));
        if (!*h)
            return QOR_ERR_GENERIC;
        std::memcpy(**h, text.c_str(), text.size() + 1);
    }
    return QOR_ERR_NONE;
}

long clipboard_stringintext(t_handle h, const char* pattern, long start)
{
    if (!h || !*h || !pattern || start < 0)
        return -1;
    const long size = static_cast<long>(sysmem_handlesize(h));
    if (size <= 0 || start >= size)
        return -1;
    const std::string text(*h, static_cast<size_t>(size));
    // The position counts from the beginning of the text, not from start. In "a #P b #P" a search
    // for "#P" from 3 answers 7.
    const size_t at = text.find(pattern, static_cast<size_t>(start));
    return at == std::string::npos ? -1 : static_cast<long>(at);
}

long clipboard_symintext(t_handle h, t_symbol* s, long start)
{
    return s ? clipboard_stringintext(h, s->s_name, start) : -1;
}

static std::string handle_text(t_handle h)
{
    if (!h || !*h)
        return {};
    const long size = static_cast<long>(sysmem_handlesize(h));
    std::string text(*h, size > 0 ? static_cast<size_t>(size) : 0);
    // Cut at the first zero, so handles with and without a terminating zero read the same. The
    // 11-byte handle in the example of clipboard_info gives back 10 characters.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return text;
}

long clipboard_ishandlejson(t_handle h)
{
    const int kind = json_kind(handle_text(h));
    return kind == CLIPBOARD_PATCHERJSON ? 1 : kind == CLIPBOARD_ATTRIBUTEJSON ? 2 : 0;
}

long clipboard_ishandlebinbuf(t_handle h)
{
    return is_legacy(handle_text(h)) ? 1 : 0;
}

long clipboard_getdatatypeforhandle(t_handle h)
{
    const std::string text = handle_text(h);
    return clipboard_getdatatypefortext(text.data(), static_cast<long>(text.size()));
}

long jclipboard_datatypes(void)
{
    t_object* clip = static_cast<t_object*>(object_new(gensym("nobox"), gensym("clipboard")));
    if (!clip)
        return 0;
    // The kinds overlap, so the answer can hold several bits. Legacy patcher text without an image
    // gives 2 for the patcher plus 1 for plain text, together 3.
    long kinds = 0;
    for (long type : {CLIPBOARD_LEGACYPATCHER, CLIPBOARD_PATCHERJSON, CLIPBOARD_ATTRIBUTEJSON, CLIPBOARD_IMAGE,
                      CLIPBOARD_TEXT})
        if (clipboard_hasdatatype(clip, type))
            kinds |= type;
    object_free(clip);
    return kinds;
}

void clipboard_initclass(void)
{
    if (s_clipboard_class)
        return;
    t_class* c = class_new("clipboard", qor::as_method(clipboard_new), qor::as_method(clipboard_free),
                           sizeof(t_object), nullptr, A_GIMME, 0);
    // The entries marked A_CANT take raw C arguments such as handles and dictionary pointers, so a
    // caller must match the function's parameters exactly.
    qor::add_messages(c, {
        {"newfrom", qor::as_method(clipboard_newfrom), {}},
        {"fromdictionary", qor::as_method(m_fromdictionary), {A_CANT}},
        {"fromdictionary_compress", qor::as_method(m_fromdictionary_compress), {A_CANT}},
        {"todictionary", qor::as_method(m_todictionary), {A_CANT}},
        {"hasdatatype", qor::as_method(m_hasdatatype), {A_CANT}},
        {"tobinbuf", qor::as_method(m_tobinbuf), {A_CANT}},
        {"frombinbuf", qor::as_method(m_frombinbuf), {A_CANT}},
        {"setdata", qor::as_method(m_setdata), {A_CANT}},
        {"getdatasize", qor::as_method(m_getdatasize), {A_CANT}},
        {"getdata", qor::as_method(m_getdata), {A_CANT}},
        {"clear", qor::as_method(m_clear), {A_CANT}},
        {"getimage", qor::as_method(m_getimage), {A_CANT}},
        {"objectcount", qor::as_method(m_objectcount), {A_CANT}},
        {"getcopytext", qor::as_method(clipboard_getcopytext), {A_CANT}},
    });
    class_register(gensym("nobox"), c);
    // Set last: clipboard_new allocates from this pointer, and a non-null value makes a later call
    // of this function return at once.
    s_clipboard_class = c;
}

QOR_END_C
