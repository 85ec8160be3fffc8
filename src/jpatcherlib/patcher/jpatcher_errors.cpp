// jpatcherlib/patcher/jpatcher_errors.cpp: obtrusive errors (see the header).
// The list is an ordered linklist of dictionaries in p_obtrusiveerrors, made on
// first use and freed with the patcher; no two entries share a message. The
// entries hold the erring object and the owner without ownership: the object
// is handed out only while it still sits in the patcher's tree, so an entry
// outliving its object never gives out a freed pointer. Main thread only.
#include "jpatcherlib/patcher/jpatcher_errors.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "core/object/prelude.h"

#include <cstring>
#include <string>

#include "core/object/msgstack.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_views.h"
#include "qor/qor.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_patcherwalk.h"

namespace {

// Keeps a patcher's list of errors for its message bar: adds entries, reads them back, and
// dismisses them one by one or all together. The message handlers turn atoms into text and feed
// jpatcher_add_obtrusiveerror, which picks the patcher that a view really shows, or falls back to
// the console. Dismissal unlinks an entry before its owner is told. Separately, a patcher can
// refuse to close while the debugger holds an object from one of its boxes.
t_symbol* key(const char* name) { return gensym(name); }

// Gives null for a null pointer and for an object that is no patcher alike, so the entry points
// need a single test.
t_jpatcher* asPatcher(t_object* p)
{
    return p && jpatcher_is_patcher(p) ? reinterpret_cast<t_jpatcher*>(p) : nullptr;
}

bool sameMessage(t_dictionary* d, const char* message)
{
    // The comparison is exact, case included. An entry without a readable message matches nothing.
    const char* m = nullptr;
    return dictionary_getstring(d, key("message"), &m) == QOR_ERR_NONE && m && std::strcmp(m, message) == 0;
}

// Whether o is a box or a box's object somewhere in p's tree.
bool inTree(t_jpatcher* p, t_object* o, int depth)
{
    // o is only compared, not followed, which is what allows a pointer to be tested after its
    // object may have gone. The depth limit ends the descent in very deep or circular nesting.
    if (!p || !o || depth > 64)
        return false;
    for (void* b : jpatcher_list_items(p->p_boxes)) {
        t_object* box = static_cast<t_object*>(b);
        t_object* obj = jbox_get_object(box);
        if (box == o || obj == o)
            return true;
        if (!obj)
            continue;
        // One object may hold several subpatchers, so they are asked for by index until none is
        // returned, up to 64. The call gets the address of a copy, so it cannot disturb the loop
        // counter. Meeting p itself ends the search of this box, not of the patcher.
        for (long i = 0; i < 64; ++i) {
            long index = i;
            t_object* sub = object_subpatcher(obj, &index, nullptr);
            if (!sub || !jpatcher_is_patcher(sub) || sub == &p->p_ob)
                break;
            if (inTree(reinterpret_cast<t_jpatcher*>(sub), o, depth + 1))
                return true;
        }
    }
    return false;
}

t_dictionary* entryAt(t_jpatcher* p, long index)
{
    if (!p || !p->p_obtrusiveerrors || index < 0)
        return nullptr;
    return static_cast<t_dictionary*>(linklist_getindex(p->p_obtrusiveerrors, index));
}

void postPlain(t_object* object, const char* message)
{
    object_error(object, "%s", message);   // the text is never a format
}

void addError(t_object* patcher, long, t_atom* av, long ac, t_atom* link)
{
    char* text = nullptr;
    long size = 0;
    if (atom_gettext(ac, av, &size, &text, 0) != QOR_ERR_NONE || !text)
        return;
    char* linktext = nullptr;
    long linksize = 0;
    // A link that cannot be turned into text is treated like an empty one, and the test below then
    // drops the whole error rather than showing it without its link.
    if (link && atom_gettext(1, link, &linksize, &linktext, 0) != QOR_ERR_NONE)
        linktext = nullptr;
    if (text[0] && (!link || (linktext && linktext[0])))
        jpatcher_add_obtrusiveerror(patcher, nullptr, text, nullptr, 0, linktext, nullptr, nullptr);
    // Both texts were allocated by atom_gettext and are released here whether or not an error was
    // added.
    sysmem_freeptr(text);
    if (linktext)
        sysmem_freeptr(linktext);
}

}  // namespace

QOR_BEGIN_C

void jpatcher_error_m(t_object* patcher, t_symbol*, long ac, t_atom* av)
{
    if (ac > 0 && av)
        addError(patcher, 0, av, ac, nullptr);
}

// All atoms but the last are the message, the last is the link text.
void jpatcher_errorwithlink_m(t_object* patcher, t_symbol*, long ac, t_atom* av)
{
    if (ac < 2 || !av)
        return;
    // For the atoms "file", "missing", "Open" the count is 3: the first two form the message "file
    // missing" and av + 2, "Open", is the link.
    addError(patcher, 0, av, ac - 1, av + ac - 1);
}


void jpatcher_add_obtrusiveerror(t_object* patcher, t_object* object, const char* message, t_object* owner,
                                 t_atom_long param, const char* linktext, const char* hyperlink, t_symbol* dontshowid)
{
    const char* text = message ? message : "";
    t_jpatcher* p = asPatcher(patcher);
    t_object* view = p ? jpatcher_getview(p, 7) : nullptr;
    // No entry is made on this path, so nothing could be dismissed later; the owner is remembered
    // instead so that it can still be told.
    if (!view) {
        postPlain(object, text);
        if (patcher && owner)
            jpatcher_remember_obtrusiveowner(patcher, owner);
        return;
    }
    // the view may show an ancestor: the error belongs to that patcher
    if (t_object* shown = object_attr_getobj(view, key("patcher")); asPatcher(shown))
        p = asPatcher(shown);
    // The list is created only after p may have been switched to the patcher that the view shows,
    // so the entry lands where it will be seen. p cannot be null here, since without a patcher
    // there is no view.
    if (!p->p_obtrusiveerrors)
        p->p_obtrusiveerrors = linklist_new();
    if (!p->p_obtrusiveerrors) {
        postPlain(object, text);
        return;
    }
    // A repeated message ends the call without a notice, and its object, owner and param are not
    // recorded.
    for (void* e : jpatcher_list_items(p->p_obtrusiveerrors))
        if (sameMessage(static_cast<t_dictionary*>(e), text))
            return;
    t_dictionary* d = dictionary_new();
    if (!d)
        return;
    // Object and owner are stored as references, so freeing the entry leaves both alone. Optional
    // keys are written only when given; the reader then leaves the matching output at null.
    if (object)
        dictionary_appendobject_flags(d, key("object"), object, OBJ_FLAG_REF);
    if (owner)
        dictionary_appendobject_flags(d, key("owner"), owner, OBJ_FLAG_REF);
    dictionary_appendlong(d, key("param"), param);
    dictionary_appendstring(d, key("message"), text);
    if (linktext)
        dictionary_appendstring(d, key("linktext"), linktext);
    if (hyperlink)
        dictionary_appendstring(d, key("hyperlink"), hyperlink);
    if (dontshowid)
        dictionary_appendsym(d, key("dontshowid"), dontshowid);
    // The entry is complete before it is listed, and listed before the notice goes out, so a
    // listener that reads the list finds it whole.
    linklist_append(p->p_obtrusiveerrors, d);
    jpatcher_patchernotify(p, key("obtrusiveerror"));
    object_method(view, key("vis"));
}

void jpatcher_get_obtrusiveerror(t_object* patcher, long index, t_object** object, const char** message,
                                 t_object** owner, t_atom_long* param, const char** linktext, const char** hyperlink,
                                 t_symbol** dontshowid)
{
    // Outputs are cleared before any lookup, so each early return leaves defined values behind.
    if (object) *object = nullptr;
    if (message) *message = nullptr;
    if (owner) *owner = nullptr;
    if (param) *param = 0;
    if (linktext) *linktext = nullptr;
    if (hyperlink) *hyperlink = nullptr;
    if (dontshowid) *dontshowid = nullptr;
    t_jpatcher* p = asPatcher(patcher);
    t_dictionary* d = entryAt(p, index);
    if (!d)
        return;
    if (message)
        dictionary_getstring(d, key("message"), message);
    if (linktext)
        dictionary_getstring(d, key("linktext"), linktext);
    if (hyperlink)
        dictionary_getstring(d, key("hyperlink"), hyperlink);
    if (dontshowid)
        dictionary_getsym(d, key("dontshowid"), dontshowid);
    if (!object)
        return;
    t_object* o = nullptr;
    dictionary_getobject(d, key("object"), &o);
    // The stored pointer is looked up in the tree before it is handed out; if the object is no
    // longer there, the output stays null.
    if (o && inTree(p, o, 0))
        *object = o;
    if (owner)
        dictionary_getobject(d, key("owner"), owner);
    if (param)
        dictionary_getlong(d, key("param"), param);
}

void jpatcher_clear_obtrusiveerror(t_object* patcher, long index)
{
    t_jpatcher* p = asPatcher(patcher);
    if (!p)
        return;
    if (t_dictionary* d = entryAt(p, index)) {
        t_object* owner = nullptr;
        t_atom_long param = 0;
        // Owner and param are read out first because the entry that holds them is freed a few
        // lines below.
        dictionary_getobject(d, key("owner"), &owner);
        dictionary_getlong(d, key("param"), &param);
        // Chucking takes the entry out of the list without freeing it, so the free that follows is
        // the only one. The owner hears of it last, when the list no longer contains the entry.
        linklist_chuckindex(p->p_obtrusiveerrors, index);
        object_free(d);
        if (owner) {
            jpatcher_forget_obtrusiveowner(patcher, owner);
            object_method(owner, key("errordismissed"), reinterpret_cast<void*>(static_cast<t_ptr_int>(param)));
        }
    }
    jpatcher_patchernotify(p, key("obtrusiveerror"));
}

void jpatcher_clearall_obtrusiveerrors(t_object* patcher)
{
    t_jpatcher* p = asPatcher(patcher);
    if (!p || !p->p_obtrusiveerrors)
        return;
    // Entries move down as the first one goes, so three entries are cleared as 0, 0, 0. Going
    // through the single clear gives every owner its "errordismissed" and sends a notice for each.
    while (linklist_getsize(p->p_obtrusiveerrors) > 0)
        jpatcher_clear_obtrusiveerror(patcher, 0);
    object_free(p->p_obtrusiveerrors);
    // Resetting the pointer lets the next error start a new list.
    p->p_obtrusiveerrors = nullptr;
}

long jpatcher_obtrusiveerror_count(t_object* patcher)
{
    t_jpatcher* p = asPatcher(patcher);
    return p && p->p_obtrusiveerrors ? static_cast<long>(linklist_getsize(p->p_obtrusiveerrors)) : 0;
}

void jpatcher_obtrusiveerror_linkclicked(t_object*, long, const char* link)
{
    // The bare prefix "qor:" is ignored. For "qor:showlist" the message sent is showlist; whatever
    // follows the prefix becomes one symbol, spaces included.
    if (!link || std::strncmp(link, "qor:", 4) != 0 || !link[4])
        return;
    if (auto* qor = static_cast<t_object*>(gensym("qor")->s_thing))
        object_method(qor, gensym(link + 4));
}

void* jpatcher_forbidclose(t_object* patcher)
{
    t_jpatcher* p = asPatcher(patcher);
    // With nothing on the message stack no object can be in use, so the boxes need not be walked.
    if (!p || msg_stack_objectcount() <= 0)
        return nullptr;
    for (void* b : jpatcher_list_items(p->p_boxes)) {
        t_object* o = jbox_get_object(static_cast<t_object*>(b));
        // Looks only at the objects in this patcher's own boxes and does not descend into
        // subpatchers. The first one found is reported and returned.
        if (o && msg_stack_contains_object(o)) {
            object_error_obtrusive(o, "patcher cannot be closed because objects are in use by debugger");
            return o;
        }
    }
    return nullptr;
}

QOR_END_C
