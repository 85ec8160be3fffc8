// Typed-text shortcuts (see shortcut.h).
#include "core/app/shortcut.h"

#include <string>
#include <vector>

#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// A typed atom and the symbol it expands to. The list keeps insertion order, and
// shortcut_interrogate takes the first equal trigger.
struct Entry {
    t_atom trigger;
    t_symbol* expansion;
};

std::vector<Entry>* s_list = nullptr;
constexpr size_t k_maxtext = 1023;

}  // namespace

QOR_BEGIN_C

void* shortcut_init(void)
{
    // A repeated init drops the earlier entries and starts empty; deleting null does nothing.
    delete s_list;
    s_list = new std::vector<Entry>;
    return s_list;
}

void shortcut_free(void)
{
    delete s_list;
    s_list = nullptr;
}

void shortcut_addentry(const t_atom* trigger, long count, const t_atom* atoms)
{
    if (!trigger)
        return;
    std::string text;
    for (long i = 0; atoms && i < count; ++i) {
        if (i)
            text += ' ';
        // Atoms are joined by single spaces: foo and 12 give "foo 12". Null atoms leave the text
        // empty.
        text += atom_string(atoms + i);
    }
    if (text.size() > k_maxtext)
        text.resize(k_maxtext);
    if (!s_list)
        shortcut_init();
    s_list->push_back({*trigger, gensym(text.c_str())});
}

long shortcut_interrogate(const char* text, t_symbol** out)
{
    if (!s_list || !text)
        return 0;
    long ac = 0;
    t_atom* av = nullptr;
    if (atom_setparse(&ac, &av, text) != QOR_ERR_NONE || ac < 1 || !av) {
        if (av)
            sysmem_freeptr(av);
        return 0;
    }
    long found = 0;
    // Only the first parsed atom is compared, so further words in the text are ignored; without a
    // match, out is left untouched.
    for (const Entry& e : *s_list)
        if (atom_equal(&e.trigger, av)) {
            if (out)
                *out = e.expansion;
            found = 1;
            break;
        }
    sysmem_freeptr(av);
    return found;
}

QOR_END_C
