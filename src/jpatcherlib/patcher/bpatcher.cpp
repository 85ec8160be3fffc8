// The embedded subpatcher box ("bpatcher"), model side. The box holds one
// patcher or none (then it holds itself and is a placeholder). The patcher is
// loaded from the file named by "name" (a file of an older format gives way
// to the ".qorpat" file of the same name in the same folder), with "args" as
// its numbered arguments, or, with "embed" on, built from the "patcher"
// dictionary the parent saved in the box's dictionary and saved back there.
// Every change of held patcher makes the box's inlets and outlets again
// through "imbed" and keeps the cords that touched the box. "bgmode" chooses
// the held patcher's background: transparent, its own, or the box's colour.
//
// Main thread. "#BP" names the most recently made box with "embed" on while
// legacy text builds its contents; the box gives "#BP" back on "pop".
#include "core/object/class_methods.h"
#include "core/object/attr_decl.h"
#include "jpatcherlib/patcher/bpatcher.h"
#include "core/object/prelude.h"

#include <cstring>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "core/files/loader.h"
#include "core/files/pathcache_db.h"
#include "core/files/loader_patcher.h"
#include "internals/newobj.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "qor/qor.h"
#include "core/values/binbuf.h"

namespace {

// Upper bound of the "args" attribute. Of these atoms, a load passes on at most nine as numbered
// arguments, but the full list is kept with the box and saved with it.
constexpr long kMaxArgs = 256;

// The t_jbox must stay the first field, because the code casts freely between t_jbox* and
// t_jbpatcher*. Two states are kept in step by release and jbpatcher_setpatcher: with holdspatcher
// 1, b_object is the held patcher and b_bogus is 0; as a placeholder, b_object is the box itself
// and b_bogus is 1.
struct t_jbpatcher {
    t_jbox b;
    t_linklist* views;          // view components, not owned
    t_symbol* name;
    // Number of live atoms in argv; the "args" attribute uses this field as its count.
    long argc;
    t_atom argv[kMaxArgs];
    t_object* bplink;           // the box bound to "#BP" before this one
    double offset[2];
    // 0 while jbpatcher_new reads the saved keys, 1 afterwards. At 0, set_embed only records its
    // flag and jbpatcher_notify starts no load.
    char ready;
    double dragx, dragy;
    char dragflag;
    t_jrgba bgcolor;
    // The held patcher's own background, copied before update_bgcolor paints over it. It is what
    // "bgmode" 1 goes back to.
    t_jrgba patcherbg;
    // 1 when a patcher went in while "embed" was off. It decides whether the context menu reopens
    // the file or copies the contents.
    short loadedfromfile;
    // Folder used to resolve "name": the parent's p_vol at first, then the folder of the file last
    // found.
    short path;
    t_fourcc filetype;
    char clickthrough;
    char lockeddragscroll;
    char embed;
    char border;
    char enablehscroll;
    char enablevscroll;
    char holdspatcher;
    char bgmode;
    char modulemode;
};

t_class* s_jbpatcher_class = nullptr;
// Each pointer may be null and is tested before use, so the model also works with no view layer
// installed.
t_jbpatcher_viewhooks s_viewhooks {};   // set by the view layer
// Holds names without their extension and is never emptied, so jbpatcher_load tags a given name
// once for the life of the process.
std::unordered_set<std::string> bpatcher_metadata_cache_hash;   // file names tagged in the file database

// Packs four characters with the first in the highest byte: "JSON" gives 0x4A534F4E. The casts to
// unsigned char keep a negative char from spreading its sign over the other bytes, and the array
// type rejects a literal that is not four characters long.
constexpr t_fourcc fourcc_from(const char (&t)[5])
{
    return (static_cast<t_fourcc>(static_cast<unsigned char>(t[0])) << 24) |
           (static_cast<t_fourcc>(static_cast<unsigned char>(t[1])) << 16) |
           (static_cast<t_fourcc>(static_cast<unsigned char>(t[2])) << 8) | static_cast<unsigned char>(t[3]);
}

t_symbol* sym_none()
{
    static t_symbol* s = QOR_CSYM(angle_none);
    return s;
}

// The class check makes the cast valid. The entry points that go through here do nothing, or
// answer null or 0, for a null box, a box of another class, or before jbpatcher_initclass has run.
t_jbpatcher* as_bp(t_jbox* b)
{
    return b && s_jbpatcher_class && object_class(b) == s_jbpatcher_class ? reinterpret_cast<t_jbpatcher*>(b)
                                                                          : nullptr;
}

// Tests the flag as well as the object, since a placeholder's b_object is not null but points at
// the box itself.
t_jpatcher* held(t_jbpatcher* x)
{
    return x->holdspatcher && jpatcher_is_patcher(x->b.b_object) ? reinterpret_cast<t_jpatcher*>(x->b.b_object)
                                                                 : nullptr;
}

t_jpatcher* parent_of(t_jbpatcher* x)
{
    return x->b.b_patcher;
}

// A null symbol, the "none" symbol and an empty text all count as having no file.
bool has_name(t_symbol* s)
{
    return s && s != sym_none() && s->s_name[0];
}

// Ten numbered arguments: a number unique to this load, then the first nine.
void numbered_args(t_jbpatcher* x, t_atom* out)
{
    // A list holding a single A_NOTHING atom stands for no arguments, so it must not be passed on
    // as the first one.
    long n = x->argc;
    if (n == 1 && atom_gettype(x->argv) == A_NOTHING)
        n = 0;
    short count = 0;
    // With 12 atoms in "args" only the first 9 are handed over; the output array must have room
    // for 10.
    argpad(static_cast<short>(n > 9 ? 9 : n), x->argv, &count, out);
}

// Mode 0 keeps the box colour but makes it transparent, so 1 1 1 1 becomes 1 1 1 0. Mode 1 uses
// the colour saved in patcherbg, and any other value uses the box's "bgcolor" as it is. Nothing
// happens while no patcher is held.
void update_bgcolor(t_jbpatcher* x)
{
    t_jpatcher* p = held(x);
    if (!p)
        return;
    t_jrgba c = x->bgcolor;
    if (x->bgmode == 0)
        c.alpha = 0;
    else if (x->bgmode == 1)
        c = x->patcherbg;
    jpatcher_set_bgcolor(&p->p_ob, &c);
}

// The cords that touch the box, as patchline dictionaries (owned by the caller's vector).
std::vector<t_atom> bag_lines(t_jbpatcher* x)
{
    std::vector<t_atom> out;
    t_jpatcher* parent = parent_of(x);
    if (!parent)
        return out;
    static t_symbol* const s_patchline = QOR_CSYM(patchline);
    for (void* item : jpatcher_list_items(parent->p_lines)) {
        auto* l = static_cast<t_jpatchline*>(item);
        // A cord is taken when either end is this box. One that runs from the box back to itself
        // is still taken once, as the loop goes over cords and not over ends.
        if (l->box1 != &x->b && l->box2 != &x->b)
            continue;
        t_dictionary* ld = dictionary_new();
        t_dictionary* entry = dictionary_new();
        // When memory runs out for one cord, that cord is skipped and the others are still kept.
        if (!ld || !entry) {
            if (ld)
                object_free(ld);
            if (entry)
                object_free(entry);
            continue;
        }
        jpatchline_appendtodictionary(l, ld);
        // Each cord is wrapped as an entry under "patchline", the form passed to
        // jpatcher_restorelines. The inner dictionary belongs to its wrapper from here on, which
        // is why free_bag frees only the outer ones.
        dictionary_appenddictionary(entry, s_patchline, reinterpret_cast<t_object*>(ld));
        t_atom a;
        atom_setobj(&a, entry);
        out.push_back(a);
    }
    return out;
}

void free_bag(std::vector<t_atom>& bag)
{
    for (t_atom& a : bag)
        object_free(atom_getobj(&a));
    bag.clear();
}

// Turns the box back into a placeholder and frees the patcher it held. Calling it on a box that
// holds nothing only sets the placeholder fields again, so it can be repeated, as when
// jbpatcher_free follows an earlier release.
void release(t_jbpatcher* x)
{
    t_jpatcher* p = held(x);
    if (p) {
        // the views' inner patcher views go before the patcher does
        if (s_viewhooks.attach)
            for (void* v : jpatcher_list_items(x->views))
                s_viewhooks.attach(v, nullptr);
        // the box's ports go with the patcher: the cords at them first
        if (parent_of(x))
            jpatcher_freeconnectedlines(parent_of(x), &x->b);
        // The inlets and outlets belonged to the patcher. Clearing the pointers keeps the box from
        // reaching ports that the patcher takes with it, and makes free_own_ports find nothing to
        // do afterwards.
        x->b.b_ob.o_inlet = nullptr;
        x->b.b_ob.o_outlet = nullptr;
        // The link back to the box is cut before the patcher is freed, so its teardown does not
        // find a box through it.
        p->p_box = nullptr;
        object_free(p);
    }
    x->b.b_object = &x->b.b_ob;
    x->b.b_bogus = 1;
    x->holdspatcher = 0;
}

// A box that holds no patcher grows placeholder inlets and outlets of its own
// for cords read before its contents (legacy text). They go, cords first,
// when the box takes a patcher or is freed.
void free_own_ports(t_jbpatcher* x)
{
    // Ports seen while a patcher is held are that patcher's and must not be deleted here.
    if (held(x) || (!x->b.b_ob.o_inlet && !x->b.b_ob.o_outlet))
        return;
    if (parent_of(x))
        jpatcher_freeconnectedlines(parent_of(x), &x->b);
    t_object* self = &x->b.b_ob;
    // Deletes the head of the list until the list is empty. If the head is unchanged after a
    // delete, the loop stops, as it would otherwise never end.
    while (auto* i = reinterpret_cast<void*>(self->o_inlet)) {
        inlet_delete(i);
        if (reinterpret_cast<void*>(self->o_inlet) == i)
            break;   // not an inlet this box may free
    }
    while (auto* o = reinterpret_cast<void*>(self->o_outlet)) {
        outlet_delete(o);
        if (reinterpret_cast<void*>(self->o_outlet) == o)
            break;
    }
}

// "noscroll" has no field of its own: it is the inverse of lockeddragscroll, so a stored 0 is read
// as 1. The caller's atom is reused when it has room for one, else a new one is allocated.
t_errorcode get_noscroll(t_jbpatcher* x, t_object*, long* ac, t_atom** av)
{
    if (!*av || *ac < 1) {
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
        if (!*av)
            return QOR_ERR_OUT_OF_MEM;
    }
    *ac = 1;
    atom_setlong(*av, x->lockeddragscroll ? 0 : 1);
    return QOR_ERR_NONE;
}

t_errorcode set_noscroll(t_jbpatcher* x, t_object*, long ac, t_atom* av)
{
    if (ac > 0 && av)
        x->lockeddragscroll = atom_getlong(av) ? 0 : 1;
    return QOR_ERR_NONE;
}

// Builds a new dictionary on each call; it stays empty when the box holds no patcher. If the atom
// for the result cannot be allocated, the dictionary is freed here because nobody else would have
// it.
t_errorcode get_patcherdictionary(t_jbpatcher* x, t_object*, long* ac, t_atom** av)
{
    t_dictionary* d = dictionary_new();
    if (!d)
        return QOR_ERR_OUT_OF_MEM;
    if (t_jpatcher* p = held(x))
        jpatcher_appendtodictionary(p, d);
    if (!*av || *ac < 1) {
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
        if (!*av) {
            object_free(d);
            return QOR_ERR_OUT_OF_MEM;
        }
    }
    *ac = 1;
    atom_setobj(*av, d);
    return QOR_ERR_NONE;
}

// Accepts only an object atom whose class is "dictionary". jbpatcher_fromdictionary works on a
// clone, so the dictionary passed in is not changed.
t_errorcode set_patcherdictionary(t_jbpatcher* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av || atom_gettype(av) != A_OBJ || !atom_getobj(av) ||
        object_classname(atom_getobj(av)) != gensym("dictionary"))
        return QOR_ERR_GENERIC;
    jbpatcher_fromdictionary(&x->b, static_cast<t_dictionary*>(atom_getobj(av)));
    return QOR_ERR_NONE;
}

// Setting the value it already has does nothing, which avoids a needless reload that would discard
// the contents.
t_errorcode set_embed(t_jbpatcher* x, t_object*, long ac, t_atom* av)
{
    if (ac < 1 || !av)
        return QOR_ERR_GENERIC;
    const char on = atom_getlong(av) ? 1 : 0;
    if (on == x->embed)
        return QOR_ERR_NONE;
    x->embed = on;
    // An embedded patcher does not come from a file, so "name" is disabled for as long as "embed"
    // is on.
    object_attr_setdisabled(x, gensym("name"), on);
    if (!x->ready)
        return QOR_ERR_NONE;
    if (on) {
        // Turning "embed" on keeps a patcher that is already held and makes an empty one only when
        // there is none.
        if (!held(x)) {
            t_dictionary* d = dictionary_new();
            if (d) {
                // "#P" names the parent while the new patcher is made. The old value is put back
                // because this can run in the middle of another load that relies on it.
                void* saved = ps_poundP->s_thing;
                ps_poundP->s_thing = parent_of(x);
                t_atom a;
                atom_setobj(&a, d);
                auto* p = static_cast<t_object*>(object_new_typed(ps_nobox, ps_jpatcher, 1, &a));
                ps_poundP->s_thing = static_cast<t_object*>(saved);
                object_free(d);
                jbpatcher_setpatcher(&x->b, p);
            }
        }
        // The held patcher now belongs to the parent's file, so its ties to a file of its own are
        // dropped: the flag, its class when it answers "clearclass", and its folder.
        x->loadedfromfile = 0;
        if (t_jpatcher* p = held(x)) {
            if (zgetfn(&p->p_ob, gensym("clearclass")))
                object_method(p, gensym("clearclass"));
            p->p_vol = 0;
        }
    } else {
        // Turning "embed" off gives up the embedded contents and loads the file in "name" again.
        // Without a name the box ends up as a placeholder.
        jbpatcher_doreplace(&x->b, x->name, 1);
    }
    return QOR_ERR_NONE;
}

t_errorcode jbpatcher_notify(t_jbpatcher* x, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    // Reacts only to changes of the box's own attributes after construction. Each message, handled
    // here or not, still goes on to jbox_notify at the end.
    if (x->ready && sender == x && msg == ps_attr_modified && data) {
        auto* name = static_cast<t_symbol*>(object_method(data, ps_getname));
        t_jpatcher* p = held(x);
        if (name == gensym("name")) {
            jbpatcher_doreplace(&x->b, x->name, x->embed || (p && p->p_allowmod));
        } else if (name == gensym("args")) {
            // A reload would throw away contents that are embedded or may be edited, so here the
            // new arguments are only stored and the user is told. Otherwise the file is loaded
            // again at once with the new arguments.
            if (x->embed || (p && p->p_allowmod))
                jpatcher_error_obtrusive(&parent_of(x)->p_ob, &x->b.b_ob,
                                         "args will be updated when patcher is reloaded", nullptr, nullptr, nullptr);
            else
                jbpatcher_doreplace(&x->b, x->name, 0);
        } else if (name == ps_bgcolor || name == gensym("bgmode")) {
            update_bgcolor(x);
        } else if (name == gensym("offset") && s_viewhooks.offset) {
            for (void* v : jpatcher_list_items(x->views))
                s_viewhooks.offset(v);
        } else if ((name == gensym("border") || name == gensym("modulemode")) && s_viewhooks.layout) {
            for (void* v : jpatcher_list_items(x->views))
                s_viewhooks.layout(v);
        }
    }
    return jbox_notify(&x->b, s, msg, sender, data);
}

// Sets the fields to defaults, lets jbox_new read the box keys, reads this class's keys, and only
// then fills the box: from a "patcher" dictionary if there is one, else from the file in "name".
// Returns null without a dictionary argument or when its "#P" entry is not a patcher.
void* jbpatcher_new(t_symbol*, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d || !s_jbpatcher_class)
        return nullptr;
    t_object* parent = nullptr;
    if (dictionary_getobject(d, ps_poundP, &parent) != QOR_ERR_NONE || !jpatcher_is_patcher(parent))
        return nullptr;
    auto* x = static_cast<t_jbpatcher*>(object_alloc(s_jbpatcher_class));
    if (!x)
        return nullptr;
    x->views = linklist_new();
    // The list only refers to the views, so freeing it in jbpatcher_free leaves the views
    // themselves alone.
    if (x->views)
        linklist_flags(x->views, OBJ_FLAG_REF);
    x->name = sym_none();
    x->argc = 0;
    x->bplink = nullptr;
    x->offset[0] = x->offset[1] = 0;
    x->dragx = x->dragy = 0;
    x->dragflag = 0;
    x->bgcolor = t_jrgba{1, 1, 1, 1};
    x->loadedfromfile = 0;
    x->path = reinterpret_cast<t_jpatcher*>(parent)->p_vol;
    x->filetype = 0;
    x->clickthrough = x->lockeddragscroll = x->embed = x->border = 0;
    x->enablehscroll = x->enablevscroll = x->bgmode = x->modulemode = 0;
    // an object box rebuilt as this box: its second word names the file
    t_symbol* word = nullptr;
    std::string boxtext;
    const char* boxstring = nullptr;
    long nbox = 0;
    t_atom* boxatoms = nullptr;
    // The old text may arrive as a plain string, as one atom holding a string object, or as a list
    // of atoms. All three are brought into boxtext so the word is cut out in one place.
    if (dictionary_getstring(d, gensym("boxtext"), &boxstring) == QOR_ERR_NONE && boxstring) {
        boxtext = boxstring;
    } else if (dictionary_getatoms(d, gensym("boxtext"), &nbox, &boxatoms) == QOR_ERR_NONE && nbox == 1 && boxatoms &&
               atom_gettype(boxatoms) == A_OBJ && object_classname(atom_getobj(boxatoms)) == gensym("string")) {
        if (const char* t = string_getptr(static_cast<t_string*>(atom_getobj(boxatoms))))
            boxtext = t;   // the text as a string object
    } else if (nbox > 0 && boxatoms) {
        char* text = nullptr;
        long size = 0;
        if (atom_gettext(nbox, boxatoms, &size, &text, 0) == QOR_ERR_NONE && text)
            boxtext = text;
        if (text)
            sysmem_freeptr(text);
    }
    // From "bpatcher foo.qorpat 1 2" this takes "foo.qorpat": skip the first word and any run of
    // spaces, then stop at the next space. Text with a single word leaves word null.
    if (const size_t space = boxtext.find(' '); space != std::string::npos) {
        const size_t at = boxtext.find_first_not_of(' ', space);
        if (at != std::string::npos) {
            const size_t end = boxtext.find(' ', at);
            word = gensym(boxtext.substr(at, end == std::string::npos ? std::string::npos : end - at).c_str());
        }
    }
    // Set before jbox_new so that, if it fails and the box is freed, release does not look for a
    // patcher in b_object.
    x->holdspatcher = 0;
    t_atom a;
    atom_setobj(&a, d);
    if (jbox_new(&x->b, BOXFLAG_NOFRAME | BOXFLAG_DRAWINLAST | BOXFLAG_GROWBOTH | BOXFLAG_INSPECTBOX, 1, &a) !=
        QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    x->b.b_bogus = 1;
    x->b.b_useimagebuffer = 0;
    // While this is 0, reading the keys one by one starts no load. The single load below then sees
    // "name", "args" and "embed" together, whatever order they were read in.
    x->ready = 0;
    // this class's own keys (the box keys were read by jbox_new)
    for (const char* key : {"name", "args", "embed", "offset", "border", "bgcolor", "bgmode", "lockeddragscroll",
                            "clickthrough", "enablehscroll", "enablevscroll", "modulemode", "noscroll"})
        if (dictionary_hasentry(d, gensym(key)))
            dictionary_getattribute(d, gensym(key), gensym(key), &x->b.b_ob);
    // The word from the box text is only a fallback; a saved "name" wins.
    if (!has_name(x->name) && word)
        x->name = word;
    x->patcherbg = x->bgcolor;
    x->ready = 1;
    t_object* contents = nullptr;
    // Saved contents come before the file, so a box with both is built without touching the disk.
    if (dictionary_getdictionary(d, ps_patcher, &contents) == QOR_ERR_NONE && contents)
        jbpatcher_fromdictionary(&x->b, reinterpret_cast<t_dictionary*>(contents));
    else if (has_name(x->name))
        jbpatcher_doreplace(&x->b, x->name, 0);
    jbox_ready(&x->b);
    if (s_viewhooks.boxnew)
        s_viewhooks.boxnew(&x->b);
    // an embedded box made without contents waits for the legacy text that
    // follows to build them; a box with contents is not left bound to "#BP",
    // where it would outlive itself
    if (x->embed && !contents) {
        t_symbol* bp = gensym("#BP");
        // Remembers the box bound before this one, so that nested embedded boxes form a chain
        // which unbind_bp can undo.
        x->bplink = static_cast<t_object*>(bp->s_thing);
        bp->s_thing = &x->b.b_ob;
        x->loadedfromfile = 0;
    }
    return x;
}

// Takes the box out of the chain of boxes bound to "#BP" (each remembers the
// one bound before it), wherever it is in it: boxes need not go in the
// order they were made, and none may stay named after it is gone.
void unbind_bp(t_jbpatcher* x)
{
    t_symbol* bp = gensym("#BP");
    if (bp->s_thing == &x->b.b_ob) {
        bp->s_thing = x->bplink;
    } else {
        for (t_object* o = static_cast<t_object*>(bp->s_thing); o && object_class(o) == s_jbpatcher_class;) {
            auto* above = reinterpret_cast<t_jbpatcher*>(o);
            if (above->bplink == &x->b.b_ob) {
                above->bplink = x->bplink;
                break;
            }
            o = above->bplink;
        }
    }
    x->bplink = nullptr;
}

// The order matters: the box leaves the "#BP" chain and the view layer hears of it while the box
// is still whole. The patcher and the ports go next, while the parent can still free their cords,
// then the base box. The view list goes last because release walks it.
void jbpatcher_free(t_jbpatcher* x)
{
    unbind_bp(x);
    if (s_viewhooks.boxfree)
        s_viewhooks.boxfree(&x->b);
    release(x);
    free_own_ports(x);
    jbox_free(&x->b);
    x->b.b_ob.o_inlet = nullptr;
    x->b.b_ob.o_outlet = nullptr;
    if (x->views)
        object_free(x->views);
    x->views = nullptr;
}

// Legacy: the patcher just built by the text becomes the held patcher.
void jbpatcher_pop(t_jbpatcher* x, t_atom_long)
{
    jbpatcher_setpatcher(&x->b, static_cast<t_object*>(g_qor_newest));
    unbind_bp(x);
}

void jbpatcher_replace(t_jbpatcher* x, t_symbol* name)
{
    jbpatcher_doreplace(&x->b, name, 0);
}

// Reloads from the folder and type found last time, without a new search. When the file cannot be
// loaded, the patcher now held stays in place, unlike in jbpatcher_doreplace, which leaves a
// placeholder.
void jbpatcher_pupdate(t_jbpatcher* x, void*, void*)
{
    if (x->embed)
        return;
    t_object* p = jbpatcher_load(&x->b, x->name->s_name, x->path, x->filetype, x->argc, x->argv);
    if (!p)
        object_error(&x->b.b_ob, "bpatcher: error loading patcher %s", x->name->s_name);
    else
        jbpatcher_setpatcher(&x->b, p);
}

void jbpatcher_name(t_jbpatcher* x, t_symbol** out)
{
    if (out)
        *out = has_name(x->name) ? x->name : gensym("bpatcher");
}

void jbpatcher_updatepath(t_jbpatcher* x)
{
    if (!x->loadedfromfile || !has_name(x->name))
        return;
    char name[MAX_PATH_CHARS];
    // The lookup works on a writable buffer of fixed size, so a name that would not fit with its
    // end mark is given up before the copy.
    if (std::strlen(x->name->s_name) >= sizeof(name))
        return;
    std::strcpy(name, x->name->s_name);
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc types[] = {fourcc_from("JSON"), fourcc_from("TEXT")};
    if (locatefile_extended(name, &path, &type, types, 2) == 0 && path <= 0)
        x->path = path;
}

void jbpatcher_getfilesquery(t_jbpatcher*, t_linklist** out)
{
    if (!out)
        return;
    *out = linklist_new();
    if (!*out)
        return;
    t_atom av[2];
    atom_setsym(av, gensym("bpatchers"));
    atom_setsym(av + 1, gensym("replace"));
    if (t_atomarray* a = atomarray_new(2, av))
        linklist_append(*out, a);
}

// Called last when the box is written (the box's own writer gives the keys
// every box has and the attributes away from their defaults): the embedded
// patcher.
void jbpatcher_jsave(t_jbpatcher* x, t_dictionary* d)
{
    // A box that is not embedded writes no contents: its "name" and "args" are enough to load them
    // again.
    if (x->embed)
        if (t_jpatcher* p = held(x))
            jpatcher_appendtodictionary(p, d);
}

void jbpatcher_editobject(t_jbpatcher* x)
{
    if (t_jpatcher* p = held(x))
        object_method(p, gensym("vis"));
}

// A patcher or help file dragged onto the box (unlocked) can replace its contents.
t_atom_long jbpatcher_acceptsdrag_unlocked(t_jbpatcher* x, t_object* drag, t_object*)
{
    if (!drag || (!jdrag_matchdragrole(drag, gensym("patcher"), 0) && !jdrag_matchdragrole(drag, gensym("helpfile"), 0)))
        return 0;
    jdrag_add(drag, &x->b.b_ob, gensym("drag_replace"), "Set Patcher", nullptr);
    return 1;
}

// The dropped file becomes the box's "name", as one undoable step.
void jbpatcher_drag_replace(t_jbpatcher* x, t_object* drag, t_ptr_int item, t_object*, void*)
{
    const char* text = jdrag_getitemstring(drag, static_cast<long>(item), 0, nullptr);
    if (!text || !text[0])
        return;
    // Nothing is loaded here directly. Changing "name" makes jbpatcher_notify call
    // jbpatcher_doreplace, on both paths below.
    t_atom value;
    atom_setsym(&value, gensym(text));
    auto* c = parent_of(x) ? reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&parent_of(x)->p_ob))
                           : nullptr;
    // Without a controller there is no undo to take part in, so the attribute is set directly.
    if (!c) {
        object_attr_setvalueof(&x->b.b_ob, gensym("name"), 1, &value);
        return;
    }
    jpatchercontroller_begintransaction_localized(c, gensym("dragpatcher"));
    t_atom box;
    // The controller is given the box by its id rather than by pointer.
    atom_setsym(&box, x->b.b_id);
    jpatchercontroller_setattr(c, 1, &box, gensym("name"), 1, &value);
    jpatchercontroller_endtransaction(c);
}

// Drops aim at the held patcher when asked for the contents (flag set), else at the box.
void* jbpatcher_dragtarget(t_jbpatcher* x, t_atom_long flag)
{
    if (flag)
        if (t_jpatcher* p = held(x))
            return p;
    return x;
}

// The box's context menu labels: "Open Original" (a patcher from its file)
// or "New Patcher With Contents" (embedded), then "New View"; none without a patcher.
long menu_labels(t_jbpatcher* x, t_linklist* labels)
{
    t_jpatcher* p = held(x);
    if (!p)
        return 0;
    // This test must match the one in jbpatcher_contextmenu_item, or the label of item 1 would
    // promise something other than what it does.
    const bool original = x->loadedfromfile && !x->embed;
    const char* name = p->p_name && p->p_name->s_name[0] ? p->p_name->s_name : "bpatcher";
    if (labels) {
        const std::string first = std::string(original ? "Open Original " : "New Patcher With Contents of ") + name;
        const std::string second = std::string("New View of ") + name;
        linklist_append(labels, gensym(first.c_str()));
        linklist_append(labels, gensym(second.c_str()));
    }
    return 2;
}

// Asked with *index 0: the labels are appended to the list (of symbols) and
// *index becomes their count; asked with an item's number: that item runs.
t_atom_long jbpatcher_contextmenu(t_jbpatcher* x, long* index, t_linklist* labels)
{
    if (!index)
        return 0;
    // With a patcher held, a call with 0 appends two labels and sets *index to 2; a placeholder
    // gives 0. Passing 1 or 2 later runs that item and answers 1 if it made an object.
    if (*index == 0) {
        *index = menu_labels(x, labels);
        return *index;
    }
    return jbpatcher_contextmenu_item(&x->b, *index) ? 1 : 0;
}

using qor::add_attr;

using bp_getfn = t_errorcode (*)(t_jbpatcher*, t_object*, long*, t_atom**);
using bp_setfn = t_errorcode (*)(t_jbpatcher*, t_object*, long, t_atom*);

}  // namespace

QOR_BEGIN_C

// Loads the file for the box: the patcher's numbered arguments come from the
// atoms given (a number unique to this load, then at most 9 atoms, the rest
// 0), "#P" names the box's patcher meanwhile. The loaded object or null.
t_object* jbpatcher_load(t_jbox* b, const char* filename, short path, t_fourcc type, long argc, t_atom* argv)
{
    if (!b || !filename)
        return nullptr;
    auto* x = reinterpret_cast<t_jbpatcher*>(b);
    // the file database tags each subpatcher file once per process
    {
        std::string name = filename;
        // Drops the last extension, so "foo.pat" and "foo.qorpat" are tagged once as "foo". A name
        // that starts with its only dot is kept whole.
        if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0)
            name.erase(dot);
        if (!name.empty() && bpatcher_metadata_cache_hash.insert(name).second) {
            t_atom role;
            atom_setsym(&role, gensym("patcher"));
            pathcache_addmetadata(gensym(name.c_str()), &role, gensym("tag"), gensym("bpatcher"), 0);
        }
    }
    // A null argv counts as no arguments whatever argc says, and a lone A_NOTHING atom does too.
    long n = argv ? argc : 0;
    if (n == 1 && atom_gettype(argv) == A_NOTHING)
        n = 0;
    t_atom args[10];
    short count = 0;
    argpad(static_cast<short>(n > 9 ? 9 : (n < 0 ? 0 : n)), argv, &count, args);
    // A bpatcher inside the loaded file comes through here again and sets "#P" to its own parent.
    // Saving and restoring keeps the outer load's value correct once the inner one is done.
    void* saved = ps_poundP->s_thing;
    ps_poundP->s_thing = parent_of(x);
    auto* made = static_cast<t_object*>(lowload_type(filename, path, type, 10, args, 1));
    ps_poundP->s_thing = static_cast<t_object*>(saved);
    return made;
}

// 1 when the file is found on the search path with one of the types given
// (any patcher type when none is given), without the default folder; else 0.
long jbpatcher_checkpath(t_jbox*, t_symbol*, const char* filename, short, const t_fourcc* types, short ntypes)
{
    char name[MAX_PATH_CHARS];
    if (!filename || std::strlen(filename) >= sizeof(name))
        return 0;
    std::strcpy(name, filename);
    const t_fourcc patcherTypes[] = {fourcc_from("JSON"), fourcc_from("TEXT")};
    const bool given = types && ntypes > 0;
    const short saved = path_getdefault();
    path_setdefault(0, 0);
    short path = 0;
    t_fourcc type = 0;
    const bool found = locatefile_extended(name, &path, &type, given ? types : patcherTypes, given ? ntypes : 2) == 0;
    path_setdefault(saved, 0);
    return found ? 1 : 0;
}

t_object* jbpatcher_getpatcher(t_jbox* b)
{
    t_jbpatcher* x = as_bp(b);
    return x ? reinterpret_cast<t_object*>(held(x)) : nullptr;
}

// Puts a patcher in the box, replacing what is there. Cords are copied first, the old contents
// freed, the new patcher linked and its ports made, and then the cords restored. A null object
// empties the box; an object that is not a patcher also empties it, with an error, and stays the
// caller's to free.
void jbpatcher_setpatcher(t_jbox* b, t_object* o)
{
    t_jbpatcher* x = as_bp(b);
    // Passing the object already held does nothing. Without this test, release would free that
    // patcher just before it was put back.
    if (!x || (o && o == x->b.b_object))
        return;
    if (o && jpatcher_is_patcher(o)) {
        auto* p = reinterpret_cast<t_jpatcher*>(o);
        // a patcher that holds this box, or that another box holds, cannot go in
        for (t_jpatcher* up = parent_of(x); up; up = jpatcher_getparentpatcher(up))
            if (up == p) {
                object_error(&x->b.b_ob, "bpatcher: a patcher cannot hold itself");
                return;
            }
        if (p->p_box && p->p_box != &x->b.b_ob) {
            object_error(&p->p_ob, "patcher: already in a box");
            return;
        }
        // Has to run before release and free_own_ports, because both free the cords at the box.
        std::vector<t_atom> kept = bag_lines(x);
        if (held(x))
            release(x);
        else
            free_own_ports(x);
        x->b.b_object = o;
        // Copied now because update_bgcolor, further down, overwrites the patcher's colour; after
        // that the original could not be read from the patcher.
        x->patcherbg = p->p_bgcolor;
        x->b.b_bogus = 0;
        x->holdspatcher = 1;
        // Both links are stored as references: the patcher can find its box and its parent but
        // does not free them.
        object_obex_storeflags(o, ps_poundB, &x->b.b_ob, OBJ_FLAG_REF);
        object_obex_storeflags(o, ps_poundP, &parent_of(x)->p_ob, OBJ_FLAG_REF);
        x->b.b_drawfirstin = 0;
        // The list heads start out empty, so "imbed" does not add to ports that are already gone.
        x->b.b_ob.o_inlet = nullptr;
        x->b.b_ob.o_outlet = nullptr;
        object_method(o, ps_imbed, &x->b);
        jbox_io(&x->b);
        if (x->embed) {
            x->loadedfromfile = 0;
        } else {
            x->loadedfromfile = 1;
            if (zgetfn(o, gensym("setclass")))
                object_method(o, gensym("setclass"));
        }
        // An embedded patcher gets the name with folder 0, as it has no file of its own to point
        // at.
        if (has_name(x->name) && zgetfn(o, ps_filename))
            object_method(o, ps_filename, x->name, static_cast<t_atom_long>(x->embed ? 0 : x->path), t_atom_long(0));
        // The cords can only be joined again now that the box has its new ports.
        if (!kept.empty()) {
            jpatcher_restorelines(parent_of(x), static_cast<long>(kept.size()), kept.data());
            free_bag(kept);
        }
        if (s_viewhooks.attach)
            for (void* v : jpatcher_list_items(x->views))
                s_viewhooks.attach(v, o);
        update_bgcolor(x);
        // Tells the parent that the box's inlets and outlets have changed, after the cords are
        // back.
        if (parent_of(x))
            jpatcher_boxnotify(parent_of(x), &x->b.b_ob, ps_inletoutlet);
        return;
    }
    release(x);
    if (o)
        object_error(&x->b.b_ob, "what was loaded is not a patcher!");
}

// Finds the file for a name, loads it and puts it in the box. Each failure, from a name that is
// too long to a file that is not found or does not load, is reported and leaves the box as a
// placeholder.
void jbpatcher_doreplace(t_jbox* b, t_symbol* name, long undoable)
{
    t_jbpatcher* x = as_bp(b);
    if (!x)
        return;
    (void)undoable;   // undo of content changes belongs to the editing controller
    if (!name || !name->s_name[0] || name == sym_none()) {
        // An empty or null name is stored as the "none" symbol, so the attribute has one value for
        // "no file".
        if (name != sym_none())
            x->name = sym_none();
        jbpatcher_setpatcher(b, nullptr);
        return;
    }
    char found[MAX_PATH_CHARS];
    if (std::strlen(name->s_name) >= 2048 || std::strlen(name->s_name) >= sizeof(found)) {
        object_error(&x->b.b_ob, "bpatcher: error loading patcher %s", name->s_name);
        jbpatcher_setpatcher(b, nullptr);
        return;
    }
    const t_fourcc kJSON = fourcc_from("JSON");
    const t_fourcc types[] = {kJSON, fourcc_from("TEXT")};
    short path = 0;
    t_fourcc type = 0;
    // the parent's folder first
    const short saved_default = path_getdefault();
    // x->path is the parent's folder until a file has been found, and from then on that file's
    // folder, so a later name is looked up beside the last one.
    if (x->path)
        path_setdefault(x->path, 0);
    std::strcpy(found, name->s_name);
    short err = locatefile_extended(found, &path, &type, types, 2);
    if (err) {
        std::strcpy(found, name->s_name);
        // A second try without the extension: "foo.pat" becomes "foo". The dot must not be the
        // first character or be followed by a slash, so "dir.a/foo" is not cut in the middle of
        // its path.
        if (char* dot = std::strrchr(found, '.'); dot && dot != found && !std::strchr(dot, '/')) {
            *dot = 0;
            err = locatefile_extended(found, &path, &type, types, 2);
        }
    }
    // Put back before the error test, so a failed search does not leave the default folder changed
    // for other code.
    path_setdefault(saved_default, 0);
    if (err) {
        object_error(&x->b.b_ob, "bpatcher: error loading patcher %s", name->s_name);
        jbpatcher_setpatcher(b, nullptr);
        return;
    }
    // For an older "foo.pat" this looks for "foo.qorpat" in the same folder and loads that
    // instead. The size test leaves room for the end mark in found.
    if (type != kJSON) {
        std::string modern = found;
        const size_t dot = modern.rfind('.');
        if (dot != std::string::npos && dot > 0)
            modern.resize(dot);
        modern += ".qorpat";
        if (modern.size() < sizeof(found) && path_exists(path, modern.c_str())) {
            std::strcpy(found, modern.c_str());
            type = kJSON;
        }
    }
    t_object* p = jbpatcher_load(&x->b, found, path, type, x->argc, x->argv);
    if (!p)
        object_error(&x->b.b_ob, "bpatcher: error loading patcher %s", name->s_name);
    // Noted before jbpatcher_setpatcher, which reports such an object but does not keep it. It is
    // freed only after that call has finished with it.
    t_object* loaded_other = p && !jpatcher_is_patcher(p) ? p : nullptr;
    // The field is written directly, not through the attribute, so no change is announced that
    // would start another load. Name and folder must be in place before jbpatcher_setpatcher,
    // which passes them on to the patcher.
    x->name = gensym(found);
    const short parentpath = parent_of(x) ? parent_of(x)->p_vol : 0;
    x->path = path;
    x->filetype = type;
    jbpatcher_setpatcher(b, p);
    if (loaded_other)
        object_free(loaded_other);   // the load made it for this box alone
    // A file beside the parent needs no warning. One from elsewhere is checked again without the
    // default folder, since it may have been found only through that.
    if (path != parentpath && !jbpatcher_checkpath(b, name, found, path, nullptr, 0))
        object_warn(&x->b.b_ob, "%s: patcher is not in the search path", found);
}

void jbpatcher_fromdictionary(t_jbox* b, t_dictionary* d)
{
    t_jbpatcher* x = as_bp(b);
    if (!x || !d)
        return;
    t_object* inner = nullptr;
    // Takes either the patcher's own dictionary or one that wraps it under "patcher", the form
    // saved in the parent.
    if (dictionary_getdictionary(d, ps_patcher, &inner) == QOR_ERR_NONE && inner)
        d = reinterpret_cast<t_dictionary*>(inner);
    // a copy: the given contents stay as they are
    auto* copy = static_cast<t_dictionary*>(object_clone(d));
    if (!copy)
        return;
    t_atom args[10];
    numbered_args(x, args);
    // The saved arguments are replaced by the box's present ones; deleting the entry first leaves
    // only one "arguments" in the copy.
    dictionary_deleteentry(copy, gensym("arguments"));
    dictionary_appendatoms(copy, gensym("arguments"), 10, args);
    void* saved = ps_poundP->s_thing;
    ps_poundP->s_thing = parent_of(x);
    t_atom a;
    atom_setobj(&a, copy);
    auto* p = static_cast<t_object*>(object_new_typed(ps_nobox, ps_jpatcher, 1, &a));
    ps_poundP->s_thing = static_cast<t_object*>(saved);
    // The copy was only needed to build the patcher. If none could be made, p is null and the next
    // call leaves the box as a placeholder.
    object_free(copy);
    jbpatcher_setpatcher(b, p);
}

// Turns an old positional argument list into dictionary keys: four numbers for the rectangle, two
// for the offset, then optionally a name, flags and arguments. With 10 20 128 64 0 5 foo 3 7 the
// offset is 0 5, the name foo, the flags 3 and "args" 7. Fewer than six atoms are refused before
// the dictionary is touched.
t_errorcode jbpatcher_stdargs(t_dictionary* d, t_symbol*, long argc, t_atom* argv)
{
    if (!d || argc <= 5 || !argv)
        return QOR_ERR_GENERIC;
    t_atom r[4];
    for (int i = 0; i < 4; ++i)
        atom_setfloat(r + i, static_cast<double>(atom_getlong(argv + i)));
    dictionary_deleteentry(d, ps_patching_rect);
    dictionary_appendatoms(d, ps_patching_rect, 4, r);
    t_atom o[2];
    atom_setfloat(o, static_cast<double>(atom_getlong(argv + 4)));
    atom_setfloat(o + 1, static_cast<double>(atom_getlong(argv + 5)));
    dictionary_appendatoms(d, gensym("offset"), 2, o);
    long i = 6;
    if (argc > 6 && atom_gettype(argv + 6) == A_SYM) {
        dictionary_appendsym(d, gensym("name"), atom_getsym(argv + 6));
        ++i;
        // A whole number right after the name is taken as flags, not as an argument. Bit 0 is the
        // border, bit 1 embed and bit 2 noscroll, so 3 gives a border and embed with noscroll 0.
        // Without a name, everything after the offset goes to "args".
        if (i < argc && atom_gettype(argv + i) == A_LONG) {
            const t_atom_long flags = atom_getlong(argv + i);
            dictionary_appendlong(d, gensym("border"), flags & 1);
            dictionary_appendlong(d, gensym("embed"), (flags >> 1) & 1);
            dictionary_appendlong(d, gensym("noscroll"), (flags >> 2) & 1);
            ++i;
        }
    }
    if (i < argc)
        dictionary_appendatoms(d, gensym("args"), argc - i, argv + i);
    return QOR_ERR_NONE;
}

// The hooks are copied, so the caller's structure need not outlive the call. Null clears all of
// them.
void jbpatcher_setviewhooks(const t_jbpatcher_viewhooks* hooks)
{
    s_viewhooks = hooks ? *hooks : t_jbpatcher_viewhooks {};
}

t_linklist* jbpatcher_getviews(t_jbox* b)
{
    t_jbpatcher* x = as_bp(b);
    return x ? x->views : nullptr;
}

// Either output may be null; for a box that is not a bpatcher both read 0.
void jbpatcher_getoffset(t_jbox* b, double* x, double* y)
{
    t_jbpatcher* bp = as_bp(b);
    if (x)
        *x = bp ? bp->offset[0] : 0;
    if (y)
        *y = bp ? bp->offset[1] : 0;
}

t_object* jbpatcher_contextmenu_item(t_jbox* b, long item)
{
    t_jbpatcher* x = as_bp(b);
    t_jpatcher* p = x ? held(x) : nullptr;
    if (!p)
        return nullptr;
    // Opens the file as a separate patcher, so the box and the patcher it holds stay as they are.
    if (item == 1 && x->loadedfromfile && !x->embed) {
        auto* opened = static_cast<t_object*>(fileload(x->name->s_name, x->path));
        if (opened)
            object_method(opened, gensym("vis"));
        return opened;
    }
    // The contents travel through a dictionary into a new patcher, so later edits there do not
    // reach the one in the box. The paste goes through the new patcher's controller when it has
    // one, else straight into the patcher.
    if (item == 1) {
        auto* made = static_cast<t_jpatcher*>(object_new_typed(ps_nobox, ps_jpatcher, 0, nullptr));
        if (!made)
            return nullptr;
        t_dictionary* d = dictionary_new();
        if (d) {
            jpatcher_appendtodictionary(p, d);
            if (auto* c = reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&made->p_ob)))
                jpatchercontroller_pastefromdictionary(c, d, 0);
            else
                jpatcher_pastefromdictionary(made, d);
            object_free(d);
        }
        object_method(made, gensym("vis"));
        return &made->p_ob;
    }
    // Unlike item 1, this opens another view on the held patcher itself, so both views show the
    // same contents.
    if (item == 2) {
        t_atom a;
        atom_setobj(&a, p);
        auto* view = static_cast<t_object*>(object_new_typed(ps_nobox, gensym("patcherview"), 1, &a));
        if (view)
            object_method(view, gensym("vis"));
        return view;
    }
    return nullptr;
}

void jbpatcher_setoffset(t_jbox* b, double x, double y)
{
    t_jbpatcher* bp = as_bp(b);
    // Stops when nothing changes, so a view that reports back the offset it was just given does
    // not start another round.
    if (!bp || (bp->offset[0] == x && bp->offset[1] == y))
        return;
    bp->offset[0] = x;
    bp->offset[1] = y;
    if (s_viewhooks.offset)
        for (void* v : jpatcher_list_items(bp->views))
            s_viewhooks.offset(v);
    // The fields were written directly and not through the attribute, so those who watch "offset"
    // are notified by hand.
    if (t_object* attr = object_attr_get(&bp->b.b_ob, gensym("offset")))
        object_notify(&bp->b.b_ob, ps_attr_modified, attr);
}

void jbpatcher_initclass(void)
{
    // Guards against registering the class twice.
    if (s_jbpatcher_class)
        return;
    t_class* c = class_new("bpatcher", as_method(jbpatcher_new), as_method(jbpatcher_free), sizeof(t_jbpatcher),
                           nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    // The class makes no inlet of its own, because the ports come from the held patcher.
    c->c_noinlet = 1;
    jbox_initclass(c, 0);
    add_attr(c, "name", "symbol", 0, bp_getfn{}, bp_setfn{}, offsetof(t_jbpatcher, name));
    // The count goes in argc and the atoms in argv, so setting the attribute updates both fields.
    if (t_object* a = attr_offset_array_new("args", gensym("atom"), kMaxArgs, 0, nullptr, nullptr,
                                            offsetof(t_jbpatcher, argc), offsetof(t_jbpatcher, argv)))
        class_addattr(c, a);
    // The only attribute here stored at an offset that also has its own setter, since changing it
    // can load, create or detach a patcher.
    add_attr(c, "embed", "char", 0, bp_getfn{}, set_embed, offsetof(t_jbpatcher, embed));
    if (t_object* a = attr_offset_array_new("offset", gensym("float64"), 2, 0, nullptr, nullptr, 0,
                                            offsetof(t_jbpatcher, offset)))
        class_addattr(c, a);
    add_attr(c, "border", "char", 0, bp_getfn{}, bp_setfn{}, offsetof(t_jbpatcher, border));
    if (t_object* a = attr_offset_array_new("bgcolor", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                            offsetof(t_jbpatcher, bgcolor)))
        class_addattr(c, a);
    add_attr(c, "bgmode", "char", 0, bp_getfn{}, bp_setfn{}, offsetof(t_jbpatcher, bgmode));
    add_attr(c, "lockeddragscroll", "char", 0, bp_getfn{}, bp_setfn{}, offsetof(t_jbpatcher, lockeddragscroll));
    add_attr(c, "clickthrough", "char", 0, bp_getfn{}, bp_setfn{}, offsetof(t_jbpatcher, clickthrough));
    add_attr(c, "enablehscroll", "char", 0, bp_getfn{}, bp_setfn{}, offsetof(t_jbpatcher, enablehscroll));
    add_attr(c, "enablevscroll", "char", 0, bp_getfn{}, bp_setfn{}, offsetof(t_jbpatcher, enablevscroll));
    add_attr(c, "modulemode", "char", 0, bp_getfn{}, bp_setfn{}, offsetof(t_jbpatcher, modulemode));
    if (t_object* a = attribute_new("noscroll", gensym("char"), 0, as_method(get_noscroll), as_method(set_noscroll)))
        class_addattr(c, a);
    if (t_object* a = attribute_new("patcherdictionary", gensym("object"), 0, as_method(get_patcherdictionary),
                                    as_method(set_patcherdictionary)))
        class_addattr(c, a);
    class_attr_addattr_parse(c, "patching_rect", "default", gensym("float64"), 0, "0. 0. 128. 128.");
    // written with the box when away from these defaults
    for (auto [name, type, value] : {std::tuple<const char*, const char*, const char*>{"name", "symbol", "<none>"},
                                     {"args", "atom", ""},
                                     {"embed", "char", "0"},
                                     {"offset", "float64", "0. 0."},
                                     {"border", "char", "0"},
                                     {"bgcolor", "float64", "1. 1. 1. 1."},
                                     {"bgmode", "char", "0"},
                                     {"lockeddragscroll", "char", "0"},
                                     {"clickthrough", "char", "0"},
                                     {"enablehscroll", "char", "0"},
                                     {"enablevscroll", "char", "0"},
                                     {"modulemode", "char", "0"}}) {
        class_attr_addattr_parse(c, name, "save", gensym("long"), 0, "1");
        class_attr_addattr_parse(c, name, "default", gensym(type), 0, value);
    }
    class_attr_addattr_parse(c, "name", "label", gensym("symbol"), 0, "\"Patcher File\"");
    class_attr_addattr_parse(c, "args", "label", gensym("symbol"), 0, "\"Argument(s)\"");
    class_attr_addattr_parse(c, "embed", "label", gensym("symbol"), 0, "\"Embed Patcher in Parent\"");
    class_attr_addattr_parse(c, "bgmode", "label", gensym("symbol"), 0, "\"Background Mode\"");
    // The A_CANT entries take raw C arguments and are called from code only. "pop" and "replace"
    // are the two that declare typed arguments and can be sent as messages.
    qor::add_messages(c, {
        {"stdargs", as_method(jbpatcher_stdargs), {A_CANT}},
        {"notify", as_method(jbpatcher_notify), {A_CANT}},
        {"pop", as_method(jbpatcher_pop), {A_DEFLONG}},
        {"jsave", as_method(jbpatcher_jsave), {A_CANT}},
        {"replace", as_method(jbpatcher_replace), {A_SYM}},
        {"pupdate", as_method(jbpatcher_pupdate), {A_CANT}},
        {"setpatcher", as_method(jbpatcher_setpatcher), {A_CANT}},
        {"pname", as_method(jbpatcher_name), {A_CANT}},
        {"updatepath", as_method(jbpatcher_updatepath), {A_CANT}},
        {"getfilesquery", as_method(jbpatcher_getfilesquery), {A_CANT}},
        {"editobject", as_method(jbpatcher_editobject), {A_CANT}},
        {"acceptsdrag_unlocked", as_method(jbpatcher_acceptsdrag_unlocked), {A_CANT}},
        {"drag_replace", as_method(jbpatcher_drag_replace), {A_CANT}},
        {"dragtarget", as_method(jbpatcher_dragtarget), {A_CANT}},
        {"contextmenu", as_method(jbpatcher_contextmenu), {A_CANT}},
    });
    class_register(ps_box, c);
    // Set last: until then as_bp answers null and jbpatcher_new refuses to make a box, so nothing
    // works with a class that is only half built.
    s_jbpatcher_class = c;
}

QOR_END_C
