// The controller's commands that reset boxes: setting attributes back to
// their defaults, and applying a prototype (a box rebuilt from saved settings
// of its class, in its old place with its id, name and cords). Each is one
// undoable transaction. Main thread only.
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/app/defaults_internal.h"
#include "core/app/prototype.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/paste.h"
#include "qor/qor.h"

namespace {

// The dictionary of the first box a prototype in the older message-text
// format makes in a scratch patcher; null when it makes none.
t_dictionary* dictionary_from_text(void* text)
{
    t_dictionary* out = nullptr;
    auto* scratch = static_cast<t_jpatcher*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
    if (!scratch)
        return nullptr;
    jpatcher_pastefrombinbuf(scratch, text, 0);
    if (auto* first = static_cast<t_jbox*>(linklist_getindex(scratch->p_boxes, 0))) {
        out = dictionary_new();
        if (out)
            jpatcher_appendboxestodictionary(scratch, out, 1, &first);
    }
    object_free(scratch);
    return out;
}

t_atom_long m_setdefaults(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    return jpatchercontroller_setdefaults(c, argc, argv);
}

t_atom_long m_applyboxprototype(t_jpatchercontroller* c, t_symbol*, long argc, t_atom* argv)
{
    if (argc < 2 || !argv || atom_gettype(argv + 1) != A_SYM)
        return -1;
    return jpatchercontroller_applyboxprototype(c, argv, atom_getsym(argv + 1),
                                                argc >= 3 ? static_cast<long>(atom_getlong(argv + 2)) : 0);
}

}  // namespace

QOR_BEGIN_C

t_errorcode jpatchercontroller_setdefaults(t_jpatchercontroller* c, long count, t_atom* boxes)
{
    if (!c || count < 1 || !boxes)
        return QOR_ERR_GENERIC;
    jpatchercontroller_begintransaction_command(c, gensym("setdefaults"));
    t_errorcode result = -1;
    for (long i = 0; i < count; ++i) {
        t_object* o = jpatchercontroller_resolve(c, boxes + i);
        long n = 0;
        t_symbol** names = nullptr;
        if (!o || object_attr_getnames(o, &n, &names) != QOR_ERR_NONE)
            continue;
        for (long k = 0; k < n; ++k) {
            long ac = 0;
            t_atom* av = nullptr;
            char allocated = 0;
            // an attribute has a default when the defaults store answers for it
            result = defaults_attr_getvalueof(o, names[k], &ac, &av, &allocated);
            if (result == QOR_ERR_NONE && ac > 0 && !defaults_comparevalue(o, names[k])) {
                t_atom one = boxes[i];
                jpatchercontroller_setattr(c, 1, &one, names[k], ac, av);
            }
            if (av && allocated)
                sysmem_freeptr(av);
        }
        sysmem_freeptr(names);
    }
    jpatchercontroller_endtransaction(c);
    return result;
}

t_errorcode jpatchercontroller_applyboxprototype(t_jpatchercontroller* c, t_atom* box, t_symbol* name, long flags)
{
    t_object* o = c && box ? jpatchercontroller_resolve(c, box) : nullptr;
    if (!o || !jbox_isbox(o) || !name)
        return QOR_ERR_GENERIC;
    t_symbol* cls = jbox_getclassname(reinterpret_cast<t_jbox*>(o));
    t_dictionary* d = nullptr;
    prototype_getdictionary(cls, name, &d);
    if (!d) {
        void* text = nullptr;
        if (prototype_getbinbuf(cls, name, &text) == QOR_ERR_NONE && text) {
            d = dictionary_from_text(text);
            freeobject(static_cast<t_object*>(text));
        }
    }
    if (!d)
        return QOR_ERR_GENERIC;
    char title[256];
    std::snprintf(title, sizeof title, "%s (%s)", "Apply Prototype", name->s_name);
    jpatchercontroller_begintransaction(c, title);
    t_atom one = *box;
    // the new box records the prototype it was made from, as a dropped one does
    jpatchercontroller_setprotoname(c, name);
    const t_errorcode err = jpatchercontroller_replaceboxes(c, d, 1, &one, flags | NEWOBJ_PROTOTYPE);
    c->c_protoname = nullptr;   // also when no box was made
    jpatchercontroller_endtransaction(c);
    object_free(d);
    return err == QOR_ERR_NONE ? QOR_ERR_NONE : QOR_ERR_GENERIC;   // success is told as such
}

void jpatchercontroller_defaults_addmethods(t_class* cls)
{
    qor::add_messages(cls, {
        {"setdefaults", qor::as_method(m_setdefaults), {A_GIMME}},
        {"applyboxprototype", qor::as_method(m_applyboxprototype), {A_GIMME}},
    });
}

QOR_END_C
