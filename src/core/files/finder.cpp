// Class categories: named groups of class names for the object boxes'
// quick-reference menu and the reference pages, filled at start-up by the qor
// message "oblist" (category, class). Categories and their classes are kept
// sorted ignoring letter case; categories are told apart by their exact
// names, and a class added twice to one category is listed twice. Main thread.
#include "core/files/finder.h"

#include "qor/qor.h"
#include "qor/qor_sysmem.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

struct Category {
    t_symbol* name;
    std::vector<t_symbol*> classes;
};

std::vector<Category*>* s_categories = nullptr;

bool less_nocase(t_symbol* a, t_symbol* b) { return ::strcasecmp(a->s_name, b->s_name) < 0; }

t_symbol** symbols(const std::vector<t_symbol*>& v)
{
    if (v.empty())
        return nullptr;
    auto** a = reinterpret_cast<t_symbol**>(sysmem_newptr(static_cast<t_ptr_int>(v.size() * sizeof(t_symbol*))));
    if (a)
        std::memcpy(a, v.data(), v.size() * sizeof(t_symbol*));
    return a;
}

Category* find(t_symbol* name)
{
    if (!s_categories)
        return nullptr;
    for (Category* c : *s_categories)
        if (c->name == name)
            return c;
    return nullptr;
}

}  // namespace

QOR_BEGIN_C

void finder_init(void)
{
    if (!s_categories)
        s_categories = new std::vector<Category*>;
}

void finder_addclass(const char*, const char*) {}

void* findcat_new(t_symbol* name)
{
    finder_init();
    auto* c = new Category{name, {}};
    auto at = std::upper_bound(s_categories->begin(), s_categories->end(), c,
                               [](Category* a, Category* b) { return less_nocase(a->name, b->name); });
    s_categories->insert(at, c);
    return c;
}

void finder_symaddclass(void*, t_symbol* category, t_symbol* classname)
{
    if (!category || !classname)
        return;
    finder_init();
    Category* c = find(category);
    if (!c)
        c = static_cast<Category*>(findcat_new(category));
    // a class added again (a second "oblist" line for it) is listed once
    if (std::find(c->classes.begin(), c->classes.end(), classname) != c->classes.end())
        return;
    auto at = std::upper_bound(c->classes.begin(), c->classes.end(), classname, less_nocase);
    c->classes.insert(at, classname);
}

void finder_getcategories(long* count, t_symbol*** names)
{
    if (count)
        *count = 0;
    if (names)
        *names = nullptr;
    if (!count || !names || !s_categories || s_categories->empty())
        return;
    std::vector<t_symbol*> v;
    for (Category* c : *s_categories)
        v.push_back(c->name);
    if ((*names = symbols(v)))
        *count = static_cast<long>(v.size());
}

void finder_getclasses(t_symbol* category, long* count, t_symbol*** names)
{
    if (count)
        *count = 0;
    if (names)
        *names = nullptr;
    Category* c = category ? find(category) : nullptr;
    if (!count || !names || !c || c->classes.empty())
        return;
    if ((*names = symbols(c->classes)))
        *count = static_cast<long>(c->classes.size());
}

long finder_getcategories_forclassname(t_symbol* classname, long* count, t_symbol*** names)
{
    if (!count || !names)
        return -1;
    *count = 0;
    *names = nullptr;
    if (!s_categories || !classname)
        return 0;
    std::vector<t_symbol*> v;
    for (Category* c : *s_categories)
        if (std::find(c->classes.begin(), c->classes.end(), classname) != c->classes.end())
            v.push_back(c->name);
    if (v.empty())
        return 0;
    if (!(*names = symbols(v)))
        return -4;
    *count = static_cast<long>(v.size());
    return 0;
}

void finder_test(void)
{
    if (!s_categories)
        return;
    for (Category* c : *s_categories) {
        post("cat: %s", c->name->s_name);
        for (t_symbol* s : c->classes)
            post(" %s", s->s_name);
    }
}

QOR_END_C
