// The object box: the box class "newobj" (alias "newex"). Its text names a
// class and its arguments; the box makes that object through the patcher's
// class namespace and holds it, turns itself into an interface box when the
// name is an interface class, makes a subpatcher for "p" and "patcher", and
// becomes a placeholder (holding a "jbogus") when nothing can be made.
//
// Main thread. "#B" is process-wide; the construction order keeps it
// consistent, and nested construction (a subpatcher's own boxes) happens
// before the outer box holds the object it made. The object made for the box
// comes back as the result of the call that made it.
#include <cstring>
#include <initializer_list>

#include "core/files/loader_patcher.h"
#include "internals/newobj.h"
#include "jpatcherlib/patcher/boxsave.h"
#include "jpatcherlib/patcher/jbogus.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jbox_patcheraside.h"
#include "jpatcherlib/patcher/jnewobj.h"
#include "jpatcherlib/patcher/jnewobj_autocompletion.h"
#include "jpatcherlib/patcher/jnewobj_retype.h"
#include "core/object/attr_internal.h"
#include "core/object/class_methods.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_classfactory.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/sidecolours.h"
#include "jpatcherlib/patcher/textfield.h"
#include "core/object/objectlayer.h"
#include "core/values/obdictionary_internal.h"
#include "core/object/plugin_call.h"
#include "qor/qor_parameter.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// The box record is the box header alone: its "bgcolor" is kept beside it
// (box_colours), as most boxes keep the usual white all their life.
struct t_jnewobj {
    t_jbox b;
};

t_class* s_jnewobj_class = nullptr;

qor::jpatcher::SideColours& box_colours()
{
    static auto* colours = new qor::jpatcher::SideColours(t_jrgba{1, 1, 1, 1});   // lives for the process
    return *colours;
}

// "bgcolor" reads and writes as the array of four numbers it always was (the
// offset array's own rules, on the colour kept beside the box).
t_errorcode get_bgcolor(t_jnewobj* x, t_object* attr, long* ac, t_atom** av)
{
    if (!x)
        return attr_offset_array_get(nullptr, attr, ac, av);
    t_jrgba c = box_colours().get(x);
    return attr_offset_array_get(reinterpret_cast<t_object*>(&c), attr, ac, av);
}

t_errorcode set_bgcolor(t_jnewobj* x, t_object* attr, long ac, t_atom* av)
{
    if (!x)
        return attr_offset_array_set(nullptr, attr, ac, av);
    t_jrgba c = box_colours().get(x);
    const t_errorcode err = attr_offset_array_set(reinterpret_cast<t_object*>(&c), attr, ac, av);
    if (err != QOR_ERR_NONE)
        return err;
    return box_colours().set(x, c) ? QOR_ERR_NONE : QOR_ERR_OUT_OF_MEM;
}

bool is_p(t_symbol* s)
{
    static t_symbol* const p = QOR_CSYM(p);
    static t_symbol* const patcher = QOR_CSYM(patcher);
    return s == p || s == patcher;
}

t_symbol* first_word(t_jbox* b)
{
    t_atom a;
    if (!b->b_text || atombuf_firstatom(b->b_text, &a) != 0 || atom_gettype(&a) != A_SYM)
        return nullptr;
    return atom_getsym(&a);
}

// Copies key from one dictionary to another when the target lacks it.
void copy_missing(t_dictionary* from, t_dictionary* to, t_symbol* key)
{
    if (dictionary_hasentry(to, key) || !dictionary_hasentry(from, key))
        return;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_copyatoms(from, key, &ac, &av) == QOR_ERR_NONE) {
        dictionary_appendatoms(to, key, ac, av);
        sysmem_freeptr(av);
    }
}

void copy_position(t_dictionary* from, t_dictionary* to, t_symbol* position, t_symbol* rect)
{
    if (dictionary_hasentry(to, position) || dictionary_hasentry(to, rect))
        return;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(from, position, &ac, &av) != QOR_ERR_NONE &&
        dictionary_getatoms(from, rect, &ac, &av) != QOR_ERR_NONE)
        return;
    if (ac > 0)
        dictionary_appendatoms(to, position, ac < 2 ? ac : 2, av);
}

// Rebuilds the text as an interface box of the class the first word names.
[[gnu::noinline]] t_object* rebuild_as_interface(t_jnewobj* x, t_jpatcher* p, t_symbol* word, t_dictionary* d)
{
    t_dictionary* ui = dictionary_new();
    if (!ui)
        return nullptr;
    dictionary_appendsym(ui, ps_qorclass, word);
    if (t_atombuf* text = x->b.b_text) {
        const long n = atombuf_count(text);
        if (n > 1)
            attr_args_dictionary(ui, static_cast<short>(n - 1), text->a_argv + 1);
    }
    copy_position(d, ui, ps_patching_position, ps_patching_rect);
    copy_position(d, ui, ps_presentation_position, ps_presentation_rect);
    for (const char* key : {"id", "varname", "hidden", "orderfront", "orderbefore", "presentation"})
        copy_missing(d, ui, gensym(key));
    const char* textstring = nullptr;
    if (!dictionary_hasentry(ui, gensym("boxtext")) && dictionary_getstring(d, ps_text, &textstring) == QOR_ERR_NONE &&
        textstring) {
        dictionary_appendstring(ui, gensym("boxtext"), textstring);
    } else if (!dictionary_hasentry(ui, gensym("boxtext")) && dictionary_hasentry(d, ps_text)) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_copyatoms(d, ps_text, &ac, &av) == QOR_ERR_NONE) {
            dictionary_appendatoms(ui, gensym("boxtext"), ac, av);
            sysmem_freeptr(av);
        }
    }
    // the id belongs to the new box: this one goes first
    object_free(x);
    if (ps_poundB->s_thing == x)
        ps_poundB->s_thing = nullptr;
    t_atom a, rv;
    atom_setobj(&a, ui);
    atom_setobj(&rv, nullptr);
    jpatcher_newobject(p, ps_newobject, 1, &a, &rv);
    object_free(ui);
    return static_cast<t_object*>(atom_getobj(&rv));
}

// --- construction, in steps -------------------------------------------------------------

// The box record with its text, or null (the box could not be made).
t_jnewobj* make_box(t_dictionary* d)
{
    auto* x = static_cast<t_jnewobj*>(object_alloc(s_jnewobj_class));
    if (!x)
        return nullptr;
    ps_poundB->s_thing = x;
    // the box starts with the usual "bgcolor" (no entry beside it); its dictionary may give another
    t_atom da;
    atom_setobj(&da, d);
    if (jbox_new(&x->b, BOXFLAG_TEXTFIELD | BOXFLAG_TEXT | BOXFLAG_DRAWIOLOCKED | BOXFLAG_FILLBOX, 1, &da) !=
        QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    return x;
}

// "p" and "patcher": a subpatcher from the saved "patcher" dictionary, else an
// empty visible unlocked one.
[[gnu::noinline]] t_object* make_subpatcher(t_dictionary* d)
{
    t_object* saved = nullptr;
    t_dictionary* pd = nullptr;
    bool made = false;
    if (dictionary_getdictionary(d, ps_patcher, &saved) == QOR_ERR_NONE && saved) {
        pd = reinterpret_cast<t_dictionary*>(saved);
        dictionary_deleteentry(pd, gensym("vol"));
        dictionary_appendlong(pd, gensym("vol"), 0);
    } else {
        pd = dictionary_new();
        made = true;
        dictionary_appendlong(pd, ps_visible, 1);
        dictionary_appendlong(pd, ps_locked, 0);
    }
    if (!pd)
        return nullptr;
    t_atom a;
    atom_setobj(&a, pd);
    auto* sub = static_cast<t_object*>(object_new_typed(ps_nobox, ps_jpatcher, 1, &a));
    dictionary_deleteentry(pd, gensym("arguments"));
    if (made)
        object_free(pd);
    return sub;
}

// While set, the next box object allocated on this thread takes "#B" (the box
// under construction); cleared however the constructor ends.
struct FreshPoundB {
    FreshPoundB() { g_jnewobj_fresh_poundb = 1; }
    ~FreshPoundB() { g_jnewobj_fresh_poundb = 0; }
    FreshPoundB(const FreshPoundB&) = delete;
    FreshPoundB& operator=(const FreshPoundB&) = delete;
};

// The text sent to the class factory of the patcher's namespace: the object it
// made, or null after one error line for the box.
t_object* make_from_text(t_jnewobj* x, t_jpatcher* p, t_symbol* word, long count)
{
    const long loader_said = loader_nosuchobject_count();
    t_object* made = nullptr;
    if (t_object* factory = jpatcher_getclassfactory(p)) {
        FreshPoundB fresh;
        made = static_cast<t_object*>(typedmess(factory, word, static_cast<short>(count - 1), x->b.b_text->a_argv + 1));
    }
    // one line per box: the loader posts its own when it found nothing
    if (!made && loader_nosuchobject_count() == loader_said)
        object_error(&x->b.b_ob, "%s: %s", word->s_name, "No such object");
    return made;
}

// The saved messages that remake the object: the box's "save" atoms, their
// placeholders replaced by the patcher's arguments (unmatched ones kept as
// text), evaluated without a receiver (they name their own). The object they
// make, or null.
[[gnu::noinline]] t_object* make_from_saved(t_jpatcher* p, t_dictionary* d)
{
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, QOR_CSYM(save), &ac, &av) != QOR_ERR_NONE || ac <= 0 || !av)
        return nullptr;
    t_atombuf* script = atombuf_new(ac, av);
    if (!script)
        return nullptr;
    long argc = 0;
    t_atom* argv = nullptr;
    if (p && object_attr_get(&p->p_ob, gensym("arguments")))
        object_attr_getvalueof(&p->p_ob, gensym("arguments"), &argc, &argv);
    if (argc > 0 && argv)
        atombuf_replaceargs(script, argc, argv, '$', 1);
    sysmem_freeptr(argv);
    g_qor_newest = nullptr;
    // "#N" binds "#X" to the object it makes: the binding is the script's own,
    // and must not outlive it pointing at an object the box may free
    t_symbol* const poundX = gensym("#X");
    void* const outer = poundX->s_thing;
    atombuf_eval(script, 0, nullptr, nullptr);
    poundX->s_thing = outer;
    atombuf_free(script);
    return static_cast<t_object*>(g_qor_newest);
}

// "save2": messages for the object once the box holds it.
void run_saved_after(t_dictionary* d)
{
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, QOR_CSYM(save2), &ac, &av) != QOR_ERR_NONE || ac <= 0 || !av)
        return;
    if (t_atombuf* script = atombuf_new(ac, av)) {
        atombuf_eval(script, 0, nullptr, nullptr);
        atombuf_free(script);
    }
}

// The box's error lines, out of the path every box takes.
[[gnu::cold, gnu::noinline]] t_object* refuse_foreign(t_jnewobj* x)
{
    object_error(&x->b.b_ob, "newobj: no object was made for this box");
    return nullptr;
}

[[gnu::cold, gnu::noinline]] void refuse_punctuation(t_jnewobj* x)
{
    object_error(&x->b.b_ob, "object box has comma or semicolon");
}

// Whether the object may be the box's contents: never a box, a cord, the
// patcher the box sits in or one around it, a patcher another box holds, nor
// an interface object (the text named no interface class, so one made is a
// placeholder, never a loop; it is freed here).
t_object* acceptable(t_jnewobj* x, t_jpatcher* p, t_object* o)
{
    bool foreign = o && (jbox_isbox(o) || object_classname(o) == QOR_CSYM(jpatchline));
    for (t_jpatcher* up = p; o && up && !foreign; up = jpatcher_getparentpatcher(up))
        foreign = o == &up->p_ob;
    // a patcher another box holds already (a legacy "pop" makes it the newest
    // object again): both boxes would free it
    if (!foreign && o && jpatcher_is_patcher(o)) {
        const t_object* holder = reinterpret_cast<t_jpatcher*>(o)->p_box;
        foreign = holder && holder != &x->b.b_ob;
    }
    if (foreign) [[unlikely]]
        return refuse_foreign(x);
    if (o && class_is_ui(object_class(o))) {
        object_free(o);
        return nullptr;
    }
    return o;
}

// The box holds o (or a placeholder when there is none): its inlets and
// outlets, "#B" and "#P" in its store, a subpatcher's box and name, and the
// saved object attributes.
void hold(t_jnewobj* x, t_jpatcher* p, t_object* o, t_dictionary* d)
{
    if (!o) {
        o = jbogus_new();
        x->b.b_bogus = 1;
        if (!o)
            return;
    }
    jbox_setinlet(&x->b, o);
    // an object made in this box keeps its "#P" and "#B" beside it, "#B" this
    // box: one look at them answers both keys as the lookups below would (a
    // kept "#P" is found whatever it holds), with nothing to store
    t_object* kept_patcher = nullptr;
    t_object* held = nullptr;
    if (!obex_links_get(o, &kept_patcher, &held) || held != &x->b.b_ob) {
        held = nullptr;
        if (object_obex_lookup(o, ps_poundB, &held) != QOR_ERR_NONE || held != &x->b.b_ob) {
            if (held)
                object_obex_chuck(o, ps_poundB);
            object_obex_storeflags(o, ps_poundB, &x->b.b_ob, OBJ_FLAG_REF);
        }
        t_object* inpatcher = nullptr;
        if (object_obex_lookup(o, ps_poundP, &inpatcher) != QOR_ERR_NONE && p)
            object_obex_storeflags(o, ps_poundP, &p->p_ob, OBJ_FLAG_REF);
    }
    if (jpatcher_is_patcher(o)) {
        auto* sub = reinterpret_cast<t_jpatcher*>(o);
        object_attr_setobj(sub, ps_box, &x->b.b_ob);
        if (x->b.b_text && atombuf_count(x->b.b_text) > 1) {
            const t_atom second = x->b.b_text->a_argv[1];
            if (atom_gettype(&second) == A_SYM)
                sub->p_name = atom_getsym(&second);
        }
    }
    static t_symbol* const s_saved_object_attributes = gensym("saved_object_attributes");
    t_object* attrs = nullptr;
    if (dictionary_getdictionary(d, s_saved_object_attributes, &attrs) == QOR_ERR_NONE && attrs) {
        auto* ad = reinterpret_cast<t_dictionary*>(attrs);
        long n = 0;
        t_symbol** keys = nullptr;
        if (dictionary_getkeys_ordered(ad, &n, &keys) == QOR_ERR_NONE) {
            for (long i = 0; i < n; ++i)
                dictionary_getattribute(ad, keys[i], keys[i], o);
            dictionary_freekeys(ad, n, keys);
        }
    }
}

// Typed text is entered through the patcher's controller, the width follows
// the text, a single click does not open it, and Return ends typing rather
// than making a new line.
void setup_textfield(t_jnewobj* x)
{
    if (t_textfield* tf = textfield_checked(x->b.b_textfield)) {
        tf->editwhenunlocked = 1;
        tf->autofixwidth = 1;
        tf->editonclick = 0;
        tf->wantsreturn = 0;
    }
}

// Steps: the box; an interface class named by the text rebuilds it as that
// box; otherwise the object (a subpatcher, what the class factory makes from
// the text, or, for "donewobj", the one the legacy creator just made), held or
// replaced by a placeholder; the text field; ready.
void* jnewobj_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d || !s_jnewobj_class)
        return nullptr;
    // the box's reads of its dictionary answered from one listing of it
    const qor::dictionaries::ReadScope reads(d);
    // looked up once: every box asks
    static t_symbol* const s_donewobj = gensym("donewobj");
    static t_symbol* const s_noeval = gensym("noeval");
    t_atom_long donewobj = 0;
    dictionary_getdeflong(d, s_donewobj, &donewobj, 0);
    t_jnewobj* x = make_box(d);
    if (!x)
        return nullptr;
    t_jpatcher* p = x->b.b_patcher;
    t_symbol* ns = p && p->p_classnamespace && p->p_classnamespace != ps_empty ? p->p_classnamespace : ps_box;
    t_atom_long noeval = 0;
    dictionary_getdeflong(d, s_noeval, &noeval, 0);

    t_symbol* word = first_word(&x->b);
    if (word && word != ps_newobj) {
        t_class* c = class_findbyname_casefree(ns, word);
        if (c && class_is_ui(c))
            return rebuild_as_interface(x, p, c->c_sym, d);
    }

    bool evaluated = true;
    t_object* o = nullptr;
    if (donewobj) {
        // a legacy "newobj" adopts the object its creator line made just before;
        // the object layer forgets an object freed since, and one whose header
        // no longer reads as an object is never taken
        o = static_cast<t_object*>(g_qor_newest);
        if (!qor::is_object(o))
            o = nullptr;
    } else if (word && is_p(word) && ns == ps_box) {
        o = make_subpatcher(d);
    } else if (dictionary_hasentry(d, QOR_CSYM(save))) {
        o = make_from_saved(p, d);
    } else {
        const long count = x->b.b_text ? atombuf_count(x->b.b_text) : 0;
        if (x->b.b_text && (atombuf_misc(x->b.b_text) & 2)) [[unlikely]]
            refuse_punctuation(x);
        else if (noeval || count == 0)
            evaluated = false;
        else if (word)
            o = make_from_text(x, p, word, count);
    }
    if (evaluated) {
        // the kernel's last made object is taken: no later box adopts it again
        g_qor_newest = nullptr;
        hold(x, p, acceptable(x, p, o), d);
        run_saved_after(d);
    }
    setup_textfield(x);
    // the box's own attributes saved in its dictionary ("bgcolor"); those of
    // the box header were read by jbox_new and are refused here
    attr_dictionary_process(&x->b.b_ob, d);
    jbox_ready(&x->b);
    return x;
}

void jnewobj_free(t_jnewobj* x)
{
    // the box goes first: its cords leave while the held object's inlets and
    // outlets still exist
    t_object* held = x->b.b_object;
    if (ps_poundB->s_thing == &x->b.b_ob)
        ps_poundB->s_thing = nullptr;   // "#B" never names a box that is gone
    jbox_free(&x->b);
    if (held && held != &x->b.b_ob)
        object_free(held);
    x->b.b_object = nullptr;
    box_colours().drop(x);
}

// The object box's own part of its box entry, after the box's keys: what
// the held object saves ("save", "save2", its own dictionary keys, a
// subpatcher's "patcher"), and its saved and frozen attributes with their keys
// sorted. An abstraction writes nothing here: its text names its file.
void jnewobj_jsave(t_jnewobj* x, t_dictionary* d)
{
    t_object* held = x->b.b_object;
    if (!d || !held || held == &x->b.b_ob)
        return;
    if (jpatcher_is_patcher(held) && !is_p(first_word(&x->b)))
        return;
    static t_symbol* const s_save = QOR_CSYM(save);
    static t_symbol* const s_save2 = QOR_CSYM(save2);
    static t_symbol* const s_append = QOR_CSYM(appendtodictionary);
    if (zgetfn(held, s_save)) {
        if (void* bb = binbuf_new()) {
            object_method(held, s_save, bb);
            dictionary_appendbinbuf(d, s_save, bb);   // copies the atoms
            freeobject(static_cast<t_object*>(bb));
        }
    }
    if (zgetfn(held, s_save2)) {
        if (void* bb = binbuf_new()) {
            object_method(held, s_save2, bb);
            long ac = 0;
            t_atom* av = nullptr;
            if (atom_setbinbuf(&ac, &av, bb) == QOR_ERR_NONE && ac > 0)
                dictionary_appendatoms(d, s_save2, ac, av);
            if (av)
                sysmem_freeptr(av);
            freeobject(static_cast<t_object*>(bb));
        }
    }
    if (zgetfn(held, s_append))
        object_method(held, s_append, d);
    jbox_appendheldattributes(held, d);
}

void jnewobj_color(t_jnewobj* x, t_atom_long n)
{
    t_jrgba c{};
    set_jrgba_from_boxcolor_index(n >= 0 && n <= 15 ? n + 1 : 1, &c);
    jbox_set_color(&x->b.b_ob, &c);
}

// A double click on the box goes to the object it holds: its "dblclick"
// (the object alone) when it has one, else its "mousedoubleclick" with the
// same view, point and modifiers.
QOR_CALLS_PLUGIN void jnewobj_mousedoubleclick(t_jnewobj* x, t_object* view, t_pt pt, long modifiers)
{
    t_object* held = x->b.b_object;
    if (!held || held == &x->b.b_ob)
        return;
    static t_symbol* const s_dblclick = gensym("dblclick");
    static t_symbol* const s_mousedoubleclick = gensym("mousedoubleclick");
    if (method m = zgetfn(held, s_dblclick)) {
        m(held);
        return;
    }
    if (method m = zgetfn(held, s_mousedoubleclick))
        qor::fn_cast<void (*)(t_object*, t_object*, t_pt, long)>(m)(held, view, pt, modifiers);
}

// The drawing parameters: the box's body is filled with its "bgcolor" (a
// placeholder's with the placeholder colour), so a box shows its own
// background on a patcher of any colour. The frame keeps the patcher's box
// defaults (a thin grey frame, square corners), the look every patcher file
// and picture so far shows.
t_ptr_int jnewobj_getdrawparams(t_jnewobj* x, t_object*, t_jboxdrawparams* params)
{
    if (!params)
        return QOR_ERR_GENERIC;
    if (x->b.b_bogus)
        jbox_get_boguscolor(&x->b, &params->d_boxfillcolor);
    else
        params->d_boxfillcolor = box_colours().get(x);
    return QOR_ERR_NONE;
}

void jnewobj_postname(t_jnewobj* x, t_symbol** out)
{
    if (!out)
        return;
    if (x->b.b_bogus) {
        t_symbol* w = first_word(&x->b);
        *out = w ? w : ps_empty;
    } else {
        *out = jbox_getclassname(&x->b);
    }
}

}  // namespace

QOR_BEGIN_C

long jnewobj_containspatcher(t_jbox* b)
{
    return b && is_p(first_word(b)) ? 1 : 0;
}

void jnewobj_initclass(void)
{
    if (s_jnewobj_class)
        return;
    t_class* c = class_new("newobj", as_method(jnewobj_new), as_method(jnewobj_free), sizeof(t_jnewobj), nullptr,
                           A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, 0x282800);
    // the box asks for its patcher through jbox_new alone
    jbox_patcher_aside_allow(c);
    if (t_object* a = attr_offset_array_new("bgcolor", QOR_CSYM(float64), 4, 0, as_method(get_bgcolor),
                                            as_method(set_bgcolor), 0, 0))
        class_addattr(c, a);
    // a box attribute like those jbox_initclass marks (the inspector tells box from object by it)
    class_attr_addattr_parse(c, "bgcolor", "jboxattr", QOR_CSYM(long), 0, "1");
    // the box's body shows it: a change redraws the box
    class_attr_addattr_parse(c, "bgcolor", "paint", QOR_CSYM(long), 0, "1");
    // the object box's messages, each once (the box messages every class has come from jbox_initclass)
    qor::add_messages(c, {
        {"color", as_method(jnewobj_color), {A_LONG}},
        {"mousedoubleclick", as_method(jnewobj_mousedoubleclick), {A_CANT}},
        {"postname", as_method(jnewobj_postname), {A_CANT}},
        {"getdrawparams", as_method(jnewobj_getdrawparams), {A_CANT}},
        {"jsave", as_method(jnewobj_jsave), {A_CANT}},
        {"enter", as_method(jnewobj_enter), {A_CANT}},
        {"pupdate", as_method(jnewobj_enter), {A_CANT}},
        {"autocompletion", as_method(jnewobj_autocompletion_m), {A_CANT}},
        {"tokenmode", as_method(jnewobj_tokenmode_m), {A_CANT}},
        {"autocompletion_query", as_method(jnewobj_autocompletionquery_m), {A_CANT}},
        {"replacenametext", as_method(jnewobj_replacenametext_m), {A_CANT}},
        {"getnametextandicon", as_method(jnewobj_getnametextandicon_m), {A_CANT}},
        {"getdescription", as_method(jnewobj_getdescription_m), {A_CANT}},
        {"getargumentinfo", as_method(jnewobj_getargumentinfo_m), {A_CANT}},
        {"getattributeinfo", as_method(jnewobj_getattributeinfo_m), {A_CANT}},
    });
    class_register(ps_box, c);
    // object boxes' colours follow the parameter colour scheme
    class_parameter_register_default_color(c, gensym("color"), gensym("control_bg"));
    class_parameter_register_default_color(c, gensym("textcolor"), gensym("control_fg"));
    class_parameter_register_default_color(c, gensym("bgcolor"), gensym("control_text_bg"));
    class_alias(c, QOR_CSYM(newex));
    s_jnewobj_class = c;
}

QOR_END_C
