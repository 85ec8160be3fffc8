// Object box completion (see the header). Class names come from an index kept
// in memory per class namespace: the namespace's names, sorted by their
// lowered text, rebuilt only after classes were registered, so a
// keystroke costs a binary search (names that begin with the word) or one
// pass over the lowered names (names that contain it), never a file or
// database query. Matching ignores letter case of ASCII letters. Names that
// contain the word are ranked by how often each was typed into an object box,
// most first (ties keep name order). Results the user typed before (the
// history list "newobj") then come first, most recent first. Main thread.
#include "jpatcherlib/patcher/jnewobj_autocompletion.h"
#include "core/object/prelude.h"
#include "core/object/symbol.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/app/typedusage.h"
#include "core/object/objectlayer.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jnewobj.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

std::string lowered(const char* s)
{
    std::string out(s ? s : "");
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A bit per character (its low six bits): a name can contain a word only
// when it holds every bit of the word's mask.
uint64_t letter_mask(const std::string& s)
{
    uint64_t m = 0;
    for (unsigned char c : s)
        m |= uint64_t {1} << (c & 63);
    return m;
}

struct NameIndex {
    t_atom_long built = -1;             // class registrations counted when built
    std::vector<std::string> lowered;   // sorted
    std::vector<t_symbol*> names;       // parallel to lowered
    std::vector<uint64_t> letters;      // parallel: which characters each name holds (letter_mask)
};

std::unordered_map<t_symbol*, NameIndex>& indexes()
{
    static auto* m = new std::unordered_map<t_symbol*, NameIndex>();   // lives for the process
    return *m;
}

const NameIndex* index_for(t_symbol* name_space)
{
    t_hashtab* table = class_namespace_fromsym(name_space);
    if (!table)
        return nullptr;
    NameIndex& ix = indexes()[name_space];
    const t_atom_long registrations = class_registration_count();
    if (ix.built == registrations)
        return &ix;
    long n = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(table, &n, &keys);
    std::vector<std::pair<std::string, t_symbol*>> all;
    all.reserve(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        if (keys[i] && keys[i]->s_name[0])
            all.emplace_back(lowered(keys[i]->s_name), keys[i]);
    if (keys)
        sysmem_freeptr(keys);
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : std::strcmp(a.second->s_name, b.second->s_name) < 0;
    });
    ix.lowered.clear();
    ix.names.clear();
    ix.letters.clear();
    for (auto& [l, s] : all) {
        ix.letters.push_back(letter_mask(l));
        ix.lowered.push_back(std::move(l));
        ix.names.push_back(s);
    }
    ix.built = registrations;
    return &ix;
}

// Results that the user typed before move to the front, most recent first.
void order_by_history(const char* text, std::vector<t_symbol*>& found)
{
    long n = 0;
    t_symbol** texts = nullptr;
    t_symbol** kinds = nullptr;
    userhistory_search(QOR_SYM_ONCE("newobj"), gensym(text), &n, &texts, &kinds);
    size_t front = 0;
    for (long i = 0; i < n && texts; ++i) {
        auto it = std::find(found.begin() + static_cast<long>(front), found.end(), texts[i]);
        if (it != found.end()) {
            std::rotate(found.begin() + static_cast<long>(front), it, it + 1);
            ++front;
        }
    }
    if (texts)
        sysmem_freeptr(texts);
    if (kinds)
        sysmem_freeptr(kinds);
}

t_symbol* namespace_of(t_jbox* b)
{
    static t_symbol* const s_box = QOR_SYM_ONCE("box");
    if (!b || !b->b_patcher)
        return s_box;
    t_symbol* ns = object_attr_getsym(b->b_patcher, QOR_SYM_ONCE("classnamespace"));
    return ns && ns->s_name[0] ? ns : s_box;
}

// --- the box's messages ---

}  // namespace

QOR_BEGIN_C

void jnewobj_autocompletion_m(t_jbox* x, t_object** out)
{
    if (out)
        *out = &x->b_ob;
}

t_ptr_int jnewobj_tokenmode_m(t_jbox*, const char* text, long position, long* start)
{
    return jnewobj_tokenmode(text, position, start);
}

void jnewobj_autocompletionquery_m(t_jbox* x, const char* text, long mode, long* count, t_symbol*** names, t_symbol*** kinds)
{
    jnewobj_autocompletion_query(namespace_of(x), text, mode, count, names, kinds);
}

void jnewobj_replacenametext_m(t_jbox*, t_symbol* name, const char* text, long, char** out, long* start, long* end)
{
    if (!out)
        return;
    *out = nullptr;
    const char* n = name ? name->s_name : "";
    const char* t = text ? text : "";
    while (*t == ' ')
        ++t;
    const char* rest = std::strchr(t, ' ');
    const size_t nl = std::strlen(n), rl = rest ? std::strlen(rest) : 0;
    char* s = sysmem_newptr(static_cast<t_ptr_int>(nl + rl + 1));
    if (!s)
        return;
    std::memcpy(s, n, nl);
    if (rest)
        std::memcpy(s + nl, rest, rl);
    s[nl + rl] = 0;
    *out = s;
    if (start)
        *start = static_cast<long>(nl);
    if (end)
        *end = static_cast<long>(nl);
}

// No reference pages: no digest, icon or description.
void jnewobj_getnametextandicon_m(t_jbox*, t_symbol*, t_symbol*, char** digest, void** icon)
{
    if (digest)
        *digest = nullptr;
    if (icon)
        *icon = nullptr;
}

void jnewobj_getdescription_m(t_jbox*, t_symbol*, t_symbol*, char** out)
{
    if (out)
        *out = nullptr;
}

void jnewobj_getargumentinfo_m(t_jbox*, t_symbol*, long* count, t_ac_argument** out)
{
    if (count)
        *count = 0;
    if (out)
        *out = nullptr;
}

// The settable attributes of the class the name finds, sorted by name.
void jnewobj_getattributeinfo_m(t_jbox* x, t_symbol* name, long* count, t_ac_attribute** out)
{
    if (count)
        *count = 0;
    if (out)
        *out = nullptr;
    t_class* c = name ? class_findbyname(namespace_of(x), name) : nullptr;
    if (!c || !c->c_attributes || !count || !out)
        return;
    long n = 0;
    t_symbol** keys = nullptr;
    hashtab_getkeys(c->c_attributes, &n, &keys);
    std::vector<t_ac_attribute> found;
    for (long i = 0; i < n; ++i) {
        t_object* a = nullptr;
        if (hashtab_lookup(c->c_attributes, keys[i], &a) != QOR_ERR_NONE || !a)
            continue;
        if (!object_method(a, QOR_SYM_ONCE("usercanset")))
            continue;
        auto* type = static_cast<t_symbol*>(object_method(a, QOR_SYM_ONCE("gettype")));
        found.push_back({keys[i], type ? type->s_name : nullptr, nullptr, nullptr, 0, 1});
    }
    if (keys)
        sysmem_freeptr(keys);
    if (found.empty())
        return;
    std::sort(found.begin(), found.end(),
              [](const t_ac_attribute& a, const t_ac_attribute& b) { return std::strcmp(a.name->s_name, b.name->s_name) < 0; });
    auto* arr = reinterpret_cast<t_ac_attribute*>(sysmem_newptr(static_cast<t_ptr_int>(sizeof(t_ac_attribute) * found.size())));
    if (!arr)
        return;
    std::copy(found.begin(), found.end(), arr);
    *count = static_cast<long>(found.size());
    *out = arr;
}


long jnewobj_tokenmode(const char* text, long position, long* start)
{
    const char* t = text ? text : "";
    long s = 0;
    while (t[s] == ' ')
        ++s;
    if (start)
        *start = s;
    const char* space = std::strchr(t + s, ' ');
    if (!space || space - t > position)
        return 0;
    for (const char* p = space; *p; ++p)
        if (*p == '@' && p[-1] == ' ')
            return 2;
    return 1;
}

void jnewobj_autocompletion_query(t_symbol* name_space, const char* text, long mode, long* count, t_symbol*** names,
                                  t_symbol*** kinds)
{
    if (!count)
        return;
    *count = 0;
    const NameIndex* ix = index_for(name_space);
    const std::string word = lowered(text);
    if (!ix || word.empty() || mode < 0 || mode > 1)
        return;   // mode 2 reads descriptions and tags, which no reference page gives here
    // the last answer of each mode is kept: a keystroke asks the same word twice
    // (for the key, then for the change it made)
    struct Last {
        t_symbol* name_space = nullptr;
        t_atom_long built = -1;
        t_atom_long typed = -1;   // typed-use counts at the time
        std::string word;
        std::vector<t_symbol*> found;
    };
    static Last* last = new Last[2];   // lives for the process
    Last& memo = last[mode];
    std::vector<t_symbol*> found;
    const t_atom_long typed = typedusage_generation();
    const bool same = memo.name_space == name_space && memo.built == ix->built && memo.typed == typed &&
                      memo.word == word;
    if (same)
        found = memo.found;
    else if (mode == 0) {
        auto it = std::lower_bound(ix->lowered.begin(), ix->lowered.end(), word);
        for (; it != ix->lowered.end() && it->compare(0, word.size(), word) == 0; ++it)
            found.push_back(ix->names[static_cast<size_t>(it - ix->lowered.begin())]);
    } else {
        const uint64_t wanted = letter_mask(word);
        for (size_t i = 0; i < ix->lowered.size(); ++i) {
            if ((ix->letters[i] & wanted) != wanted)
                continue;
            const size_t at = ix->lowered[i].find(word);
            if (at != std::string::npos && at != 0)
                found.push_back(ix->names[i]);
        }
        if (found.size() > 1) {
            std::vector<std::pair<long, t_symbol*>> ranked;
            ranked.reserve(found.size());
            for (t_symbol* n : found)
                ranked.emplace_back(typedusage_count(n), n);
            std::stable_sort(ranked.begin(), ranked.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            for (size_t i = 0; i < ranked.size(); ++i)
                found[i] = ranked[i].second;
        }
    }
    if (!same) {
        memo.name_space = name_space;
        memo.built = ix->built;
        memo.typed = typed;
        memo.word = word;
        memo.found = found;
    }
    if (found.empty() || !names || !kinds)
        return;
    if (found.size() > 1)
        order_by_history(text, found);
    const t_ptr_int bytes = static_cast<t_ptr_int>(sizeof(t_symbol*) * found.size());
    auto** n = reinterpret_cast<t_symbol**>(sysmem_newptr(bytes));
    auto** k = reinterpret_cast<t_symbol**>(sysmem_newptr(bytes));
    if (!n || !k) {
        if (n)
            sysmem_freeptr(n);
        if (k)
            sysmem_freeptr(k);
        return;
    }
    static t_symbol* const s_object = QOR_SYM_ONCE("object");
    for (size_t i = 0; i < found.size(); ++i) {
        n[i] = found[i];
        k[i] = s_object;
    }
    *names = n;
    *kinds = k;
    *count = static_cast<long>(found.size());
}

t_object* jbox_get_autocompletion(t_object* box)
{
    if (!box)
        return nullptr;
    // the preference "autocompletion" (on unless the preferences say otherwise)
    static t_symbol* const s_pref = QOR_SYM_ONCE("autocompletion");
    auto* q = static_cast<t_object*>(QOR_SYM_ONCE("qor")->s_thing);
    if (qor::is_object(q) && object_attr_get(q, s_pref) && !preferences_getlong("autocompletion"))
        return nullptr;
    method f = zgetfn(box, QOR_SYM_ONCE("autocompletion"));
    if (!f)
        return nullptr;
    t_object* source = nullptr;
    object_method(box, QOR_SYM_ONCE("autocompletion"), &source);
    return source;
}

QOR_END_C
