// The patcher's side of its views (see jpatcher_views.h). Main thread, except
// the messages that only queue their work ("front", "frontnocheck", "dispose").
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"

#include <atomic>
#include <cstring>

#include "core/object/debug_check.h"
#include "core/object/objectlayer.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher_errors.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatcher_vismessages.h"
#include "qor/qor.h"

namespace {

std::atomic<void (*)(void)> s_viewclassinit{nullptr};
bool s_apiready = false;

t_object* view_at(t_jpatcher* p, long index)
{
    const auto views = jpatcher_list_items(p ? p->p_views : nullptr);
    return index >= 0 && index < static_cast<long>(views.size()) ? static_cast<t_object*>(views[static_cast<size_t>(index)])
                                                                 : nullptr;
}

}  // namespace

QOR_BEGIN_C

void jpatcher_vis_m(t_jpatcher* p)
{
    jpatcher_vis_imp(p, 1);
}

QOR_END_C

namespace {

void jpatcher_dofront(t_jpatcher* p, t_symbol*, long, t_atom*)
{
    jpatcher_vis_imp(p, 1);
}

void jpatcher_dofrontnocheck(t_jpatcher* p, t_symbol*, long, t_atom*)
{
    jpatcher_vis_imp(p, 0);
}

}  // namespace

QOR_BEGIN_C

void jpatcher_front_m(t_jpatcher* p)
{
    defer_low(p, as_method(jpatcher_dofront), nullptr, 0, nullptr);
}

void jpatcher_frontnocheck_m(t_jpatcher* p)
{
    defer_low(p, as_method(jpatcher_dofrontnocheck), nullptr, 0, nullptr);
}

QOR_END_C

namespace {

void jpatcher_dodispose(t_jpatcher* p, t_symbol*, long, t_atom*)
{
    if (p->p_box)
        object_free(p->p_box);
    else
        object_free(p);
}

}  // namespace

QOR_BEGIN_C

void jpatcher_dispose_m(t_jpatcher* p)
{
    defer_low(p, as_method(jpatcher_dodispose), nullptr, 0, nullptr);
}

// The view of this patcher shown in the active window gets "select" (the
// keyboard focus); nothing when the active window shows another patcher.
void jpatcher_doselect(t_jpatcher* p)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* q = p ? static_cast<t_object*>(gensym("qor")->s_thing) : nullptr;
    t_object* w = q ? object_attr_getobj(q, gensym("activewindow")) : nullptr;
    if (!w || !zgetfn(w, gensym("getassoc")))
        return;
    auto* view = static_cast<t_object*>(object_method(w, gensym("getassoc")));
    if (!view)
        return;
    for (void* v : jpatcher_list_items(p->p_views))
        if (v == view) {
            object_method(view, gensym("select"));
            return;
        }
}

QOR_END_C

namespace {

void jpatcher_doselect_queued(t_jpatcher* p, t_symbol*, long, t_atom*)
{
    jpatcher_doselect(p);
}

}  // namespace

QOR_BEGIN_C

// "select" (public): queued, as "front" is.
void jpatcher_select(t_jpatcher* p)
{
    if (p)
        defer_low(p, as_method(jpatcher_doselect_queued), nullptr, 0, nullptr);
}

// The window and view messages under their own names, for plug-ins.
void jpatcher_vis(t_jpatcher* p)
{
    if (p)
        jpatcher_vis_m(p);
}

void jpatcher_front(t_jpatcher* p)
{
    if (p)
        jpatcher_front_m(p);
}

void jpatcher_frontnocheck(t_jpatcher* p)
{
    if (p)
        jpatcher_frontnocheck_m(p);
}

void jpatcher_wclose(t_jpatcher* p)
{
    if (p)
        jpatcher_wclose_m(p);
}

void jpatcher_dispose(t_jpatcher* p)
{
    if (p)
        jpatcher_dispose_m(p);
}

void jpatcher_ownervis(t_jpatcher* p, t_object* owner)
{
    if (p)
        jpatcher_ownervis_m(p, owner);
}

// "topmost" and "fullscreen" (public, one integer) and "savewindow" go to the
// first view, with the patcher and the integer; nothing without a view.
void jpatcher_topmost(t_jpatcher* p, t_atom_long flag)
{
    if (t_object* v = p ? jpatcher_getfirstview(p) : nullptr)
        object_method(v, gensym("topmost"), p, reinterpret_cast<void*>(static_cast<t_ptr_int>(flag)));
}

void jpatcher_fullscreen(t_jpatcher* p, t_atom_long flag)
{
    if (t_object* v = p ? jpatcher_getfirstview(p) : nullptr)
        object_method(v, gensym("fullscreen"), p, reinterpret_cast<void*>(static_cast<t_ptr_int>(flag)));
}

void jpatcher_savewindow(t_jpatcher* p, void* record, t_symbol* name)
{
    if (t_object* v = p ? jpatcher_getfirstview(p) : nullptr)
        object_method(v, gensym("savewindow"), record, name);
}

void jpatcher_wclose_m(t_jpatcher* p)
{
    const std::vector<void*> views = jpatcher_list_items(p->p_views);
    if (views.empty()) {
        // A top-level patcher shown in no window closes as its last window
        // would: it goes, unless it may not close now. One inside a box
        // belongs to the box and stays.
        if (!p->p_box && !jpatcher_forbidclose(&p->p_ob))
            object_free(p);
        return;
    }
    for (void* v : views)
        object_method(v, gensym("wclose"));
}

t_object* jpatcher_makeview_m(t_jpatcher* p, t_object* owner)
{
    return jpatcher_makeview(p, owner);
}

t_object* jpatcher_getnthview_m(t_jpatcher* p, long n)
{
    return view_at(p, n);
}

void jpatcher_ownervis_m(t_jpatcher* p, t_object* owner)
{
    if (t_object* v = view_at(p, 0))
        object_attr_setobj(v, gensym("owner"), owner);
    else
        jpatcher_makeview(p, owner);
    jpatcher_vis_imp(p, 1);
}

// Brings the parent patcher's window up; nothing for an outermost patcher.
void jpatcher_openparent_m(t_jpatcher* p)
{
    jpatcher_openparentindex(p, 0);
}

// Brings the outermost patcher's window up (this one's when it is outermost).
void jpatcher_opentoppatcher_m(t_jpatcher* p)
{
    if (p)
        jpatcher_vis_imp(jpatcher_gettoppatcher(p), 1);
}

void jpatcher_openparentindex(t_jpatcher* p, long n)
{
    if (!p || n < 0)
        return;
    t_jpatcher* up = p;
    for (long i = 0; up && i <= n; ++i)
        up = jpatcher_getparentpatcher(up);
    if (up)
        jpatcher_vis_imp(up, 1);
}

// One view's answer to a message forwarded by "view", as a typed call answers:
// a method that answers through a result atom is given one, and the object,
// symbol or integer it puts there is the answer (else the call's error code);
// any other typed method answers what it returns. Nothing for a message the
// view does not know or that is private.
static void* view_answer(t_object* v, t_symbol* selector, long ac, t_atom* av)
{
    t_messlist* m = v ? typedmess_lookup(v, selector, 0) : nullptr;
    if (!m || !m->m_fun)
        return nullptr;
    const unsigned char type = static_cast<unsigned char>(m->m_type[0]);
    if (type == A_CANT)
        return nullptr;
    if (type == A_GIMMEBACK) {
        t_atom rv;
        const t_errorcode err = object_method_typedfun(v, m, selector, ac, av, &rv);
        switch (atom_gettype(&rv)) {
        case A_OBJ:
            return atom_getobj(&rv);
        case A_SYM:
            return atom_getsym(&rv);
        case A_LONG:
            return reinterpret_cast<void*>(static_cast<t_ptr_int>(atom_getlong(&rv)));
        default:
            return reinterpret_cast<void*>(static_cast<t_ptr_int>(err));
        }
    }
    return typedmess_fun(v, m, selector, static_cast<short>(ac), av);
}

// "view" [index] selector arguments: to one view, or to every view; answers
// the last view's answer (see view_answer).
void* jpatcher_view_m(t_jpatcher* p, t_symbol*, long ac, t_atom* av)
{
    long index = -1;
    if (ac > 0 && atom_gettype(av) == A_LONG) {
        index = static_cast<long>(atom_getlong(av));
        ++av;
        --ac;
    }
    if (!p || ac < 1 || !av || atom_gettype(av) != A_SYM)
        return nullptr;
    t_symbol* selector = atom_getsym(av);
    if (index >= 0) {
        t_object* v = view_at(p, index);
        return v ? view_answer(v, selector, ac - 1, av + 1) : nullptr;
    }
    void* answer = nullptr;
    for (void* v : jpatcher_list_items(p->p_views))
        answer = view_answer(static_cast<t_object*>(v), selector, ac - 1, av + 1);
    return answer;
}

QOR_END_C

namespace {

t_errorcode get_numviews(t_jpatcher* p, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setlong(*av, jpatcher_getnumviews(p));
    return QOR_ERR_NONE;
}

t_errorcode get_numwindowviews(t_jpatcher* p, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setlong(*av, jpatcher_getnumwindowviews(p));
    return QOR_ERR_NONE;
}

t_errorcode get_zoomfactor(t_jpatcher* p, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    t_object* v = view_at(p, 0);
    atom_setfloat(*av, v ? object_attr_getfloat(v, gensym("zoomfactor")) : p->p_zoomfactor);
    return QOR_ERR_NONE;
}

t_errorcode set_zoomfactor(t_jpatcher* p, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return QOR_ERR_GENERIC;
    const double z = atom_getfloat(av);
    // views refuse factors that are not finite or not above 0; so does the store
    if (!(z > 0) || z > 1e300)
        return QOR_ERR_GENERIC;
    const auto views = jpatcher_list_items(p->p_views);
    if (views.empty())
        p->p_zoomfactor = z;
    for (void* v : views)
        object_attr_setfloat(v, gensym("zoomfactor"), z);
    return QOR_ERR_NONE;
}

}  // namespace

QOR_BEGIN_C

void jpatcher_linkview(t_jpatcher* p, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    if (p && view && p->p_views)
        linklist_append(p->p_views, view);
}

void jpatcher_unlinkview(t_jpatcher* p, t_object* view)
{
    QOR_ASSERT_MAIN_THREAD();
    if (p && view && p->p_views)
        linklist_chuckobject(p->p_views, view);
}

long jpatcher_getnumviews(t_jpatcher* p)
{
    return p && p->p_views ? static_cast<long>(linklist_getsize(p->p_views)) : 0;
}

t_object* jpatcher_getfirstview(t_jpatcher* p)
{
    return view_at(p, 0);
}

long jpatcher_getnumwindowviews(t_jpatcher* p)
{
    long n = 0;
    for (void* v : jpatcher_list_items(p ? p->p_views : nullptr))
        if (object_attr_getlong(v, gensym("viewownswindow")))
            ++n;
    return n;
}

t_object* jpatcher_getview(t_jpatcher* p, long flags)
{
    for (int depth = 0; p && depth < 4096; ++depth) {
        for (void* v : jpatcher_list_items(p->p_views)) {
            if ((flags & 1) && !object_attr_getchar(v, ps_visible))
                continue;
            if (flags & 2) {
                void* frame = nullptr;
                object_method(v, gensym("getframecomponent"), &frame);
                if (!frame)
                    continue;
            }
            return static_cast<t_object*>(v);
        }
        if (!(flags & 4))
            break;
        p = jpatcher_getparentpatcher(p);
    }
    return nullptr;
}

t_symbol* jpatcher_get_windowtitle(t_jpatcher* p, long* hastitle)
{
    if (hastitle)
        *hastitle = 0;
    if (!p)
        return ps_empty;
    if (p->p_title && p->p_title != ps_empty && p->p_title->s_name[0]) {
        if (hastitle)
            *hastitle = 1;
        return p->p_title;
    }
    return p->p_name ? p->p_name : ps_empty;
}

namespace {

struct OpenSearch {
    const char* filename;
    short path;
    t_jpatcher* found;
};

static t_object* views_shownpatcher(t_object* x)
{
    return x && object_attr_get(x, gensym("patcher")) ? object_attr_getobj(x, gensym("patcher")) : nullptr;
}

// Called by the window class for each open window: (owner, search, window).
static long views_openvisit(t_object* owner, void* arg, t_object* window)
{
    auto* search = static_cast<OpenSearch*>(arg);
    t_object* shown = views_shownpatcher(window);
    if (!shown)
        shown = views_shownpatcher(owner);
    if (!shown || object_classname(shown) != gensym("jpatcher"))
        return 0;
    auto* p = reinterpret_cast<t_jpatcher*>(shown);
    if (p->p_box || jpatcher_getparentpatcher(p) || !p->p_filename)
        return 0;
    if (std::strcmp(p->p_filename->s_name, search->filename) != 0)
        return 0;
    if (search->path != 0 && p->p_vol != search->path)
        return 0;
    search->found = p;
    return 1;
}

}  // namespace

t_jpatcher* jpatcher_windowalreadyopen(const char* filename, short path)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!filename || !*filename)
        return nullptr;
    t_class* windows = class_getifloaded(ps_nobox, gensym("jwind"));
    method iterate = windows ? class_method(windows, gensym("iterate")) : nullptr;
    if (!iterate)
        return nullptr;
    OpenSearch search{filename, path, nullptr};
    using t_visit = long (*)(t_object*, void*, t_object*);
    qor::fn_cast<long (*)(long, t_visit, void*)>(iterate)(0, views_openvisit, &search);
    return search.found;
}

t_object* jpatcher_makeview(t_jpatcher* p, t_object* owner)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!p || class_getifloaded(ps_nobox, gensym("patcherview")) == nullptr)
        return nullptr;
    t_atom av[2];
    atom_setobj(av, p);
    atom_setobj(av + 1, owner);
    return static_cast<t_object*>(object_new_typed(ps_nobox, gensym("patcherview"), owner ? 2 : 1, av));
}

void jpatcher_vis_imp(t_jpatcher* p, long check)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!p)
        return;
    // Without a window class (no display) views live headless: one is made
    // for the first "vis", not one more for every later one.
    const bool windows = class_getifloaded(ps_nobox, gensym("jwind")) != nullptr;
    if (jpatcher_getnumwindowviews(p) == 0 && (windows || jpatcher_getnumviews(p) == 0))
        jpatcher_makeview(p, nullptr);
    jpatcher_runvismessages(p);
    if (check)
        for (void* v : jpatcher_list_items(p->p_views))
            object_method(v, gensym("moveifoffdisplay"));
    jpatcher_patchernotify(p, gensym("vis"));
}

void jpatcher_setviewclassinit(void (*init)(void))
{
    s_viewclassinit.store(init);
    if (init && s_apiready)
        init();
}

void jpatcher_markviewclassesready(void)
{
    s_apiready = true;
}

void jpatcher_runviewclassinit(void)
{
    s_apiready = true;
    if (auto init = s_viewclassinit.load())
        init();
}

void jpatcher_views_addattrs(t_class* c)
{
    class_addattr(c, attr_offset_new("numviews", gensym("long"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                     as_method(get_numviews), nullptr, 0));
    class_addattr(c, attr_offset_new("numwindowviews", gensym("long"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                     as_method(get_numwindowviews), nullptr, 0));
    class_addattr(c, attr_offset_new("zoomfactor", gensym("float64"), 0, as_method(get_zoomfactor),
                                     as_method(set_zoomfactor), 0));
}

QOR_END_C
