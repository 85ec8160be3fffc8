// Retyping an object box ("enter", sent when in-box editing ends). The held
// object takes the new text in place when its class allows it (class flag
// CLASS_FLAG_RETYPEABLE and the same class name) and a subpatcher takes a new
// name; otherwise the box is replaced by a new object box made from the new
// text, which takes the old box's id, name, place, look and z-order, and the
// cords that touched the old box are made again on the new one where the new
// box has the inlet or outlet they need.
//
// Main thread.
#include "jpatcherlib/patcher/jnewobj_retype.h"
#include "core/object/prelude.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/app/typedusage.h"
#include "core/values/string_atom.h"
#include "jpatcherlib/patcher/boxtext.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jnewobj.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "core/object/objectlayer.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_post.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

bool is_p(const std::string& w)
{
    return w == "p" || w == "patcher";
}

std::string first_word(const char* text)
{
    std::string w;
    for (size_t i = 0; text[i] && i < 1023; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            break;
        w += c;
    }
    return w;
}

std::string box_text(t_jbox* b)
{
    if (!b->b_text || atombuf_count(b->b_text) == 0)
        return "";
    char* text = nullptr;
    long size = 0;
    std::string s;
    if (atom_gettext(atombuf_count(b->b_text), b->b_text->a_argv, &size, &text, 0) == QOR_ERR_NONE && text)
        s = text;
    if (text)
        sysmem_freeptr(text);
    return s;
}

void copy_attr(t_jbox* b, t_dictionary* d, const char* name, bool unless_empty = false)
{
    t_symbol* key = gensym(name);
    if (!object_attr_get(b, key))
        return;
    long ac = 0;
    t_atom* av = nullptr;
    if (object_attr_getvalueof(b, key, &ac, &av) == QOR_ERR_NONE && ac > 0 && av) {
        const bool empty = ac == 1 && atom_gettype(av) == A_SYM && (atom_getsym(av) == ps_empty);
        if (!(unless_empty && empty))
            dictionary_appendatoms(d, key, ac, av);
    }
    if (av)
        sysmem_freeptr(av);
}

// The patcher puts the new box in the old one's place: with its own "replace"
// when it has one, else here: the cords as dictionaries, the old box out, the
// new box with the old id, the cords back.
t_object* swap_box(t_jbox* old, t_dictionary* boxdict)
{
    t_jpatcher* p = old->b_patcher;
    if (!p)
        return nullptr;
    dictionary_deleteentry(boxdict, ps_id);
    dictionary_appendsym(boxdict, ps_id, old->b_id);
    static t_symbol* const s_patchline = QOR_CSYM(patchline);
    std::vector<t_atom> cords;
    for (void* item : jpatcher_list_items(p->p_lines)) {
        auto* l = static_cast<t_jpatchline*>(item);
        if (l->box1 != old && l->box2 != old)
            continue;
        t_dictionary* ld = dictionary_new();
        t_dictionary* entry = dictionary_new();
        if (!ld || !entry) {
            if (ld)
                object_free(ld);
            if (entry)
                object_free(entry);
            continue;
        }
        jpatchline_appendtodictionary(l, ld);
        dictionary_appenddictionary(entry, s_patchline, reinterpret_cast<t_object*>(ld));
        t_atom a;
        atom_setobj(&a, entry);
        cords.push_back(a);
    }
    const long index = linklist_objptr2index(p->p_boxes, old);
    object_free(old);
    t_dictionary* wrapper = dictionary_new();
    t_object* made = nullptr;
    if (wrapper) {
        dictionary_appenddictionary(wrapper, ps_box, reinterpret_cast<t_object*>(object_clone(boxdict)));
        t_atom a, rv;
        atom_setobj(&a, wrapper);
        atom_setobj(&rv, nullptr);
        jpatcher_newobject(p, ps_newobject, 1, &a, &rv);
        made = static_cast<t_object*>(atom_getobj(&rv));
        object_free(wrapper);
    }
    // back to the old place in the z-order
    if (made && index >= 0 && p->p_boxes) {
        linklist_chuckobject(p->p_boxes, made);
        linklist_insertindex(p->p_boxes, made, index);
    }
    if (!cords.empty())
        jpatcher_restorelines(p, static_cast<long>(cords.size()), cords.data());
    for (t_atom& a : cords)
        object_free(atom_getobj(&a));
    return made;
}

}  // namespace

QOR_BEGIN_C

void jnewobj_enter(t_jbox* b)
{
    jbox_ensuretextfield(b);   // a box promised its field (no display) retypes too
    if (!b->b_textfield) {
        qor_error("jnewobj_enter: no textfield!");
        return;
    }
    char* text = nullptr;
    long size = 0;   // some text fields write the size whether asked or not
    object_method(b->b_textfield, gensym("gettextptr"), &text, &size);
    if (!text) {
        qor_error("jnewobj_enter: textPtr is NULL!");
        return;
    }
    jnewobj_retype(b, text);
}


t_object* jnewobj_retype(t_jbox* b, const char* text)
{
    if (!b || !text)
        return nullptr;
    t_object* o = b->b_object;
    const bool holds = o && o != &b->b_ob && !b->b_bogus;
    if (!*text && !o)
        return &b->b_ob;
    const std::string word = first_word(text);
    // the word counts one more typed use and heads the "newobj" history; both
    // order later completions
    if (!word.empty()) {
        pathcache_object_typed(nullptr, gensym(word.substr(0, 1023).c_str()));
        userhistory_add(gensym("newobj"), gensym(word.substr(0, 1023).c_str()), gensym("object"), ps_empty);
    }
    bool isui = false;
    if (!word.empty() && !is_p(word))
        if (t_class* c = class_findbyname_casefree(ps_box, gensym(word.c_str())))
            isui = class_is_ui(c) != 0;

    // in place
    const std::string current = box_text(b);
    const bool sameclass = holds && !word.empty() && (object_class(o)->c_flags & CLASS_FLAG_RETYPEABLE) &&
                           word == object_classname(o)->s_name;
    const bool subpatcher = holds && jpatcher_is_patcher(o) && is_p(first_word(current.c_str())) && is_p(word);
    if (sameclass || subpatcher) {
        if (atombuf_text(&b->b_text, text, static_cast<t_ptr_int>(std::strlen(text))) && b->b_text) {
            const long n = atombuf_count(b->b_text);
            if (subpatcher) {
                auto* sub = reinterpret_cast<t_jpatcher*>(o);
                sub->p_name = n > 1 && atom_gettype(b->b_text->a_argv + 1) == A_SYM ? atom_getsym(b->b_text->a_argv + 1)
                                                                                    : ps_empty;
            } else {
                typedmess(o, object_classname(o), static_cast<short>(n > 1 ? n - 1 : 0),
                          n > 1 ? b->b_text->a_argv + 1 : nullptr);
            }
        }
        jbox_redraw(b);
        return &b->b_ob;
    }

    t_dictionary* d = dictionary_new();
    if (!d)
        return nullptr;
    dictionary_appendsym(d, ps_qorclass, ps_newobj);
    if (!isui) {
        copy_attr(b, d, "patching_rect");
        copy_attr(b, d, "presentation_rect");
        dictionary_appendlong(d, gensym("linecount"), -1);
        dictionary_appendlong(d, gensym("presentation_linecount"), -1);
        for (const char* key : {"fontname", "fontsize", "fontface", "textjustification", "color", "bgcolor", "textcolor",
                                "background", "hidden", "ignoreclick"})
            copy_attr(b, d, key);
        for (const char* key : {"varname", "annotation", "hint"})
            copy_attr(b, d, key, true);
    } else {
        t_atom pos[2];
        atom_setfloat(pos, b->b_patching_rect.x);
        atom_setfloat(pos + 1, b->b_patching_rect.y);
        dictionary_appendatoms(d, ps_patching_position, 2, pos);
        copy_attr(b, d, "varname", true);
    }
    dictionary_appendstring(d, ps_text, text);
    t_object* made = nullptr;
    t_jpatcher* p = b->b_patcher;
    static t_symbol* const s_replace = QOR_CSYM(replace);
    // An interface box or an emptied box is rebuilt here: the patcher's replace
    // would rebuild the new object box once more under a new id.
    if (p && !isui && *text && class_mess(object_class(p), s_replace)) {
        // the patcher's own replace keeps id, place, z-order and cords
        t_dictionary* outer = dictionary_new();
        t_dictionary* entry = dictionary_new();
        if (outer && entry) {
            dictionary_appenddictionary(entry, ps_box, reinterpret_cast<t_object*>(d));
            d = nullptr;
            t_atom e;
            atom_setobj(&e, entry);
            if (t_atomarray* boxes = atomarray_new_owning(1, &e)) {
                dictionary_appendatomarray(outer, ps_boxes, reinterpret_cast<t_object*>(boxes));
                entry = nullptr;   // the array owns it now
            }
            t_symbol* id = b->b_id;
            t_atom av[2];
            atom_setobj(av, outer);
            atom_setobj(av + 1, b);
            t_atom rv;   // "replace" answers through a result atom
            object_method_typed(p, s_replace, 2, av, &rv);
            made = reinterpret_cast<t_object*>(jpatcher_getboxfromid(p, id));
        }
        if (entry)
            object_free(entry);
        if (outer)
            object_free(outer);
    } else {
        made = swap_box(b, d);
    }
    if (d)
        object_free(d);
    return made;
}

QOR_END_C
