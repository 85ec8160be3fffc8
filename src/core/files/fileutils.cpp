// Type lists: the four-char file kinds searched by kind (plug-in bundles,
// patchers and documents, collectives): pure functions, any thread. And the
// type of one file, by the file kinds or its collective: main thread.
#include "core/files/path_internal.h"
#include "core/files/xpcoll.h"
#include "qor/qor_fileformat.h"

namespace {

constexpr t_fourcc fourcc(const char (&s)[5])
{
    return (t_fourcc(uint8_t(s[0])) << 24) | (t_fourcc(uint8_t(s[1])) << 16) | (t_fourcc(uint8_t(s[2])) << 8) |
           t_fourcc(uint8_t(s[3]));
}

constexpr t_fourcc k_externals[] = {fourcc("iLaX"), fourcc("qz64")};
constexpr t_fourcc k_patchers[] = {fourcc("JSON"), fourcc("qorb"), fourcc("TEXT"), fourcc("FyxX"),
                                   fourcc("fDSP"), fourcc("fZOB"), fourcc("qPrj"), fourcc("qZip")};
constexpr t_fourcc k_collectives[] = {fourcc("qz@c")};

}  // namespace

QOR_BEGIN_C

short typelist_make(t_fourcc* types, long flags, short* count)
{
    short n = 0;
    if (count)
        *count = 0;
    if (!types)
        return 0;
    auto add = [&](const auto& list) {
        for (t_fourcc t : list)
            types[n++] = t;
    };
    if (flags & TYPELIST_EXTERNALS)
        add(k_externals);
    if (flags & TYPELIST_PATCHERS)
        add(k_patchers);
    if (flags & TYPELIST_COLLECTIVES)
        add(k_collectives);
    if (count)
        *count = n;
    return n;
}

short typelist_included(t_fourcc type, const t_fourcc* types, short count)
{
    if (count <= 0 || !types)
        return 1;
    for (short i = 0; i < count; ++i)
        if (types[i] == type)
            return 1;
    return 0;
}

short getfiletype(const char* name, short path, t_fourcc* type)
{
    if (type)
        *type = 0;
    if (!name || !type)
        return 1;
    if (path > 0)   // an open collective answers from its own entries
        return xpcoll_filesearch(name, path, nullptr, type, nullptr, 0, nullptr) == 0 ? 0 : 1;
    return fileformat_filetype(name, path, type, nullptr, 0, 1) && *type ? 0 : 1;   // answers 1 when found
}

QOR_END_C
