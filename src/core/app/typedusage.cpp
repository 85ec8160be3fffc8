// Typed-use counts of object names (see the header). The file is a dictionary
// from name to count; entries that are not positive integers are skipped.
#include "core/app/typedusage.h"
#include "core/object/prelude.h"

#include <unordered_map>

#include "qor/qor_charset.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

constexpr const char* k_file = "typedusage.qorpref";

struct Counts {
    bool read = false;
    bool changed = false;
    t_atom_long generation = 0;
    std::unordered_map<t_symbol*, long> byname;
};

Counts& counts()
{
    static auto* c = new Counts();   // lives for the process
    if (!c->read) {
        c->read = true;
        t_dictionary* d = nullptr;
        if (preferences_readdictionary(k_file, &d) == QOR_ERR_NONE && d) {
            long n = 0;
            t_symbol** keys = nullptr;
            dictionary_getkeys(d, &n, &keys);
            for (long i = 0; i < n; ++i) {
                t_atom_long v = 0;
                if (keys[i] && dictionary_getlong(d, keys[i], &v) == QOR_ERR_NONE && v > 0)
                    c->byname[keys[i]] = static_cast<long>(v);
            }
            if (keys)
                dictionary_freekeys(d, n, keys);
            object_free(d);
        }
    }
    return *c;
}

}  // namespace

QOR_BEGIN_C

void pathcache_object_typed(void*, t_symbol* name)
{
    // A name that is not UTF-8 text (bytes pasted from another encoding) is
    // not counted: written to the file it would make the whole file
    // unreadable, and every other count lost at the next start.
    if (!name || !name->s_name[0] || !charset_isvalidutf8(name->s_name, -1, nullptr))
        return;
    Counts& c = counts();
    long& n = c.byname[name];
    if (n < 0x7fffffffL)
        ++n;
    c.changed = true;
    ++c.generation;
}

long typedusage_count(t_symbol* name)
{
    if (!name)
        return 0;
    Counts& c = counts();
    auto it = c.byname.find(name);
    return it == c.byname.end() ? 0 : it->second;
}

t_atom_long typedusage_generation(void)
{
    return counts().generation;
}

void typedusage_save(void)
{
    Counts& c = counts();
    if (!c.changed || c.byname.empty())
        return;
    t_dictionary* d = dictionary_new();
    if (!d)
        return;
    for (const auto& [name, n] : c.byname)
        if (charset_isvalidutf8(name->s_name, -1, nullptr))
            dictionary_appendlong(d, name, n);
    const t_errorcode err = preferences_writedictionary(d, k_file);
    if (err)
        qor_error("error %d writing %s", static_cast<int>(err), k_file);
    else
        c.changed = false;
    object_free(d);
}

void typedusage_reset(long reread)
{
    Counts& c = counts();
    c.byname.clear();
    c.read = reread == 0;
    c.changed = false;
    ++c.generation;
}

QOR_END_C
