// Scripting a patcher: "script" [ "hidden" ] subcommand arguments...
//
// The subcommands are tried in the order of one table; the first whose name
// matches has its argument pattern tested, and a failed pattern ends the
// message silently. Boxes are found by their scripting names ("varname").
//
// Every "script" message runs inside one transaction of the patcher's editing
// controller, and every change it makes records its inverse there: new boxes
// record their removal, names, rectangles and flags record their old values,
// cords record their removal or re-making. A script message is therefore one
// undo step, and undoing it gives back exactly the patcher it found.
//
// Main thread only. No state is kept between messages; "#P" and the
// patcher's hide-next flag are set around the making of a box and restored.
#include "jpatcherlib/patcher/jpatcher_script.h"
#include "core/object/prelude.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "core/object/msgstack.h"
#include "core/object/newobject_state.h"
#include "core/object/objectlayer.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_file.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchercontroller.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "qor/qor.h"

namespace {

constexpr long k_int = 1, k_float = 2, k_sym = 3;
constexpr size_t k_textcap = 4095;   // the longest box text "newdefault" builds

struct Script {
    t_jpatcher* p;
    t_jpatchercontroller* c;
    bool hidden;
    long argc;        // the arguments after the subcommand
    t_atom* argv;
};

t_jbox* named(Script& s, long index)
{
    return jpatcher_getnamedbox(s.p, atom_getsym(s.argv + index));
}

// A box named by its id, as the controller's commands take boxes.
t_atom box_atom(t_jbox* b)
{
    t_atom a;
    atom_setsym(&a, b->b_id);
    return a;
}

t_jundo_commandgroup* group(Script& s)
{
    return jpatchercontroller_toptransaction(s.c);
}

// Records that undo removes a box this message made.
void record_made(Script& s, t_object* box)
{
    if (!box || !jbox_isbox(box))
        return;
    t_atom m;
    atom_setobj(&m, jpatcher_monikerforobject(s.p, box));
    if (atom_getobj(&m))
        jpatchercontroller_record(group(s), nullptr, gensym("removeobjects"), 1, &m);
}

// Gives a box a name, taking it from any other box that holds it; both old
// names are recorded.
void force_name(Script& s, t_jbox* b, t_symbol* name)
{
    if (t_jbox* holder = jpatcher_getnamedbox(s.p, name); holder && holder != b) {
        t_atom h = box_atom(holder);
        jpatchercontroller_saveattr(s.c, group(s), 1, &h, ps_varname);
    }
    t_atom a = box_atom(b);
    jpatchercontroller_saveattr(s.c, group(s), 1, &a, ps_varname);
    jpatcher_forceboxname(s.p, b, name);
}

void clear_name(Script& s, t_jbox* b)
{
    t_atom a = box_atom(b);
    jpatchercontroller_saveattr(s.c, group(s), 1, &a, ps_varname);
    object_attr_setsym(b, ps_varname, ps_empty);
}

// The box of an object this patcher holds: the object itself when it is a
// box, else the box around it.
t_jbox* box_of(t_jpatcher* p, t_object* o)
{
    if (!o)
        return nullptr;
    for (void* item : jpatcher_list_items(p->p_boxes)) {
        auto* b = static_cast<t_jbox*>(item);
        if (&b->b_ob == o || b->b_object == o)
            return b;
    }
    return nullptr;
}

// Sends a legacy box-making message to the patcher with "#P" bound to it and,
// under the hidden mark, the hide-next flag set. The made object, or null.
QOR_CALLS_PLUGIN t_object* send_maker(Script& s, t_symbol* kind, long argc, t_atom* argv)
{
    auto* saved_p = ps_poundP->s_thing;
    const t_atom_long saved_hide = s.p->p_hidenext;
    ps_poundP->s_thing = &s.p->p_ob;
    if (s.hidden)
        s.p->p_hidenext = 1;
    g_qor_newest = nullptr;
    t_atom rv;
    atom_setobj(&rv, nullptr);
    object_method_typed(s.p, kind, argc, argv, &rv);
    t_object* made = atom_gettype(&rv) == A_OBJ ? static_cast<t_object*>(atom_getobj(&rv)) : nullptr;
    if (!made)
        made = static_cast<t_object*>(g_qor_newest);
    s.p->p_hidenext = saved_hide;
    ps_poundP->s_thing = saved_p;
    return made;
}

std::string atoms_text(long argc, t_atom* argv)
{
    std::string out;
    char* text = nullptr;
    long size = 0;
    if (argc > 0 && atom_gettext(argc, argv, &size, &text, 0) == QOR_ERR_NONE && text)
        out = text;
    sysmem_freeptr(text);
    return out;
}

// --- the subcommands ---------------------------------------------------------------------

void do_new(Script& s)
{
    t_symbol* name = atom_getsym(s.argv);
    t_object* made = send_maker(s, atom_getsym(s.argv + 1), s.argc - 2, s.argv + 2);
    if (!made)
        return;
    if (!qor::is_object(made)) {
        object_error(&s.p->p_ob, "instantiating object via scripting: name=%s", name->s_name);
        return;
    }
    t_jbox* b = box_of(s.p, made);
    if (!b)
        return;
    record_made(s, &b->b_ob);
    force_name(s, b, name);
}

void do_newobject(Script& s)
{
    const std::string text = atoms_text(s.argc, s.argv);
    record_made(s, newobject_fromboxtext(&s.p->p_ob, text.c_str()));
}

void do_newdefault(Script& s)
{
    long rest = 0;   // index of the class atom
    bool at = false;
    if (jpatcher_script_validate_args(s.argc, s.argv, 4, k_sym, k_int, k_int, k_sym) ||
        jpatcher_script_validate_args(s.argc, s.argv, 4, k_sym, k_float, k_float, k_sym)) {
        rest = 3;
        at = true;
    } else if (jpatcher_script_validate_args(s.argc, s.argv, 2, k_sym, k_sym)) {
        rest = 1;
    } else {
        return;
    }
    char head[512];
    std::snprintf(head, sizeof head, "@qorclass newobj @varname %s @hidden %d", atom_getsym(s.argv)->s_name,
                  s.hidden ? 1 : 0);
    std::string text = head;
    if (at) {
        char pos[128];
        std::snprintf(pos, sizeof pos, " @patching_position %f %f", atom_getfloat(s.argv + 1),
                      atom_getfloat(s.argv + 2));
        text += pos;
    }
    if (s.argc > rest) {
        std::string quoted;
        for (char ch : atoms_text(s.argc - rest, s.argv + rest)) {
            if (ch == '"')
                quoted += '\\';
            quoted += ch;
        }
        // the box text stops short of the cap rather than overrunning it
        const size_t room = k_textcap - 2 > text.size() + 8 ? k_textcap - 2 - text.size() - 8 : 0;
        if (quoted.size() > room)
            quoted.resize(room);
        text += " @text \"" + quoted + "\"";
    }
    if (text.size() > k_textcap)
        text.resize(k_textcap);
    record_made(s, newobject_sprintf(&s.p->p_ob, "%s", text.c_str()));
}

void do_class(Script& s)
{
    if (t_jbox* b = jpatcher_classintobox(s.p, s.argc - 1, s.argv + 1))
        force_name(s, b, atom_getsym(s.argv));
}

void do_nth(Script& s)
{
    if (t_jbox* b = jpatcher_nthintobox(s.p, atom_getsym(s.argv + 1), s.argv + 1))
        force_name(s, b, atom_getsym(s.argv));
}

void tell_outlet(Script& s, t_jbox* box1, long outlet)
{
    if (void* o = jbox_getoutlet(box1, outlet))
        outlet_notify(static_cast<t_outlet*>(o));
    else
        object_error(&s.p->p_ob, "script connect: NULL outlet returned");
}

void do_connect(Script& s, bool colour)
{
    t_jbox* b1 = named(s, 0);
    t_jbox* b2 = named(s, 2);
    const long outlet = static_cast<long>(atom_getlong(s.argv + 1));
    const long inlet = static_cast<long>(atom_getlong(s.argv + 3));
    if (outlet < 0 || inlet < 0 || !jbox_outletcanconnecttoinlet(b2, b1, outlet, inlet)) {
        if (!b1 || !b2 || !jpatcher_getpatchline(s.p, &b1->b_ob, outlet, &b2->b_ob, inlet))
            post("script connect: can't make connection (%s %ld -> %s %ld)", atom_getsym(s.argv)->s_name, outlet,
                 atom_getsym(s.argv + 2)->s_name, inlet);
        return;
    }
    t_atom av[5];
    atom_setobj(av, b1);
    atom_setlong(av + 1, outlet);
    atom_setobj(av + 2, b2);
    atom_setlong(av + 3, inlet);
    long ac = 4;
    if (colour) {
        av[4] = s.argv[4];
        ac = 5;
    } else if (s.hidden) {
        atom_setlong(av + 4, -1);
        ac = 5;
    }
    s.p->p_lastcord = nullptr;
    if (jpatcher_connect(s.p, gensym("connect"), ac, av) != QOR_ERR_NONE || !s.p->p_lastcord)
        return;
    t_atom m;
    atom_setobj(&m, jpatcher_monikerforobject(s.p, s.p->p_lastcord));
    if (atom_getobj(&m))
        jpatchercontroller_record(group(s), nullptr, gensym("removelines"), 1, &m);
    tell_outlet(s, b1, outlet);
}

void do_disconnect(Script& s)
{
    t_jbox* b1 = named(s, 0);
    t_jbox* b2 = named(s, 2);
    const long outlet = static_cast<long>(atom_getlong(s.argv + 1));
    const long inlet = static_cast<long>(atom_getlong(s.argv + 3));
    // the debugger may hold a cord's send on the stack while it waits
    if (msg_debug_intraceloop())
        return;
    t_jpatchline* l = b1 && b2 ? jpatcher_getpatchline(s.p, &b1->b_ob, outlet, &b2->b_ob, inlet) : nullptr;
    if (!l) {
        object_error(&s.p->p_ob, "script disconnect: connection not found");
        return;
    }
    // the controller records the cord, frees it and tells the source outlet
    t_atom m;
    atom_setobj(&m, jpatcher_monikerforobject(s.p, &l->l_ob));
    jpatchercontroller_removelines(s.c, 1, &m);
    if (atom_getobj(&m))
        object_free(atom_getobj(&m));
}

void do_delete(Script& s)
{
    t_atom a = box_atom(named(s, 0));
    // the removal records the box with its name and cords, so undo gives both back
    jpatchercontroller_removeobjects(s.c, 1, &a);
}

// "send" and "sendbox": a message that names an attribute goes through the
// controller, so it is undone; any other message is sent as it is.
void do_send(Script& s, bool tobox)
{
    t_jbox* b = named(s, 0);
    t_object* target = tobox || !b->b_object ? &b->b_ob : b->b_object;
    const long ac = s.argc - 1;
    t_atom* av = s.argv + 1;
    if (ac >= 1 && atom_gettype(av) == A_SYM) {
        t_symbol* selector = atom_getsym(av);
        const bool box_has = object_attr_get(&b->b_ob, selector) != nullptr;
        const bool routable = tobox ? box_has : (target == &b->b_ob ? box_has : !box_has && object_attr_get(target, selector));
        if (routable) {
            t_atom a = box_atom(b);
            jpatchercontroller_setattr(s.c, 1, &a, selector, ac - 1, av + 1);
            return;
        }
    }
    jpatcher_sendmessage(target, static_cast<short>(ac), av);
}

void set_patching_rect(Script& s, t_jbox* b, const t_rect& r)
{
    t_atom a = box_atom(b);
    t_rect copy = r;
    jpatchercontroller_setboxrect(s.c, 1, &a, ps_patching_rect, &copy);
}

t_rect patching_rect(t_jbox* b)
{
    t_rect r{};
    jbox_get_rect_for_sym(&b->b_ob, ps_patching_rect, &r);
    return r;
}

void do_move(Script& s)
{
    t_jbox* b = named(s, 0);
    t_rect r = patching_rect(b);
    r.x = static_cast<double>(atom_getlong(s.argv + 1));
    r.y = static_cast<double>(atom_getlong(s.argv + 2));
    set_patching_rect(s, b, r);
}

void do_offset(Script& s)
{
    t_jbox* b = named(s, 0);
    t_rect r = patching_rect(b);
    r.x += static_cast<double>(atom_getlong(s.argv + 1));
    r.y += static_cast<double>(atom_getlong(s.argv + 2));
    set_patching_rect(s, b, r);
}

void do_size(Script& s)
{
    t_jbox* b = named(s, 0);
    t_atom a = box_atom(b);
    jpatchercontroller_saveboxrects_into(s.c, group(s), ps_patching_rect, 1, &a);
    t_size size{static_cast<double>(atom_getlong(s.argv + 1)), static_cast<double>(atom_getlong(s.argv + 2))};
    jbox_set_patching_size(&b->b_ob, &size);
}

void do_offsetfrom(Script& s)
{
    t_jbox* b = named(s, 0);
    t_jbox* ref = named(s, 1);
    if (!ref)
        return;
    const t_rect from = patching_rect(ref);
    t_rect r = patching_rect(b);
    const bool corner = atom_getlong(s.argv + 2) != 0;
    r.x = from.x + (corner ? from.width : 0) + static_cast<double>(atom_getlong(s.argv + 3));
    r.y = from.y + (corner ? from.height : 0) + static_cast<double>(atom_getlong(s.argv + 4));
    set_patching_rect(s, b, r);
}

void do_boxcommand(Script& s, const char* selector)
{
    t_atom a = box_atom(named(s, 0));
    jpatchercontroller_boxcommand(s.c, gensym(selector), 1, &a);
}

// The background flag moves the box between layers, so the controller's layer
// commands record the stacking order as well as the flag.
void do_background(Script& s)
{
    do_boxcommand(s, atom_getlong(s.argv + 1) ? "includebg" : "excludebg");
}

// Makes the replacement from the message, writes it into a dictionary, frees
// it, and lets the controller put a box built from that dictionary in the old
// box's place (keeping position, id and cords; recorded as one replacement).
void do_replace(Script& s)
{
    t_jbox* old = named(s, 0);
    t_symbol* name = atom_getsym(s.argv);
    jpatcher_beginlognewobjects(s.p);
    send_maker(s, atom_getsym(s.argv + 1), s.argc - 2, s.argv + 2);
    long n = 0;
    t_atom* made = nullptr;
    std::vector<t_jbox*> fresh;
    if (jpatcher_getnewobjects(s.p, &n, &made) == QOR_ERR_NONE)
        for (long i = 0; i < n; ++i)
            if (t_jbox* b = box_of(s.p, static_cast<t_object*>(atom_getobj(made + i))))
                fresh.push_back(b);
    sysmem_freeptr(made);
    jpatcher_endlognewobjects(s.p);
    if (fresh.empty())
        return;
    for (size_t i = 1; i < fresh.size(); ++i)
        record_made(s, &fresh[i]->b_ob);   // extra boxes stay, and undo removes them
    clear_name(s, old);
    object_attr_setsym(fresh[0], ps_varname, name);
    t_dictionary* d = dictionary_new();
    if (!d) {
        object_free(fresh[0]);
        return;
    }
    jpatcher_appendboxestodictionary(s.p, d, static_cast<long>(fresh.size()), fresh.data());
    object_free(fresh[0]);
    t_atom a = box_atom(old);
    jpatchercontroller_replaceboxes(s.c, d, 1, &a, 0);
    object_free(d);
}

// --- the table ----------------------------------------------------------------------------

enum class Names { none, first, two };   // which arguments must name boxes

struct Row {
    const char* name;
    long required;
    long types[5];
    Names names;
    void (*run)(Script&);
};

const Row k_rows[] = {
    {"new", 2, {k_sym, k_sym}, Names::none, do_new},
    {"newobject", 1, {k_sym}, Names::none, do_newobject},
    {"newdefault", 0, {}, Names::none, do_newdefault},
    {"class", 2, {k_sym, k_sym}, Names::none, do_class},
    {"nth", 3, {k_sym, k_sym, k_int}, Names::none, do_nth},
    {"connect", 4, {k_sym, k_int, k_sym, k_int}, Names::none, [](Script& s) { do_connect(s, false); }},
    {"connectcolor", 5, {k_sym, k_int, k_sym, k_int, k_int}, Names::none, [](Script& s) { do_connect(s, true); }},
    {"disconnect", 4, {k_sym, k_int, k_sym, k_int}, Names::none, do_disconnect},
    {"delete", 1, {k_sym}, Names::first, do_delete},
    {"send", 1, {k_sym}, Names::first, [](Script& s) { do_send(s, false); }},
    {"sendbox", 1, {k_sym}, Names::first, [](Script& s) { do_send(s, true); }},
    {"move", 3, {k_sym, k_int, k_int}, Names::first, do_move},
    {"offset", 3, {k_sym, k_int, k_int}, Names::first, do_offset},
    {"hide", 1, {k_sym}, Names::first, [](Script& s) { do_boxcommand(s, "hide"); }},
    {"show", 1, {k_sym}, Names::first, [](Script& s) { do_boxcommand(s, "show"); }},
    {"ignoreclick", 1, {k_sym}, Names::first, [](Script& s) { do_boxcommand(s, "ignoreclick"); }},
    {"respondtoclick", 1, {k_sym}, Names::first, [](Script& s) { do_boxcommand(s, "respondtoclick"); }},
    {"bringtofront", 1, {k_sym}, Names::first, [](Script& s) { do_boxcommand(s, "bringtofront"); }},
    {"sendtoback", 1, {k_sym}, Names::first, [](Script& s) { do_boxcommand(s, "sendtoback"); }},
    {"background", 2, {k_sym, k_int}, Names::first, do_background},
    {"size", 3, {k_sym, k_int, k_int}, Names::first, do_size},
    {"offsetfrom", 5, {k_sym, k_sym, k_int, k_int, k_int}, Names::first, do_offsetfrom},
    {"replace", 2, {k_sym, k_sym}, Names::first, do_replace},
};

bool pattern_holds(const Row& r, long argc, t_atom* argv)
{
    if (r.required == 0)
        return true;   // the row tests its own alternatives
    if (argc < r.required || !argv)
        return false;
    for (long i = 0; i < r.required; ++i)
        if (atom_gettype(argv + i) != r.types[i])
            return false;
    return true;
}

}  // namespace

QOR_BEGIN_C

long jpatcher_script_validate_args(long argc, t_atom* argv, long required, ...)
{
    if (required < 0 || argc < required || (required > 0 && !argv))
        return 0;
    va_list types;
    va_start(types, required);
    bool ok = true;
    for (long i = 0; i < required; ++i)
        if (atom_gettype(argv + i) != va_arg(types, int))
            ok = false;
    va_end(types);
    return ok ? 1 : 0;
}

void jpatcher_script(t_jpatcher* p, t_symbol*, long argc, t_atom* argv)
{
    if (!p || argc < 1 || !argv || atom_gettype(argv) != A_SYM)
        return;
    Script s{p, reinterpret_cast<t_jpatchercontroller*>(jpatcher_get_controller(&p->p_ob)), false, argc - 1, argv + 1};
    t_symbol* sub = atom_getsym(argv);
    if (sub == gensym("hidden")) {
        if (argc < 2 || atom_gettype(argv + 1) != A_SYM)
            return;
        s.hidden = true;
        sub = atom_getsym(argv + 1);
        s.argc = argc - 2;
        s.argv = argv + 2;
    }
    if (!s.c)
        return;
    for (const Row& r : k_rows) {
        if (std::strcmp(r.name, sub->s_name) != 0)
            continue;
        if (!pattern_holds(r, s.argc, s.argv))
            return;
        if (r.names == Names::first && !named(s, 0))
            return;
        // one script message is one undo step
        jpatchercontroller_begintransaction(s.c, "script");
        r.run(s);
        jpatchercontroller_endtransaction(s.c);
        return;
    }
}

QOR_END_C
