// File kinds: the suffixes registered for four-char file types, as far as the
// class loader needs them (stripping plug-in suffixes from class names).
// The built-in entries are fixed; the registry that later takes new entries and
// sniffers grows from here. Read-only data: any thread.
#include <cctype>
#include <cstring>

#include "qor/qor_fileformat.h"

namespace {

constexpr t_fourcc fourcc(const char (&s)[5])
{
    return (t_fourcc(uint8_t(s[0])) << 24) | (t_fourcc(uint8_t(s[1])) << 16) | (t_fourcc(uint8_t(s[2])) << 8) |
           t_fourcc(uint8_t(s[3]));
}

struct SuffixEntry {
    const char* suffix;   // lower case, with its dot
    t_fourcc type;
    bool nosub;           // kept when stripping (help files)
};

// Built-in entries in registration order.
constexpr SuffixEntry k_entries[] = {
    {".txt", fourcc("TEXT"), false},       {".qzo", fourcc("iLaX"), false},
    {".app", fourcc("APPL"), false},       {".pat", fourcc("qorb"), false},
    {".qzb", fourcc("qorb"), false},       {".pat", fourcc("TEXT"), false},
    {".qzf", fourcc("qz@c"), false},       {".help", fourcc("qorb"), true},
    {".help", fourcc("TEXT"), true},       {".qorpat", fourcc("JSON"), false},
    {".qorhelp", fourcc("JSON"), true},    {".strings", fourcc("TEXT"), false},
};

bool listed(t_fourcc type, const t_fourcc* types, short count)
{
    for (short i = 0; i < count; ++i)
        if (types[i] == type)
            return true;
    return false;
}

bool suffix_equal(const char* a, const char* lower)
{
    for (; *a && *lower; ++a, ++lower)
        if (std::tolower(static_cast<unsigned char>(*a)) != *lower)
            return false;
    return *a == 0 && *lower == 0;
}

// The first built-in entry of a suffix, or null.
const SuffixEntry* first_entry(const char* suffix)
{
    for (const auto& e : k_entries)
        if (suffix_equal(suffix, e.suffix))
            return &e;
    return nullptr;
}

bool registered_for(const char* suffix, const t_fourcc* types, short count)
{
    for (const auto& e : k_entries)
        if (suffix_equal(suffix, e.suffix) && listed(e.type, types, count))
            return true;
    return false;
}

// The registered suffix of the name for the types, or null.
const char* type_suffix(const char* name, const t_fourcc* types, short count)
{
    const char* dot = std::strrchr(name, '.');
    if (!dot || !registered_for(dot, types, count))
        return nullptr;
    if (suffix_equal(dot, ".xml")) {
        // compound suffixes such as ".qorref.xml"
        const char* second = nullptr;
        for (const char* p = name; p < dot; ++p)
            if (*p == '.')
                second = p;
        if (!second)
            return dot;
        return registered_for(second, types, count) ? second : nullptr;
    }
    return dot;
}

}  // namespace

QOR_BEGIN_C

void fileformat_stripsuffix(char* name, t_fourcc* types, short count)
{
    if (!name || !types || count <= 0)
        return;
    char* suffix = const_cast<char*>(type_suffix(name, types, count));
    if (!suffix)
        return;
    const SuffixEntry* first = first_entry(suffix);
    if (first && first->nosub)
        return;
    *suffix = 0;
}

QOR_END_C
