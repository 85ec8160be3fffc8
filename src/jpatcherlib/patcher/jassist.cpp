// Inlet and outlet hover text: what the patcher view shows over an inlet or
// an outlet of a box, from the object's own "assist" method when it has one,
// else composed from the box's description, its scripting name, the inlet or
// outlet number and its type (for the leftmost inlet: the messages the class
// answers).
//
// Main thread. The caller's text buffer holds ASSIST_STRING_MAXSIZE bytes and
// its info buffer at least 2; nothing is written past them.
#include "jpatcherlib/patcher/jassist.h"
#include "core/object/prelude.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "jpatcherlib/patcher/inletoutletbox.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/jpatcher.h"
#include "jpatcherlib/patcher/jpatcher_syms.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"

namespace {

// Text longer than 511 bytes is cut, so the terminating zero still fits in the 512-byte buffer.
void put(char* text, const std::string& s)
{
    const size_t n = s.size() < ASSIST_STRING_MAXSIZE - 1 ? s.size() : ASSIST_STRING_MAXSIZE - 1;
    std::memcpy(text, s.data(), n);
    text[n] = '\0';
}

// Matches a two-character prefix followed by exactly one digit, so "in3" passes but "in" and
// "in10" do not. The tests run left to right, so no byte is read past the end of a shorter name.
bool numbered(const char* name, const char* prefix)
{
    return std::strncmp(name, prefix, 2) == 0 && name[2] >= '0' && name[2] <= '9' && name[3] == '\0';
}

// The messages of the object's class callable from a patch, at most four.
std::string message_names(t_object* o)
{
    t_class* c = object_class(o);
    if (!c || !c->c_messlist)
        return {};
    std::string out;
    int count = 0;
    // Slot 0 and the last slot are skipped: with c_messcount 6, slots 1 to 4 are read.
    for (t_int64 i = 1; i + 1 < c->c_messcount; ++i) {
        const t_messlist& m = c->c_messlist[i];
        if (!m.m_sym || m.m_type[0] == A_CANT)
            continue;
        const char* name = m.m_sym->s_name;
        if (!std::strcmp(name, "preset") || numbered(name, "in") || numbered(name, "ft"))
            continue;
        // Tested only once a further name has qualified, so exactly four names get no ellipsis,
        // while five or more give "a,b,c,d...".
        if (count == 4) {
            out += "...";
            break;
        }
        if (count)
            out += ",";
        out += name;
        ++count;
    }
    return out;
}

std::string description_of(t_jbox* b)
{
    t_symbol* d = jbox_getdescription(b);
    return d ? d->s_name : "";
}

}  // namespace

QOR_BEGIN_C

QOR_CALLS_PLUGIN void assist_getstring(t_jbox* b, long kind, long n, char* text, char* info)
{
    if (!b || !b->b_object || !text)
        return;
    // Emptied before any branch, so the caller reads an empty string when no "inletinfo" method
    // fills it.
    if (info)
        info[0] = '\0';
    t_object* o = b->b_object;
    const std::string desc = description_of(b);
    // Symbols are unique per string, so comparing pointers is enough to detect the empty name.
    const bool named = b->b_name && b->b_name != ps_empty;
    if (method assist = zgetfn(o, QOR_CSYM(assist))) {
        std::string start;
        if (!desc.empty())
            start = named ? desc + " (" + b->b_name->s_name + "): " : desc + ": ";
        // The prefix goes in first and the object's method writes directly after it, for example
        // "desc (name): " and then its own text.
        put(text, start);
        const size_t used = std::strlen(text);
        using fn = void (*)(t_object*, t_jbox*, long, long, char*);
        fn_cast<fn>(assist)(o, b, kind, n, text + used);
        text[ASSIST_STRING_MAXSIZE - 1] = '\0';
        if (kind == ASSIST_INLET && info) {
            if (method inletinfo = zgetfn(o, QOR_CSYM(inletinfo))) {
                using infofn = void (*)(t_object*, t_jbox*, long, char*);
                fn_cast<infofn>(inletinfo)(o, b, n, info);
            }
        }
        return;
    }
    const std::string prefix = named ? std::string("(") + b->b_name->s_name + ") " : std::string();
    std::string out;
    if (kind == ASSIST_INLET && n >= 1) {
        // With b_drawfirstin set the list is indexed one lower, so n = 2 reads entry 1; otherwise
        // it reads entry 2.
        auto* in = static_cast<t_inlet*>(jbox_inletlist_nth(b, b->b_drawfirstin ? n - 1 : n));
        std::string type = in && in->i_sym ? std::string("(") + in->i_sym->s_name + ")" : std::string();
        out = desc + " " + prefix + "inlet " + std::to_string(n + 1) + " " + type;
    } else if (kind == ASSIST_INLET && n == 0) {
        // A patcher gets plain "inlet 1", without the message names of its class.
        const bool patcher = jpatcher_is_patcher(o) || object_classname(o) == ps_patcher;
        const std::string list = patcher ? std::string() : message_names(o);
        out = desc + " " + prefix + "inlet 1";
        if (!list.empty())
            out += " (" + list + ")";
    } else if (kind == ASSIST_OUTLET && !desc.empty()) {
        auto* outlet = static_cast<t_outlet*>(jbox_getoutlet(b, n));
        std::string type = outlet && outlet->o_type ? std::string("(") + outlet->o_type->s_name + ")" : std::string();
        out = desc + " " + prefix + "outlet " + std::to_string(n + 1) + " " + type;
    }
    put(text, out);
}

void jpatcher_assist(t_jpatcher* p, void*, long kind, long n, char* text)
{
    if (!text)
        return;
    text[0] = '\0';
    if (!p || (kind != ASSIST_INLET && kind != ASSIST_OUTLET) || n < 0)
        return;
    t_symbol* const portclass = kind == ASSIST_INLET ? ps_inlet : ps_outlet;
    for (t_object* o = jpatcher_get_firstobject(&p->p_ob); o; o = jbox_get_nextobject(o)) {
        auto* b = reinterpret_cast<t_jbox*>(o);
        // This class test is what separates inlets from outlets, since joutlet_getindex forwards
        // to jinlet_getindex and both answer for either kind of box.
        if (object_classname(o) != portclass)
            continue;
        const long index = kind == ASSIST_INLET ? jinlet_getindex(b) : joutlet_getindex(b);
        // The index counts from 1 and n from 0. An index of 0, meaning no enclosing box or no
        // port, never matches because n is at least 0.
        if (index != n + 1)
            continue;
        t_symbol* comment = object_attr_getsym(o, QOR_CSYM(comment));
        if (comment && comment != ps_empty)
            put(text, comment->s_name);
        else
            put(text, std::string(kind == ASSIST_INLET ? "inlet " : "outlet ") + std::to_string(n + 1));
        return;
    }
}

QOR_END_C
