// The window list's pieces (see windowlist.h). The windows themselves live in
// the window layer above; they are reached by the window class's class method
// "iterate", found by name. Main thread.
#include "core/app/windowlist.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"

#include <cstdio>
#include <cstring>

#include "core/object/objectlayer.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"

namespace {

using qor::as_method;
using qor::fn_cast;

// Supplies what a list of windows needs: a walk over the open windows, an object pairing a window
// with caller data, and titles for display and sorting. The walk only passes the caller's function
// on to the window class, and does nothing when that class or its method is not registered. Title
// buffers are all taken to have this size.
constexpr size_t k_title_size = 512;

t_class* s_item_class = nullptr;

void* windowitem_make(void)
{
    auto* x = static_cast<t_windowitem*>(object_alloc(s_item_class));
    if (x) {
        x->window = nullptr;
        x->data = nullptr;
    }
    return x;
}

void windowitem_defineclass()
{
    if (s_item_class)
        return;
    s_item_class = class_new("windowitem", as_method(windowitem_make), nullptr, sizeof(t_windowitem), nullptr, 0, 0);
    class_register(QOR_CSYM(nobox), s_item_class);
}

}  // namespace

QOR_BEGIN_C

QOR_CALLS_PLUGIN void windowlist_traverse(method fn, void* arg)
{
    t_class* wc = class_findbyname(QOR_CSYM(nobox), QOR_CSYM(jwind));
    if (!wc || !fn)
        return;
    t_messlist* iterate = class_fastmess(wc, QOR_CSYM(iterate));
    if (!iterate || !iterate->m_fun)
        return;
    // The cast is unchecked: iterate must take exactly a long, the function and its argument.
    fn_cast<long (*)(long, method, void*)>(iterate->m_fun)(0, fn, arg);
}

t_windowitem* windowitem_new(t_object* window, void* data)
{
    // The class must be registered first, as object_new finds it by name.
    windowitem_defineclass();
    auto* x = static_cast<t_windowitem*>(object_new(QOR_CSYM(nobox), gensym("windowitem")));
    if (x) {
        x->window = window;
        x->data = data;
    }
    return x;
}

// buf must hold k_title_size bytes; longer titles are cut to 511 characters plus the terminator.
char* windowitem_makemenutitle(t_windowitem* item, char* buf)
{
    if (!buf)
        return buf;
    t_symbol* title = item && item->window ? object_attr_getsym(item->window, QOR_CSYM(title)) : nullptr;
    std::snprintf(buf, k_title_size, "%s", title && title->s_name[0] ? title->s_name : "<untitled>");
    return buf;
}

// Orders by byte value, so "Zoo" comes before "apple".
int windowitem_comparetitles(t_windowitem* a, t_windowitem* b)
{
    char ta[k_title_size], tb[k_title_size];
    return std::strcmp(windowitem_makemenutitle(a, ta), windowitem_makemenutitle(b, tb));
}

void windowlist_hidesubwindows(void) {}

QOR_END_C
