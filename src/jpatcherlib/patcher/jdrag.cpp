// Drag objects: items, offered drop actions, the drop, colour drags.
//
// A drag's text form is its address printed with "%p"; jdrag_fromstring
// answers a drag only when the address is one of the live drags (kept in a
// set), so a stale or forged text never reaches freed memory. The menu and
// the Option key of a drop come from the interface layer's hooks; without
// them the first action runs, and with more than two actions none does (as
// a dismissed menu).
//
// Main thread only.
#include "jpatcherlib/patcher/jdrag.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/object/plugin_call.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "qor/qor.h"

namespace {

// The object pointer is kept as it was given. Freeing the drag deletes only this record, so the
// object must stay valid for as long as the drag is used.
struct DragItem {
    t_object* object;
    method component;
};

// The description is the action's own copy of the text. A null target means the receiver of the
// drop, and data goes through untouched as the handler's last argument.
struct DropAction {
    std::string description;
    t_symbol* selector;
    t_object* target;
    void* data;
};

// This state sits behind a pointer in t_jdrag because object_alloc hands out raw memory and runs
// no C++ constructors, which the vectors need. jdrag_make creates it and jdrag_free deletes it.
struct DragState {
    std::vector<DragItem> items;
    std::vector<DropAction> actions;
    long global[2] = {0, 0};
    double location[2] = {0, 0};
    // Set to 1 before each drop handler runs. The first item's "selectdropped" method gets its
    // address and may change it, and jdrag_createobject then reads it to decide on NEWOBJ_SELECT.
    long selected = 0;
    // A box to place the next created object above, instead of at the drop point.
    // jdrag_createobject uses it once and clears it.
    t_object* boxlocation = nullptr;
    t_object* receiver = nullptr;   // the patcher a drop runs on, while it runs
    t_linklist* inquiry = nullptr;   // (role, selector) entries while the drag is an inquiry
    long inquirycount = 0;           // entries already given a selector
};

// The object header must stay the first field, since state() and the callers cast freely between
// t_object and t_jdrag.
struct t_jdrag {
    t_object ob;
    DragState* s;
};

// The item inside a colour drag. It carries a "dragrole" attribute like other draggable objects,
// so jdrag_matchdragrole needs no special case for colours. The key is the text under which
// s_colordrags holds the drag.
struct t_colordrag {
    t_object ob;
    void* obex;
    t_symbol* dragrole;
    double color[4];
    t_symbol* key;
};

t_class* s_jdrag_class = nullptr;
t_class* s_colordrag_class = nullptr;
// Null until jdrag_make creates the first drag, so lookups test the pointer before the set.
std::set<const void*>* s_live = nullptr;
// Maps the hex text of a colour to the drag made for it, so asking again for the same colour
// answers the same drag.
std::map<std::string, t_object*>* s_colordrags = nullptr;
t_jdrag_hooks s_hooks{};
// The result of jdrag_tostring lives here, so the next call overwrites it. A caller that needs the
// text longer must copy it.
char s_textbuf[64];
// Shared in the same way by the calls of jdrag_getitemstring.
char s_itembuf[2048];

// Looks the address up before casting, so a drag that is already freed is never dereferenced and
// gives null. The functions that take a drag rely on this and treat null as an empty drag.
DragState* state(t_object* drag)
{
    return drag && s_live && s_live->count(drag) ? reinterpret_cast<t_jdrag*>(drag)->s : nullptr;
}

void jdrag_free(t_jdrag* x)
{
    // Leaves the live set first, so that state() and jdrag_fromstring no longer answer this drag
    // while the rest is torn down.
    if (s_live)
        s_live->erase(x);
    // A list is still here only when jdrag_inquire did not hand it to its caller.
    if (x->s && x->s->inquiry)
        jdrag_freeinquirylist(x->s->inquiry);
    delete x->s;
    x->s = nullptr;
}

void* jdrag_make(t_symbol*, long, t_atom*)
{
    auto* x = static_cast<t_jdrag*>(object_alloc(s_jdrag_class));
    if (!x)
        return nullptr;
    x->s = new DragState;
    if (!s_live)
        s_live = new std::set<const void*>;
    s_live->insert(x);
    return x;
}

// Takes the colour out of the map, so the next request for it builds a new drag.
void colordrag_free(t_colordrag* x)
{
    if (s_colordrags && x->key)
        s_colordrags->erase(x->key->s_name);
}

// Answers null for an object without a "getname" method; the callers turn that into an empty name.
t_symbol* item_name(t_object* o)
{
    if (!o || !zgetfn(o, gensym("getname")))
        return nullptr;
    return static_cast<t_symbol*>(object_method(o, gensym("getname")));
}

bool has_space(const char* s)
{
    for (; *s; ++s)
        if (std::isspace(static_cast<unsigned char>(*s)))
            return true;
    return false;
}

// A caller may pass the patcher itself in place of a view. Anything else is asked for its
// "patcher" attribute, and null comes back when that does not name a patcher.
t_jpatcher* patcher_of_view(t_object* view)
{
    if (!view)
        return nullptr;
    if (jpatcher_is_patcher(view))
        return reinterpret_cast<t_jpatcher*>(view);
    t_object* p = object_attr_getobj(view, gensym("patcher"));
    return jpatcher_is_patcher(p) ? reinterpret_cast<t_jpatcher*>(p) : nullptr;
}

// An inquiry records each role the object tests once; the next offered action
// gives its selector to every role recorded since the last one.
void inquiry_role(DragState* s, t_symbol* role)
{
    // A role that is already listed keeps its first entry and whatever selector that entry has
    // received.
    for (void* item : jpatcher_list_items(s->inquiry))
        if (static_cast<t_draginquiry*>(item)->role == role)
            return;
    auto* e = reinterpret_cast<t_draginquiry*>(sysmem_newptrclear(sizeof(t_draginquiry)));
    if (!e)
        return;
    e->role = role;
    // The empty symbol marks a role for which no action has been offered yet.
    e->selector = gensym("");
    linklist_append(s->inquiry, e);
}

// Entries before inquirycount are finished and stay as they are. If an object tests two roles and
// then offers "read", entries 0 and 1 get "read" and the count becomes 2; if it then tests a third
// role and offers "open", only entry 2 gets "open".
void inquiry_complete(DragState* s, t_symbol* selector)
{
    std::vector<void*> items = jpatcher_list_items(s->inquiry);
    for (size_t i = static_cast<size_t>(s->inquirycount); i < items.size(); ++i)
        static_cast<t_draginquiry*>(items[i])->selector = selector ? selector : gensym("");
    s->inquirycount = static_cast<long>(items.size());
}

QOR_CALLS_PLUGIN void ask_filesquery(t_object* o, t_linklist** list)
{
    object_method(o, gensym("getfilesquery"), list);
}

// The second argument is null during an inquiry, so the object's method runs with the drag alone.
QOR_CALLS_PLUGIN void ask_unlocked(t_object* o, t_object* drag)
{
    object_method(o, gensym("acceptsdrag_unlocked"), drag, nullptr);
}

}  // namespace

QOR_BEGIN_C

void jdrag_initclass(void)
{
    if (s_jdrag_class)
        return;
    t_class* c = class_new("jdrag", qor::as_method(jdrag_make), qor::as_method(jdrag_free), sizeof(t_jdrag), nullptr,
                           A_GIMME, 0);
    qor::add_messages(c, {
        {"setglobalcoords", qor::as_method(jdrag_setglobalcoords), {A_CANT}},
        {"matchdragrole", qor::as_method(jdrag_matchdragrole), {A_CANT}},
        {"getobject", qor::as_method(jdrag_getobject), {A_CANT}},
    });
    class_register(gensym("nobox"), c);
    s_jdrag_class = c;

    // No constructor is given, since jdrag_color_tostring allocates these objects directly and
    // fills in the fields itself.
    c = class_new("colordrag", nullptr, qor::as_method(colordrag_free), sizeof(t_colordrag), nullptr, 0, 0);
    class_obexoffset_set(c, offsetof(t_colordrag, obex));
    class_addattr(c, attr_offset_new("dragrole", gensym("symbol"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER, nullptr,
                                     nullptr, offsetof(t_colordrag, dragrole)));
    class_addattr(c, attr_offset_array_new("color", gensym("float64"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(t_colordrag, color)));
    class_register(gensym("nobox"), c);
    s_colordrag_class = c;
}

// The hooks are copied, so the caller's struct need not outlive the call. Null clears them all,
// which brings back the behaviour without an interface layer.
void jdrag_sethooks(const t_jdrag_hooks* hooks)
{
    s_hooks = hooks ? *hooks : t_jdrag_hooks{};
}

// Answers null until jdrag_initclass has run. The caller owns the new drag.
t_object* jdrag_new(void)
{
    return s_jdrag_class ? static_cast<t_object*>(jdrag_make(nullptr, 0, nullptr)) : nullptr;
}

// The order of adding counts: item 0 gives its name to the action descriptions and is the one
// asked "selectdropped" on a drop.
void jdrag_addsource(t_object* drag, t_object* object, method component)
{
    if (DragState* s = state(drag))
        s->items.push_back({object, component});
}

const char* jdrag_tostring(t_object* drag)
{
    std::snprintf(s_textbuf, sizeof s_textbuf, "%p", static_cast<void*>(drag));
    return s_textbuf;
}

t_object* jdrag_fromstring(const char* text)
{
    void* p = nullptr;
    if (!text || std::sscanf(text, "%p", &p) != 1 || !s_live || !s_live->count(p))
        return nullptr;
    return static_cast<t_object*>(p);
}

long jdrag_itemcount(t_object* drag)
{
    DragState* s = state(drag);
    return s ? static_cast<long>(s->items.size()) : 0;
}

long jdrag_actioncount(t_object* drag)
{
    DragState* s = state(drag);
    return s ? static_cast<long>(s->actions.size()) : 0;
}

// The pointer belongs to the stored action, so it holds only until an action is added or the
// actions are cleared.
const char* jdrag_actiondescription(t_object* drag, long index)
{
    DragState* s = state(drag);
    if (!s || index < 0 || index >= static_cast<long>(s->actions.size()))
        return nullptr;
    return s->actions[static_cast<size_t>(index)].description.c_str();
}

// The items stay, so the same drag can be offered to another target and collect new actions there.
void jdrag_clearactions(t_object* drag)
{
    if (DragState* s = state(drag))
        s->actions.clear();
}

t_object* jdrag_getobject(t_object* drag, long index)
{
    DragState* s = state(drag);
    if (!s || index < 0 || index >= static_cast<long>(s->items.size()))
        return nullptr;
    return s->items[static_cast<size_t>(index)].object;
}

// Answers an empty string, not null, for a bad index, a dead drag or an item without a name. With
// quote set, a name is put in double quotes only when it contains white space.
const char* jdrag_getitemstring(t_object* drag, long index, long quote, void*)
{
    // Cleared first, so an early return does not show the name left by the previous call.
    s_itembuf[0] = 0;
    t_symbol* name = item_name(jdrag_getobject(drag, index));
    if (!name)
        return s_itembuf;
    // longer names are cut at the buffer, never overrun
    if (quote && has_space(name->s_name))
        std::snprintf(s_itembuf, sizeof s_itembuf, "\"%s\"", name->s_name);
    else
        std::snprintf(s_itembuf, sizeof s_itembuf, "%s", name->s_name);
    return s_itembuf;
}

// Reduces a path to its bare file name: "disk:/snd/kick.loud.wav" becomes "kick.loud". The folder
// part goes first, so that a dot in a folder name is not taken for an extension.
t_symbol* jdrag_getitemsymbol(t_object* drag, long index)
{
    std::string name = jdrag_getitemstring(drag, index, 0, nullptr);
    const size_t slash = name.find_last_of("/:");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A dot at position 0 is not an extension, so ".hidden" keeps its whole name.
    if (dot != std::string::npos && dot > 0)
        name = name.substr(0, dot);
    return gensym(name.c_str());
}

// Bit 0 of flags chooses between one matching item being enough and all items having to match.
// With one "color" item and one of another role, asking for "color" answers 1 with flags 1 and 0
// with flags 0.
long jdrag_matchdragrole(t_object* drag, t_symbol* role, long flags)
{
    DragState* s = state(drag);
    // An inquiry has no items; answering yes to each role leads the object on to offer its
    // actions, which is what gets recorded.
    if (s && s->inquiry && role) {
        inquiry_role(s, role);
        return 1;
    }
    // Without this test an empty drag would match under the "all" rule, because all starts out
    // true.
    if (!s || s->items.empty() || !role)
        return 0;
    static t_symbol* const s_role = gensym("dragrole");
    bool any = false, all = true;
    for (const DragItem& item : s->items) {
        const bool has = item.object && object_attr_get(item.object, s_role) &&
                         object_attr_getsym(item.object, s_role) == role;
        any = any || has;
        all = all && has;
    }
    return (flags & 1) ? (any ? 1 : 0) : (all ? 1 : 0);
}

// Follows the same any-or-all rule as jdrag_matchdragrole, but compares the value of a chosen
// attribute.
long jdrag_matchproperty(t_object* drag, t_symbol* attr, t_atom* value, long flags)
{
    DragState* s = state(drag);
    if (!s || s->items.empty() || !attr || !value)
        return 0;
    // the item's first atom of the attribute equals the value: same type and value
    auto holds = [attr, value](t_object* item) {
        if (!item || !object_attr_get(item, attr))
            return false;
        // The zero count and null pointer leave it to the attribute call to provide the atoms,
        // which are freed below whether or not they matched.
        long ac = 0;
        t_atom* av = nullptr;
        bool same = false;
        // Types must agree before values are compared, so an integer 1 does not match a float 1.0.
        if (object_attr_getvalueof(item, attr, &ac, &av) == QOR_ERR_NONE && ac > 0 && av &&
            atom_gettype(av) == atom_gettype(value)) {
            switch (atom_gettype(value)) {
            case A_LONG: same = atom_getlong(av) == atom_getlong(value); break;
            case A_FLOAT: same = atom_getfloat(av) == atom_getfloat(value); break;
            case A_SYM: same = atom_getsym(av) == atom_getsym(value); break;
            case A_OBJ: same = atom_getobj(av) == atom_getobj(value); break;
            default: break;
            }
        }
        if (av)
            sysmem_freeptr(av);
        return same;
    };
    bool any = false, all = true;
    for (const DragItem& item : s->items) {
        const bool has = holds(item.object);
        any = any || has;
        all = all && has;
    }
    return (flags & 1) ? (any ? 1 : 0) : (all ? 1 : 0);
}

// Either output may be null. A dead drag gives 0, 0.
void jdrag_getlocation(t_object* drag, double* x, double* y)
{
    DragState* s = state(drag);
    if (x)
        *x = s ? s->location[0] : 0;
    if (y)
        *y = s ? s->location[1] : 0;
}

void jdrag_setboxlocation(t_object* drag, t_object* box)
{
    if (DragState* s = state(drag))
        s->boxlocation = box;
}

// These coordinates serve only to place the action menu in jdrag_process_drop; new objects go by
// the drop location instead.
void jdrag_setglobalcoords(t_object* drag, long x, long y)
{
    if (DragState* s = state(drag)) {
        s->global[0] = x;
        s->global[1] = y;
    }
}

// During an inquiry nothing is stored as an action; the selector goes to the roles tested since
// the last offer. A null description becomes empty text, since std::string cannot be built from a
// null pointer.
void jdrag_add(t_object* drag, t_object* target, t_symbol* selector, const char* description, void* data)
{
    DragState* s = state(drag);
    if (s && s->inquiry)
        inquiry_complete(s, selector);
    else if (s)
        s->actions.push_back({description ? description : "", selector, target, data});
}

// Offers reading the item first and connecting a message box second. This order matters, because
// jdrag_process_drop takes action 0 by default and action 1 when the Option key is held. The
// object's own selector travels as data, since the action's selector names the handler that
// carries it out.
void jdrag_box_add(t_object* drag, t_object* box, t_symbol* selector)
{
    // This must come before jdrag_add, or the inquiry would record the handler's name
    // "drag_jbox_message" instead of the selector the box offered.
    if (DragState* s = state(drag); s && s->inquiry) {
        inquiry_complete(s, selector);
        return;
    }
    if (!state(drag) || !box || !selector)
        return;
    const std::string item = jdrag_getitemstring(drag, 0, 0, nullptr);
    // Leaves room for the longest item text, 2047 characters, plus the wording around it; snprintf
    // cuts a text that is still too long.
    char text[2300];
    std::snprintf(text, sizeof text, "Read %s into this object (using message %s)", item.c_str(), selector->s_name);
    jdrag_add(drag, box, gensym("drag_jbox_message"), text, selector);
    t_jpatcher* p = jbox_isbox(box) ? reinterpret_cast<t_jbox*>(box)->b_patcher : nullptr;
    // Connecting adds a new box to the patcher, so it is offered only while the patcher is
    // unlocked.
    if (p && !p->p_locked) {
        std::snprintf(text, sizeof text, "Connect a message box containing %s %s to this object", selector->s_name,
                      item.c_str());
        jdrag_add(drag, box, gensym("drag_jbox_connect"), text, selector);
    }
}

// The counterpart of jdrag_box_add for an object that lives inside a box: it finds the box through
// the object's obex and makes it the target. If no box is found, the target is null and the drop's
// receiver is used.
void jdrag_object_add(t_object* drag, t_object* object, t_symbol* selector)
{
    if (DragState* s = state(drag); s && s->inquiry) {
        inquiry_complete(s, selector);
        return;
    }
    if (!state(drag) || !object || !selector)
        return;
    t_object* box = nullptr;
    object_obex_lookup(object, ps_poundB, &box);
    // Copied into a string because jdrag_getitemstring answers a shared buffer.
    const std::string name = jdrag_getitemstring(drag, 0, 0, nullptr);
    char read[2300];
    std::snprintf(read, sizeof read, "Read %s into this object", name.c_str());
    jdrag_add(drag, box, gensym("drag_newobj_message"), read, selector);
    t_jpatcher* p = box && jbox_isbox(box) ? reinterpret_cast<t_jbox*>(box)->b_patcher : nullptr;
    if (p && !p->p_locked) {
        const std::string item = jdrag_getitemstring(drag, 0, 0, nullptr);
        char text[2300];
        std::snprintf(text, sizeof text, "Connect a message box containing %s %s to this object", selector->s_name,
                      item.c_str());
        jdrag_add(drag, box, gensym("drag_jbox_connect"), text, selector);
    }
}

// Takes over the box dictionary: it is freed here when there is no live drag or no patcher to
// build in, and otherwise handed to the patcher's controller. Callers must not use it afterwards.
t_object* jdrag_createobject(t_object* drag, t_object* view, t_dictionary* box, long itemindex)
{
    DragState* s = state(drag);
    t_jpatcher* p = patcher_of_view(view);
    // The receiver is set only while jdrag_process_drop runs, so these two fallbacks work only
    // from within a drop handler.
    if (!p && s && jpatcher_is_patcher(s->receiver))
        p = reinterpret_cast<t_jpatcher*>(s->receiver);   // a view that does not name its patcher
    else if (!p && s && s->receiver && jbox_isbox(s->receiver))
        p = reinterpret_cast<t_jbox*>(s->receiver)->b_patcher;   // a drop on a box: the box's patcher
    if (!s || !box || !p) {
        if (box)
            object_free(box);
        return nullptr;
    }
    double x = s->location[0], y = s->location[1];
    long flags = NEWOBJ_BRINGTOFRONT;
    if (s->boxlocation) {
        t_rect r{};
        jbox_get_rect_for_sym(s->boxlocation, ps_patching_rect, &r);
        x = r.x;
        // Places the object 40 above the anchor box: a box at 100, 200 gives the position 100,
        // 160. Since other boxes may already be there, this case also asks for collisions to be
        // avoided.
        y = r.y - 40;
        flags = NEWOBJ_BRINGTOFRONT | NEWOBJ_AVOIDCOLLISIONS;
        // Cleared so that a further object made from this drag goes to the drop point again.
        s->boxlocation = nullptr;
    }
    t_atom pos[2];
    atom_setfloat(pos, x);
    atom_setfloat(pos + 1, y);
    // Any position the caller put in the dictionary is removed, so that the one worked out here
    // counts.
    dictionary_deleteentry(box, ps_patching_position);
    dictionary_appendatoms(box, ps_patching_position, 2, pos);
    if (s->selected)
        flags |= NEWOBJ_SELECT;
    t_object* c = jpatcher_get_controller(&p->p_ob);
    // When the caller passed a patcher in place of a view, the controller is given no view.
    t_object* viewarg = jpatcher_is_patcher(view) ? nullptr : view;
    jpatchercontroller_setpatcherview(c, viewarg);
    t_object* made = jpatchercontroller_createobject(c, box, flags);
    // The view is set just for this one creation and taken back at once, so later work of the
    // controller does not use it.
    jpatchercontroller_setpatcherview(c, nullptr);
    if (made) {
        // Lets the dragged object know what was built from it, if it has a method for that.
        if (t_object* item = jdrag_getobject(drag, itemindex))
            if (zgetfn(item, gensym("dragobjectcreated")))
                object_method(item, gensym("dragobjectcreated"), made);
    }
    return made;
}

t_object* jdrag_createnewobj(t_object* drag, t_object* view, const char* classtext, const char* argtext)
{
    t_dictionary* d = dictionary_new();
    if (!d)
        return nullptr;
    std::string text = classtext ? classtext : "";
    if (argtext && *argtext)
        text += std::string(" ") + argtext;
    // Caps the object text at 2047 bytes, wherever that falls in the text.
    if (text.size() > 2047)
        text.resize(2047);
    dictionary_appendsym(d, ps_qorclass, gensym("newobj"));
    dictionary_appendstring(d, ps_text, text.c_str());
    return jdrag_createobject(drag, view, d, 0);
}

// Builds the message text from the selector and the arguments, so "read" with the argument
// kick.wav gives "read kick.wav". If the arguments cannot be turned into text, the selector stands
// alone.
t_object* jdrag_createmessage(t_object* drag, t_object* view, t_symbol* selector, long argc, t_atom* argv)
{
    t_dictionary* d = dictionary_new();
    if (!d)
        return nullptr;
    std::string text = selector ? selector->s_name : "";
    char* args = nullptr;
    long size = 0;
    if (argc > 0 && argv && atom_gettext(argc, argv, &size, &args, ATOM_GETTEXT_RAW_SYMBOLS) == 0 && args)
        text += std::string(" ") + args;
    sysmem_freeptr(args);
    dictionary_appendsym(d, ps_qorclass, gensym("message"));
    dictionary_appendstring(d, ps_text, text.c_str());
    return jdrag_createobject(drag, view, d, 0);
}

// Rounds the drop point, settles on one action, then runs its handler once for each item. Answers
// QOR_ERR_NONE when at least one handler ran and -1 when none did, as with a dismissed menu, no
// actions, or a target that lacks the method.
QOR_CALLS_PLUGIN t_errorcode jdrag_process_drop(t_object* drag, t_object* receiver, t_object* view, t_symbol*,
                                                double x, double y)
{
    DragState* s = state(drag);
    if (!s)
        return QOR_ERR_GENERIC;
    // Rounds to the nearest whole number with halves away from zero. The cast cuts toward zero, so
    // the half must carry the sign: 10.5 becomes 11 and -10.5 becomes -11.
    s->location[0] = static_cast<double>(static_cast<long>(x + (x < 0 ? -0.5 : 0.5)));
    s->location[1] = static_cast<double>(static_cast<long>(y + (y < 0 ? -0.5 : 0.5)));
    long chosen = 0;
    if (s->actions.size() > 1 && s_hooks.optionheld && s_hooks.optionheld())
        chosen = 1;
    // With three or more actions the menu decides, and its answer replaces the Option key's
    // choice.
    if (s->actions.size() > 2) {
        std::vector<const char*> texts;
        for (const DropAction& a : s->actions)
            texts.push_back(a.description.c_str());
        chosen = s_hooks.choose ? s_hooks.choose(static_cast<long>(texts.size()), texts.data(), s->global[0],
                                                 s->global[1])
                                : -1;
    }
    t_errorcode result = -1;
    s->receiver = receiver;
    // Read before the loop, because the drag may change or be freed while a handler runs.
    const size_t items = s->items.size();
    for (size_t i = 0; i < items; ++i) {
        DragState* now = state(drag);   // a handler may have changed the actions
        // Also covers a drag freed by the previous handler, a cancelled menu and an empty action
        // list; each ends the loop.
        if (!now || chosen < 0 || chosen >= static_cast<long>(now->actions.size()))
            break;
        // A copy, since the handler may clear or extend the action list while this action is still
        // in use.
        const DropAction action = now->actions[static_cast<size_t>(chosen)];
        now->selected = 1;
        if (t_object* first = now->items.empty() ? nullptr : now->items[0].object)
            if (zgetfn(first, gensym("selectdropped")))
                object_method(first, gensym("selectdropped"), &now->selected);
        t_object* target = action.target ? action.target : receiver;
        if (target && action.selector && zgetfn(target, action.selector)) {
            object_method(target, action.selector, drag, static_cast<t_ptr_int>(0), view, action.data);
            result = QOR_ERR_NONE;
        }
    }
    // Looked up again because the last handler may have freed the drag.
    if (DragState* now = state(drag))
        now->receiver = nullptr;
    return result;
}

// Fills a new array with one symbol per item, which passes to the caller. An empty or dead drag
// gives count 0 and null.
void jdrag_attribute_getnames(t_object* drag, long* count, t_atom** names)
{
    *count = 0;
    *names = nullptr;
    DragState* s = state(drag);
    if (!s || s->items.empty())
        return;
    *names = reinterpret_cast<t_atom*>(sysmem_newptrclear(static_cast<long>(s->items.size() * sizeof(t_atom))));
    if (!*names)
        return;
    for (const DragItem& item : s->items) {
        t_symbol* name = item_name(item.object);
        // An item without a name still takes its place as an empty symbol, so that the indexes
        // match those of jdrag_getobject.
        atom_setsym(*names + (*count)++, name ? name : gensym(""));
    }
}

// Finds out which roles an object accepts, and with which selectors, without a real drag. An
// object that has "getfilesquery" answers directly; otherwise its "acceptsdrag_unlocked" method is
// run on a temporary drag that records its questions. A null list together with QOR_ERR_NONE means
// that nothing was recorded.
t_errorcode jdrag_inquire(t_object* object, t_linklist** list)
{
    if (!list)
        return QOR_ERR_GENERIC;
    *list = nullptr;
    if (!object)
        return QOR_ERR_GENERIC;
    if (zgetfn(object, gensym("getfilesquery"))) {
        ask_filesquery(object, list);
        return QOR_ERR_NONE;
    }
    if (!zgetfn(object, gensym("acceptsdrag_unlocked")))
        return QOR_ERR_GENERIC;
    t_object* drag = jdrag_new();
    DragState* s = state(drag);
    if (!s)
        return QOR_ERR_GENERIC;
    s->inquiry = linklist_new();
    // The entries are plain memory, not objects, so the list must not try to free them as objects.
    if (s->inquiry)
        linklist_flags(s->inquiry, OBJ_FLAG_DATA);
    ask_unlocked(object, drag);
    if (s->inquiry && linklist_getsize(s->inquiry) > 0) {
        *list = s->inquiry;
        // Ownership moves to the caller, who releases the list with jdrag_freeinquirylist. Without
        // this line, freeing the temporary drag would free the list as well.
        s->inquiry = nullptr;
    }
    object_free(drag);
    return QOR_ERR_NONE;
}

void jdrag_freeinquirylist(t_linklist* list)
{
    if (!list)
        return;
    for (void* item : jpatcher_list_items(list))
        sysmem_freeptr(item);
    // Set here as well, because a list filled in by an object's "getfilesquery" need not carry the
    // flag. The entries are already freed, and clearing must not touch them again.
    linklist_flags(list, OBJ_FLAG_DATA);
    linklist_clear(list);
    object_free(list);
}

// Does nothing when no start hook has been handed in.
void jdrag_start(t_object* drag, t_object* view)
{
    if (state(drag) && s_hooks.start)
        s_hooks.start(drag, view);
}

method jdrag_itemcomponent(t_object* drag, long index)
{
    DragState* s = state(drag);
    if (!s || index < 0 || index >= static_cast<long>(s->items.size()))
        return nullptr;
    return s->items[static_cast<size_t>(index)].component;
}

// Answers the text of the drag for a colour, building the drag on first use and reusing it
// afterwards. The key holds alpha, red, green and blue as two hex digits each: red 1, green 0.5,
// blue 0 and alpha 1 give "ffff8000". Colours that round to the same bytes share one drag, which
// keeps the exact components of the first.
const char* jdrag_color_tostring(double red, double green, double blue, double alpha)
{
    char key[64];
    // Clamps to 0 to 255 and rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, which is 80 in hex.
    auto byte = [](double v) { return static_cast<int>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255 + 0.5); };
    std::snprintf(key, sizeof key, "%02x%02x%02x%02x", byte(alpha), byte(red), byte(green), byte(blue));
    if (!s_colordrags)
        s_colordrags = new std::map<std::string, t_object*>;
    auto it = s_colordrags->find(key);
    if (it == s_colordrags->end()) {
        auto* cd = static_cast<t_colordrag*>(object_alloc(s_colordrag_class));
        t_object* drag = jdrag_new();
        if (!cd || !drag)
            return "";
        cd->dragrole = gensym("color");
        cd->color[0] = red;
        cd->color[1] = green;
        cd->color[2] = blue;
        cd->color[3] = alpha;
        cd->key = gensym(key);
        jdrag_addsource(drag, &cd->ob, nullptr);
        it = s_colordrags->emplace(key, drag).first;
    }
    return jdrag_tostring(it->second);
}

QOR_END_C
