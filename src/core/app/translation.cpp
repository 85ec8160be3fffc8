// Interface translation: the languages are the subfolders of the support
// folder's "translations"; the one chosen in "translation.qorpref" is read at
// start-up into one map from source text to translated text, and its help,
// docs, content, extras and interfaces folders take the standard ones' places
// on the search path. English needs no folder: the map stays empty and every
// text is its own translation. A new choice is written to the preference file
// and takes effect at the next start. The preferred language of the platform
// is read once from the environment and logged.
// Main thread, except the translation calls (str_tr and its kin), which only
// read the map once start-up filled it.
#include "core/app/translation.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/app/appsteps.h"
#include "core/files/path_internal.h"
#include "core/object/prelude.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_translation.h"

namespace {

namespace fs = std::filesystem;

struct Language {
    const char* code;
    const char* name;
};

// The display names of the language codes the program knows.
constexpr Language k_languages[] = {
    {"en", "English"}, {"de", "German"},  {"fr", "French"}, {"es", "Spanish"}, {"it", "Italian"},
    {"ja", "Japanese"}, {"ko", "Korean"}, {"zh", "Chinese"}, {"pt", "Portuguese"}, {"nl", "Dutch"},
};

// Answers null for a null or unknown code; entryFor and englishName then fall back to the code
// itself.
const char* displayName(const char* code)
{
    for (const Language& l : k_languages)
        if (code && !std::strcmp(code, l.code))
            return l.name;
    return nullptr;
}

// One language subfolder put on the search path. removed tells that a standard folder of the same
// name was taken off for it.
struct Substitution {
    short path;
    t_symbol* name;
    bool removed;
};

// One translation folder: name is the folder's name, which is expected to start with the language
// code. The two docs fields hold folder ids, with 0 for none.
struct LanguageRecord {
    t_symbol* name;
    short folder;
    std::vector<Substitution> substitutions;
    long version;
    short docs_added = 0;
    short docs_removed = 0;
};

// The state shared by the whole file. map and bytext hold the same entries and must change
// together: store writes both, and activating or deactivating a folder clears both.
struct State {
    std::unordered_map<t_symbol*, t_symbol*> map;
    // the same entries by text (views of the symbols' names, which live until
    // exit), so str_tr finds a translation without interning its text
    std::unordered_map<std::string_view, const char*> bytext;
    std::vector<LanguageRecord> languages;
    long active = -1;   // index into languages; -1: English
    long onpath = -1;   // the language whose folders are on the search path
    // The chosen language as shown in the preferences. After translation_set it may differ from
    // active, which names the language whose tables are loaded now.
    t_symbol* current = nullptr;
    short translations = 0;
    // Names of the files in the language's interfaces folder, so translation_getinterfacepath can
    // tell without touching the disk whether a file is there.
    std::unordered_set<std::string> interfaces;
    short interfaces_path = 0;
    // The preference file as read at start, kept whole so that writing a new choice preserves its
    // other entries.
    t_dictionary* prefdict = nullptr;
    bool initialised = false;
    std::string languagelist;
};

State& st()
{
    // Built at the first call, so it is ready however early another file's start-up code asks for
    // it.
    static State s;
    return s;
}

const char* const k_preffile = "translation.qorpref";

// The names of a folder's entries, sorted, with whether each is a folder.
std::vector<std::pair<std::string, bool>> listing(short path)
{
    std::vector<std::pair<std::string, bool>> out;
    const char* sys = path ? path_syspath(path) : nullptr;
    if (!sys || !*sys)
        return out;
    std::error_code ec;
    // The error_code forms keep the file system from throwing; an error ends the loop, and the
    // names gathered so far are returned.
    for (fs::directory_iterator it(sys, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code e2;
        // If the test for a folder fails, is_directory answers false and the entry counts as a
        // file.
        out.emplace_back(name, it->is_directory(e2));
    }
    // Folder order differs between file systems. Sorting fixes which table is read last, and so
    // which translation wins when two tables hold the same source text.
    std::sort(out.begin(), out.end());
    return out;
}

// Answers 0 for a missing folder and also for a parent of 0, so lookups can be chained and tested
// once.
short subfolder(short path, const char* name)
{
    short sub = 0;
    return path && path_getpath(path, name, &sub) == 0 ? sub : 0;
}

// The version stays 0 when the file or its "version" entry is missing.
long versionOf(short folder)
{
    t_dictionary* d = nullptr;
    long version = 0;
    if (dictionary_read("versioninfo.json", folder, &d) == QOR_ERR_NONE && d) {
        t_atom_long v = 0;
        if (dictionary_getlong(d, gensym("version"), &v) == QOR_ERR_NONE)
            version = static_cast<long>(v);
        object_free(d);
    }
    return version;
}

// A source text stored twice keeps the later translation.
void store(const std::string& from, const std::string& to)
{
    t_symbol* f = gensym(from.c_str());
    t_symbol* t = gensym(to.c_str());
    st().map[f] = t;
    // The key must view the symbol's own name, as from is a temporary of the parser and would
    // leave the view dangling.
    st().bytext[std::string_view(f->s_name)] = t->s_name;
}

// ok separates a file that cannot be opened from an empty one, since both give an empty text.
std::string readWhole(const fs::path& file, bool& ok)
{
    std::ifstream in(file, std::ios::binary);
    ok = static_cast<bool>(in);
    if (!ok)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables

namespace qor::translation {

// Splits the text at line feeds first, so a quoted field cannot run over a line end, and calls add
// once a line. quoted tells that commas are text; f tells that the field has begun. The line
// "Open, all","x" gives the pair Open, all and x.
void parseCsv(const std::string& text, const std::function<void(const std::string&, const std::string&)>& add)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;

        std::string first, second, field;
        int commas = 0;
        bool quoted = false, f = false;
        const size_t n = line.size();
        for (size_t i = 0; i < n; ++i) {
            const char c = line[i];
            const char next = i + 1 < n ? line[i + 1] : 0;
            if (c == ',' && !quoted) {
                (commas++ == 0 ? first : second) = field;
                field.clear();
                f = false;
            } else if (c == '"') {
                // A doubled quote stands for one quote only inside a field. At the start of a
                // field both flags are false, so "" there opens and closes an empty field instead
                // of giving a quote character.
                if ((f || quoted) && next == '"') {
                    field += '"';
                    ++i;
                    f = !f;   // a doubled pair flips the field flag as one quote does
                } else {
                    quoted = !quoted;
                    f = !f;
                    // A single quote from the fourth character on, with no comma beside it and not
                    // at the line's end, is kept as text although it also flips both flags.
                    const bool inner = i >= 3 && i + 1 < n && line[i - 1] != ',' && next != ',';
                    if (inner)
                        field += '"';
                }
            } else if (c == '\\') {
                // Inside a field, a backslash before a quote or another backslash gives that
                // character. Before anything else the backslash is dropped and the next character
                // is read as usual.
                if ((f || quoted) && (next == '"' || next == '\\')) {
                    field += next;
                    ++i;
                }
            } else {
                field += c;
                f = true;
            }
        }
        // The last field has no comma after it and is stored here; one whose quote is still open
        // is dropped.
        if (!quoted && !field.empty())
            (commas == 0 ? first : second) = field;
        add(first, second);
    }
}

// Takes quoted strings two at a time as source and translation, ignoring whatever stands between
// them, line ends included. A string without its closing quote, or a last source without a
// translation, ends the reading with no add for it.
void parsePairs(const std::string& text, const std::function<void(const std::string&, const std::string&)>& add)
{
    // Longest string kept. Characters past it are dropped, but the scan goes on to the closing
    // quote so that the next pair starts in the right place.
    constexpr size_t k_max = 4000;
    // One string from just after its opening quote; the position after its
    // closing quote, or npos when it has none.
    auto readString = [&](size_t from, std::string& out) -> size_t {
        out.clear();
        bool escaped = false;
        for (size_t i = from; i < text.size(); ++i) {
            const char c = text[i];
            // The backslash itself is not kept; it only makes the next quote or backslash an
            // ordinary character.
            if (!escaped && c == '\\') {
                escaped = true;
                continue;
            }
            if (!escaped && c == '"')
                return i + 1;
            // Normalises the blanks around a percent sign: one before it unless the sign ends the
            // string, and none after it. "a% d" becomes "a %d", "Zoom %s" stays as it is, and
            // "50%" keeps no blank because the closing quote follows.
            if (c == '%') {
                const bool closing = i + 1 < text.size() && text[i + 1] == '"';
                if (!out.empty() && out.back() != ' ' && !closing && out.size() < k_max)
                    out += ' ';
                else if (out.empty() && !closing && out.size() < k_max)
                    out += ' ';
                if (out.size() < k_max)
                    out += '%';
                escaped = false;
                while (i + 1 < text.size() && text[i + 1] == ' ')
                    ++i;   // spaces right after a percent sign are dropped
                continue;
            }
            escaped = false;
            if (out.size() < k_max)
                out += c;
        }
        return std::string::npos;
    };
    size_t pos = 0;
    std::string source, translated;
    for (;;) {
        size_t open = text.find('"', pos);
        if (open == std::string::npos)
            return;
        size_t after = readString(open + 1, source);
        if (after == std::string::npos)
            return;
        open = text.find('"', after);
        if (open == std::string::npos)
            return;
        after = readString(open + 1, translated);
        if (after == std::string::npos)
            return;
        add(source, translated);
        pos = after;
    }
}

}  // namespace qor::translation

namespace {

// Reads the language's tables in sorted order into the shared map. A file that cannot be opened is
// skipped. listing is empty when the folder has no system path, so sys is not used then.
void readTables(const LanguageRecord& r)
{
    const char* sys = path_syspath(r.folder);
    for (const auto& [name, isfolder] : listing(r.folder)) {
        if (isfolder)
            continue;
        // ".csv" may stand anywhere in the name, while ".txt" must end it with something in front.
        // A name that passes both tests is read as CSV.
        const bool csv = name.find(".csv") != std::string::npos;
        const bool text = name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
        if (!csv && !text)
            continue;
        bool ok = false;
        const std::string body = readWhole(fs::path(sys) / name, ok);
        if (!ok)
            continue;
        if (csv)
            qor::translation::parseCsv(body, store);
        else
            qor::translation::parsePairs(body, store);
    }
}

// The order of the arguments matters: a starts with the code, b may be a display name. "de"
// matches "German (de)" because the two letters after the parenthesis equal its first two. Further
// letters of a are not compared, so "de-AT" matches it too.
bool matches(t_symbol* a, t_symbol* b)
{
    if (!a || !b)
        return false;
    if (a == b)
        return true;
    const char* paren = std::strchr(b->s_name, '(');
    return paren && paren[1] && paren[2] && a->s_name[0] && a->s_name[1] && paren[1] == a->s_name[0] &&
           paren[2] == a->s_name[1];
}

// Builds one entry for atom_setparse. The quotes keep "German (de)" together as a single atom in
// spite of its blank; an unknown code is added bare.
std::string entryFor(const char* code, bool leadingSpace)
{
    std::string out = leadingSpace ? " " : "";
    if (const char* name = displayName(code))
        out += "\"" + std::string(name) + " (" + code + ")\"";
    else
        out += code;
    return out;
}

std::string englishName()
{
    const char* name = displayName("en");
    return name ? std::string(name) + " (en)" : std::string("en");
}

// Takes a folder off the search list (with its children or not) and adds the
// language's folder in its place, depth first through its subfolders.
void substitute(LanguageRecord& r, short folder)
{
    for (const auto& [name, isfolder] : listing(folder)) {
        if (!isfolder)
            continue;
        const short sub = subfolder(folder, name.c_str());
        if (!sub)
            continue;
        Substitution s {sub, gensym(name.c_str()), false};
        short standard = 0;
        // The standard folder is looked up before the language's own is added, because both have
        // the same name and the lookup could otherwise find the new one.
        if (nameinpath(name.c_str(), &standard) == 0 && standard) {
            path_removepath(standard);
            s.removed = true;
        }
        r.substitutions.push_back(s);
        path_addpath(sub, 1, 0);
        // The folder itself is handled before its subfolders, so a nested folder may replace a
        // standard one of its own name.
        substitute(r, sub);
    }
}

t_errorcode pref_get(t_object*, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    // Falls back to English so that the preference has a value even before translation_init has
    // run.
    atom_setsym(*av, st().current ? st().current : gensym(englishName().c_str()));
    *ac = 1;
    return QOR_ERR_NONE;
}

// Reports success even when translation_set refuses the name; the refusal shows only as a console
// error. Without a value nothing changes.
t_errorcode pref_set(t_object*, t_object*, long ac, t_atom* av)
{
    if (ac >= 1 && av)
        translation_set(atom_getsym(av));
    return QOR_ERR_NONE;
}

}  // namespace

QOR_BEGIN_C

void translation_init(void)
{
    State& s = st();
    // A second call would add the languages again and read the tables twice, so it does nothing.
    if (s.initialised)
        return;
    s.initialised = true;
    // English is set before the steps that may return early, so a missing preference file leaves a
    // valid state.
    s.current = gensym(englishName().c_str());
    s.translations = subfolder(path_getsupportpath(), "translations");
    for (const auto& [name, isfolder] : listing(s.translations)) {
        if (!isfolder)
            continue;
        const short folder = subfolder(s.translations, name.c_str());
        if (folder)
            s.languages.push_back({gensym(name.c_str()), folder, {}, versionOf(folder)});
    }
    short prefs = 0;
    // Without a preferences folder there is no stored choice, and English stays.
    if (preferences_path("", 1, &prefs) != 0 || !prefs)
        return;
    t_dictionary* d = nullptr;
    if (dictionary_read(k_preffile, prefs, &d) != QOR_ERR_NONE || !d)
        return;
    // Kept before the choice is looked at, so that translation_set can update it even when English
    // is chosen.
    s.prefdict = d;
    t_symbol* chosen = nullptr;
    if (dictionary_getsym(d, gensym("current_translation"), &chosen) != QOR_ERR_NONE || !chosen ||
        matches(gensym("en"), chosen))
        return;
    // The first matching folder in sorted order is used. When none matches, for example because
    // the folder was removed, active stays -1 and English is used.
    for (size_t i = 0; i < s.languages.size(); ++i)
        if (matches(s.languages[i].name, chosen)) {
            readTables(s.languages[i]);
            s.current = chosen;
            s.active = static_cast<long>(i);
            return;
        }
}

// Lists the languages found by translation_init, so it must run after it.
void translation_initpreferences(void)
{
    State& s = st();
    t_object* attr = preferences_define("translation", "symbol", "Language", "enum", "Language", 0,
                                        qor::as_method(pref_get), qor::as_method(pref_set), 0);
    if (!attr)
        return;
    t_atom one;
    atom_setlong(&one, 1);
    // The attribute is added only if it is not there yet.
    if (!object_attr_get(attr, gensym("basic")))
        object_addattr_atoms(attr, "basic", gensym("long"), 0, 1, &one);
    s.languagelist = entryFor("en", false);
    for (const LanguageRecord& r : s.languages)
        s.languagelist += entryFor(r.name->s_name, true);
    if (s.languagelist.size() > 4095)
        s.languagelist.resize(4095);
    long ac = 0;
    t_atom* av = nullptr;
    if (atom_setparse(&ac, &av, s.languagelist.c_str()) == QOR_ERR_NONE && av) {
        // An existing list of choices is replaced, otherwise the attribute is made.
        if (!object_attr_get(attr, gensym("enumvals")))
            object_addattr_atoms(attr, "enumvals", gensym("atom"), 0, ac, av);
        else
            object_attr_setvalueof(attr, gensym("enumvals"), ac, av);
        // atom_setparse allocated the atoms, as av went in null, so they are freed here.
        sysmem_freeptr(av);
    }
}

// Needs the active language from translation_init; with English the search path stays as it is.
// help and content replace only the standard folders named like their subfolders, docs is replaced
// as a whole, and extras does both.
void translation_initpaths(void)
{
    State& s = st();
    if (s.active < 0)
        return;
    LanguageRecord& r = s.languages[static_cast<size_t>(s.active)];
    if (const short help = subfolder(r.folder, "help"))
        substitute(r, help);
    if (const short docs = subfolder(r.folder, "docs")) {
        short standard = 0;
        // The lookup must come before path_addpath, or it could find the language's own docs
        // folder and take that off.
        if (path_sysnameinpath("docs", &standard) == 0 && standard) {
            path_removepath(standard);
            r.docs_removed = standard;
        }
        path_addpath(docs, 1, 0);
        r.docs_added = docs;
    }
    if (const short content = subfolder(r.folder, "content"))
        substitute(r, content);
    if (const short extras = subfolder(r.folder, "extras")) {
        // The subfolders are replaced first, then the extras folder itself.
        substitute(r, extras);
        short standard = 0;
        if (nameinpath("extras", &standard) == 0 && standard)
            path_removepath(standard);
        path_addpath(extras, 1, 0);
    }
    // This folder is not put on the search path; its file names are recorded for
    // translation_getinterfacepath.
    if (const short interfaces = subfolder(r.folder, "interfaces")) {
        s.interfaces_path = interfaces;
        for (const auto& [name, isfolder] : listing(interfaces))
            if (!isfolder)
                s.interfaces.insert(name);
    }
    s.onpath = s.active;
}

// Records the choice and writes it out, but leaves map, active and the search path alone, so texts
// do not change language halfway through a run.
void translation_set(t_symbol* name)
{
    State& s = st();
    // Null, an empty name and the forms of English become the one display name, so the file stores
    // English in a single way.
    if (!name || name == gensym("") || matches(gensym("en"), name)) {
        name = gensym(englishName().c_str());
    } else {
        bool found = false;
        for (const LanguageRecord& r : s.languages)
            found = found || matches(r.name, name);
        // An unknown name leaves both the current choice and the file unchanged.
        if (!found) {
            qor_error("%s: no such translation", name->s_name);
            return;
        }
    }
    s.current = name;
    if (!s.prefdict)
        s.prefdict = dictionary_new();
    if (!s.prefdict)
        return;
    // The old entry goes first so that the key is there only once.
    dictionary_deleteentry(s.prefdict, gensym("current_translation"));
    dictionary_appendsym(s.prefdict, gensym("current_translation"), name);
    short prefs = 0;
    if (preferences_path("", 1, &prefs) == 0 && prefs)
        dictionary_write(s.prefdict, k_preffile, prefs);
}

t_symbol* translation_current(void)
{
    return st().current ? st().current : gensym(englishName().c_str());
}

// Unlike translation_set this switches at once: the old entries are cleared and the folder's
// tables read. Each successful call appends a record, and active is the index of that last one.
// The search path is not changed. A null name or a folder without a path gives -1 and changes
// nothing.
long translation_activatefolder(t_symbol* name, short folder)
{
    State& s = st();
    if (!name || !folder || !path_syspath(folder))
        return -1;
    s.map.clear();
    s.bytext.clear();
    s.languages.push_back({name, folder, {}, versionOf(folder)});
    readTables(s.languages.back());
    s.active = static_cast<long>(s.languages.size() - 1);
    s.current = name;
    return 0;
}

// Returns to English at once. The language records and the search path stay as they are.
void translation_deactivate(void)
{
    State& s = st();
    s.map.clear();
    s.bytext.clear();
    s.active = -1;
    s.current = gensym(englishName().c_str());
}

long translation_isactive(void)
{
    return st().active >= 0 ? 1 : 0;
}

// Answers the symbol itself when it has no translation, so callers can use the result without a
// test; only a null symbol gives null.
t_symbol* symbol_tr(t_symbol* s)
{
    if (!s)
        return nullptr;
    const auto& map = st().map;
    const auto it = map.find(s);
    return it == map.end() ? s : it->second;
}

// A null text counts as the empty one, so the result is a symbol in both cases.
t_symbol* gensym_tr(const char* text)
{
    t_symbol* s = gensym(text ? text : "");
    return st().active >= 0 ? symbol_tr(s) : s;
}

// With English the caller's own pointer comes back, so the result lives only as long as the text
// passed in. With an active language it is a symbol's name, which lives until exit.
const char* str_tr(const char* text)
{
    const State& s = st();
    if (s.active < 0 || !text)
        return text;
    const auto it = s.bytext.find(std::string_view(text));
    // an untranslated text answers its interned name, as a translated one does
    return it != s.bytext.end() ? it->second : gensym(text)->s_name;
}

long sprintf_tr(char* buffer, const char* format, ...)
{
    if (!buffer || !format)
        return 0;
    // The translated format must keep the conversions of the original in the same order, since the
    // arguments are read by it. The buffer must have room for the translated text, which may be
    // longer than the original.
    const char* fmt = st().active >= 0 ? gensym_tr(format)->s_name : format;
    va_list ap;
    va_start(ap, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::vsprintf(buffer, fmt, ap);
#pragma GCC diagnostic pop
    va_end(ap);
    return n;
}

// Returns the argument itself when it has no blank or is quoted already. Otherwise the result is
// in a static buffer that the next quoting call overwrites.
const char* mayquote(const char* text)
{
    static char buffer[512];
    if (!text)
        return text;
    const size_t n = std::strlen(text);
    if (n >= 1 && text[0] == '"' && text[n - 1] == '"')
        return text;
    if (!std::strchr(text, ' '))
        return text;
    // 509 characters, two quotes and the closing zero fill the 512 bytes exactly; a longer text is
    // cut inside its quotes.
    std::snprintf(buffer, sizeof buffer, "\"%.509s\"", text);
    return buffer;
}

// A file the language supplies wins over the standard interfaces folder. For other names, or a
// null one, the standard folder is looked up and its error returned; *path is untouched on
// failure.
short translation_getinterfacepath(const char* name, short* path)
{
    State& s = st();
    if (name && !s.interfaces.empty() && s.interfaces.count(name)) {
        if (path)
            *path = s.interfaces_path;
        return 0;
    }
    short found = 0;
    const short err = path_sysnameinpath("interfaces", &found);
    if (err == 0 && path)
        *path = found;
    return err;
}

void translation_getpreferredlanguage(void)
{
    const char* env = nullptr;
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // The first variable with a real value decides. "C" and "POSIX" name no language, so the
        // search goes on past them.
        if (v && *v && std::strcmp(v, "C") && std::strcmp(v, "POSIX")) {
            env = v;
            break;
        }
    }
    const Language* found = &k_languages[0];
    if (env)
        for (const Language& l : k_languages)
            if (!std::strncmp(env, l.code, 2))
                found = &l;
    cpost("code: %s, name %s\n", found->code, found->name);
}

QOR_END_C
