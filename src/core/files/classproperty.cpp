// Class properties from plug-in bundles. The cache maps a bundle file-name
// symbol to its property table (property symbol -> value symbol); a table is
// stored before it is read, so a bundle that cannot be read keeps an empty
// table and is never opened again. Main thread.
#include "core/files/classproperty.h"

#include <cstring>

#include "core/files/loader.h"
#include "qor/qor_hashtab.h"
#include "qor/qor_linklist.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

namespace {

// Looks up named properties of classes and compares a bundle's version with the application's. The
// getters all lead to classfilename_getproperty_forfile, which on a cache miss stores a table and
// fills it by locating the bundle, opening it and copying strings from its info dictionary. Later
// lookups are answered from that table. The version check uses the same cache to see whether a
// bundle takes part, then opens the bundle itself.
t_hashtab* s_cache = nullptr;
long s_reads = 0;

constexpr long k_name_max = 255;
constexpr long k_value_max = 511;

// The full path of a bundle named by file name and path id; false when none.
bool bundle_path(const char* filename, short path, char* out)
{
    // The buffer must hold MAX_PATH_CHARS. It is emptied first, and a result that does not start
    // with '/' is refused.
    out[0] = 0;
    if (!filename || !*filename)
        return false;
    if (path_toabsolutesystempath(path, filename, out) != 0 || out[0] != '/')
        return false;
    return true;
}

}  // namespace

QOR_BEGIN_C

t_symbol* class_getproperty(t_class* c, t_symbol* name)
{
    if (!c)
        return nullptr;
    // A class without a file name is looked up under its own symbol.
    return classfilename_getproperty(c->c_filename ? c->c_filename : c->c_sym, name);
}

t_symbol* object_getproperty(t_object* x, t_symbol* name)
{
    return x ? class_getproperty(object_class(x), name) : nullptr;
}

t_symbol* classfilename_getproperty(t_symbol* filename, t_symbol* name)
{
    return classfilename_getproperty_forfile(filename, 0, name);
}

// The cache key is the file name alone; path matters only for the first lookup. A later call with
// another path gets the table already stored.
t_symbol* classfilename_getproperty_forfile(t_symbol* filename, short path, t_symbol* name)
{
    if (!filename || !name)
        return nullptr;
    if (!s_cache) {
        s_cache = hashtab_new(0);
        if (!s_cache)
            return nullptr;
    }
    t_object* found = nullptr;
    t_hashtab* table = nullptr;
    if (hashtab_lookup(s_cache, filename, &found) == 0 && found) {
        table = reinterpret_cast<t_hashtab*>(found);
    } else {
        table = hashtab_new(0);
        if (!table)
            return nullptr;
        hashtab_flags(table, OBJ_FLAG_DATA);
        hashtab_store(s_cache, filename, reinterpret_cast<t_object*>(table));
        classfilename_readproperties(filename, path, table);
    }
    t_symbol* value = nullptr;
    if (hashtab_lookupsym(table, name, &value) != 0)
        return nullptr;
    return value;
}

long classfilename_readproperties(t_symbol* filename, short path, t_hashtab* table)
{
    if (!filename)
        return -1;
    // Path 0 means the location is unknown, so external_locate supplies both the path and the name
    // to open.
    if (path == 0) {
        char name[MAX_PATH_CHARS];
        if (external_locate(filename->s_name, name, &path) != 0)
            return -1;
        return classfilename_doreadproperties(name, path, table);
    }
    return classfilename_doreadproperties(filename->s_name, path, table);
}

long classfilename_doreadproperties(const char* filename, short path, t_hashtab* table)
{
    if (!table)
        return -1;
    t_bundle* b = classfilename_loadbundle(filename, path);
    if (!b)
        return -1;
    // Counts bundles that could be opened, even without an info dictionary; lookups served from
    // the cache add nothing.
    ++s_reads;
    const t_plist* info = bundle_getinfodictionary(b);
    if (!info) {
        bundle_release(b);
        return -1;
    }
    const t_plist* props = plist_get(info, "YBKObjectProperties");
    // Anything but a dictionary counts as zero entries, which still returns 0 and leaves the table
    // empty.
    const long n = plist_type(props) == PLIST_DICT ? plist_count(props) : 0;
    for (long i = 0; i < n; ++i) {
        const char* key = plist_key(props, i);
        const char* value = plist_string(plist_item(props, i));
        // texts that do not fit are not converted
        if (!key || !value || long(std::strlen(key)) > k_name_max || long(std::strlen(value)) > k_value_max)
            continue;
        hashtab_storesym(table, gensym(key), gensym(value));
    }
    // Released only after the loop, since the dictionary and its strings were obtained from the
    // bundle.
    bundle_release(b);
    return 0;
}

// The caller must give a non-null result back with bundle_release.
t_bundle* classfilename_loadbundle(const char* filename, short path)
{
    char full[MAX_PATH_CHARS];
    if (!bundle_path(filename, path, full))
        return nullptr;
    return bundle_create(full);
}

// Returns 1 for a newer bundle, -1 for an older one, and 0 when they match or no comparison was
// possible; report only controls the messages.
long classfilename_verify_version(const char* filename, short path, const char* name, long report)
{
    if (!filename)
        return 0;
    char full[MAX_PATH_CHARS];
    if (!bundle_path(filename, path, full))
        return 0;
    static t_symbol* const factory = gensym("ybkfactoryexternal");
    static t_symbol* const yes = gensym("yes");
    // Only bundles that declare this property as "yes" are compared; others count as matching.
    if (classfilename_getproperty_forfile(gensym(filename), path, factory) != yes)
        return 0;
    t_bundle* b = classfilename_loadbundle(filename, path);
    if (!b)
        return 0;
    const t_uint32 v = bundle_getversionnumber(b);
    bundle_release(b);
    // Major is the top byte, minor and bugfix are the two nibbles of the next, and the low 16 bits
    // are ignored. For 0x08530000 this gives 8 * 256 + 0x53 = 2131, the same as 8.5.3 in the line
    // below: 2048 + 80 + 3.
    const long compared = long(v >> 24) * 256 + long((v >> 16) & 0xff);
    const long ours = CLASSPROPERTY_APP_MAJOR * 256 + (CLASSPROPERTY_APP_MINOR << 4) + CLASSPROPERTY_APP_BUGFIX;
    if (compared == ours)
        return 0;
    const bool newer = compared > ours;
    if (report) {
        bug("You are using %s version of '%s' (%d.%d.%d) than was shipped with Qor %d.%d.%d.",
            newer ? "a newer" : "an older", name ? name : filename, int(v >> 24), int((v >> 20) & 0xf),
            int((v >> 16) & 0xf), CLASSPROPERTY_APP_MAJOR, CLASSPROPERTY_APP_MINOR, CLASSPROPERTY_APP_BUGFIX);
        bug("Please verify your installation and your search paths.");
    }
    return newer ? 1 : -1;
}

long classfilename_readcount(void)
{
    return s_reads;
}

QOR_END_C
