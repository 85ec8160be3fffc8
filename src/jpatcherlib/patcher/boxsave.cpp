// Box dictionaries. A box writes, in this order: "qorclass", "hint",
// "annotation", "varname", "prototypename", its text ("text", "linecount",
// "presentation_linecount"), then every attribute of its class marked "save"
// that does not hold its default (all of them when the patcher's "imprint" is
// on; frozen ones always, with their frozen value), "instance_attributes",
// "frozen_box_attributes", "valueof", "saved_attribute_attributes", and last
// whatever the class's "jsave" method adds. The attributes of a pass come in
// the object box's key order (bytes compared as signed chars), the same in
// every run, so a written box reads back to the same entry.
//
// Main thread.
#include "jpatcherlib/patcher/boxsave.h"
#include "core/object/prelude.h"
#include "jpatcherlib/patcher/textfield.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "jpatcherlib/patcher/boxtext.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "qor/qor.h"
#include "core/object/attr_internal.h"
#include "core/app/defaults_internal.h"

namespace {

// Entries kept in box stores for the ready step (the pending frozen names and
// the saved attribute attributes): counted when stored, uncounted when the
// ready step takes them. While the count is 0 no box holds one and the ready
// step looks nothing up. An entry never taken (its box freed first, or stored
// twice) leaves the count up: the ready step then looks up as before.
std::atomic<t_atom_long> s_kept_for_ready{0};

// Runs just before the entry goes into the box's store, so the count is already up by the time the
// entry can be found there. One call stands for one stored list or dictionary, however many names
// it holds.
void kept_for_ready_stored()
{
    s_kept_for_ready.fetch_add(1, std::memory_order_relaxed);
}

// The other half of the pair: called once the ready step has taken the entry out of the box's
// store, even if the entry then turns out to hold nothing usable.
void kept_for_ready_taken()
{
    s_kept_for_ready.fetch_sub(1, std::memory_order_relaxed);
}

bool none_kept_for_ready()
{
    // Relaxed order is enough because the count publishes no other data; it only decides whether a
    // lookup is worth making. Zero or below reads as none.
    return s_kept_for_ready.load(std::memory_order_relaxed) <= 0;
}

// The symbols this code compares and looks up by, made once so that the attribute passes do no
// name lookups of their own. "default", "char" and "long" are C++ keywords, hence the members def,
// t_char and t_long.
struct Syms {
    t_symbol* save = QOR_CSYM(save);
    t_symbol* def = QOR_CSYM(default);
    t_symbol* defaultname = QOR_CSYM(defaultname);
    t_symbol* frozen = QOR_CSYM(frozen);
    t_symbol* autofrozen = gensym("autofrozen");
    t_symbol* freezevalue = gensym("freezevalue");
    t_symbol* instanceattr = QOR_CSYM(instanceattr);
    t_symbol* bogus = QOR_CSYM(bogus);
    t_symbol* frozen_text = QOR_CSYM(frozen_text);
    t_symbol* save_frozen_text = gensym("save_frozen_text");
    t_symbol* instance_attributes = QOR_CSYM(instance_attributes);
    t_symbol* frozen_box_attributes = QOR_CSYM(frozen_box_attributes);
    t_symbol* frozen_pendingattrs = QOR_CSYM(frozen_pendingattrs);
    t_symbol* saved_attribute_attributes = gensym("saved_attribute_attributes");
    t_symbol* attr_attr_save = gensym("attr_attr_save");
    t_symbol* valueof = gensym("valueof");
    t_symbol* attributes = QOR_CSYM(attributes);
    t_symbol* jsave = QOR_CSYM(jsave);
    t_symbol* hint = QOR_CSYM(hint);
    t_symbol* annotation = QOR_CSYM(annotation);
    t_symbol* linecount = QOR_CSYM(linecount);
    t_symbol* presentation_linecount = QOR_CSYM(presentation_linecount);
    t_symbol* dontsave = QOR_CSYM(dontsave);
    t_symbol* gettextptr = QOR_CSYM(gettextptr);
    t_symbol* getlayoutinfo = QOR_CSYM(getlayoutinfo);
    t_symbol* attr_offset_array = QOR_CSYM(attr_offset_array);
    t_symbol* arguments = QOR_CSYM(arguments);
    t_symbol* invisible = QOR_CSYM(invisible);
    t_symbol* t_char = QOR_CSYM(char);
    t_symbol* t_long = QOR_CSYM(long);
    t_symbol* t_atom = QOR_CSYM(atom);
    t_symbol* t_object = QOR_CSYM(object);
    t_symbol* paint = QOR_CSYM(paint);
};

const Syms& syms()
{
    // Built on the first call, not while the program loads, so no symbol is asked for during
    // static initialization. Later calls return the same object.
    static const Syms s;
    return s;
}

// A null symbol, the shared empty symbol and a symbol with a zero-length name all count as no
// text, so callers need a single test before writing or using a name.
bool has_text(t_symbol* s)
{
    return s && s != ps_empty && s->s_name[0];
}

// Attribute attribute as a long, 0 when missing.
t_atom_long attrattr_long(t_object* o, t_symbol* name, t_symbol* which)
{
    // ac and av start out empty, so the call hands back memory of its own, which is freed below
    // whether or not it held a value. The number is read out before that.
    long ac = 0;
    t_atom* av = nullptr;
    t_atom_long v = 0;
    if (object_attr_attr_getvalueof(o, name, which, &ac, &av) == QOR_ERR_NONE && ac > 0 && av)
        v = atom_getlong(av);
    if (av)
        sysmem_freeptr(av);
    return v;
}

// Same, on an attribute object itself ("frozen" of an instance attribute).
t_atom_long attr_long(t_object* attr, t_symbol* which)
{
    // The attribute is looked up first so that a missing one reads as 0, the same answer
    // attrattr_long gives.
    if (!attr || !object_attr_get(attr, which))
        return 0;
    return object_attr_getlong(attr, which);
}

// A snapshot of the keys in the table's own order, empty for a null table. Callers can then change
// the table or merge several lists, and the key array is already freed.
std::vector<t_symbol*> table_keys(t_hashtab* h)
{
    std::vector<t_symbol*> v;
    long n = 0;
    t_symbol** keys = nullptr;
    if (h && hashtab_getkeys(h, &n, &keys) == QOR_ERR_NONE && keys) {
        v.assign(keys, keys + n);
        sysmem_freeptr(keys);
    }
    return v;
}

// Attributes added to this one object, as opposed to those of its class, sit in a table kept in
// its store under "attributes". Null when nothing was ever added; the table stays the object's.
t_hashtab* instance_table(t_object* o)
{
    t_object* t = nullptr;
    if (object_obex_lookup(o, syms().attributes, &t) != QOR_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_hashtab*>(t);
}

// Context of one pass over attributes.
struct Pass {
    // A null d makes the pass count only: visit then sets seen and writes nothing. instance picks
    // attributes marked "instanceattr", bogus tests the "bogus" mark where "save" is tested
    // otherwise, and imprint turns off the default check. frozen collects names for
    // "frozen_box_attributes", or is null when the pass must not add to them.
    t_jbox* box;
    t_dictionary* d;
    bool instance;
    bool seen;
    bool bogus;
    bool imprint;
    std::vector<t_symbol*>* frozen;
};

// Decides for one attribute whether it is written and whether its name joins the frozen list. With
// save 1, frozen 0 and the default value it is skipped unless imprint is on; with save 0 and
// frozen 1 it is written even at its default.
void visit(Pass& pass, t_symbol* name, t_object* attr)
{
    const Syms& s = syms();
    t_object* o = &pass.box->b_ob;
    long frozen, autofrozen;
    bool saveable;
    if (pass.instance) {
        // The object's own table can also hold attributes that are not instance attributes, such
        // as "frozen_text" added by jbox_freezetext; without the mark they are passed over here.
        if (!attr_long(attr, s.instanceattr))
            return;
        pass.seen = true;
        if (!pass.d)
            return;
        frozen = attr_long(attr, s.frozen);
        autofrozen = attr_long(attr, s.autofrozen);
        // Instance attributes need no "save" mark, but the default check below still applies to
        // them.
        saveable = true;
    } else {
        // The bogus pass treats nothing as frozen, so its attributes are written only by their
        // "bogus" mark and with the default check in force.
        frozen = pass.bogus ? 0 : attrattr_long(o, name, s.frozen);
        autofrozen = pass.bogus ? 0 : attrattr_long(o, name, s.autofrozen);
        saveable = attrattr_long(o, name, pass.bogus ? s.bogus : s.save) != 0;
    }
    if (saveable || frozen) {
        if (!frozen && !pass.imprint && jbox_isdefaultattribute(o, name))
            return;
        if (pass.d)
            dictionary_appendattribute_frozen(pass.d, name, name, frozen, o);
    }
    // An attribute frozen by argument replacement carries "autofrozen" as well. It is written with
    // its frozen flag but not listed, so reading the box back does not queue it for freezing
    // through jbox_markfrozenattributes.
    if (frozen && !autofrozen && pass.frozen)
        pass.frozen->push_back(name);
}

// Names in a fixed order (the object box's key order), so that a box is
// written the same way in every run: the table's own order follows where its
// symbols happen to live.
void sort_names(std::vector<t_symbol*>& v)
{
    // std::sort needs a strict order in which no name comes before itself, so equal pointers and
    // equal strings answer false before the key compare is asked.
    std::sort(v.begin(), v.end(), [](t_symbol* a, t_symbol* b) {
        return a != b && std::strcmp(a->s_name, b->s_name) != 0 && jpatcher_string_cmpfn(a->s_name, b->s_name);
    });
    // Sorting has brought equal names together, so a name found in both the class table and the
    // object's own table is left once.
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

std::vector<t_symbol*> sorted_keys(t_hashtab* h)
{
    std::vector<t_symbol*> v = table_keys(h);
    sort_names(v);
    return v;
}

// The names are copied and sorted before the first visit, and each attribute is looked up again by
// name, so the walk does not depend on the table's own order.
void visit_table(Pass& pass, t_hashtab* h)
{
    for (t_symbol* name : sorted_keys(h)) {
        t_object* attr = nullptr;
        if (hashtab_lookup(h, name, &attr) == QOR_ERR_NONE && attr)
            visit(pass, name, attr);
    }
}

// The text of the box's atom buffer, empty when it has none.
std::string buffer_text(t_jbox* b)
{
    // The buffer is written out into a temporary handle, copied into the string and the handle
    // freed. A failed allocation gives the same empty string as a box without a buffer, and
    // write_text then writes no "text".
    std::string out;
    if (!b->b_text)
        return out;
    t_handle h = sysmem_newhandle(0);
    if (!h)
        return out;
    t_ptr_int size = 0;
    atombuf_totext_flags(b->b_text, h, &size, b->b_newobjtext ? 3 : 0);
    // strnlen stops at the first zero byte within size, so the string comes out the same whether
    // or not size counts a terminator.
    if (*h && size > 0)
        out.assign(*h, strnlen(*h, static_cast<size_t>(size)));
    sysmem_freehandle(h);
    return out;
}

// The string kept by jbox_freezetext, or null when the attribute is missing, unset or holds an
// object of another class. The class check is what makes the cast valid. The box keeps the string,
// so callers that only read it must not free it.
t_string* frozen_text_of(t_jbox* b)
{
    t_object* attr = object_attr_get(&b->b_ob, syms().frozen_text);
    if (!attr)
        return nullptr;
    t_object* v = object_attr_getobj(&b->b_ob, syms().frozen_text);
    return v && object_classname(v) == QOR_CSYM(string) ? reinterpret_cast<t_string*>(v) : nullptr;
}

void write_text(t_jbox* b, t_dictionary* d)
{
    const Syms& s = syms();
    if (b->b_text) {
        t_string* frozen = frozen_text_of(b);
        // The kept string is the text from before the patcher's arguments went in. It is written
        // only when the patcher asks for frozen text; otherwise the buffer is written with the
        // arguments already replaced.
        if (frozen && b->b_patcher && b->b_patcher->p_save_frozen_text) {
            dictionary_appendstring(d, ps_text, string_getptr(frozen));
        } else {
            const std::string text = buffer_text(b);
            if (!text.empty())
                dictionary_appendstring(d, ps_text, text.c_str());
        }
    }
    t_object* tf = b->b_textfield;
    // A text field marked "dontsave" gives neither its text nor its line counts. Text from the
    // atom buffer has been written by then and stays.
    if (!tf || (object_attr_get(tf, s.dontsave) && object_attr_getlong(tf, s.dontsave)))
        return;
    // The field's own text is used only when there is no atom buffer, so "text" has one source.
    // The pointer is only read here and not freed.
    if (!b->b_text && zgetfn(tf, s.gettextptr)) {
        char* text = nullptr;
        long size = 0;
        object_method(tf, s.gettextptr, &text, &size);
        if (text && *text)
            dictionary_appendstring(d, ps_text, text);
    }
    if (!textfield_canmeasure(tf))
        return;
    // Width and height are parameters by value because the call gets their addresses; whatever it
    // does to them, the box's rectangles stay as they are.
    auto lines_at = [&](double w, double h) {
        long lines = 0;
        double mw = 0, mh = 0;
        object_method(tf, s.getlayoutinfo, reinterpret_cast<void*>(1), &w, &h, &lines, &mw, &mh);
        return lines;
    };
    const long n = lines_at(b->b_patching_rect.width, b->b_patching_rect.height);
    // A single line is taken as given and not written: 1 leaves the key out, 3 writes "linecount"
    // 3. The presentation count follows the same rule.
    if (n >= 2)
        dictionary_appendlong(d, s.linecount, n);
    // A presentation rectangle without width or height has no room to lay text out in, so it is
    // not measured.
    if (b->b_presentation_rect.width > 0 && b->b_presentation_rect.height > 0) {
        const long pn = lines_at(b->b_presentation_rect.width, b->b_presentation_rect.height);
        if (pn >= 2)
            dictionary_appendlong(d, s.presentation_linecount, pn);
    }
}

// The lengths are compared first, so the loop never reads past the shorter list. Two empty lists
// are equal.
bool atoms_equal(long ac, t_atom* av, long bc, t_atom* bv)
{
    if (ac != bc)
        return false;
    for (long i = 0; i < ac; ++i)
        if (!atom_equal(av + i, bv + i))
            return false;
    return true;
}

}  // namespace

QOR_BEGIN_C

long jbox_isdefaultattribute(t_object* o, t_symbol* name)
{
    // A null argument or an unknown attribute answers 0, "not the default", so callers that drop
    // default values keep the entry.
    const Syms& s = syms();
    if (!o || !name || !object_attr_get(o, name))
        return 0;
    // a default kept in the per-class defaults (the object's own, its patcher's, then the global one)
    if (object_attr_attr_get(o, name, s.defaultname))
        return defaults_comparevalue(o, name);
    long dc = 0, vc = 0;
    t_atom *dv = nullptr, *vv = nullptr;
    long same = 0;
    // The "default" value and the present one are compared atom by atom: default 0 with value 0
    // gives 1, with value 1 gives 0. An attribute without a default never matches and so is always
    // treated as changed.
    if (object_attr_attr_getvalueof(o, name, s.def, &dc, &dv) == QOR_ERR_NONE && dv &&
        object_attr_getvalueof(o, name, &vc, &vv) == QOR_ERR_NONE)
        same = atoms_equal(dc, dv, vc, vv) ? 1 : 0;
    if (dv)
        sysmem_freeptr(dv);
    if (vv)
        sysmem_freeptr(vv);
    return same;
}

// Gathers those attributes of an attribute object whose own mark named by selector is set, and
// files them in d as a dictionary under key. With selector "save" this records, for one attribute
// of a box, which of its settings are to be kept.
void jbox_appendobjectattributes(t_object* attr, t_dictionary* d, t_symbol* selector, long frozen, t_symbol* key)
{
    if (!attr || !d || !key)
        return;
    t_hashtab* own = instance_table(attr);
    std::vector<t_symbol*> names;
    t_class* ac = object_class(attr);
    if (ac && ac->c_attributes)
        names = table_keys(ac->c_attributes);
    for (t_symbol* n : table_keys(own))
        names.push_back(n);
    sort_names(names);
    t_dictionary* sub = nullptr;
    for (t_symbol* n : names) {
        // The selector is itself an attribute of attr and would otherwise be a candidate for its
        // own list.
        if (n == selector || !attrattr_long(attr, n, selector))
            continue;
        // Made at the first match, so an attribute with nothing to keep adds no empty dictionary
        // to d.
        if (!sub && !(sub = dictionary_new()))
            return;
        if (!dictionary_hasentry(sub, n))
            dictionary_appendattribute_frozen(sub, n, n, frozen ? attrattr_long(attr, n, syms().frozen) : 0, attr);
    }
    if (!sub)
        return;
    // Anything that prunes this dictionary later must lift the read-only flag first, as
    // jbox_removedefaultattributes does. After the append it belongs to d and is not freed here.
    dictionary_readonly(sub, 1);
    dictionary_appenddictionary(d, key, reinterpret_cast<t_object*>(sub));
}

// Prunes a dictionary keyed by the attribute names of o. A plain entry goes when the attribute
// holds its default; a nested one is taken as settings of that attribute and loses those at their
// defaults, then goes too if nothing is left.
void jbox_removedefaultattributes(t_object* o, t_dictionary* d)
{
    if (!o || !d)
        return;
    long n = 0;
    t_symbol** keys = nullptr;
    // The keys come as a separate array, so entries can be deleted from d while the loop runs over
    // it.
    if (dictionary_getkeys(d, &n, &keys) != QOR_ERR_NONE || !keys)
        return;
    for (long i = 0; i < n; ++i) {
        t_object* sub = nullptr;
        if (dictionary_getdictionary(d, keys[i], &sub) == QOR_ERR_NONE && sub) {
            t_object* attr = object_attr_get(o, keys[i]);
            auto* sd = reinterpret_cast<t_dictionary*>(sub);
            long sn = 0;
            t_symbol** skeys = nullptr;
            if (attr && dictionary_getkeys(sd, &sn, &skeys) == QOR_ERR_NONE && skeys) {
                // The nested dictionary was closed by jbox_appendobjectattributes; it is opened
                // for the deletions and closed again before its keys are freed.
                dictionary_readonly(sd, 0);
                for (long j = 0; j < sn; ++j)
                    if (object_attr_get(attr, skeys[j]) && jbox_isdefaultattribute(attr, skeys[j]))
                        dictionary_deleteentry(sd, skeys[j]);
                dictionary_readonly(sd, 1);
                dictionary_freekeys(sd, sn, skeys);
            }
            // Tested after the pruning: with two settings both at their defaults the count falls
            // to 0 and the whole entry is removed. A nested dictionary whose attribute o lacks is
            // left as it is unless it is empty.
            if (dictionary_getentrycount(sd) == 0)
                dictionary_deleteentry(d, keys[i]);
        } else if (jbox_isdefaultattribute(o, keys[i])) {
            dictionary_deleteentry(d, keys[i]);
        }
    }
    dictionary_freekeys(d, n, keys);
}

// Works in two steps: everything marked "save" is collected for each attribute marked
// "attr_attr_save", then the values at their defaults are pruned. Only what remains is written.
void jbox_appendattrattributes(t_object* o, t_dictionary* d)
{
    if (!o || !d)
        return;
    const Syms& s = syms();
    t_dictionary* aa = dictionary_new();
    if (!aa)
        return;
    std::vector<t_symbol*> names;
    if (t_class* c = object_class(o))
        names = table_keys(c->c_attributes);
    for (t_symbol* n : table_keys(instance_table(o)))
        names.push_back(n);
    sort_names(names);
    for (t_symbol* n : names)
        if (!dictionary_hasentry(aa, n) && attrattr_long(o, n, s.attr_attr_save))
            jbox_appendobjectattributes(object_attr_get(o, n), aa, s.save, 0, n);
    jbox_removedefaultattributes(o, aa);
    // The dictionary either passes to d or is freed here; an empty one is not written.
    if (dictionary_getentrycount(aa) > 0)
        dictionary_appenddictionary(d, s.saved_attribute_attributes, reinterpret_cast<t_object*>(aa));
    else
        object_free(aa);
}

void jbox_appendparameters(t_jbox* b, t_dictionary* d)
{
    if (!b || !d)
        return;
    const Syms& s = syms();
    // "valueof" is written on its "save" mark alone, with no default check, so a parameter value
    // equal to the default is still recorded.
    if (object_attr_get(&b->b_ob, s.valueof) && attrattr_long(&b->b_ob, s.valueof, s.save))
        dictionary_appendattribute(d, s.valueof, s.valueof, &b->b_ob);
    jbox_appendattrattributes(&b->b_ob, d);
}

// Class attributes go straight into d, instance attributes into a dictionary of their own, and
// both passes add to the same frozen list, which is written after them.
void jbox_appendattributes(t_jbox* b, t_dictionary* d)
{
    if (!b || !d)
        return;
    const Syms& s = syms();
    std::vector<t_symbol*> frozen;
    Pass pass{b, d, false, false, false, b->b_patcher && b->b_patcher->p_imprint, &frozen};
    if (t_class* c = object_class(b))
        visit_table(pass, c->c_attributes);
    if (t_hashtab* own = instance_table(&b->b_ob)) {
        // A dry run with no dictionary, to learn whether the box has any instance attribute at
        // all. "instance_attributes" is then written once one exists, even if each holds its
        // default and the dictionary stays empty.
        Pass count{b, nullptr, true, false, false, pass.imprint, nullptr};
        visit_table(count, own);
        if (count.seen) {
            if (t_dictionary* inst = dictionary_new()) {
                Pass write{b, inst, true, false, false, pass.imprint, &frozen};
                visit_table(write, own);
                dictionary_readonly(inst, 1);
                dictionary_appenddictionary(d, s.instance_attributes, reinterpret_cast<t_object*>(inst));
            }
        }
        // Attributes from the box's own table marked "bogus" are written beside the class
        // attributes in d, not under "instance_attributes". With a null frozen list this pass adds
        // no names to it.
        if (b->b_bogus) {
            Pass bogus{b, d, false, false, true, pass.imprint, nullptr};
            visit_table(bogus, own);
        }
    }
    // Class names come first and instance names after them, each group sorted, so the list is the
    // same for the same box.
    if (!frozen.empty()) {
        std::vector<t_atom> av(frozen.size());
        for (size_t i = 0; i < frozen.size(); ++i)
            atom_setsym(&av[i], frozen[i]);
        if (t_atomarray* a = atomarray_new(static_cast<long>(av.size()), av.data()))
            dictionary_appendatomarray(d, s.frozen_box_attributes, reinterpret_cast<t_object*>(a));
    }
    jbox_appendparameters(b, d);
}

void jbox_appendtodictionary(t_jbox* b, t_dictionary* d)
{
    if (!b || !d)
        return;
    const Syms& s = syms();
    t_object* o = &b->b_ob;
    t_symbol* cls = nullptr;
    static t_symbol* const s_realclass = QOR_CSYM(realclass);
    // A "realclass" attribute with text overrides the class name written. Without one, or when it
    // is empty, the object's class name is used.
    if (object_attr_get(o, s_realclass))
        cls = object_attr_getsym(o, s_realclass);
    if (!has_text(cls))
        cls = object_classname(o);
    dictionary_appendsym(d, ps_qorclass, cls ? cls : ps_empty);
    if (b->b_hint && *b->b_hint)
        dictionary_appendsym(d, s.hint, gensym(b->b_hint));
    if (b->b_annotation && *b->b_annotation)
        dictionary_appendsym(d, s.annotation, gensym(b->b_annotation));
    if (has_text(b->b_name))
        dictionary_appendsym(d, ps_varname, b->b_name);
    if (has_text(b->b_prototypename))
        dictionary_appendsym(d, ps_prototypename, b->b_prototypename);
    write_text(b, d);
    jbox_appendattributes(b, d);
    // Called last, so the class's method finds the standard entries already in d.
    if (zgetfn(o, s.jsave))
        object_method(o, s.jsave, d);
}

// The same kind of saving for an object held by a box, in three separate dictionaries. Its names
// are collected and sorted once and shared by all of them.
void jbox_appendheldattributes(t_object* held, t_dictionary* d)
{
    if (!held || !d)
        return;
    const Syms& s = syms();
    std::vector<t_symbol*> names;
    if (t_class* c = object_class(held))
        names = table_keys(c->c_attributes);
    for (t_symbol* n : table_keys(instance_table(held)))
        names.push_back(n);
    sort_names(names);
    // The frozen list asks only for the "frozen" mark; the saved list asks for "save" and a value
    // other than the default. An attribute that meets both tests appears in both dictionaries, and
    // a dictionary left empty is freed instead of written.
    auto write = [&](t_symbol* key, bool frozen) {
        t_dictionary* sub = dictionary_new();
        if (!sub)
            return;
        for (t_symbol* n : names) {
            if (frozen ? !attrattr_long(held, n, s.frozen)
                       : (!attrattr_long(held, n, s.save) || jbox_isdefaultattribute(held, n)))
                continue;
            dictionary_appendattribute_frozen(sub, n, n, frozen ? 1 : 0, held);
        }
        if (dictionary_getentrycount(sub) > 0)
            dictionary_appenddictionary(d, key, reinterpret_cast<t_object*>(sub));
        else
            object_free(sub);
    };
    write(QOR_CSYM(saved_object_attributes), false);
    write(QOR_CSYM(frozen_object_attributes), true);
    t_dictionary* aa = dictionary_new();
    if (!aa)
        return;
    // No check for an existing entry is needed, since sort_names has already removed repeated
    // names.
    for (t_symbol* n : names)
        if (attrattr_long(held, n, s.attr_attr_save))
            jbox_appendobjectattributes(object_attr_get(held, n), aa, s.save, 0, n);
    jbox_removedefaultattributes(held, aa);
    if (dictionary_getentrycount(aa) > 0)
        dictionary_appenddictionary(d, s.saved_attribute_attributes, reinterpret_cast<t_object*>(aa));
    else
        object_free(aa);
}

// ---------------------------------------------------------------------------
// Reading

void jbox_getinstanceattributes(t_jbox* b, t_dictionary* d)
{
    if (!b || !d)
        return;
    const Syms& s = syms();
    t_object* sub = nullptr;
    if (dictionary_getdictionary(d, s.instance_attributes, &sub) != QOR_ERR_NONE || !sub)
        return;
    auto* sd = reinterpret_cast<t_dictionary*>(sub);
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys(sd, &n, &keys) != QOR_ERR_NONE || !keys)
        return;
    for (long i = 0; i < n; ++i) {
        long ac = 0;
        t_atom* av = nullptr;
        if (dictionary_getatoms(sd, keys[i], &ac, &av) != QOR_ERR_NONE)
            continue;
        // An instance attribute holds numbers and symbols. A value with an
        // object in it (a dictionary or a nested list) belongs to the document,
        // which is freed after reading: the attribute is left out.
        if (std::any_of(av, av + ac, [](const t_atom& a) { return atom_gettype(&a) == A_OBJ; })) {
            object_error(&b->b_ob, "instance attribute %s: value is not numbers and symbols, left out",
                         keys[i]->s_name);
            continue;
        }
        // The attribute is created only when the box does not have it yet, so reading into a box
        // that has it just sets the value. If it cannot be created, the entry is skipped and the
        // rest are still read.
        if (!object_attr_get(&b->b_ob, keys[i]) &&
            object_addattr_atoms(&b->b_ob, keys[i]->s_name, s.t_atom, 0x300, 0, nullptr) != QOR_ERR_NONE)
            continue;
        t_atom one;
        atom_setlong(&one, 1);
        // Without this mark the instance pass of visit would ignore the attribute, and it would be
        // missing the next time the box is written.
        object_attr_addattr_atoms(&b->b_ob, keys[i]->s_name, "instanceattr", s.t_char, 0, 1, &one);
        object_attr_setvalueof(&b->b_ob, keys[i], ac, av);
    }
    dictionary_freekeys(sd, n, keys);
}

// Only notes the names; jbox_process_frozen_pendingattrs does the freezing later. A second call
// before that adds to the list already waiting.
void jbox_markfrozenattributes(t_jbox* b, t_dictionary* d)
{
    if (!b || !d)
        return;
    const Syms& s = syms();
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms(d, s.frozen_box_attributes, &ac, &av) != QOR_ERR_NONE || !av)
        return;
    t_object* found = nullptr;
    t_linklist* pending = nullptr;
    if (object_obex_lookup(&b->b_ob, s.frozen_pendingattrs, &found) == QOR_ERR_NONE && found)
        pending = reinterpret_cast<t_linklist*>(found);
    for (long i = 0; i < ac; ++i) {
        t_symbol* name = nullptr;
        // A name can come as a symbol or as a string object, and the string is turned into a
        // symbol. Any other atom leaves name null and is skipped.
        if (atom_gettype(av + i) == A_SYM)
            name = atom_getsym(av + i);
        else if (atom_gettype(av + i) == A_OBJ && atom_getobj(av + i) &&
                 object_classname(atom_getobj(av + i)) == QOR_CSYM(string))
            name = gensym(string_getptr(reinterpret_cast<t_string*>(atom_getobj(av + i))));
        if (!has_text(name))
            continue;
        // The list is made at the first usable name, so a box without one stores nothing and the
        // count stays put.
        if (!pending) {
            pending = linklist_new();
            if (!pending)
                return;
            // The items are shared symbols, not objects of the list, so freeing the list must not
            // free them.
            linklist_flags(pending, OBJ_FLAG_DATA);
            kept_for_ready_stored();
            object_obex_store(&b->b_ob, s.frozen_pendingattrs, reinterpret_cast<t_object*>(pending));
        }
        linklist_append(pending, name);
    }
}

void jbox_cacheattrattributes(t_jbox* b, t_dictionary* d)
{
    if (!b || !d || !b->b_patcher)
        return;
    const Syms& s = syms();
    t_object* sub = nullptr;
    if (dictionary_getdictionary(d, s.saved_attribute_attributes, &sub) != QOR_ERR_NONE || !sub)
        return;
    // The copy has to outlast the document being read, and the replacement below then changes the
    // copy, not the document.
    auto* copy = static_cast<t_dictionary*>(object_clone(sub));
    if (!copy)
        return;
    t_object* valueof = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    // Only the settings under "valueof" take the patcher's arguments; the other entries are kept
    // as read. With no arguments the copy is stored unchanged.
    if (dictionary_getdictionary(copy, s.valueof, &valueof) == QOR_ERR_NONE && valueof &&
        object_attr_get(&b->b_patcher->p_ob, s.arguments) &&
        object_attr_getvalueof(&b->b_patcher->p_ob, s.arguments, &ac, &av) == QOR_ERR_NONE && ac > 0) {
        auto* vd = reinterpret_cast<t_dictionary*>(valueof);
        long n = 0;
        t_symbol** keys = nullptr;
        if (dictionary_getkeys(vd, &n, &keys) == QOR_ERR_NONE && keys) {
            for (long i = 0; i < n; ++i) {
                long oc = 0;
                t_atom* ov = nullptr;
                // The replacement happens inside vd; the atoms handed back are not used here, only
                // freed.
                dictionary_replaceargs(vd, keys[i], ac, av, '#', 1, &oc, &ov);
                if (ov)
                    sysmem_freeptr(ov);
            }
            dictionary_freekeys(vd, n, keys);
        }
    }
    if (av)
        sysmem_freeptr(av);
    kept_for_ready_stored();
    object_obex_store(&b->b_ob, s.saved_attribute_attributes, reinterpret_cast<t_object*>(copy));
}

// Runs once the box's attributes are in place: it takes the list stored by
// jbox_markfrozenattributes and freezes each attribute named. While nothing is kept for any box,
// it returns without a lookup.
void jbox_process_frozen_pendingattrs(t_jbox* b)
{
    if (!b || none_kept_for_ready())
        return;
    const Syms& s = syms();
    t_object* found = nullptr;
    if (object_obex_lookup(&b->b_ob, s.frozen_pendingattrs, &found) != QOR_ERR_NONE || !found)
        return;
    auto* pending = reinterpret_cast<t_linklist*>(found);
    // Chucking takes the entry out of the store without freeing it, so the list is now this
    // function's to free at the end. A second call finds nothing.
    object_obex_chuck(&b->b_ob, s.frozen_pendingattrs);
    kept_for_ready_taken();
    const t_atom_long n = linklist_getsize(pending);
    for (t_atom_long i = 0; i < n; ++i) {
        auto* name = static_cast<t_symbol*>(linklist_getindex(pending, i));
        // A name the box has no attribute for is dropped without an error.
        if (name && object_attr_get(&b->b_ob, name))
            object_attr_freeze(&b->b_ob, name, 1);
    }
    object_free(pending);
}

// Applies what jbox_cacheattrattributes kept: the outer keys are attributes of the box, the inner
// keys settings of that attribute. Each stored value is set once, as the dictionary is taken out
// of the store first.
void jbox_getattrattributes(t_jbox* b)
{
    if (!b || none_kept_for_ready())
        return;
    const Syms& s = syms();
    t_object* found = nullptr;
    if (object_obex_lookup(&b->b_ob, s.saved_attribute_attributes, &found) != QOR_ERR_NONE || !found)
        return;
    auto* kept = reinterpret_cast<t_dictionary*>(found);
    object_obex_chuck(&b->b_ob, s.saved_attribute_attributes);
    kept_for_ready_taken();
    long n = 0;
    t_symbol** keys = nullptr;
    if (dictionary_getkeys(kept, &n, &keys) == QOR_ERR_NONE && keys) {
        for (long i = 0; i < n; ++i) {
            t_object* attr = object_attr_get(&b->b_ob, keys[i]);
            t_object* sub = nullptr;
            // Settings for an attribute the box does not have, or entries that are not
            // dictionaries, are passed over and freed with the rest.
            if (!attr || dictionary_getdictionary(kept, keys[i], &sub) != QOR_ERR_NONE || !sub)
                continue;
            auto* sd = reinterpret_cast<t_dictionary*>(sub);
            long sn = 0;
            t_symbol** skeys = nullptr;
            if (dictionary_getkeys(sd, &sn, &skeys) != QOR_ERR_NONE || !skeys)
                continue;
            for (long j = 0; j < sn; ++j) {
                long ac = 0;
                t_atom* av = nullptr;
                if (dictionary_getatoms(sd, skeys[j], &ac, &av) == QOR_ERR_NONE)
                    object_attr_attr_setvalueof(&b->b_ob, keys[i], skeys[j], ac, av);
            }
            dictionary_freekeys(sd, sn, skeys);
        }
        dictionary_freekeys(kept, n, keys);
    }
    object_free(kept);
}

// Replaces the arguments in the box's text and keeps the wording from before, so text must be the
// unreplaced text: write_text may save it in place of the buffer.
void jbox_freezetext(t_jbox* b, const char* text, long argc, t_atom* argv)
{
    if (!b || !b->b_text || !text || argc <= 0 || !argv)
        return;
    // When nothing was replaced, the buffer still says what text says, and no frozen copy is kept.
    if (atombuf_replaceargs(b->b_text, argc, argv, '#', 1) <= 0)
        return;
    const Syms& s = syms();
    t_string* kept = string_new(text);
    if (!kept)
        return;
    if (!object_attr_get(&b->b_ob, s.frozen_text))
        object_addattr_atoms(&b->b_ob, "frozen_text", s.t_object, 0x300, 0, nullptr);
    b->b_readystate |= JBOX_READYSTATE_FROZENTEXT;   // the free looks for the string only then
    t_atom one;
    atom_setlong(&one, 1);
    object_attr_addattr_atoms(&b->b_ob, "frozen_text", "invisible", s.t_long, 0, 1, &one);
    // Once set, the string is held through the attribute until jbox_freefrozentext frees it. If
    // setting fails, nothing else refers to it and it is freed here.
    if (object_attr_setobj(&b->b_ob, s.frozen_text, reinterpret_cast<t_object*>(kept)) != QOR_ERR_NONE)
        object_free(kept);
}

void jbox_replaceboxargs(t_jbox* b, t_dictionary* d)
{
    if (!b || !d || !b->b_patcher)
        return;
    const Syms& s = syms();
    t_object* p = &b->b_patcher->p_ob;
    long argc = 0;
    t_atom* argv = nullptr;
    // Looks up the patcher's own arguments and passes them on. The array stays this function's to
    // free, so the callee only borrows it.
    if (object_attr_get(p, s.arguments) && object_attr_getvalueof(p, s.arguments, &argc, &argv) == QOR_ERR_NONE)
        jbox_replaceboxargs_with(b, d, argc, argv);
    if (argv)
        sysmem_freeptr(argv);
}

void jbox_replaceboxargs_with(t_jbox* b, t_dictionary* d, long argc, t_atom* argv)
{
    if (!b || !d || !b->b_patcher || argc <= 0 || !argv)
        return;
    const Syms& s = syms();
    static t_symbol* const s_replaced = QOR_CSYM(replaced_args);
    long n = 0;
    t_symbol** keys = nullptr;
    // The key array is fetched before "replaced_args" is added to d, so the loop does not meet the
    // entry it adds itself.
    if (dictionary_getkeys(d, &n, &keys) == QOR_ERR_NONE && keys) {
        t_dictionary* replaced = nullptr;
        for (long i = 0; i < n; ++i) {
            // The box text is left alone here, as jbox_freezetext handles it on the atom buffer,
            // and an earlier record of replacements must not be replaced in turn.
            if (keys[i] == ps_text || keys[i] == s_replaced)
                continue;
            long oc = 0;
            t_atom* ov = nullptr;
            if (dictionary_replaceargs(d, keys[i], argc, argv, '#', 1, &oc, &ov) && ov) {
                // The record is added to d at the first replacement and filled as the loop goes
                // on, so a box where nothing was replaced gets no such entry.
                if (!replaced && (replaced = dictionary_new()) != nullptr)
                    dictionary_appenddictionary(d, s_replaced, reinterpret_cast<t_object*>(replaced));
                if (replaced)
                    dictionary_appendatoms(replaced, keys[i], oc, ov);
                // A key that is no attribute of the box is only recorded. For an attribute,
                // "frozen" makes visit write it whatever its default, "autofrozen" keeps its name
                // off the frozen list, and the atoms handed back become its "freezevalue".
                if (object_attr_get(&b->b_ob, keys[i])) {
                    t_atom one;
                    atom_setlong(&one, 1);
                    object_attr_addattr_atoms(&b->b_ob, keys[i]->s_name, "frozen", s.t_char, 0, 1, &one);
                    object_attr_addattr_atoms(&b->b_ob, keys[i]->s_name, "autofrozen", s.t_char, 0, 1, &one);
                    object_attr_addattr_atoms(&b->b_ob, keys[i]->s_name, "freezevalue", s.t_atom, 0, oc, ov);
                }
            }
            if (ov)
                sysmem_freeptr(ov);
        }
        dictionary_freekeys(d, n, keys);
    }
}

void jbox_freefrozentext(t_jbox* b)
{
    // The flag set by jbox_freezetext spares other boxes the attribute lookup.
    if (!b || !(b->b_readystate & JBOX_READYSTATE_FROZENTEXT))
        return;
    t_string* kept = frozen_text_of(b);
    if (!kept)
        return;
    // The attribute is cleared before the string is freed, so it is never left pointing at freed
    // memory.
    object_attr_setobj(&b->b_ob, syms().frozen_text, nullptr);
    object_free(kept);
}

// Gives a box class the marks the saving code reads: "save" lets visit write an attribute, and
// "default" lets jbox_isdefaultattribute leave it out.
void jbox_initclass_saving(t_class* c, long flags)
{
    if (!c)
        return;
    const Syms& s = syms();
    auto set = [&](const char* name, const char* which, t_symbol* type, const char* text) {
        // An attribute the class does not have is skipped, so one list of names serves classes
        // with different sets of attributes.
        if (class_attr_get(c, gensym(name)))
            class_attr_addattr_parse(c, name, which, type, 0, text);
    };
    for (const char* name : {"presentation_rect", "patching_rect", "hidden", "fontname", "fontface", "fontsize",
                             "textcolor", "textjustification", "color", "id", "background", "ignoreclick",
                             "presentation", "numinlets", "numoutlets", "outlettype"})
        set(name, "save", s.t_long, "1");
    for (const char* name : {"fontname", "fontface", "fontsize", "textcolor", "textjustification"})
        set(name, "paint", s.t_long, "1");
    // With default 0, a box with hidden 0 writes nothing for it and one with hidden 1 does. The
    // default for "ignoreclick" follows the class flag: where BOXFLAG_IGNORECLICK is set, 1 is
    // left out and 0 is written.
    for (const char* name : {"hidden", "fontface", "textjustification", "background", "presentation"})
        set(name, "default", s.t_char, "0");
    set("ignoreclick", "default", s.t_char, (flags & BOXFLAG_IGNORECLICK) ? "1" : "0");
}

QOR_END_C
