// The object-name table: object name -> entry (file name as given, help name),
// and file name (less its suffix) -> the entries of the file, in the order
// added. Entries are never removed; a name added again points at its new entry
// while the old one stays in its file's list. Any thread: one mutex guards
// both tables; aliases are made outside it.
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/files/nametab_internal.h"
#include "qor/qor_class.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_legacy.h"
#include "qor/qor_nametab.h"
#include "core/object/prelude.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"
#include "core/object/objectlayer.h"

namespace {

// One object name's record; the symbols are stored as passed, except that help falls back to the
// file symbol, so nametab_add never stores a null in it.
struct Entry {
    t_symbol* object;
    t_symbol* file;
    t_symbol* help;
};

struct FileList {
    std::vector<Entry*> entries;
};

std::mutex s_mutex;
// Both tables are keyed by symbol pointer, not by text, and stay null until nametab_init or the
// first nametab_add, so a lookup has to allow for null.
std::unordered_map<t_symbol*, Entry*>* s_byname = nullptr;
std::unordered_map<t_symbol*, FileList*>* s_byfile = nullptr;

// Packs four characters with the first in the highest byte: "TEXT" gives 0x54455854. The uint8_t
// casts keep a character above 127 from sign-extending over the other bytes.
constexpr t_fourcc fourcc(const char (&s)[5])
{
    return (t_fourcc(uint8_t(s[0])) << 24) | (t_fourcc(uint8_t(s[1])) << 16) | (t_fourcc(uint8_t(s[2])) << 8) |
           t_fourcc(uint8_t(s[3]));
}

// The file name less a registered suffix of the first `count` of the kinds.
t_symbol* stripped(const char* filename, short count)
{
    char name[NAMETAB_FILENAME_MAX];
    strncpy_zero(name, filename, sizeof(name));
    // The order matters, because count takes a prefix of this array: 5 leaves out the last kind, 6
    // uses them all. A larger count would read past the end.
    t_fourcc types[] = {fourcc("????"), fourcc("iLaF"), fourcc("qorb"), fourcc("TEXT"), fourcc("iLaX"), fourcc("qz64")};
    fileformat_stripsuffix(name, types, count);
    // Interning makes equal stripped names the same pointer, which the pointer-keyed s_byfile
    // relies on.
    return gensym(name);
}

// Call with s_mutex held. The tables are created as a pair, so testing one is enough.
void make_tables()
{
    if (!s_byname) {
        s_byname = new std::unordered_map<t_symbol*, Entry*>;
        s_byfile = new std::unordered_map<t_symbol*, FileList*>;
    }
}

// Call with s_mutex held; null means no table yet or no entry for that stripped name.
FileList* list_of(t_symbol* file)
{
    if (!s_byfile)
        return nullptr;
    auto it = s_byfile->find(file);
    return it == s_byfile->end() ? nullptr : it->second;
}

}  // namespace

QOR_BEGIN_C

void nametab_init(void)
{
    std::lock_guard lock(s_mutex);
    make_tables();
}

void nametab_add(t_symbol* objectname, t_symbol* filename, t_symbol* helpname)
{
    if (!objectname || !filename)
        return;
    t_symbol* help = (!helpname || !helpname->s_name[0]) ? filename : helpname;
    t_symbol* key = stripped(filename->s_name, 6);
    std::lock_guard lock(s_mutex);
    make_tables();
    auto* e = new Entry{objectname, filename, help};
    (*s_byname)[objectname] = e;
    // A reference to the map's slot, which is null for a new key, so the assignment below stores
    // the new list in the table.
    FileList*& list = (*s_byfile)[key];
    if (!list)
        list = new FileList;
    list->entries.push_back(e);
}

// An unknown object yields its own name and 0, so the buffer is filled either way; it must hold
// NAMETAB_FILENAME_MAX bytes.
long nametab_filename(char* filename, t_symbol* objectname)
{
    if (!filename || !objectname)
        return 0;
    std::lock_guard lock(s_mutex);
    if (s_byname) {
        auto it = s_byname->find(objectname);
        if (it != s_byname->end()) {
            strncpy_zero(filename, it->second->file->s_name, NAMETAB_FILENAME_MAX);
            return 1;
        }
    }
    strncpy_zero(filename, objectname->s_name, NAMETAB_FILENAME_MAX);
    return 0;
}

long nametab_helpname(char* helpname, t_symbol* objectname)
{
    if (!helpname)
        return 0;
    helpname[0] = 0;
    if (!objectname)
        return 0;
    std::lock_guard lock(s_mutex);
    if (!s_byname)
        return 0;
    auto it = s_byname->find(objectname);
    if (it == s_byname->end())
        return 0;
    const char* h = it->second->help->s_name;
    std::memcpy(helpname, h, std::strlen(h) + 1);
    return 1;
}

// Of several objects in a file the first added wins. With none, the stripped file name is given as
// the object name and the answer is 0.
long nametab_objectname(const char* filename, t_symbol** objectname)
{
    if (objectname)
        *objectname = nullptr;
    if (!filename || !objectname)
        return 0;
    t_symbol* key = stripped(filename, 6);
    std::lock_guard lock(s_mutex);
    FileList* list = list_of(key);
    if (list && !list->entries.empty()) {
        *objectname = list->entries.front()->object;
        return 1;
    }
    *objectname = key;
    return 0;
}

void* nametab_oblist(const char* filename, t_symbol** strippedname)
{
    if (strippedname)
        *strippedname = nullptr;
    if (!filename)
        return nullptr;
    t_symbol* key = stripped(filename, 5);
    if (strippedname)
        *strippedname = key;
    std::lock_guard lock(s_mutex);
    return list_of(key);
}

// Counts one more than the entries, for the stripped file name that nametab_objectname_index gives
// after them: two entries answer 3, an unknown or null file 1.
long nametab_objectcount(const char* filename)
{
    if (!filename)
        return 1;
    t_symbol* key = stripped(filename, 6);
    std::lock_guard lock(s_mutex);
    FileList* list = list_of(key);
    return (list ? long(list->entries.size()) : 0) + 1;
}

long nametab_objectname_index(const char* filename, long index, t_symbol** objectname)
{
    if (objectname)
        *objectname = nullptr;
    if (!filename || !objectname)
        return 0;
    t_symbol* key = stripped(filename, 6);
    std::lock_guard lock(s_mutex);
    FileList* list = list_of(key);
    const long n = list ? long(list->entries.size()) : 0;
    if (index >= 0 && index < n) {
        *objectname = list->entries[size_t(index)]->object;
        return 1;
    }
    *objectname = key;
    // With two entries, indexes 0 and 1 give their objects, 2 gives the stripped name and still
    // answers 1, and 3 or -1 gives that name with 0. A file without entries answers 0 even for
    // index 0.
    return (index == n && n > 0) ? 1 : 0;
}

void nametab_makealias(t_symbol* objectname)
{
    if (!objectname)
        return;
    // A name that already has a loaded class in the box namespace, ignoring case, gets no alias.
    if (!class_getifloaded_casefree(QOR_CSYM(box), objectname))
        alias(objectname->s_name);
}

void nametab_makealiases(t_symbol* filename)
{
    if (!filename)
        return;
    t_symbol* key = stripped(filename->s_name, 6);
    // The names are copied under the lock and aliased after it is released: std::mutex is not
    // recursive, so a call back into this table while aliasing would otherwise deadlock.
    std::vector<t_symbol*> names;
    {
        std::lock_guard lock(s_mutex);
        if (FileList* list = list_of(key))
            for (Entry* e : list->entries)
                names.push_back(e->object);
    }
    for (t_symbol* n : names)
        nametab_makealias(n);
}

QOR_END_C
