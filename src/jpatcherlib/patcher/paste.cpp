// Paste, replace and embed. Replacing a box pastes a one-box template that
// carries the old box's id, place, name and z-order together with the cords
// that touched it, so the cords reconnect to the new box. Pasting legacy text
// binds "#P" to the receiving patcher for the evaluation and puts the earlier
// binding back afterwards, so a paste made while another patcher is being
// built (from a loadbang or a script) leaves that construction intact.
//
// Main thread.
#include "jpatcherlib/patcher/paste.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "jpatcherlib/patcher/patchertabimpl.h"
#include "core/object/prelude.h"

#include <initializer_list>
#include <vector>

#include "core/values/string_atom.h"
#include "jpatcherlib/patcher/boxsets.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

bool has_text(t_symbol* s)
{
    return s && s != ps_empty && s->s_name[0];
}

void put_sym(t_dictionary* d, const char* key, t_symbol* v)
{
    dictionary_deleteentry(d, gensym(key));
    dictionary_appendsym(d, gensym(key), v);
}

void put_long(t_dictionary* d, const char* key, t_atom_long v)
{
    dictionary_deleteentry(d, gensym(key));
    dictionary_appendlong(d, gensym(key), v);
}

void put_doubles(t_dictionary* d, const char* key, std::initializer_list<double> v)
{
    std::vector<t_atom> av(v.size());
    size_t i = 0;
    for (double x : v)
        atom_setfloat(&av[i++], x);
    dictionary_deleteentry(d, gensym(key));
    dictionary_appendatoms(d, gensym(key), static_cast<long>(av.size()), av.data());
}

void size_of(t_dictionary* d, const char* key, double* w, double* h)
{
    *w = *h = 0;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, gensym(key), &ac, &av) == QOR_ERR_NONE && ac >= 4 && av) {
        *w = atom_getfloat(av + 2);
        *h = atom_getfloat(av + 3);
    }
}

}  // namespace

QOR_BEGIN_C

void jpatcher_imbed_m(t_jpatcher* p, t_object* box)
{
    jpatcher_imbed(p, box);
}



t_errorcode jpatcher_replace(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    if (!p || argc < 2 || !argv || atom_gettype(argv) != A_OBJ || !atom_getobj(argv))
        return QOR_ERR_GENERIC;
    auto* d = static_cast<t_dictionary*>(atom_getobj(argv));
    long keep = 0;
    long first = 1;
    if (atom_gettype(argv + 1) == A_LONG) {
        keep = static_cast<long>(atom_getlong(argv + 1));
        first = 2;
    }
    long nb = 0;
    t_atom* boxes = nullptr;
    t_errorcode err = dictionary_getatoms(d, ps_boxes, &nb, &boxes);
    if (err != QOR_ERR_NONE)
        return err;
    if (nb < 1 || !boxes || atom_gettype(boxes) != A_OBJ || !atom_getobj(boxes))
        return QOR_ERR_GENERIC;
    t_object* tobj = nullptr;
    auto* entry = static_cast<t_dictionary*>(atom_getobj(boxes));
    err = dictionary_getdictionary(entry, ps_box, &tobj);
    if (err != QOR_ERR_NONE)
        return err;
    if (!tobj)
        return QOR_ERR_GENERIC;
    auto* t = reinterpret_cast<t_dictionary*>(tobj);
    double W, H, PW, PH;
    size_of(t, "patching_rect", &W, &H);
    size_of(t, "presentation_rect", &PW, &PH);
    const bool nopatchsize = W == 0 || H == 0;
    const bool nopressize = PW == 0 || PH == 0;

    for (long i = first; i < argc; ++i) {
        t_jbox* old = jpatcher_boxfromatom(p, argv + i);
        if (!old)
            continue;
        long nlines = 0;
        t_atom* lines = nullptr;
        jpatcher_baglines(p, old, &nlines, &lines);
        const t_rect pr = old->b_patching_rect;
        const t_rect qr = old->b_presentation_rect;
        const bool inpres = old->b_presentation != 0;
        auto* next = reinterpret_cast<t_jbox*>(jbox_get_nextobject(&old->b_ob));
        t_symbol* nextid = next ? next->b_id : nullptr;

        put_sym(t, "id", old->b_id);
        if (has_text(old->b_name))
            put_sym(t, "varname", old->b_name);
        if (keep) {
            if (old->b_annotation && *old->b_annotation)
                put_sym(t, "annotation", gensym(old->b_annotation));
            if (old->b_hint && *old->b_hint)
                put_sym(t, "hint", gensym(old->b_hint));
            put_long(t, "background", old->b_background);
            put_long(t, "hidden", old->b_hidden);
            put_long(t, "ignoreclick", old->b_ignoreclick);
        }
        if (nopatchsize) {
            dictionary_deleteentry(t, gensym("patching_rect"));
            put_doubles(t, "patching_position", {pr.x, pr.y});
        } else {
            dictionary_deleteentry(t, gensym("patching_position"));
            put_doubles(t, "patching_rect", {pr.x, pr.y, W, H});
        }
        if (inpres) {
            const double w = nopressize ? W : PW, h = nopressize ? H : PH;
            if (w == 0 || h == 0) {
                dictionary_deleteentry(t, gensym("presentation_rect"));
                put_doubles(t, "presentation_position", {qr.x, qr.y});
            } else {
                dictionary_deleteentry(t, gensym("presentation_position"));
                put_doubles(t, "presentation_rect", {qr.x, qr.y, w, h});
            }
            put_long(t, "presentation", 1);
        } else {
            dictionary_deleteentry(t, gensym("presentation"));
            dictionary_deleteentry(t, gensym("presentation_rect"));
            dictionary_deleteentry(t, gensym("presentation_position"));
        }
        dictionary_deleteentry(t, gensym("orderbefore"));
        dictionary_deleteentry(t, gensym("orderfront"));
        if (has_text(nextid))
            put_sym(t, "orderbefore", nextid);
        else
            put_long(t, "orderfront", 1);

        t_atom gone;
        atom_setobj(&gone, old);
        jpatcher_remove(p, QOR_CSYM(remove), 1, &gone);

        dictionary_deleteentry(d, ps_lines);
        if (nlines > 0 && lines) {
            // the array owns the patchline dictionaries
            if (t_atomarray* a = atomarray_new_owning(nlines, lines)) {
                dictionary_appendatomarray(d, ps_lines, reinterpret_cast<t_object*>(a));
            } else {
                for (long k = 0; k < nlines; ++k)
                    if (atom_gettype(lines + k) == A_OBJ && atom_getobj(lines + k))
                        object_free(atom_getobj(lines + k));
            }
        }
        if (lines)
            sysmem_freeptr(lines);
        jpatcher_pastefromdictionary(p, d);
        dictionary_deleteentry(d, ps_lines);
    }
    return QOR_ERR_NONE;
}

void jpatcher_imbedboxes(t_object* box, void* data)
{
    if (!jbox_isbox(box))
        return;
    t_object* o = jbox_getobject(reinterpret_cast<t_jbox*>(box));
    if (o && zgetfn(o, ps_imbed))
        object_method(o, ps_imbed, data);
}

t_errorcode jpatcher_imbed(t_jpatcher* p, t_object* box)
{
    if (!p)
        return QOR_ERR_GENERIC;
    if (p->p_box && !p->p_allowmod) {
        object_error(&p->p_ob, "patcher: already in a box");
        return QOR_ERR_GENERIC;
    }
    p->p_box = box;
    // oldest box first (the list runs from the oldest): a port placed later
    // goes left of one at the same x, so of two inlet or outlet boxes at one x
    // the one added later is the left one, and a saved and reloaded patcher
    // (boxes read back oldest first) gives its box the same order again
    for (void* item : jpatcher_list_items(p->p_boxes))
        jpatcher_imbedboxes(static_cast<t_object*>(item), box);
    jpatcher_patchernotify(p, ps_imbed);
    object_notify(p, ps_imbed, box);
    if (box && jbox_isbox(box)) {
        auto* holder = reinterpret_cast<t_jbox*>(box);
        if (t_jpatcher* parent = holder->b_patcher) {
            if (!p->p_noedit)
                p->p_noedit = parent->p_noedit;
            if (!p->p_abstraction)
                p->p_abstraction = parent->p_abstraction;
            if (!p->p_allowmod)
                p->p_allowmod = parent->p_allowmod;
        }
        // the box mirrors the inlets and outlets the patcher has now
        jbox_io(holder);
        jpatcher_tabs_imbed(p);   // a patcher shown on a tab joins its new parent's tabs
    }
    return QOR_ERR_NONE;
}

void jpatcher_preventwindow(t_jpatcher* p)
{
    QOR_CSYM(hash_P)->s_thing = p ? &p->p_ob : nullptr;
    gensym("#PO")->s_thing = p ? &p->p_ob : nullptr;
}

void jpatcher_unpreventwindow(t_jpatcher*)
{
    gensym("#PO")->s_thing = nullptr;
}

t_errorcode jpatcher_pastefrombinbuf(t_jpatcher* p, void* binbuf, long into)
{
    if (!p || !binbuf)
        return QOR_ERR_NONE;
    const short defpath = path_getdefault();
    path_setdefault(p->p_vol, 0);
    t_atom args[10];
    for (int i = 0; i < 10; ++i) {
        char name[3] = {'#', static_cast<char>('0' + i), 0};
        atom_setsym(args + i, gensym(name));
    }
    t_symbol* s_patcher = QOR_CSYM(patcher);
    t_symbol* s_p = QOR_CSYM(hash_P);
    t_symbol* s_po = gensym("#PO");
    t_object* saved_patcher = static_cast<t_object*>(s_patcher->s_thing);
    t_object* saved_p = static_cast<t_object*>(s_p->s_thing);
    t_object* saved_po = static_cast<t_object*>(s_po->s_thing);
    s_patcher->s_thing = &p->p_ob;
    s_p->s_thing = &p->p_ob;
    p->p_linecount = 0;
    if (into) {
        s_po->s_thing = &p->p_ob;
        binbuf_make(binbuf, 10, args, nullptr);
        // a "#N vpatcher" consumes the binding; one left over is not ours to keep
        s_po->s_thing = saved_po;
    } else {
        binbuf_make(binbuf, 10, args, nullptr);
    }
    s_p->s_thing = saved_p;
    s_patcher->s_thing = saved_patcher;
    p->p_linecount = 0;
    path_setdefault(defpath, 0);
    return QOR_ERR_NONE;
}

QOR_END_C
