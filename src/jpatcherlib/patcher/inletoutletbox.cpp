// Inlet and outlet boxes: the interface boxes "inlet" and "outlet" inside a
// patcher give the box that holds the patcher its inlets and outlets. Each
// "inlet" box owns a forwarding inlet of the patcher (its port) that leads to
// the box's one outlet; each "outlet" box owns an outlet of the patcher and
// has a forwarding inlet leading to it. The patcher's port lists are kept in
// order of the x positions of these boxes (equal x: the box placed last comes
// first), so the enclosing box's inlets and outlets run left to right; moving
// or deleting a box reorders or removes its port and renumbers the cords.
//
// Main thread. The comment pending from a legacy "comlet" message lives in the
// buffer bound to "g_inout_binlet" until the next legacy inlet or outlet box.
#include "jpatcherlib/patcher/inletoutletbox.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/sched/critical_region.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "jpatcherlib/patcher/jpatchline.h"
#include "qor/qor.h"

namespace {

struct t_jinout {
    t_jbox b;
    void* port;            // inlet box: t_inlet* of the patcher; outlet box: t_outlet* of the patcher
    t_string* comment;
    t_jpatcher* patcher;
    long shownindex;
    void* forward;         // inlet box: its own outlet; outlet box: its own forwarding inlet
    char isoutlet;
};

t_class* s_jinlet_class = nullptr;
t_class* s_joutlet_class = nullptr;
t_binbuf* g_inout_binlet = nullptr;

t_symbol* sym_binlet()
{
    static t_symbol* s = QOR_CSYM(g_inout_binlet);
    return s;
}

bool is_inout(void* x)
{
    if (!x)
        return false;
    t_class* c = object_class(x);
    return c && (c == s_jinlet_class || c == s_joutlet_class);
}

// The x position that orders a port: that of the box the port belongs to.
double inlet_key(t_inlet* i)
{
    auto* out = reinterpret_cast<t_outlet*>(i->i_dest);
    if (out && object_classname(out) == ps_outlet && jbox_isbox(out->o_owner))
        return reinterpret_cast<t_jbox*>(out->o_owner)->b_patching_rect.x;
    return 1e300;
}

double outlet_key(t_outlet* o)
{
    t_inlet* fwd = o->o_chain;
    if (fwd && jbox_isbox(fwd->i_owner))
        return reinterpret_cast<t_jbox*>(fwd->i_owner)->b_patching_rect.x;
    return 1e300;
}

// Takes the port out of the owner's list and puts it back before the first
// port whose key is at least its own, else at the end. Runs inside the global
// critical region: the scheduler may be sending through these lists.
void relink_inlet(t_object* owner, t_inlet* port)
{
    if (!owner || !port)
        return;
    qor::GlobalRegion region;
    auto** link = reinterpret_cast<t_inlet**>(&owner->o_inlet);
    while (*link && *link != port)
        link = &(*link)->i_next;
    if (*link == port) {
        *link = port->i_next;
        port->i_next = nullptr;
        const double key = inlet_key(port);
        link = reinterpret_cast<t_inlet**>(&owner->o_inlet);
        while (*link && inlet_key(*link) < key)
            link = &(*link)->i_next;
        port->i_next = *link;
        *link = port;
    }
}

void relink_outlet(t_object* owner, t_outlet* port)
{
    if (!owner || !port)
        return;
    qor::GlobalRegion region;
    auto** link = reinterpret_cast<t_outlet**>(&owner->o_outlet);
    while (*link && *link != port)
        link = &(*link)->o_next;
    if (*link == port) {
        *link = port->o_next;
        port->o_next = nullptr;
        const double key = outlet_key(port);
        link = reinterpret_cast<t_outlet**>(&owner->o_outlet);
        while (*link && outlet_key(*link) < key)
            link = &(*link)->o_next;
        port->o_next = *link;
        *link = port;
    }
}

// The box that holds the patcher of this inlet or outlet box, when it lies in a parent patcher.
t_jbox* enclosing_box(t_jinout* x)
{
    t_jpatcher* p = x->patcher;
    if (!p || p->p_freeing || !jbox_isbox(p->p_box))
        return nullptr;
    return reinterpret_cast<t_jbox*>(p->p_box);
}

void add_port(t_jinout* x, t_jbox* box)
{
    if (x->isoutlet)
        jbox_outlet(box, x->port);
    else
        jbox_inlet(box, x->port);
}

// After the box moved: its port takes its new place.
void jinout_portmoved(t_jinout* x)
{
    if (!x->port || !x->patcher || x->patcher->p_freeing)
        return;
    if (t_jbox* box = enclosing_box(x)) {
        if (x->isoutlet)
            jbox_moveoutlet(box, x->port);
        else
            jbox_moveinlet(box, x->port);
    } else if (x->isoutlet) {
        relink_outlet(&x->patcher->p_ob, static_cast<t_outlet*>(x->port));
    } else {
        relink_inlet(&x->patcher->p_ob, static_cast<t_inlet*>(x->port));
    }
}

// Takes the pending legacy comment, if any.
void take_pending_comment(t_dictionary* d)
{
    auto* pending = static_cast<t_binbuf*>(static_cast<void*>(sym_binlet()->s_thing));
    if (!pending || !d)
        return;
    char* text = nullptr;
    t_ptr_int size = 0;
    t_handle h = sysmem_newhandle(0);
    if (h && binbuf_totext(pending, h, &size) == 0 && size > 0) {
        text = sysmem_newptrclear(size + 1);
        if (text) {
            std::memcpy(text, *h, static_cast<size_t>(size));
            // the text form ends the message with a semicolon: drop it and trailing spaces
            long n = static_cast<long>(std::strlen(text));
            while (n > 0 && (text[n - 1] == ';' || text[n - 1] == ' ' || text[n - 1] == '\n' || text[n - 1] == '\r'))
                text[--n] = 0;
            dictionary_deleteentry(d, gensym("comment"));
            dictionary_appendsym(d, gensym("comment"), gensym(text));
            sysmem_freeptr(text);
        }
    }
    if (h)
        sysmem_freehandle(h);
    binbuf_clear(pending);
    sym_binlet()->s_thing = nullptr;
}

void* jinout_new(t_class* c, bool isoutlet, long argc, t_atom* argv)
{
    t_dictionary* d = object_dictionaryarg(argc, argv);
    if (!d || !c)
        return nullptr;
    auto* x = static_cast<t_jinout*>(object_alloc(c));
    if (!x)
        return nullptr;
    x->port = nullptr;
    x->comment = nullptr;
    x->patcher = nullptr;
    x->shownindex = 0;
    x->forward = nullptr;
    x->isoutlet = isoutlet ? 1 : 0;
    t_atom a;
    atom_setobj(&a, d);
    if (jbox_new(&x->b, BOXFLAG_NOFRAME | BOXFLAG_DRAWINLAST | BOXFLAG_GROWY, 1, &a) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    t_jpatcher* p = x->b.b_patcher;
    x->patcher = p;
    if (isoutlet) {
        x->port = c_outlet_new(&p->p_ob, nullptr);
        x->forward = c_inlet_new(&x->b.b_ob, static_cast<t_object*>(x->port), nullptr, nullptr);
        inlet_chain(static_cast<t_inlet*>(x->forward));
    } else {
        x->forward = outlet_new(x, nullptr);
        x->port = c_inlet_new(&p->p_ob, static_cast<t_object*>(x->forward), nullptr, nullptr);
        inlet_chain(static_cast<t_inlet*>(x->port));
    }
    x->comment = string_new("");
    // only this class's own keys: the box keys were read by jbox_new
    if (dictionary_hasentry(d, gensym("comment")))
        dictionary_getattribute(d, gensym("comment"), gensym("comment"), &x->b.b_ob);
    if (t_jbox* box = enclosing_box(x))
        add_port(x, box);
    else
        jinout_portmoved(x);   // keeps the patcher's own list in x order
    jbox_ready(&x->b);
    return x;
}

void* jinlet_new(t_symbol*, long argc, t_atom* argv)
{
    return jinout_new(s_jinlet_class, false, argc, argv);
}

void* joutlet_new(t_symbol*, long argc, t_atom* argv)
{
    return jinout_new(s_joutlet_class, true, argc, argv);
}

void jinout_free(t_jinout* x)
{
    t_jbox* box = enclosing_box(x);
    if (x->port) {
        if (box && box->b_patcher) {
            // the parent removes the cords at this port, frees it and renumbers the rest
            static t_symbol* const s_free = gensym("freelinesconnectedto");
            object_method(&box->b_patcher->p_ob, s_free, box, reinterpret_cast<void*>(1), x->port);
            jbox_dynlet_update(box);
        } else {
            freeobject(static_cast<t_object*>(x->port));
        }
        x->port = nullptr;
    }
    if (x->patcher && !x->patcher->p_freeing)
        jbox_redrawpeers(&x->b);
    jbox_free(&x->b);
    if (x->comment)
        object_free(x->comment);
    x->comment = nullptr;
}

void jinout_imbed(t_jinout* x, t_jbox* box)
{
    if (x && box)
        add_port(x, box);
}

long jinout_getindex(t_jinout* x)
{
    t_jbox* box = enclosing_box(x);
    if (!box || !x->port)
        return 0;
    return x->isoutlet ? jbox_getoutletindex(box, x->port) : jbox_getinletindex(box, x->port);
}

void jinout_jsave(t_jinout* x, t_dictionary* d)
{
    if (!d || !x->comment)
        return;
    const char* text = string_getptr(x->comment);
    if (text && *text) {
        dictionary_deleteentry(d, gensym("comment"));
        dictionary_appendsym(d, gensym("comment"), gensym(text));
    }
}

void jinout_assist(t_jinout* x, void*, long, long, char* out)
{
    if (!out)
        return;
    const char* text = x->comment ? string_getptr(x->comment) : nullptr;
    if (text && *text)
        std::snprintf(out, 512, "\"%s\"", text);
    else
        std::snprintf(out, 512, "%s",
                      x->isoutlet ? "Sends Messages Out Patcher's Outlet" : "Outputs Incoming Messages to Patcher");
}

// Legacy "inlet"/"outlet": x, y and one size for both sides; a pending comment.
t_errorcode jinout_stdargs(t_dictionary* d, t_symbol*, long argc, t_atom* argv)
{
    if (!d || argc < 3 || !argv)
        return QOR_ERR_GENERIC;
    t_atom r[4];
    atom_setfloat(r, static_cast<double>(atom_getlong(argv)));
    atom_setfloat(r + 1, static_cast<double>(atom_getlong(argv + 1)));
    atom_setfloat(r + 2, static_cast<double>(atom_getlong(argv + 2)));
    atom_setfloat(r + 3, static_cast<double>(atom_getlong(argv + 2)));
    dictionary_deleteentry(d, ps_patching_rect);
    dictionary_appendatoms(d, ps_patching_rect, 4, r);
    take_pending_comment(d);
    return QOR_ERR_NONE;
}

void jinout_dblclick(t_jinout* x)
{
    t_jbox* box = enclosing_box(x);
    if (!box || !box->b_patcher)
        return;
    object_method(&box->b_patcher->p_ob, gensym("vis"));
    if (t_object* view = static_cast<t_object*>(linklist_getindex(box->b_patcher->p_views, 0))) {
        // "tinge": count, boxes, no data, scroll into view, no animation, not kept
        t_atom a;
        atom_setobj(&a, box);
        object_method(view, gensym("tinge"), reinterpret_cast<void*>(1), &a, nullptr, reinterpret_cast<void*>(1),
                      nullptr, nullptr);
    }
}

t_ptr_int jinout_getdrawparams(t_jinout*, t_object*, t_jboxdrawparams* params)
{
    if (params) {
        params->d_cornerradius = 16;
        params->d_borderthickness = 0;
    }
    return 0;
}

t_errorcode get_comment(t_jinout* x, t_object*, long* ac, t_atom** av)
{
    const char* text = x->comment ? string_getptr(x->comment) : nullptr;
    if (!text || !*text) {
        *ac = 0;
        return QOR_ERR_NONE;
    }
    if (!*av || *ac < 1) {
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
        if (!*av)
            return QOR_ERR_OUT_OF_MEM;
    }
    *ac = 1;
    atom_setsym(*av, gensym(text));
    return QOR_ERR_NONE;
}

t_errorcode set_comment(t_jinout* x, t_object*, long ac, t_atom* av)
{
    if (!x->comment)
        return QOR_ERR_GENERIC;
    const char* text = "";
    if (ac > 0 && av && atom_gettype(av) == A_SYM)
        text = atom_getsym(av)->s_name;
    return string_setvaluetext(x->comment, text);
}

t_errorcode get_port(t_jinout* x, t_object*, long* ac, t_atom** av)
{
    if (!*av || *ac < 1) {
        *av = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
        if (!*av)
            return QOR_ERR_OUT_OF_MEM;
    }
    *ac = 1;
    atom_setobj(*av, x->port);
    return QOR_ERR_NONE;
}

t_class* make_class(const char* name, method ctor)
{
    t_class* c = class_new(name, ctor, as_method(jinout_free), sizeof(t_jinout), nullptr, A_GIMME, 0);
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    c->c_noinlet = 1;   // the box's only inlet (outlet box) is its forwarding inlet
    jbox_initclass(c, BOXFLAG_FIXWIDTH);
    if (t_object* a = attribute_new("comment", QOR_CSYM(symbol), 0, as_method(get_comment), as_method(set_comment)))
        class_addattr(c, a);
    class_attr_addattr_parse(c, "comment", "style", QOR_CSYM(symbol), 0, "text_onesymbol");
    class_attr_addattr_parse(c, "comment", "label", QOR_CSYM(symbol), 0, "Comment");
    class_attr_addattr_parse(c, "comment", "category", QOR_CSYM(symbol), 0, "Behavior");
    class_attr_addattr_parse(c, "comment", "selfsave", QOR_CSYM(long), 0, "1");
    class_attr_addattr_parse(c, "comment", "basic", QOR_CSYM(long), 0, "1");
    const bool isoutlet = std::strcmp(name, "outlet") == 0;
    if (t_object* a = attribute_new(isoutlet ? "outlet" : "inlet", QOR_CSYM(object), 0x302, as_method(get_port),
                                    nullptr))
        class_addattr(c, a);
    class_attr_addattr_parse(c, "patching_rect", "default", QOR_CSYM(float64), 0, "0. 0. 25. 25.");
    qor::add_messages(c, {
        {"jsave", as_method(jinout_jsave), {A_CANT}},
        {"getdrawparams", as_method(jinout_getdrawparams), {A_CANT}},
        {"imbed", as_method(jinout_imbed), {A_CANT}},
        {"mousedoubleclick", as_method(jinout_dblclick), {A_CANT}},
        {"dblclick", as_method(jinout_dblclick), {A_CANT}},
        {"assist", as_method(jinout_assist), {A_CANT}},
        {"stdargs", as_method(jinout_stdargs), {A_CANT}},
        {"getindex", as_method(jinout_getindex), {A_CANT}},
        {"portmoved", as_method(jinout_portmoved), {A_CANT}},
    });
    class_register(ps_box, c);
    return c;
}

}  // namespace

QOR_BEGIN_C

void jbox_moveinlet(t_jbox* b, void* inlet)
{
    if (!b || !inlet || !b->b_object)
        return;
    relink_inlet(b->b_object, static_cast<t_inlet*>(inlet));
    jbox_dynlet_update(b);
}

void jbox_moveoutlet(t_jbox* b, void* outlet)
{
    if (!b || !outlet || !b->b_object)
        return;
    relink_outlet(b->b_object, static_cast<t_outlet*>(outlet));
    jbox_dynlet_update(b);
}

void jbox_inlet(t_jbox* b, void* inlet)
{
    if (!b || !b->b_object)
        return;
    b->b_drawfirstin = 0;
    jbox_io(b);
    jbox_moveinlet(b, inlet);
}

void jbox_outlet(t_jbox* b, void* outlet)
{
    if (!b || !b->b_object)
        return;
    b->b_drawfirstin = 0;
    jbox_io(b);
    jbox_moveoutlet(b, outlet);
}

long jinlet_getindex(t_jbox* b)
{
    return is_inout(b) ? jinout_getindex(reinterpret_cast<t_jinout*>(b)) : 0;
}

long joutlet_getindex(t_jbox* b)
{
    return jinlet_getindex(b);
}

t_errorcode jinlet_get_inlet(t_object* box, void** inlet)
{
    if (!inlet)
        return QOR_ERR_GENERIC;
    *inlet = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    t_errorcode err = object_attr_getvalueof(box, ps_inlet, &ac, &av);
    t_errorcode result = QOR_ERR_GENERIC;
    if (err == QOR_ERR_NONE && ac == 1 && av && atom_gettype(av) == A_OBJ) {
        *inlet = atom_getobj(av);
        result = QOR_ERR_NONE;
    }
    if (av)
        sysmem_freeptr(av);
    return result;
}

t_errorcode joutlet_get_outlet(t_object* box, void** outlet)
{
    if (!outlet)
        return QOR_ERR_GENERIC;
    *outlet = nullptr;
    long ac = 0;
    t_atom* av = nullptr;
    t_errorcode err = object_attr_getvalueof(box, ps_outlet, &ac, &av);
    t_errorcode result = QOR_ERR_GENERIC;
    if (err == QOR_ERR_NONE && ac == 1 && av && atom_gettype(av) == A_OBJ) {
        *outlet = atom_getobj(av);
        result = QOR_ERR_NONE;
    }
    if (av)
        sysmem_freeptr(av);
    return result;
}

void* comlet_new(t_symbol*, long argc, t_atom* argv)
{
    if (!g_inout_binlet)
        g_inout_binlet = binbuf_new();
    if (!g_inout_binlet)
        return nullptr;
    binbuf_clear(g_inout_binlet);
    if (argc > 0 && argv)
        binbuf_insert(g_inout_binlet, nullptr, argc, argv);
    sym_binlet()->s_thing = reinterpret_cast<t_object*>(g_inout_binlet);
    return nullptr;
}

void jinlet_initclass(void)
{
    if (!s_jinlet_class)
        s_jinlet_class = make_class("inlet", as_method(jinlet_new));
}

void joutlet_initclass(void)
{
    if (!s_joutlet_class)
        s_joutlet_class = make_class("outlet", as_method(joutlet_new));
}

void jpatcher_noinlet_setup(t_class* c)
{
    if (c)
        c->c_noinlet = 1;   // a patcher's inlets are those of its inlet boxes
}

QOR_END_C
