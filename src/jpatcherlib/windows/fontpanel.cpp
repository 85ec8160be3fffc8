// The font panel object (see fontpanel.h). Main thread only. It is attached to
// the "qor" object for good (its "fontpanel*" attributes carry the user's
// choices, "activewindow" the window to follow) and to at most one view.
#include "jpatcherlib/windows/fontpanel.h"

#include <cstring>
#include <vector>

#include "core/app/qorobject.h"
#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/windows/FontPanelWindow.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_preferences.h"

namespace {

// Passes font choices between one shared panel window and the list of objects it currently edits.
// A view reports what is selected through its "fonttarget" attribute, and that list becomes the
// targets whose values fontpanel_refresh pushes into the window. In the other direction, a change
// notice from the application object is mapped to a font attribute, written to the targets and
// announced to them. The single instance is made on first demand and also keeps the two font name
// lists, which are read then and written back by fontpanel_shutdown.
struct t_fontpanel {
    t_object header;
    t_object** targets;            // owned array
    t_atom_long targetcount;
    t_object* view;
    char dragging;
    t_dictionary* recent;
    t_dictionary* favourites;
};

constexpr const char* k_recentfile = "recentfonts.qorfonts";
constexpr const char* k_favouritefile = "favoritefonts.qorfonts";

t_class* s_fontpanel_class = nullptr;
t_fontpanel* s_instance = nullptr;
const t_fontpanel_native* s_native = nullptr;

// A table installed with fontpanel_setnative takes precedence; passing null there brings back the
// default window's table.
const t_fontpanel_native& native()
{
    return s_native ? *s_native : fontpanelwindow_native();
}

// Replaces the target list with a copy of the given array. The old array is freed first, so the
// caller must not pass x->targets itself. Only the pointer array is owned; no reference is taken
// to the objects in it.
void setTargets(t_fontpanel* x, long n, t_object** objects)
{
    sysmem_freeptr(x->targets);
    // Pointer and count are reset together before allocating, so an empty list or a failed
    // allocation leaves a valid list of zero targets.
    x->targets = nullptr;
    x->targetcount = 0;
    if (n <= 0)
        return;
    x->targets = reinterpret_cast<t_object**>(sysmem_newptr(n * (long)sizeof(t_object*)));
    if (!x->targets)
        return;
    std::memcpy(x->targets, objects, (size_t)n * sizeof(t_object*));
    x->targetcount = n;
}

// The objects of an atom list (other atoms are left out).
void setTargetsFromAtoms(t_fontpanel* x, long ac, t_atom* av)
{
    std::vector<t_object*> objects;
    for (long i = 0; i < ac; i++)
        if (atom_gettype(av + i) == A_OBJ && atom_getobj(av + i))
            objects.push_back(static_cast<t_object*>(atom_getobj(av + i)));
    setTargets(x, (long)objects.size(), objects.data());
}

// The attribute has to exist and be non-zero; a window that has it set to 0 does not count as a
// client.
bool isClientWindow(t_object* o)
{
    return o && object_attr_get(o, gensym("fontpanel_isclientwindow")) && object_attr_getchar(o, gensym("fontpanel_isclientwindow"));
}

void detachView(t_fontpanel* x)
{
    if (x->view)
        object_detach_byptr(x, x->view);
    x->view = nullptr;
    // The drag flag belongs to the view being left. If it stayed set, selection changes of the
    // next view would be ignored until an "enddrag" arrived.
    x->dragging = 0;
}

// Reads the targets again from the view. When the attribute can't be read, the old targets stay.
// When it yields no objects, the targets become empty and the window is not refreshed, so it keeps
// its last display.
void checkSelection(t_fontpanel* x)
{
    if (!x->view)
        return;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(x->view, gensym("fonttarget"), &ac, &av) == QOR_ERR_NONE) {
        setTargetsFromAtoms(x, ac, av);
        sysmem_freeptr(av);
    }
    if (x->targetcount > 0)
        fontpanel_refresh();
}

// Switches the followed view. Null clears view and targets, while a view that is no client drops
// the old view but keeps the targets. With check set, the targets are read from the new view at
// once; otherwise the caller supplies them.
void setView(t_fontpanel* x, t_object* view, bool check)
{
    if (x->view) {
        if (view == x->view)
            return;
        // an inspector of the objects the panel edits keeps them
        t_object* owner = view && object_attr_get(view, gensym("owner")) ? object_attr_getobj(view, gensym("owner")) : nullptr;
        // The owner is asked with the current count and targets, so this has to run before
        // anything replaces them. A non-zero answer keeps the old view attached and the targets
        // untouched.
        if (owner && zgetfn(owner, gensym("matchinspectees")) &&
            object_method(owner, gensym("matchinspectees"), (void*)(t_ptr_int)x->targetcount, x->targets))
            return;
        detachView(x);
    }
    if (!view) {
        setTargets(x, 0, nullptr);
        return;
    }
    if (object_classname(view) != gensym("patcherview") && !isClientWindow(view))
        return;                                        // not a client: no view, targets kept
    x->view = view;
    // Attaching is what makes the view's "attr_modified", drag and "free" messages reach
    // fontpanel_notify; detachView undoes it.
    object_attach_byptr_register(x, view, gensym("nobox"));
    if (check)
        checkSelection(x);
}

// Compares type as well as value, so a long 12 and a float 12.0 count as different. Floats must
// match exactly.
bool sameAtoms(long ac, t_atom* av, long bc, t_atom* bv)
{
    if (ac != bc)
        return false;
    for (long i = 0; i < ac; i++) {
        if (atom_gettype(av + i) != atom_gettype(bv + i))
            return false;
        switch (atom_gettype(av + i)) {
        case A_LONG: if (atom_getlong(av + i) != atom_getlong(bv + i)) return false; break;
        case A_FLOAT: if (atom_getfloat(av + i) != atom_getfloat(bv + i)) return false; break;
        case A_SYM: if (atom_getsym(av + i) != atom_getsym(bv + i)) return false; break;
        default: if (atom_getobj(av + i) != atom_getobj(bv + i)) return false; break;
        }
    }
    return true;
}

// The editing controller of the patcher a box lives in, or null.
t_jpatchercontroller* boxController(t_object* box)
{
    // the patcher an object of a box knows, or the one a box itself holds
    t_object* patcher = nullptr;
    if (object_obex_lookup(box, gensym("#P"), &patcher) != QOR_ERR_NONE || !patcher)
        patcher = object_attr_get(box, gensym("patcher")) ? object_attr_getobj(box, gensym("patcher")) : nullptr;
    // The class is checked before the cast, because the structure's fields may only be read on a
    // real "jpatcher".
    if (!patcher || object_classname(patcher) != gensym("jpatcher"))
        return nullptr;
    return reinterpret_cast<t_jpatchercontroller*>(reinterpret_cast<t_jpatcher*>(patcher)->p_controller);
}

// Sets the attribute on the targets; answers whether anything changed.
bool setAttr(t_fontpanel* x, t_symbol* attr, long ac, t_atom* av)
{
    if (x->targetcount < 1)
        return false;
    t_jpatchercontroller* c = boxController(x->targets[0]);
    if (!c) {
        for (long i = 0; i < x->targetcount; i++)
            object_attr_setvalueof(x->targets[i], attr, ac, av);
        return true;
    }
    std::vector<t_atom> differing;
    for (long i = 0; i < x->targetcount; i++) {
        long bc = 0;
        t_atom* bv = nullptr;
        const bool has = object_attr_getvalueof(x->targets[i], attr, &bc, &bv) == QOR_ERR_NONE;
        // A target whose attribute can't be read counts as differing, so it gets the new value
        // too.
        if (!has || !sameAtoms(ac, av, bc, bv)) {
            t_atom a;
            atom_setobj(&a, x->targets[i]);
            differing.push_back(a);
        }
        sysmem_freeptr(bv);
    }
    // Leaving before the transaction begins means that choosing the font already in use opens no
    // transaction and reports no change.
    if (differing.empty())
        return false;
    jpatchercontroller_begintransaction_localized(c, gensym("changefont"));
    // Must come before the loop below, while the targets still hold their old values. With three
    // targets of which one already matches, two are saved and two are set, all within one
    // transaction.
    jpatchercontroller_saveattr(c, jpatchercontroller_toptransaction(c), (long)differing.size(), differing.data(), attr);
    for (t_atom& a : differing)
        object_attr_setvalueof(atom_getobj(&a), attr, ac, av);
    jpatchercontroller_endtransaction(c);
    return true;
}

// Targets that don't implement the message are skipped.
void tellChanged(t_fontpanel* x)
{
    for (long i = 0; i < x->targetcount; i++)
        if (zgetfn(x->targets[i], gensym("fontinfochanged")))
            object_method(x->targets[i], gensym("fontinfochanged"));
}

// The user's choice in the panel window, arrived as an attribute of "qor".
void qorAttrChanged(t_fontpanel* x, t_object* qor, t_symbol* name)
{
    long ac = 0;
    t_atom* av = nullptr;
    if (name == gensym("activewindow")) {
        t_object* window = object_attr_getobj(qor, gensym("activewindow"));
        t_object* assoc = window && zgetfn(window, gensym("getassoc"))
                              ? static_cast<t_object*>(object_method(window, gensym("getassoc")))
                              : nullptr;
        // A window without "getassoc", or no window at all, gives null here, which makes setView
        // clear both view and targets.
        setView(x, assoc, true);
        return;
    }
    if (name == gensym("quitting")) {
        if (object_attr_getlong(qor, gensym("quitting")))
            native().hide();
        return;
    }
    // Translates the panel's attribute name into the one the targets use, for example
    // "fontpanelfontcolor" into "textcolor". Other names give null and are ignored.
    t_symbol* target = name == gensym("fontpanelfontname")   ? gensym("fontname")
                       : name == gensym("fontpanelfontsize") ? gensym("fontsize")
                       : name == gensym("fontpanelfontface") ? gensym("fontface")
                       : name == gensym("fontpanelfontcolor") ? gensym("textcolor")
                                                            : nullptr;
    if (!target || object_attr_getvalueof(qor, name, &ac, &av) != QOR_ERR_NONE)
        return;
    // The font is remembered as recent whether or not there are targets to change.
    if (target == gensym("fontname") && ac > 0)
        fontpanel_addrecent(atom_getsym(av));
    const bool changed = setAttr(x, target, ac, av);
    sysmem_freeptr(av);
    if (changed)
        tellChanged(x);
}

t_errorcode fontpanel_notify(t_fontpanel* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    QOR_ASSERT_MAIN_THREAD();
    if (msg == gensym("free")) {
        // The view is dying, so its pointer must be dropped, and the targets that came with it are
        // cleared as well.
        if (x->view && sender == x->view) {
            detachView(x);
            setTargets(x, 0, nullptr);
        }
        return QOR_ERR_NONE;
    }
    t_object* qor = qor_object();
    if (msg == gensym("attr_modified")) {
        auto* name = data ? static_cast<t_symbol*>(object_method(data, gensym("getname"))) : nullptr;
        // Notices from the application object carry the user's choices, those from the view carry
        // selection changes. While a drag is in progress the latter are ignored, and "enddrag"
        // makes up for them with one check.
        if (sender == qor && qor)
            qorAttrChanged(x, qor, name);
        else if (sender == x->view && !x->dragging &&
                 (name == gensym("fonttarget") || name == gensym("selectedboxes") || name == gensym("editbox")))
            checkSelection(x);
    } else if (sender == x->view && msg == gensym("startdrag")) {
        x->dragging = 1;
    } else if (sender == x->view && msg == gensym("enddrag")) {
        x->dragging = 0;
        checkSelection(x);
    }
    return QOR_ERR_NONE;
}

void fontpanel_show(t_fontpanel*)
{
    // The window has to be shown first, since fontpanel_refresh does nothing while it is
    // invisible.
    native().show();
    fontpanel_refresh();
}

void fontpanel_hidemsg(t_fontpanel*) { native().hide(); }

// The view is set before the targets because setView clears them when given null. Its check is
// off, as the atoms passed in name the targets.
void fontpanel_set(t_fontpanel* x, long ac, t_atom* av, t_object* view)
{
    setView(x, view, false);
    setTargetsFromAtoms(x, ac, av);
}

void fontpanel_free(t_fontpanel* x)
{
    detachView(x);
    if (t_object* qor = qor_object())
        object_detach_byptr(x, qor);
    setTargets(x, 0, nullptr);
    object_free(x->recent);
    object_free(x->favourites);
}

// Falls back to a new dictionary when the preferences path or the file can't be read, so a first
// run starts with an empty list.
t_dictionary* readList(const char* file)
{
    t_dictionary* d = nullptr;
    short path = 0;
    if (preferences_path(nullptr, 1, &path) == 0 && preferences_readdictionary(file, &d) == QOR_ERR_NONE && d)
        return d;
    return dictionary_new();
}

// The dictionary serves as a set: font names are the keys and the values are empty symbols. Adding
// Arial, Times and Arial again leaves two entries.
void addTo(t_dictionary* d, t_symbol* name)
{
    if (d && name && name != gensym("") && !dictionary_hasentry(d, name))
        dictionary_appendsym(d, name, gensym(""));
}

} // namespace

QOR_BEGIN_C

t_object* fontpanel_getinstance(void)
{
    QOR_ASSERT_MAIN_THREAD();
    if (s_instance)
        return &s_instance->header;
    // The class is registered once and kept in a static, separately from the instance.
    if (!s_fontpanel_class) {
        t_class* c = class_new("fontpanel", nullptr, qor::as_method(fontpanel_free), sizeof(t_fontpanel), nullptr, 0);
        qor::add_messages(c, {
            {"notify", qor::as_method(fontpanel_notify), {A_CANT}},
            {"show", qor::as_method(fontpanel_show), {A_CANT}},
            {"hide", qor::as_method(fontpanel_hidemsg), {A_CANT}},
            {"set", qor::as_method(fontpanel_set), {A_CANT}},
        });
        class_register(gensym("nobox"), c);
        s_fontpanel_class = c;
    }
    auto* x = static_cast<t_fontpanel*>(object_alloc(s_fontpanel_class));
    if (!x)
        return nullptr;
    x->recent = readList(k_recentfile);
    x->favourites = readList(k_favouritefile);
    if (t_object* qor = qor_object())
        object_attach_byptr(x, qor);
    // Set only after both lists are loaded; from here on later calls return this object.
    s_instance = x;
    return &x->header;
}

void fontpanel_addrecent(t_symbol* name)
{
    if (fontpanel_getinstance())
        addTo(s_instance->recent, name);
}

void fontpanel_addfavorite(t_symbol* name)
{
    if (fontpanel_getinstance())
        addTo(s_instance->favourites, name);
}

t_dictionary* fontpanel_getrecent(void) { return fontpanel_getinstance() ? s_instance->recent : nullptr; }
t_dictionary* fontpanel_getfavorites(void) { return fontpanel_getinstance() ? s_instance->favourites : nullptr; }

// Shows the first target's font in the window and marks whether the others deviate from it. It
// needs an instance, at least one target and a visible window.
void fontpanel_refresh(void)
{
    t_fontpanel* x = s_instance;
    if (!x || x->targetcount < 1 || !native().isvisible())
        return;
    t_object* first = x->targets[0];
    t_symbol* name = object_attr_getsym(first, gensym("fontname"));
    const t_atom_long face = object_attr_getlong(first, gensym("fontface"));
    const double size = object_attr_getfloat(first, gensym("fontsize"));
    double color[4] = {0, 0, 0, 1};
    if (object_attr_get(first, gensym("textcolor")))
        object_attr_getdouble_array(first, gensym("textcolor"), 4, color);
    const long fixed = isClientWindow(first) ? object_attr_getchar(first, gensym("fontpanel_isfixedwidth")) : 0;
    // One bit per property: 1 for name, 2 for face, 4 for size. Sizes 12 and 14 in the same font
    // and face give 4, which is passed on as "mixed". The loop stops at 7, when nothing more can
    // be found. Colour is not compared; the first target's is shown.
    long differences = 0;
    for (long i = 1; i < x->targetcount && differences != 7; i++) {
        t_object* o = x->targets[i];
        if (object_attr_getsym(o, gensym("fontname")) != name)
            differences |= 1;
        if (object_attr_getlong(o, gensym("fontface")) != face)
            differences |= 2;
        if (object_attr_getfloat(o, gensym("fontsize")) != size)
            differences |= 4;
    }
    if (name && name != gensym(""))
        native().setselection(name, color, fixed, differences != 0, size);
}

// Closes the window first, then saves both lists if an instance exists and the preferences path is
// available. It never creates an instance just to save.
void fontpanel_shutdown(void)
{
    fontpanelwindow_close();
    t_fontpanel* x = s_instance;
    short path = 0;
    if (!x || preferences_path(nullptr, 1, &path) != 0)
        return;
    preferences_writedictionary(x->recent, k_recentfile);
    preferences_writedictionary(x->favourites, k_favouritefile);
}

long fontpanel_isvisible(void) { return native().isvisible(); }
void fontpanel_hide(void) { native().hide(); }

long fontpanel_clientwindow_show(t_object* window)
{
    t_object* panel = fontpanel_getinstance();
    long ac = 0;
    t_atom* av = nullptr;
    object_attr_getvalueof(window, gensym("fonttarget"), &ac, &av);
    // The window becomes both the view and the source of the targets, so its later "fonttarget"
    // changes are followed as well.
    fontpanel_set(s_instance, ac, av, window);
    sysmem_freeptr(av);
    object_method(panel, gensym("show"));
    return 1;
}

long fontpanel_clientwindow_hide(t_object*)
{
    if (t_object* panel = fontpanel_getinstance())
        object_method(panel, gensym("hide"));
    return 1;
}

// Each out pointer may be null when the caller doesn't need that value.
void fontpanel_clientwindow_getfontinfo(t_object* window, t_symbol** name, double* size, long* face)
{
    if (name)
        *name = object_attr_getsym(window, gensym("fontname"));
    if (size)
        *size = object_attr_getfloat(window, gensym("fontsize"));
    if (face)
        *face = (long)object_attr_getlong(window, gensym("fontface"));
}

void fontpanel_clientwindow_setfontinfo(t_object* window, t_symbol* name, long face, double size)
{
    object_attr_setsym(window, gensym("fontname"), name);
    object_attr_setlong(window, gensym("fontface"), face);
    object_attr_setfloat(window, gensym("fontsize"), size);
    // The panel does not react to font attribute notices from its view, so it is refreshed here,
    // and only when this window is the sole target.
    if (s_instance && s_instance->targetcount == 1 && s_instance->targets[0] == window)
        fontpanel_refresh();
}

// Null or a proportional font is replaced by the default fixed-width font; a fixed-width name is
// returned unchanged.
t_symbol* fontpanel_enforce_fixedwidth(t_symbol* name)
{
    if (name && jfont_isfixedwidth(name->s_name))
        return name;
    return gensym(jfont_get_default_fixedwidth_name());
}

QOR_END_C

void fontpanel_setnative(const t_fontpanel_native* n) { s_native = n; }

// Hands out the internal array, not a copy. The pointer is valid only until the targets are next
// replaced. Without an instance it gives null and 0 and creates nothing.
long fontpanel_gettargets(t_object*** targets)
{
    if (targets)
        *targets = s_instance ? s_instance->targets : nullptr;
    return s_instance ? (long)s_instance->targetcount : 0;
}

t_object* fontpanel_getview(void) { return s_instance ? s_instance->view : nullptr; }
