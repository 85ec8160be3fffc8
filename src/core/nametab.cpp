// The object-name table: maps class names to the files they are searched under
// and back. No names are listed yet, so every name maps to itself (less a
// registered suffix for file names). Any thread.
#include <cstring>

#include "qor/qor_fileformat.h"
#include "qor/qor_nametab.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"

namespace {

constexpr t_fourcc fourcc(const char (&s)[5])
{
    return (t_fourcc(uint8_t(s[0])) << 24) | (t_fourcc(uint8_t(s[1])) << 16) | (t_fourcc(uint8_t(s[2])) << 8) |
           t_fourcc(uint8_t(s[3]));
}

}  // namespace

QOR_BEGIN_C

long nametab_filename(char* filename, t_symbol* objectname)
{
    if (!filename || !objectname)
        return 0;
    strncpy_zero(filename, objectname->s_name, NAMETAB_FILENAME_MAX);
    return 0;
}

long nametab_objectname(const char* filename, t_symbol** objectname)
{
    if (objectname)
        *objectname = nullptr;
    if (!filename || !objectname)
        return 0;
    char name[NAMETAB_FILENAME_MAX];
    strncpy_zero(name, filename, sizeof(name));
    t_fourcc types[] = {fourcc("????"), fourcc("iLaF"), fourcc("qorb"), fourcc("TEXT"), fourcc("iLaX"), fourcc("qz64")};
    fileformat_stripsuffix(name, types, short(sizeof(types) / sizeof(types[0])));
    *objectname = gensym(name);
    return 0;
}

QOR_END_C
