// The file-kind registry: (suffix, four-char type) entries in registration
// order with a table from type to its entries, data sniffers in registration
// order, and the questions asked of them (type of a name, suffixes of a type,
// stripping suffixes, sniffing contents). Suffixes compare without regard to
// case. Registration runs on the main thread; readers take a shared lock, so
// the database and cache threads may ask at any time.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/object/prelude.h"
#include "core/object/debug_check.h"
#include "core/files/path_internal.h"
#include "qor/qor_atom.h"
#include "qor/qor_post.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"

namespace {

// Answers which four-character type a file has, from its suffix, its first bytes or the fact that
// it is a folder. Entries are stored once in registration order, and two tables find them by
// lower-case suffix or by type; where one answer is wanted, the first entry of a suffix gives it.
// Sniffers are a separate list that outlives the registry. One lock guards both, and it is
// released before sniffers or other modules are called. A generation number, raised on each change
// of the registry, voids answers that threads have kept.
struct Entry {
    t_symbol* suffix;   // as registered, with its dot
    std::string lower;  // lower-cased suffix
    t_fourcc type;
    // Set for suffixes that stay on the name when others are stripped, such as ".help".
    bool nosub;
    t_symbol* description;
    // True on every entry of a suffix that has more than one type, as ".pat" has; only then does
    // the file type test look into the file.
    bool ambiguous;
};

// One content test for one type; a second sniffer for the same type is turned away.
struct Sniffer {
    t_fourcc type;
    // How many leading bytes the function wants to see; more than the 256 bytes of the sniff
    // buffer are never given.
    long headerlength;
    t_sniffer_fn fn;
    void* userdata;
};

using StrHash = qor::NameHash;
using StrEq = qor::NameEq;

// The tables hold indices and not pointers, because the entry vector moves its contents when it
// grows. Entries are never removed singly, so an index stays right as long as the registry lives.
struct Registry {
    std::vector<Entry> entries;                                        // registration order
    std::unordered_map<t_fourcc, std::vector<size_t>> bytype;          // type -> entry indices
    std::unordered_map<std::string, std::vector<size_t>, StrHash, StrEq> bysuffix;   // lower suffix -> entries
};

qor::TrackedMutex<std::shared_mutex> s_lock;
Registry* s_registry = nullptr;
std::vector<Sniffer>* s_sniffers = nullptr;   // live to the end of the program

std::string lower(const char* s)
{
    std::string out(s ? s : "");
    // The cast to unsigned char is needed: tolower is undefined for the negative values a plain
    // char can have.
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool listed(t_fourcc type, const t_fourcc* types, short count)
{
    for (short i = 0; i < count; ++i)
        if (types[i] == type)
            return true;
    return false;
}

const char* last_dot(const char* name)
{
    return name ? std::strrchr(name, '.') : nullptr;
}

// First entry of a suffix, or null (caller holds the lock).
const Entry* first_entry(const std::string& lowersuffix)
{
    QOR_DEBUG_ASSERT(s_lock.held_by_this_thread());
    if (!s_registry)
        return nullptr;
    auto it = s_registry->bysuffix.find(lowersuffix);
    if (it == s_registry->bysuffix.end() || it->second.empty())
        return nullptr;
    // This points into the vector, which a registration may move, so it must not be used after the
    // lock is released.
    return &s_registry->entries[it->second.front()];
}

// Looks at every entry of the suffix, not just the first, so ".pat" is accepted for "TEXT"
// although its first type is "qorb".
bool suffix_of_types(const std::string& lowersuffix, const t_fourcc* types, short count)
{
    QOR_DEBUG_ASSERT(s_lock.held_by_this_thread());
    if (!s_registry)
        return false;
    auto it = s_registry->bysuffix.find(lowersuffix);
    if (it == s_registry->bysuffix.end())
        return false;
    for (size_t i : it->second)
        if (listed(s_registry->entries[i].type, types, count))
            return true;
    return false;
}

// The registered suffix of the name for the types; empty when none (caller holds the lock).
std::string type_suffix(const char* name, const t_fourcc* types, short count)
{
    QOR_DEBUG_ASSERT(s_lock.held_by_this_thread());
    const char* dot = last_dot(name);
    if (!dot || !types || count <= 0)
        return {};
    std::string suf = lower(dot);
    if (!suffix_of_types(suf, types, count))
        return {};
    // ".xml" alone says little, so the dot before it counts too. "song.xml" gives ".xml";
    // "a.b.xml" gives ".b.xml" if that is registered for one of the types, and otherwise nothing.
    if (suf == ".xml") {
        const char* second = nullptr;
        for (const char* p = name; p < dot; ++p)
            if (*p == '.')
                second = p;
        if (!second)
            return ".xml";
        std::string compound = lower(second);
        return suffix_of_types(compound, types, count) ? compound : std::string();
    }
    return suf;
}

// With the lock held for writing.
void add_entry_locked(t_symbol* suffix, t_fourcc type, long nosub, t_symbol* description)
{
    QOR_DEBUG_ASSERT(s_lock.held_by_this_thread());
    std::string key = lower(suffix->s_name);
    auto& idx = s_registry->bysuffix[key];
    for (size_t i : idx) {
        // Registering a suffix and type again replaces the description only; the first nosub value
        // and the place in the order stay.
        if (s_registry->entries[i].type == type) {
            s_registry->entries[i].description = description;
            return;
        }
    }
    s_registry->entries.push_back({suffix, key, type, nosub != 0, description, false});
    size_t at = s_registry->entries.size() - 1;
    idx.push_back(at);
    s_registry->bytype[type].push_back(at);
    // A second type makes the earlier entries of the suffix ambiguous as well, so the whole list
    // is marked again.
    if (idx.size() > 1)
        for (size_t i : idx)
            s_registry->entries[i].ambiguous = true;
}

// ---- built-in sniffers ----

long sniff_text(void*, const unsigned char* data, long, long count, t_uint64, void*)
{
    // With no bytes the loop does not run and the answer is yes: an empty file counts as text. One
    // byte above 0x7E among those looked at is enough for a no.
    for (long i = 0; i < count; ++i) {
        unsigned char c = data[i];
        bool ok = (c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        if (!ok)
            return 0;
    }
    return 1;
}

long sniff_qorb(void*, const unsigned char* data, long, long count, t_uint64, void*)
{
    if (count < 1)
        return 0;
    if (data[0] != 2 && data[0] != 3)
        return 0;
    // The second byte is tested only if there is one; a single fitting byte is accepted.
    return count < 2 || data[1] == 0;
}

// Pattern sniffer: user data is a pattern record (count, then positions).
struct Pattern {
    long count;
    // The first of count positions, the rest follow in the same allocation. Shorts are used so
    // that -1, which fits any byte, stays apart from the byte values 0 to 255.
    short pos[1];
};

long sniff_pattern(void*, const unsigned char* data, long, long count, t_uint64, void* userdata)
{
    const auto* p = static_cast<const Pattern*>(userdata);
    // short data is compared on the bytes present, but no bytes at all say
    // nothing: an empty file is not of the pattern's type
    if (count <= 0 && p->count > 0)
        return 0;
    long n = std::min(count, p->count);
    for (long i = 0; i < n; ++i)
        if (p->pos[i] >= 0 && p->pos[i] != data[i])
            return 0;
    return 1;
}

Pattern* make_pattern(const short* pos, long count)
{
    size_t bytes = sizeof(Pattern) + sizeof(short) * static_cast<size_t>(count > 0 ? count : 1);
    auto* p = static_cast<Pattern*>(std::calloc(1, bytes));   // lives as long as its sniffer
    if (!p)
        return nullptr;
    p->count = count;
    for (long i = 0; i < count; ++i)
        p->pos[i] = pos[i];
    return p;
}

bool has_sniffer(t_fourcc type);

// A pattern lives as long as its sniffer: a type that already has one (the
// registry made again after a shutdown) keeps it, and the new pattern goes.
void install_pattern_sniffer(t_fourcc type, const short* pos, long n)
{
    if (has_sniffer(type))
        return;
    if (Pattern* p = make_pattern(pos, n))
        fileformat_installsniffer(type, sniff_pattern, n, p);
}

void install_pattern(t_fourcc type, const char* text)
{
    short pos[16];
    long n = 0;
    for (const char* c = text; *c && n < 16; ++c, ++n)
        pos[n] = *c == '?' ? -1 : static_cast<unsigned char>(*c);
    install_pattern_sniffer(type, pos, n);
}

// One sniff request.
struct SniffState {
    const char* name;
    short path;
    const unsigned char* memory;   // data in memory, or null
    t_uint64 memlength;
    unsigned char buf[256];
    long have;
    // Means that opening was tried, not that it worked; failed tells the two apart and prevents a
    // second try.
    bool opened;
    bool failed;
    t_filehandle fh;
    t_uint64 length;
};

// Makes sure the buffer holds want bytes if the source has them. False means only that the file
// could not be opened; short data still gives true, and the sniffers must go by the count they are
// given.
bool fill(SniffState& st, long want)
{
    want = std::min<long>(want, sizeof st.buf);
    if (st.memory) {
        long n = static_cast<long>(std::min<t_uint64>(st.memlength, sizeof st.buf));
        if (!st.opened) {
            std::memcpy(st.buf, st.memory, static_cast<size_t>(n));
            st.have = n;
            st.length = st.memlength;
            st.opened = true;
        }
        return true;
    }
    if (!st.opened) {
        st.opened = true;
        if (path_opensysfile(st.name, st.path, &st.fh, READ_PERM) != 0 || !st.fh) {
            st.failed = true;
            return false;
        }
        sysfile_geteof_64(st.fh, &st.length);
    }
    if (st.failed)
        return false;
    // Reads just the missing part, after what is there: with 16 bytes in the buffer, a want of 40
    // reads 24 more, and a want of 12 reads none.
    if (st.have < want && st.length >= static_cast<t_uint64>(st.have)) {
        t_uint64 n = static_cast<t_uint64>(want - st.have);
        if (sysfile_read_64(st.fh, &n, st.buf + st.have) == 0)
            st.have += static_cast<long>(n);
    }
    return true;
}

// Runs the sniffers allowed by `only` (0: all); the first answer wins.
bool run_sniffers(SniffState& st, t_fourcc only, t_fourcc* found)
{
    std::vector<Sniffer> sniffers;
    {
        // The list is copied so that the functions run without the lock: reading a file does not
        // hold up a registration, and a sniffer may call back into the registry.
        std::shared_lock lk(s_lock);
        if (s_sniffers)
            sniffers = *s_sniffers;
    }
    for (const auto& sn : sniffers) {
        if (only && sn.type != only)
            continue;
        if (!fill(st, sn.headerlength))
            return false;
        // A sniffer gets no more than its own header length, even if an earlier one caused more to
        // be read. With 16 bytes present, a 12-position pattern is given 12.
        long look = std::min<long>(st.have, std::min<long>(sn.headerlength, sizeof st.buf));
        if (sn.fn(st.fh, st.buf, 0, look, st.length, sn.userdata)) {
            *found = sn.type;
            return true;
        }
    }
    return false;
}

bool has_sniffer(t_fourcc type)
{
    std::shared_lock lk(s_lock);
    if (s_sniffers)
        for (const auto& sn : *s_sniffers)
            if (sn.type == type)
                return true;
    return false;
}

// The lock is gone again when the answer is used, so callers that go on to change the registry
// test s_registry once more under their own lock.
bool registry_made()
{
    std::shared_lock lk(s_lock);
    return s_registry != nullptr;
}

long sniff(SniffState& st, t_fourcc* type, const t_fourcc* types, short count)
{
    t_fourcc found = 0;
    bool hit = false;
    if (types && count > 0) {
        // With a type list the order of the list decides, one pass per type; without one the order
        // of registration does. A file that cannot be opened ends the loop after the first try.
        for (short i = 0; i < count && !hit && !st.failed; ++i)
            hit = run_sniffers(st, types[i], &found);
    } else {
        hit = run_sniffers(st, 0, &found);
    }
    if (st.fh)
        sysfile_close(st.fh);
    if (hit && type)
        *type = found;
    return hit ? 1 : 0;
}

}  // namespace

// Starts at 1 so that a thread's fresh record, with generation 0, can never pass for a valid
// answer.
std::atomic<unsigned long> s_tables_generation{1};

QOR_BEGIN_C

void fileformat_tables_changed(void)
{
    s_tables_generation.fetch_add(1, std::memory_order_acq_rel);
}

unsigned long fileformat_tables_generation(void)
{
    return s_tables_generation.load(std::memory_order_acquire);
}

void fileformat_init(void)
{
    {
        // The lock is held for this block only, because fileformat_add below takes it again and it
        // is not recursive. The registry is set before the built-in entries go in; otherwise
        // fileformat_add would find none and call back here.
        std::unique_lock lk(s_lock);
        if (s_registry)
            return;
        s_registry = new Registry;
        fileformat_tables_changed();
        if (!s_sniffers)
            s_sniffers = new std::vector<Sniffer>;
    }
    struct Builtin {
        const char* suffix;
        const char* type;
        long nosub;
        const char* description;
        const char* kind;
    };
    // Order matters: the first row of a suffix gives its type when contents are not read. ".pat"
    // is therefore "qorb" by name, and "TEXT" only if sniffing says so.
    static const Builtin builtins[] = {
        {".txt", "TEXT", 0, nullptr, "textfile"},
        {".qzo", "iLaX", 0, nullptr, "object"},
        {".app", "APPL", 0, "Application", "application"},
        {".pat", "qorb", 0, nullptr, "patcher"},
        {".qzb", "qorb", 0, nullptr, "patcher"},
        {".pat", "TEXT", 0, nullptr, "patcher"},
        {".qzf", "qz@c", 0, "Collective", "collective"},
        {".help", "qorb", 1, nullptr, "helpfile"},
        {".help", "TEXT", 1, nullptr, "helpfile"},
        {".qorpat", "JSON", 0, "Qor 5 patcher", "patcher"},
        {".qorhelp", "JSON", 1, "Qor 5 help file", "helpfile"},
        // saved box settings: found by the prototype scan as patcher-kind files
        {".qorproto", "JSON", 0, "Qor prototype", "prototype"},
        {".strings", "TEXT", 0, nullptr, "stringsfile"},
        {".qorproj", "qPrj", 0, "Qor project", "project"},
        {".qorzip", "qZip", 0, "Qor zipped project", "project"},
    };
    for (const auto& b : builtins) {
        fileformat_add(gensym(b.suffix), gensym(b.type), b.nosub, b.description ? gensym(b.description) : nullptr,
                       gensym(b.kind));
        if (std::strcmp(b.suffix, ".app") == 0)
            filekind_iconfileforname(QOR_CSYM(object), gensym("object_icon.png"));
    }
    // In an open search text is asked first. Binary headers get past it through their unprintable
    // bytes: a MIDI file starts with "MThd" and a zero byte, so the text test says no and the
    // pattern further down is reached.
    fileformat_installsniffer(QOR_FOURCC('T', 'E', 'X', 'T'), sniff_text, 16, nullptr);
    fileformat_installsniffer(QOR_FOURCC('q', 'o', 'r', 'b'), sniff_qorb, 16, nullptr);
    install_pattern(QOR_FOURCC('q', 'z', '@', 'c'), "qz@c");
    install_pattern(QOR_FOURCC('A', 'I', 'F', 'F'), "FORM????AIF");
    install_pattern(QOR_FOURCC('N', 'x', 'T', 'S'), ".snd");
    install_pattern(QOR_FOURCC('W', 'A', 'V', 'E'), "RIFF????WAVE");
    install_pattern(QOR_FOURCC('M', 'i', 'd', 'i'), "MThd");
    install_pattern(QOR_FOURCC('G', 'I', 'F', 'f'), "GIF");
    {
        // JPEG: start-of-image marker, then any marker segment (JFIF, Exif ...)
        static const short jpeg[10] = {0xFF, 0xD8, 0xFF, -1, -1, -1, -1, -1, -1, -1};
        install_pattern_sniffer(QOR_FOURCC('J', 'P', 'E', 'G'), jpeg, 10);
    }
    install_pattern(QOR_FOURCC('M', 'o', 'o', 'V'), "????moov");
}

// Only the suffix registry goes; the sniffers and their patterns stay for a later fileformat_init.
// Raising the generation stops threads from using answers kept from the old tables.
void fileformat_shutdown(void)
{
    std::unique_lock lk(s_lock);
    delete s_registry;
    s_registry = nullptr;
    fileformat_tables_changed();
}

void fileformat_add(t_symbol* suffix, t_symbol* type, long nosub, t_symbol* description, t_symbol* kind)
{
    if (!suffix || !type)
        return;
    // A registration that comes before start-up first brings in the built-in entries, so these
    // keep their first place.
    if (!registry_made())
        fileformat_init();
    t_fourcc code = 0;
    fileformat_symtofiletype(type, &code);
    if (!description)
        description = QOR_CSYM(empty);
    {
        std::unique_lock lk(s_lock);
        if (!s_registry)
            return;
        add_entry_locked(suffix, code, nosub, description);
        fileformat_tables_changed();
    }
    // Done after the block has released the lock, so the file-kind code may ask this registry
    // questions.
    if (kind && kind->s_name[0])
        filekind_add(kind, suffix, type, description);
}

void fileformat_installsniffer(t_fourcc type, t_sniffer_fn fn, long headerlength, void* userdata)
{
    if (!fn)
        return;
    // a registration before start-up makes the registry first, so the
    // built-in sniffers keep their place ahead of this one
    if (!registry_made())
        fileformat_init();
    std::unique_lock lk(s_lock);
    if (!s_sniffers)
        s_sniffers = new std::vector<Sniffer>;
    for (const auto& s : *s_sniffers)
        if (s.type == type)
            return;   // the first sniffer of a type stays
    // A negative header length is taken as 0. The user data is stored as a plain pointer and must
    // live as long as the sniffer, which is never removed.
    s_sniffers->push_back({type, std::max<long>(0, headerlength), fn, userdata});
}

// The first atom names the type, and each further atom stands for one byte of the file's start.
void fileformat_definesniffer(void*, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 1 || !argv || atom_gettype(argv) != A_SYM)
        return;
    if (!registry_made())
        fileformat_init();
    t_fourcc type = 0;
    fileformat_symtofiletype(atom_getsym(argv), &type);
    {
        std::shared_lock lk(s_lock);
        if (s_sniffers)
            for (const auto& s : *s_sniffers)
                if (s.type == type)
                    return;
    }
    long n = argc - 1;
    std::vector<short> pos(static_cast<size_t>(n > 0 ? n : 0));
    for (long i = 0; i < n; ++i) {
        const t_atom* a = argv + 1 + i;
        switch (atom_gettype(a)) {
        // Keeping the low 16 bits lets -1 through as -1, which then fits any byte.
        case A_LONG: pos[static_cast<size_t>(i)] = static_cast<short>(atom_getlong(a) & 0xFFFF); break;
        case A_SYM: {
            const char* s = atom_getsym(a)->s_name;
            // Here "*" is the sign for any byte, not the "?" of the built-in patterns; of a longer
            // symbol only the first character counts.
            pos[static_cast<size_t>(i)] = s[0] == '*' ? -1 : static_cast<unsigned char>(s[0]);
            break;
        }
        default: pos[static_cast<size_t>(i)] = -1; break;
        }
    }
    install_pattern_sniffer(type, pos.data(), n);
}

// The buffer must hold MAX_FILENAME_CHARS bytes. A name that is all suffix, such as ".txt", is
// returned whole, unlike in fileformat_divide.
void fileformat_suffix(const char* name, char* out)
{
    if (!out)
        return;
    out[0] = 0;
    const char* dot = last_dot(name);
    if (dot)
        strncpy_zero(out, dot, MAX_FILENAME_CHARS);
}

// Gives the last two parts together: "a.b.xml" gives ".b.xml", while "a.xml" gives an empty text.
void fileformat_suffix2(const char* name, char* out)
{
    if (!out)
        return;
    out[0] = 0;
    if (!name)
        return;
    const char* last = std::strrchr(name, '.');
    if (!last)
        return;
    const char* second = nullptr;
    for (const char* p = name; p < last; ++p)
        if (*p == '.')
            second = p;
    if (second)
        strncpy_zero(out, second, MAX_FILENAME_CHARS);
}

void fileformat_divide(const char* name, char* suffix, char* base)
{
    if (suffix)
        suffix[0] = 0;
    if (base)
        base[0] = 0;
    if (!name)
        return;
    const char* dot = std::strrchr(name, '.');
    // A dot at the very start is part of the name, so ".profile" has the base ".profile" and no
    // suffix. "song.tar.gz" divides into "song.tar" and ".gz".
    if (dot == name)
        dot = nullptr;
    if (base) {
        size_t n = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
        n = std::min<size_t>(n, MAX_FILENAME_CHARS - 1);
        std::memcpy(base, name, n);
        base[n] = 0;
    }
    if (suffix && dot)
        strncpy_zero(suffix, dot, MAX_FILENAME_CHARS);
}

long fileformat_type(const char* name, t_fourcc* type)
{
    if (type)
        *type = 0;
    const char* dot = last_dot(name);
    std::shared_lock lk(s_lock);
    if (!s_registry || !dot)
        return 0;
    if (const Entry* e = first_entry(lower(dot)))
        if (type)
            *type = e->type;
    // The answer is 1 for any name with a dot once the registry exists, known suffix or not; a
    // type of 0 is what marks an unknown one.
    return 1;
}

// The name must be in lower case already, since it is looked up as it stands. Nothing is copied or
// cut: baselen tells the caller how much of the name is the base.
void fileformat_typeandbase(const char* lowername, size_t len, t_fourcc* type, size_t* baselen)
{
    *type = 0;
    *baselen = len;
    std::string_view name(lowername, len);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return;
    // A folder's names mostly share a few suffixes: the answer for the last
    // simple suffix is kept per thread while the tables stay as they were.
    struct SuffixAnswer {
        unsigned long generation = 0;
        char text[16] = {0};
        size_t n = 0;
        bool found = false;
        t_fourcc type = 0;
        bool nosub = false;
    };
    thread_local SuffixAnswer last;
    const std::string_view suffix = name.substr(dot);
    // The suffix must be shorter than the 16-byte store, and ".xml" is left out because its answer
    // depends on the part of the name before it.
    const bool keepable = suffix.size() < sizeof last.text && suffix != ".xml";
    // Read before the tables are. If a registration comes in between, the answer is kept under the
    // old number and the next call looks it up again, so a stale one is never taken for new.
    const unsigned long generation = fileformat_tables_generation();
    if (keepable && last.generation == generation && last.n == suffix.size() &&
        std::memcmp(last.text, suffix.data(), suffix.size()) == 0) {
        if (last.found) {
            *type = last.type;
            if (!last.nosub)
                *baselen = dot;
        }
        return;
    }
    std::shared_lock lk(s_lock);
    if (!s_registry)
        return;
    auto it = s_registry->bysuffix.find(suffix);
    const bool found = it != s_registry->bysuffix.end() && !it->second.empty();
    if (keepable) {
        last.generation = generation;
        std::memcpy(last.text, suffix.data(), suffix.size());
        last.n = suffix.size();
        // Unknown suffixes are kept as well, so a folder full of them does not go to the lock and
        // the table for each name.
        last.found = found;
        last.type = found ? s_registry->entries[it->second.front()].type : 0;
        last.nosub = found && s_registry->entries[it->second.front()].nosub;
    }
    if (!found)
        return;
    const Entry& first = s_registry->entries[it->second.front()];
    *type = first.type;
    size_t cut = dot;
    if (name.substr(dot) == ".xml") {
        // compound suffixes: ".b.xml" must be registered for the type itself
        size_t second = dot ? name.rfind('.', dot - 1) : std::string_view::npos;
        if (second != std::string_view::npos) {
            auto c = s_registry->bysuffix.find(name.substr(second));
            bool mine = false;
            if (c != s_registry->bysuffix.end())
                for (size_t i : c->second)
                    mine = mine || s_registry->entries[i].type == first.type;
            // For "a.b.xml" with ".b.xml" not registered for the type, the type is still given but
            // the whole name stays the base.
            if (!mine)
                return;
            cut = second;
            // From here the compound suffix decides: its own first entry says whether it may be
            // cut off.
            const Entry& cf = s_registry->entries[c->second.front()];
            if (cf.nosub)
                return;
            *baselen = cut;
            return;
        }
    }
    if (!first.nosub)
        *baselen = cut;
}

t_fourcc fileformat_quicktype(const char* name)
{
    t_fourcc t = 0;
    fileformat_type(name, &t);
    return t;
}

t_fourcc fileformat_suffixtotype(t_symbol* suffix)
{
    if (!suffix)
        return 0;
    std::shared_lock lk(s_lock);
    const Entry* e = first_entry(lower(suffix->s_name));
    return e ? e->type : 0;
}

// Null means the suffix is unknown; one registered without a description gives the empty symbol
// instead.
t_symbol* fileformat_suffixtodesc(t_symbol* suffix)
{
    if (!suffix)
        return nullptr;
    std::shared_lock lk(s_lock);
    const Entry* e = first_entry(lower(suffix->s_name));
    return e ? e->description : nullptr;
}

long fileformat_subok(t_symbol* suffix)
{
    if (!suffix)
        return 0;
    std::shared_lock lk(s_lock);
    const Entry* e = first_entry(lower(suffix->s_name));
    return e && !e->nosub;
}

// Both arrays run in step and need room for FILEFORMAT_MAXSUFFIXES entries; either may be null.
// Suffixes come in registration order, and those beyond the limit are left out.
void fileformat_typetosuffix_description(t_fourcc type, t_symbol** suffixes, t_symbol** descriptions, long* count)
{
    if (count)
        *count = 0;
    std::shared_lock lk(s_lock);
    if (!s_registry)
        return;
    auto it = s_registry->bytype.find(type);
    if (it == s_registry->bytype.end())
        return;
    long n = 0;
    for (size_t i : it->second) {
        if (n >= FILEFORMAT_MAXSUFFIXES)
            break;
        if (suffixes)
            suffixes[n] = s_registry->entries[i].suffix;
        if (descriptions)
            descriptions[n] = s_registry->entries[i].description;
        ++n;
    }
    if (count)
        *count = n;
}

void fileformat_typetosuffix(t_fourcc type, t_symbol** suffixes, long* count)
{
    fileformat_typetosuffix_description(type, suffixes, nullptr, count);
}

// The first registered suffix stands for the type: "qorb" gives ".pat", not ".qzb". A type without
// any gives the empty symbol.
void fileformat_typetofirstsuffix(t_fourcc type, t_symbol** suffix)
{
    t_symbol* list[FILEFORMAT_MAXSUFFIXES];
    long n = 0;
    fileformat_typetosuffix(type, list, &n);
    if (suffix)
        *suffix = n ? list[0] : QOR_CSYM(empty);
}

long fileformat_suffixcouldmap(const char* name, t_fourcc type)
{
    // A name without a dot says nothing against the type, so the answer is yes.
    const char* dot = last_dot(name);
    if (!dot)
        return 1;
    std::string suf = lower(dot);
    std::shared_lock lk(s_lock);
    if (!s_registry)
        return 0;
    auto it = s_registry->bytype.find(type);
    if (it == s_registry->bytype.end())
        return 0;
    for (size_t i : it->second)
        if (s_registry->entries[i].lower == suf)
            return 1;
    return 0;
}

long fileformat_match(const char* name, const t_fourcc* types, short count, char* base, t_fourcc* type)
{
    char suffix[MAX_FILENAME_CHARS];
    char b[MAX_FILENAME_CHARS];
    fileformat_divide(name, suffix, b);
    if (base)
        strncpy_zero(base, b, MAX_FILENAME_CHARS);
    if (!suffix[0] || !types)
        return 0;
    std::shared_lock lk(s_lock);
    // Only the first type of the suffix is compared: "x.pat" matches a list with "qorb" but not
    // one with "TEXT" alone. The base has been filled in by now and is valid without a match too.
    const Entry* e = first_entry(lower(suffix));
    if (!e)
        return 0;
    for (short i = static_cast<short>(count - 1); i >= 0; --i) {
        if (types[i] == e->type) {
            if (type)
                *type = e->type;
            return 1;
        }
    }
    return 0;
}

void fileformat_typesuffix(const char* name, char* suffix, const t_fourcc* types, short count)
{
    if (!suffix)
        return;
    std::shared_lock lk(s_lock);
    std::string s = type_suffix(name, types, count);
    strncpy_zero(suffix, s.c_str(), MAX_FILENAME_CHARS);
}

void fileformat_stripsuffixnosub(char* name, const t_fourcc* types, short count, long flag)
{
    if (!name || !types || count <= 0)
        return;
    std::shared_lock lk(s_lock);
    std::string suf = type_suffix(name, types, count);
    if (suf.empty())
        return;
    const Entry* first = first_entry(suf);
    // A suffix marked nosub stays unless the caller sets flag.
    if (first && first->nosub && !flag)
        return;
    size_t len = std::strlen(name);
    // Lower-casing keeps the length, so the suffix can be cut by count: "tune.pat" has 8
    // characters, the suffix 4, and the zero goes to index 4.
    if (suf.size() <= len)
        name[len - suf.size()] = 0;
}

void fileformat_stripsuffix(char* name, const t_fourcc* types, short count)
{
    fileformat_stripsuffixnosub(name, types, count, 0);
}

// Tries the names as they are, then once more with the suffix taken off the first one only:
// "foo.pat" equals "foo" when "qorb" is in the list, but not the other way round. Letter case
// counts in the base.
long fileformat_strcmp(const char* name, const char* other, const t_fourcc* types, short count)
{
    if (!name || !other)
        return name == other ? 0 : 1;
    int r = std::strcmp(name, other);
    if (r == 0 || !types || count <= 0)
        return r;
    char copy[256];
    strncpy_zero(copy, name, sizeof copy);
    fileformat_stripsuffix(copy, types, count);
    return std::strcmp(copy, other);
}

// Writes five bytes, the highest byte of the code first, as QOR_FOURCC packs them.
void fileformat_typetostring(t_fourcc type, char* out)
{
    if (!out)
        return;
    out[0] = static_cast<char>((type >> 24) & 0xFF);
    out[1] = static_cast<char>((type >> 16) & 0xFF);
    out[2] = static_cast<char>((type >> 8) & 0xFF);
    out[3] = static_cast<char>(type & 0xFF);
    out[4] = 0;
}

void fileformat_filetypetosym(t_fourcc type, t_symbol** out)
{
    if (!out)
        return;
    // the letters depend on the code alone: the last answer is kept per thread
    thread_local t_fourcc last_type = 0;
    thread_local t_symbol* last_sym = nullptr;
    // The symbol is tested too, because a fresh thread's last_type of 0 is itself a type that may
    // be asked for.
    if (last_sym && type == last_type) {
        *out = last_sym;
        return;
    }
    char s[5];
    fileformat_typetostring(type, s);
    int n = 4;
    // Undoes the padding of fileformat_symtofiletype, so a three-letter type gives a three-letter
    // symbol.
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == 0))
        --n;
    s[n] = 0;
    *out = gensym(s);
    if (s[0] != '-') {   // a "---" text is rewritten by the symbol context: not kept
        last_type = type;
        last_sym = *out;
    }
}

// Short names are filled with spaces and long ones cut to four characters: "WAV" becomes "WAV" and
// a space. A null symbol gives four spaces, which is not 0.
t_fourcc fileformat_symtofiletype(t_symbol* s, t_fourcc* type)
{
    char c[4] = {' ', ' ', ' ', ' '};
    if (s)
        for (int i = 0; i < 4 && s->s_name[i]; ++i)
            c[i] = s->s_name[i];
    t_fourcc t = QOR_FOURCC(c[0], c[1], c[2], c[3]);
    if (type)
        *type = t;
    return t;
}

void fileformat_printlist(void)
{
    // Works on a copy so that posting happens without the lock.
    std::vector<Entry> copy;
    {
        std::shared_lock lk(s_lock);
        if (s_registry)
            copy = s_registry->entries;
    }
    for (const auto& e : copy) {
        char t[5];
        fileformat_typetostring(e.type, t);
        post("%s -> %s, nosub %ld, ambiguous %d", e.suffix->s_name, t, static_cast<long>(e.nosub),
             static_cast<int>(e.ambiguous));
    }
}

long fileformat_sniff(const char* name, short path, t_fourcc* type, const t_fourcc* types, short count)
{
    SniffState st{};
    st.name = name;
    st.path = path;
    return sniff(st, type, types, count);
}

// No file handle exists here, so sniffers are called with a null one and have only the buffer and
// the length. The data is not kept after the call.
long fileformat_sniffdata(const void* data, t_ptr_int length, t_fourcc* type, const t_fourcc* types, short count)
{
    if (!data || length < 0)
        return 0;
    SniffState st{};
    st.memory = static_cast<const unsigned char*>(data);
    st.memlength = static_cast<t_uint64>(length);
    return sniff(st, type, types, count);
}

// Judges by name alone. All entries of the suffix are checked, and ext gets the suffix without its
// dot, so it needs 256 bytes.
long fileformat_ispackage(const char* name, char* ext, t_fourcc* type)
{
    const char* dot = last_dot(name);
    if (ext)
        ext[0] = 0;
    if (!dot || dot == name)
        return 0;
    std::string suf = lower(dot);
    std::shared_lock lk(s_lock);
    if (!s_registry)
        return suf == ".qzo" || suf == ".app";
    auto it = s_registry->bysuffix.find(suf);
    if (it == s_registry->bysuffix.end())
        return 0;
    for (size_t i : it->second) {
        t_fourcc t = s_registry->entries[i].type;
        if (t == QOR_FOURCC('i', 'L', 'a', 'X') || t == QOR_FOURCC('A', 'P', 'P', 'L')) {
            if (ext)
                strncpy_zero(ext, dot + 1, 256);
            if (type)
                *type = t;
            return 1;
        }
    }
    return 0;
}

long fileformat_ispkg(const char* name, short path, char* suffix, t_fourcc* type)
{
    if (suffix)
        suffix[0] = 0;
    struct stat st;
    // The name is not enough here: a plain file called "x.app" is no package, only a folder is.
    if (path_statname(path, name, &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    char base[MAX_PATH_CHARS];
    path_namefrompathname(name, base);
    char ext[257];
    if (!fileformat_ispackage(base, ext, type))
        return 0;
    // Puts back the dot that fileformat_ispackage left out; the caller's buffer must hold 258
    // bytes.
    if (suffix)
        std::snprintf(suffix, 258, ".%s", ext);
    return 1;
}

long fileformat_typeisfolder(t_fourcc type)
{
    return type == QOR_FOURCC('A', 'P', 'P', 'L') || type == QOR_FOURCC('i', 'L', 'a', 'X');
}

// Asks in order: package, plain folder, suffix, contents. The type list is used only when contents
// are sniffed for want of a known suffix; a known suffix gives its type whether it is in the list
// or not.
long fileformat_filetype_foldertest(const char* name, short path, t_fourcc* type, const t_fourcc* types, short count,
                                    long sniffflag, long foldertest)
{
    {
        std::shared_lock lk(s_lock);
        if (!s_registry)
            return 0;
    }
    char suffix[MAX_FILENAME_CHARS];
    suffix[0] = 0;
    t_fourcc pkgtype = 0;
    bool package = false;
    if (foldertest) {
        char pkgsuffix[260];
        if (fileformat_ispkg(name, path, pkgsuffix, &pkgtype)) {
            package = true;
            strncpy_zero(suffix, pkgsuffix, sizeof suffix);
        } else {
            struct stat st;
            if (path_statname(path, name, &st) == 0 && S_ISDIR(st.st_mode)) {
                if (type)
                    *type = QOR_FOURCC('f', 'o', 'l', 'd');
                return 1;
            }
        }
    }
    if (!package) {
        char base[MAX_PATH_CHARS];
        path_namefrompathname(name, base);
        fileformat_suffix(base, suffix);
    }
    if (!suffix[0]) {
        if (sniffflag && !package)
            return fileformat_sniff(name, path, type, types, count);
        return 0;
    }
    const Entry* first = nullptr;
    Entry copy{};
    {
        std::shared_lock lk(s_lock);
        first = first_entry(lower(suffix));
        // The entry is copied because the pointer is good only under the lock; after this block
        // first serves just as a yes or no.
        if (first)
            copy = *first;
    }
    if (first) {
        t_fourcc t = copy.type;
        if (copy.ambiguous && sniffflag && !package) {
            // sniff for the types of every entry sharing the suffix (at most 16)
            t_fourcc cands[16];
            short n = 0;
            {
                std::shared_lock lk(s_lock);
                auto it = s_registry ? s_registry->bysuffix.find(copy.lower) : decltype(s_registry->bysuffix.end()){};
                if (s_registry && it != s_registry->bysuffix.end())
                    for (size_t i : it->second)
                        if (n < 16)
                            cands[n++] = s_registry->entries[i].type;
            }
            t_fourcc found = 0;
            // If no candidate's sniffer agrees, the suffix's first type stands. A ".pat" file
            // starting with the bytes 2 and 0 is "qorb"; one with plain text is "TEXT".
            if (fileformat_sniff(name, path, &found, cands, n))
                t = found;
        }
        if (type)
            *type = t;
        return 1;
    }
    if (sniffflag && !package)
        return fileformat_sniff(name, path, type, types, count);
    // An unknown suffix that is not sniffed still returns 1, with type 0, so callers must look at
    // the type as well.
    if (type)
        *type = package ? pkgtype : 0;
    return 1;
}

long fileformat_filetype(const char* name, short path, t_fourcc* type, const t_fourcc* types, short count,
                         long sniffflag)
{
    return fileformat_filetype_foldertest(name, path, type, types, count, sniffflag, 1);
}

QOR_END_C
