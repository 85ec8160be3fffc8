// The shared machinery of the MIDI box classes (see midiobjutils.h). Objects
// are made, freed and changed on the main thread; input arrives on the
// scheduler that polls MIDI (or, for objects on another scheduler, on theirs
// at the same logical time); output runs on the caller's thread.
#include "midisystem/midiobjutils.h"

#include <cstdio>
#include <cstring>

#include "core/object/objectlayer.h"
#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "qor/qor.h"

using qor::builtin::as_method;

namespace {

// Indexed by the event kind, 0 to 6. Kinds 0 and 1 share one name, so both reach the same
// subscribers. The names must match what subscribe() builds from a class name, or that class gets
// no input.
const char* const k_stdin_buses[] = {"##stdin_notein##", "##stdin_notein##", "##stdin_polyin##",
                                     "##stdin_ctlin##",  "##stdin_pgmin##",  "##stdin_touchin##",
                                     "##stdin_bendin##"};

// The bus of a name, made on first use and kept: the dispatcher's reference
// is never given back.
t_through* stdin_bus(long kind)
{
    // A bus that could not be made stays null here and is tried again at the next call.
    static t_through* buses[7] = {};
    if (kind < 0 || kind > 6)
        return nullptr;
    if (!buses[kind])
        buses[kind] = through_new(gensym(k_stdin_buses[kind]));
    return buses[kind];
}

t_through* midiin_bus(long kind)
{
    // Kinds start at 1, so entry 0 is a placeholder that the range test keeps out of reach.
    static t_through* buses[4] = {};
    static const char* names[4] = {nullptr, "##midiin_rtin##", "##midiin_midiin##", "##midiin_sysexin##"};
    if (kind < 1 || kind > 3)
        return nullptr;
    if (!buses[kind])
        buses[kind] = through_new(gensym(names[kind]));
    return buses[kind];
}

// The bus an object subscribes to: "##stdin_" or "##midiin_" + class + "##".
t_through* subscribe(t_object* x, const char* prefix)
{
    // For a class named "ctlin" and the prefix "##stdin_" this gives "##stdin_ctlin##", the name
    // stdin_bus uses for kind 3. Renaming a class therefore cuts it off from its input unless the
    // table changes too.
    std::string name = std::string(prefix) + object_classname(x)->s_name + "##";
    t_through* b = through_new(gensym(name.c_str()));
    if (b)
        through_add(b, scheduler_fromobject(x), x);
    // Done even when there is no bus, so the object still joins the client list; unsubscribe
    // removes it under the same rule.
    sysmidi_addclient(x);
    return b;
}

void unsubscribe(t_object* x, t_through* b)
{
    // Comes before the null test because subscribe registers the client with or without a bus.
    sysmidi_removeclient(x);
    if (!b)
        return;
    // The scheduler is looked up anew and must be the one subscribe used, for the entry to be
    // found. The object leaves the bus before the reference taken by through_new is given back.
    through_rm(b, scheduler_fromobject(x), x);
    through_detach(b);
}

// The host's answer is a port pointer carried as a method's return value. The input and output
// routines ask again at each event while they hold no port, so a host that has none yet can supply
// it later.
t_sysmidiport* ask_host(t_object* host, long isinput)
{
    if (!host)
        return nullptr;
    return static_cast<t_sysmidiport*>(object_method(host, gensym(isinput ? "midiinport" : "midioutport")));
}

bool is_pound_digit(t_atom* a)
{
    return atom_gettype(a) == A_SYM && ispound(a);
}

// --- stdin core ----------------------------------------------------------------------

void stdin_enable(t_midistdin* x, t_atom_long n)
{
    x->s_enabled = n != 0;
}

// An object with a host takes its port from there, so the message is ignored. A name that does not
// parse leaves the old port in place. The abbreviation is kept for stdin_inportdeleted, which uses
// it to find a replacement.
void stdin_port(t_midistdin* x, t_symbol* s)
{
    if (x->s_host || !s)
        return;
    long abbrev = 0, found = 0;
    const t_atom_long id = sysmidi_parseport(s, 1, &abbrev, &found);
    if (!found)
        return;
    x->s_port = sysmidi_idtoport(id, 1);
    x->s_abbrev = static_cast<char>(abbrev);
}

// The selector itself is the port name, so sending the bare name does the same as "port" followed
// by the name. Arguments after it are ignored.
void stdin_anything(t_midistdin* x, t_symbol* s, long, t_atom*)
{
    stdin_port(x, s);
}

void stdin_dblclick(t_midistdin* x)
{
    if (x->s_host)
        return;
    // The dialog works on a copy, so cancelling changes nothing. A null choice is stored as well:
    // it means input from any port, as stdin_accept reads it.
    t_sysmidiport* p = x->s_port;
    if (sysmidi_inputdialog(object_classname(&x->s_ob), 0, &p))
        x->s_port = p;
}

// Drops what the object does not take; the channel within its port in *c.
bool stdin_accept(t_midistdin* x, t_atom* av, t_atom_long* c, long chanindex)
{
    if (!x->s_enabled)
        return false;
    if (x->s_host && !x->s_port)
        x->s_port = ask_host(x->s_host, 1);
    auto* from = reinterpret_cast<t_sysmidiport*>(atom_getobj(av));
    // Ports are compared by address. With no port set, events of every port pass.
    if (x->s_port && from != x->s_port)
        return false;
    *c = atom_getlong(av + chanindex);
    // Events carry a channel counted across ports. With a port at offset 16, channel 18 becomes 2;
    // without a port the number stays 18.
    if (x->s_port)
        *c -= x->s_port->offset;
    return true;
}

// s_channel can be a number counted across ports, while stdin_accept has already reduced c when a
// port is set. So 18 is folded to ((18 - 1) % 16) + 1 = 2 before comparing. Without a port both
// numbers are unreduced and are compared directly. An object with a channel outlet reports the
// channel instead of filtering on it.
bool stdin_channel_passes(t_midistdin* x, t_atom_long c)
{
    if (x->s_chanout)
        return true;
    if (x->s_port)
        return c == ((x->s_channel - 1) % 16) + 1;
    return c == x->s_channel;
}

void stdin_input1(t_midistdin* x, long, t_atom* av)
{
    t_atom_long c = 0;
    if (!stdin_accept(x, av, &c, 2))
        return;
    // The channel goes out before the value, so whatever the left outlet triggers finds the
    // channel already delivered.
    if (x->s_chanout)
        outlet_int(x->s_chanout, c);
    else if (!stdin_channel_passes(x, c))
        return;
    outlet_int(x->s_left, atom_getlong(av + 1) + (x->s_plusone ? 1 : 0));
}

void stdin_input2(t_midistdin* x, long, t_atom* av)
{
    t_atom_long c = 0;
    if (!stdin_accept(x, av, &c, 3))
        return;
    const t_atom_long b1 = atom_getlong(av + 1), b2 = atom_getlong(av + 2);
    // The match is tested before anything is sent, so an event with another first value does not
    // even put out its channel. When it matches, the first value is known and the second one alone
    // goes out on the left.
    if (x->s_match >= 0) {
        if (b1 != x->s_match)
            return;
        if (x->s_chanout)
            outlet_int(x->s_chanout, c);
        else if (!stdin_channel_passes(x, c))
            return;
        outlet_int(x->s_left, b2);
        return;
    }
    if (x->s_chanout)
        outlet_int(x->s_chanout, c);
    else if (!stdin_channel_passes(x, c))
        return;
    // Decides which value is the main one. For the values 7 and 100, swapped objects send 7 from
    // the middle and then 100 from the left; the others send 100 from the middle and then 7 from
    // the left. The left outlet fires last in both cases.
    if (x->s_swap) {
        if (x->s_middle)
            outlet_int(x->s_middle, b1);
        outlet_int(x->s_left, b2);
    } else {
        if (x->s_middle)
            outlet_int(x->s_middle, b2);
        outlet_int(x->s_left, b1);
    }
}

// Tells the two layouts of stdin_sendinput apart by length: port, value, channel (3 atoms) or
// port, two values, channel (4 atoms). The handlers index the atoms without checking the count, so
// any other shape must be dropped here.
void stdin_input(t_midistdin* x, t_symbol*, long ac, t_atom* av)
{
    if (ac == 3 && atom_gettype(av) == A_OBJ)
        stdin_input1(x, ac, av);
    else if (ac == 4 && atom_gettype(av) == A_OBJ)
        stdin_input2(x, ac, av);
}

void stdin_inportdeleted(t_midistdin* x, t_sysmidiport* port)
{
    if (x->s_port != port)
        return;
    // Cleared first, so the pointer to the deleted port is gone on every path. With a host it
    // stays null, and the next event in stdin_accept asks the host again.
    x->s_port = nullptr;
    if (x->s_host)
        return;
    t_sysmidiport* p = x->s_abbrev ? sysmidi_abbrevtoport(x->s_abbrev, 1) : nullptr;
    // The lookup may still return the port being deleted, which must not be stored again. The
    // first input port is then the last resort.
    if (p == port)
        p = nullptr;
    x->s_port = p ? p : sysmidi_indextoport(0, 1);
}

void stdin_set(t_midistdin* x, t_atom_long n)
{
    // -1 means no filter, and a value outside 0 to 127 selects it: 64 matches 64, while 130 or -5
    // lets everything through.
    x->s_match = n < 0 || n > 127 ? -1 : n;
}

void stdin_enumerate(t_midistdin* x, long* count, t_symbol*** items)
{
    sysmidi_listportitems(0, x->s_port, 1, count, items);
}

void stdin_itemchosen(t_midistdin* x, long k)
{
    if (x->s_host)
        return;
    // Item 1 clears the port, so any port is taken. Ports start at item 3, so item 3 is port index
    // 0, and item 2 changes nothing. A port that is gone by now leaves the old choice.
    if (k == 1)
        x->s_port = nullptr;
    else if (k >= 3)
        if (t_sysmidiport* p = sysmidi_indextoport(k - 3, 1))
            x->s_port = p;
}

// --- midiin core -----------------------------------------------------------------------

void midiin_enable(t_midiin* x, t_atom_long n)
{
    x->m_enabled = n != 0;
}

void midiin_port(t_midiin* x, t_symbol* s)
{
    if (x->m_host || !s)
        return;
    long abbrev = 0, found = 0;
    const t_atom_long id = sysmidi_parseport(s, 1, &abbrev, &found);
    if (!found)
        return;
    x->m_port = sysmidi_idtoport(id, 1);
    x->m_abbrev = static_cast<char>(abbrev);
    // The port now comes from a name and no longer from the offset midiin_setup worked out.
    x->m_byoffset = 0;
}

void midiin_anything(t_midiin* x, t_symbol* s, long, t_atom*)
{
    midiin_port(x, s);
}

void midiin_dblclick(t_midiin* x)
{
    if (x->m_host)
        return;
    t_sysmidiport* p = x->m_port;
    // Unlike stdin_dblclick, a null choice is refused: midiin_input drops everything while no port
    // is set.
    if (sysmidi_inputdialog(object_classname(&x->m_ob), 1, &p) && p)
        x->m_port = p;
}

// Expects the three atoms of midiin_sendinput: port, pointer to the bytes, length. Unlike the
// stdin objects, an object without a port takes nothing.
void midiin_input(t_midiin* x, t_symbol*, long ac, t_atom* av)
{
    if (ac < 3 || !x->m_enabled)
        return;
    if (x->m_host && !x->m_port)
        x->m_port = ask_host(x->m_host, 1);
    auto* from = reinterpret_cast<t_sysmidiport*>(atom_getobj(av));
    if (!x->m_port || from != x->m_port)
        return;
    // The bytes belong to the message, and midiin_sendinput arranges for their release. They may
    // be read during this call but not freed or kept.
    const auto* bytes = reinterpret_cast<const t_uint8*>(atom_getobj(av + 1));
    const t_atom_long n = atom_getlong(av + 2);
    for (t_atom_long i = 0; i < n && bytes; ++i)
        outlet_int(x->m_out, bytes[i]);
}

void midiin_inportdeleted(t_midiin* x, t_sysmidiport* port)
{
    if (x->m_port != port)
        return;
    x->m_port = nullptr;
    if (x->m_host)
        return;
    t_sysmidiport* p = x->m_abbrev ? sysmidi_abbrevtoport(x->m_abbrev, 1) : nullptr;
    // As in stdin_inportdeleted, a lookup that still finds the deleted port is discarded in favour
    // of the first input port.
    if (p == port)
        p = nullptr;
    x->m_port = p ? p : sysmidi_indextoport(0, 1);
}

void midiin_enumerate(t_midiin* x, long* count, t_symbol*** items)
{
    sysmidi_listportitems(1, x->m_port, 1, count, items);
}

void midiin_itemchosen(t_midiin* x, long k)
{
    if (x->m_host)
        return;
    // This menu lists ports from item 1 on, so item 1 is port index 0. The stdin menu has its
    // ports from item 3.
    if (t_sysmidiport* p = sysmidi_indextoport(k - 1, 1))
        x->m_port = p;
}

// --- stdout core ----------------------------------------------------------------------

t_sysmidiport* port_by_channel(t_atom_long c)
{
    // Each port covers 16 channels and is found by the offset of its first. Channels 1 to 16 give
    // offset 0, and channel 18 gives ((18 - 1) / 16) * 16 = 16.
    return sysmidi_offsettoport(static_cast<long>(((c - 1) / 16) * 16), 0);
}

// Truncates toward zero (63.9 becomes 63) and sends the object an "int" message, so the class's
// own int method does the work. stdout_addmethods registers no "int"; a class using it has to add
// one.
void stdout_float_int(t_midistdout* x, double f)
{
    t_atom a;
    atom_setlong(&a, static_cast<t_atom_long>(f));
    typedmess(&x->o_ob, QOR_CSYM(int), 1, &a);
}

void stdout_enable(t_midistdout* x, t_atom_long n)
{
    x->o_enabled = n != 0;
}

void stdout_port(t_midistdout* x, t_symbol* s)
{
    if (x->o_host || !s)
        return;
    long abbrev = 0, found = 0;
    const t_atom_long id = sysmidi_parseport(s, 0, &abbrev, &found);
    if (!found)
        return;
    x->o_port = sysmidi_idtoport(id, 0);
    // An id of -1 leaves the port not explicit, so the channel goes on choosing it. Any other id
    // pins the port, and stdout_chan then leaves it alone.
    x->o_explicit = static_cast<short>(id + 1 != 0 ? 1 : 0);
    x->o_abbrev = static_cast<char>(abbrev);
}

void stdout_anything(t_midistdout* x, t_symbol* s, long, t_atom*)
{
    stdout_port(x, s);
}

void stdout_dblclick(t_midistdout* x)
{
    if (x->o_host)
        return;
    t_sysmidiport* p = x->o_port;
    if (!sysmidi_outputdialog(object_classname(&x->o_ob), 0, &p))
        return;
    x->o_port = p;
    // A null choice hands the port back to the channel: stdout_int looks it up by channel at the
    // next value.
    x->o_explicit = p ? 1 : 0;
}

void stdout_outportdeleted(t_midistdout* x, t_sysmidiport* port)
{
    if (x->o_port != port)
        return;
    x->o_port = nullptr;
    if (x->o_host)
        return;
    t_sysmidiport* p = x->o_abbrev ? sysmidi_abbrevtoport(x->o_abbrev, 0) : nullptr;
    if (p == port)
        p = nullptr;
    // o_explicit is left as it was. If the channel was choosing the port, this replacement holds
    // until the next stdout_chan picks again.
    x->o_port = p ? p : sysmidi_indextoport(0, 0);
}

void stdout_enumerate(t_midistdout* x, long* count, t_symbol*** items)
{
    // A port that merely follows from the channel is not passed as the current one; null is passed
    // instead.
    sysmidi_listportitems(0, x->o_explicit ? x->o_port : nullptr, 0, count, items);
}

void stdout_itemchosen(t_midistdout* x, long k)
{
    if (x->o_host)
        return;
    if (k == 1) {
        // Item 1 returns to choosing the port by channel. Both fields change together, since
        // stdout_chan and stdout_int look at both to decide whether to look a port up.
        x->o_port = nullptr;
        x->o_explicit = 0;
    } else if (k >= 3) {
        if (t_sysmidiport* p = sysmidi_indextoport(k - 3, 0)) {
            x->o_port = p;
            x->o_explicit = 1;
        }
    }
}

// --- midiout ----------------------------------------------------------------------------

void midiout_int(t_midiout* x, t_atom_long b)
{
    midiout_byte(x, b);
}

void midiout_float(t_midiout* x, double f)
{
    midiout_byte(x, static_cast<t_atom_long>(f));
}

void midiout_list(t_midiout* x, t_symbol*, long ac, t_atom* av)
{
    // Integer atoms are sent one by one in order; floats and symbols in the list are skipped
    // without an error.
    for (long i = 0; i < ac; ++i)
        if (atom_gettype(av + i) == A_LONG)
            midiout_byte(x, atom_getlong(av + i));
}

void midiout_enable(t_midiout* x, t_atom_long n)
{
    x->m_enabled = n != 0;
}

void midiout_port(t_midiout* x, t_symbol* s)
{
    if (x->m_host || !s)
        return;
    long abbrev = 0, found = 0;
    const t_atom_long id = sysmidi_parseport(s, 0, &abbrev, &found);
    if (!found)
        return;
    x->m_port = sysmidi_idtoport(id, 0);
    x->m_abbrev = static_cast<short>(abbrev);
}

void midiout_anything(t_midiout* x, t_symbol* s, long, t_atom*)
{
    midiout_port(x, s);
}

void midiout_dblclick(t_midiout* x)
{
    if (x->m_host)
        return;
    t_sysmidiport* p = x->m_port;
    if (sysmidi_outputdialog(object_classname(&x->m_ob), 1, &p) && p)
        x->m_port = p;
}

void midiout_info(t_midiout*)
{
    if (sysmidi_hasdriver())
        sysmidi_listinfo();
}

void midiout_outportdeleted(t_midiout* x, t_sysmidiport* port)
{
    if (x->m_port != port)
        return;
    // Tries the abbreviation first, then the first output port, and refuses the port that is being
    // deleted.
    t_sysmidiport* p = x->m_abbrev ? sysmidi_abbrevtoport(x->m_abbrev, 0) : nullptr;
    if (p == port)
        p = nullptr;
    x->m_port = p ? p : sysmidi_indextoport(0, 0);
}

void midiout_enumerate(t_midiout* x, long* count, t_symbol*** items)
{
    if (x->m_host)
        return;
    sysmidi_listportitems(1, x->m_port, 0, count, items);
}

void midiout_itemchosen(t_midiout* x, long k)
{
    if (x->m_host)
        return;
    if (t_sysmidiport* p = sysmidi_indextoport(k - 1, 0))
        x->m_port = p;
}

}  // namespace

QOR_BEGIN_C

void midi_buses_init(void)
{
    // Makes the buses ahead of input, so that the dispatcher's calls find them ready and need not
    // create one while handling an event.
    for (long k = 0; k <= 6; ++k)
        stdin_bus(k);
    for (long k = 1; k <= 3; ++k)
        midiin_bus(k);
}

// Reads an optional port followed by up to two numbers and passes them to the class's constructor
// function. If the first argument is a port name followed by 3, the constructor gets that port's
// id, the numbers 3 and 0, and a count of 1. Returns null on a bad argument, so that no object is
// made.
void* getmidiargs(t_midiargs_ctor ctor, long isinput, const char* classname, long ac, t_atom* av)
{
    if (ac <= 0 || !av)
        return ctor(0, 0, 0, 0, 0, 0);
    t_atom_long portid = 0;
    long abbrev = 0, found = 0;
    long i = 0;
    if (atom_gettype(av) == A_SYM) {
        // A "#1"-style placeholder could stand for a port or a number. With three or more
        // arguments it takes the port's place, with id 1; with fewer, i stays 0 and the loop below
        // reads it as a number. So "#1 #2" gives the numbers 1 and 1 with a count of 2.
        if (is_pound_digit(av)) {
            if (ac >= 3) {
                portid = 1;
                i = 1;
            }
        } else {
            portid = sysmidi_parseport(atom_getsym(av), isinput, &abbrev, &found);
            i = 1;
        }
    }
    // Counts every argument after the port, even beyond the two that are read. It lets a
    // constructor tell a typed 0 from a missing argument, as stdin_newkeyed does.
    const long remaining = ac - i;
    long n[2] = {0, 0};
    for (long k = 0; k < 2 && i + k < ac; ++k) {
        t_atom* a = av + i + k;
        // A placeholder has no value yet and counts as 1, a valid channel. Anything else that is
        // not an integer, floats included, is an error.
        if (is_pound_digit(a))
            n[k] = 1;
        else if (atom_gettype(a) == A_LONG)
            n[k] = static_cast<long>(atom_getlong(a));
        else {
            object_error(static_cast<t_object*>(gensym("#B")->s_thing), "%s: bad argument", classname);
            return nullptr;
        }
    }
    return ctor(portid, n[0], n[1], remaining, abbrev, found);
}

// Finds the patcher of x and then the plug-in interface stored there, and returns it only when its
// plugcontext is 1. Null at any step means the object picks its own ports; a non-null result turns
// off port messages, dialogs and menu choices throughout this code.
t_object* midi_hostinterface(t_object* x)
{
    t_object* patcher = nullptr;
    if (object_obex_lookup(x, gensym("#P"), &patcher) != QOR_ERR_NONE || !patcher)
        return nullptr;
    t_object* pi = nullptr;
    if (object_obex_lookup(patcher, gensym("##pluginterface##"), &pi) != QOR_ERR_NONE || !pi)
        return nullptr;
    return object_attr_getlong(pi, gensym("plugcontext")) == 1 ? pi : nullptr;
}

// --- the dispatcher's hand-over -----------------------------------------------------------

void stdin_sendinput(struct scheduler* s, t_sysmidiport* state, t_sysmidiport* port, t_uint8* bytes)
{
    const long kind = static_cast<long>(state->kind);
    if (kind < 0 || kind > 6)
        return;
    t_through* bus = stdin_bus(kind);
    if (!bus)
        return;
    t_atom a[4];
    atom_setobj(a, port);
    const t_atom_long channel = state->channel + 1;
    // bytes points into state->bytes, so the distance between them is what has been passed
    // already: with a length of 3 and bytes one past the start, 2 remain. A missing data byte is
    // sent as 0 and not read.
    const long avail = static_cast<long>(state->length - (bytes - state->bytes));
    const t_atom_long b1 = avail > 0 ? (bytes[0] & 0x7F) : 0;
    const t_atom_long b2 = avail > 1 ? (bytes[1] & 0x7F) : 0;
    long n = 4;
    switch (kind) {
    // The second value is forced to 0 whatever the byte held. Kind 0 shares its bus with kind 1,
    // so subscribers can tell the two apart by that 0.
    case 0:
        atom_setlong(a + 1, b1);
        atom_setlong(a + 2, 0);
        atom_setlong(a + 3, channel);
        break;
    case 1:
    case 2:
    case 3:
        atom_setlong(a + 1, b1);
        atom_setlong(a + 2, b2);
        atom_setlong(a + 3, channel);
        break;
    case 4:
    case 5:
        atom_setlong(a + 1, b1);
        atom_setlong(a + 2, channel);
        n = 3;
        break;
    // The second data byte alone is passed on: the bytes 0 and 64 arrive as the single value 64.
    case 6:
        atom_setlong(a + 1, b2);
        atom_setlong(a + 2, channel);
        n = 3;
        break;
    default:
        return;
    }
    through_scheduler_sendit(bus, s, nullptr, 0, gensym("input"), n, a);
}

void midiin_sendinput(long kind, struct scheduler* s, t_sysmidiport*, t_sysmidiport* port, t_uint8* bytes, long length)
{
    t_through* bus = midiin_bus(kind);
    if (!bus || !bytes || length <= 0)
        return;
    // Subscribers get a pointer and not the data, so the bytes need memory of their own that does
    // not depend on the caller's buffer. The copy travels with sysmem_freeptr as its release
    // routine; nothing here frees it directly.
    auto* copy = reinterpret_cast<t_uint8*>(sysmem_newptr(length));
    if (!copy)
        return;
    std::memcpy(copy, bytes, static_cast<size_t>(length));
    t_atom a[3];
    atom_setobj(a, port);
    atom_setobj(a + 1, copy);
    atom_setlong(a + 2, length);
    through_scheduler_sendit_extended(bus, s, nullptr, 0, gensym("input"), 3, a,
                                      reinterpret_cast<t_through_done>(sysmem_freeptr), copy);
}

// --- stdin core ------------------------------------------------------------------------

void stdin_new(t_midistdin* x, t_atom_long portid, long n, long abbrev, long found, long middle)
{
    sysmidi_openports();
    x->s_host = midi_hostinterface(&x->s_ob);
    x->s_port = nullptr;
    const long chans = sysmidi_inchans();
    if (!x->s_host && found) {
        x->s_port = sysmidi_idtoport(portid, 1);
        if (x->s_port) {
            // Turns the channel into one counted across ports: channel 3 on a port at offset 16
            // becomes 19, and 18 stays 18. A number out of range becomes 0, which below gives the
            // object a channel outlet instead of a filter.
            if (n >= 1 && n <= chans)
                n = ((n - 1) % 16) + x->s_port->offset + 1;
            else
                n = 0;
        }
    }
    x->s_enabled = 1;
    x->s_channel = n;
    x->s_match = -1;
    // Outlets are made from right to left, so this order fixes their places and s_left has to come
    // last. The pointers also act as flags: a null s_chanout means the object filters by channel.
    x->s_chanout = (n <= 0 || n > chans) ? outlet_new(x, nullptr) : nullptr;
    x->s_middle = middle ? outlet_new(x, nullptr) : nullptr;
    x->s_left = outlet_new(x, nullptr);
    x->s_abbrev = static_cast<char>(abbrev);
    x->s_swap = 0;
    // Comes after the outlets and flags are set, since input may arrive as soon as the object is
    // on the bus.
    x->s_bus = subscribe(&x->s_ob, "##stdin_");
}

void stdin_free(t_midistdin* x)
{
    // Must run before the object's memory goes, or the bus would keep delivering to it.
    unsubscribe(&x->s_ob, x->s_bus);
    x->s_bus = nullptr;
}

t_midistdin* stdin_newkeyed(t_class* c, t_atom_long portid, long n1, long n2, long count, long abbrev, long found)
{
    auto* x = static_cast<t_midistdin*>(object_alloc(c));
    if (!x)
        return nullptr;
    t_atom_long match = -1;
    // count separates a missing argument from a typed 0, as n1 is 0 in both cases. 128 stands for
    // key 0, 1 to 127 for themselves, and other numbers give no filter.
    if (count > 0 && n1 == 128)
        match = 0;
    else if (count > 0 && n1 >= 0 && n1 <= 127)
        match = n1;
    // With a fixed key there is nothing to report in the middle, so that outlet is left out. Match
    // and swap are set afterwards because stdin_new resets both.
    stdin_new(x, portid, n2, abbrev, found, match < 0 ? 1 : 0);
    x->s_match = match;
    x->s_swap = 1;
    return x;
}

// s must have room for 512 characters. number is null for classes without a second value; their
// outlet 1 is then the channel. With number given, outlet 1 is also the channel when a fixed key
// has removed the middle outlet. For an unknown outlet the text is cleared if number is given,
// else s is left as it came.
void stdin_assisttext(const t_midistdin* x, long m, long a, char* s, const char* value, const char* number)
{
    if (m == 1) {
        std::snprintf(s, 512, " port Message Sets MIDI Input Port/Device");
        return;
    }
    const char* text = nullptr;
    if (a == 0)
        text = value;
    else if (number && a == 1)
        text = (x->s_chanout && !x->s_middle) ? " MIDI Channel" : number;
    else if (a == (number ? 2 : 1))
        text = " MIDI Channel";
    if (text)
        std::snprintf(s, 512, "%s", text);
    else if (number)
        s[0] = 0;
}

void stdin_addmethods(t_class* c, long withset)
{
    class_addmethod(c, as_method(stdin_enable), "enable", A_LONG, 0);
    class_addmethod(c, as_method(stdin_port), "port", A_SYM, 0);
    class_addmethod(c, as_method(stdin_anything), "anything", A_GIMME, 0);
    class_addmethod(c, as_method(stdin_dblclick), "dblclick", A_CANT, 0);
    class_addmethod(c, as_method(stdin_input1), "input1", A_CANT, 0);
    class_addmethod(c, as_method(stdin_input2), "input2", A_CANT, 0);
    class_addmethod(c, as_method(stdin_input), "input", A_GIMME, 0);
    class_addmethod(c, as_method(stdin_inportdeleted), "inportdeleted", A_CANT, 0);
    class_addmethod(c, as_method(stdinletinfo), "inletinfo", A_CANT, 0);
    class_addmethod(c, as_method(stdin_enumerate), "objectspecific_enumerate", A_CANT, 0);
    class_addmethod(c, as_method(stdin_itemchosen), "objectspecific_itemchosen", A_CANT, 0);
    // For classes whose match value can change while running; the others have no "set" of their
    // own.
    if (withset)
        class_addmethod(c, as_method(stdin_set), "set", A_LONG, 0);
}

// --- midiin core ----------------------------------------------------------------------

void midiin_setup(t_midiin* x, t_atom_long portid, long c, long abbrev, long found)
{
    sysmidi_openports();
    x->m_host = midi_hostinterface(&x->m_ob);
    x->m_port = nullptr;
    if (x->m_host) {
        x->m_port = ask_host(x->m_host, 1);
    } else if (found) {
        x->m_port = sysmidi_idtoport(portid, 1);
        x->m_byoffset = 0;
    } else {
        // Without a port name, c picks a block of 16 channels: 0 gives offset 0 and 2 gives offset
        // 32. m_byoffset records that the port was found this way.
        x->m_port = sysmidi_offsettoport(16 * c, 1);
        x->m_byoffset = 1;
    }
    x->m_enabled = 1;
    x->m_num = static_cast<short>(c);
    x->m_abbrev = static_cast<char>(abbrev);
    x->m_out = outlet_new(x, nullptr);
    x->m_bus = subscribe(&x->m_ob, "##midiin_");
}

void midiin_free(t_midiin* x)
{
    unsubscribe(&x->m_ob, x->m_bus);
    x->m_bus = nullptr;
}

void midiin_addmethods(t_class* c)
{
    class_addmethod(c, as_method(midiin_enable), "enable", A_LONG, 0);
    class_addmethod(c, as_method(midiin_port), "port", A_SYM, 0);
    class_addmethod(c, as_method(midiin_dblclick), "dblclick", A_CANT, 0);
    class_addmethod(c, as_method(midiin_anything), "anything", A_GIMME, 0);
    class_addmethod(c, as_method(midiin_inportdeleted), "inportdeleted", A_CANT, 0);
    class_addmethod(c, as_method(midiin_input), "input1", A_CANT, 0);
    class_addmethod(c, as_method(midiin_input), "input", A_GIMME, 0);
    class_addmethod(c, as_method(midiin_enumerate), "objectspecific_enumerate", A_CANT, 0);
    class_addmethod(c, as_method(midiin_itemchosen), "objectspecific_itemchosen", A_CANT, 0);
}

// --- stdout core -------------------------------------------------------------------------

void stdout_setup(t_midistdout* x, t_atom_long portid, long channel, long abbrev, long found, long base, long swap,
                  long bytecount, long inlets)
{
    sysmidi_openports();
    x->o_host = midi_hostinterface(&x->o_ob);
    x->o_port = nullptr;
    x->o_explicit = 0;
    // With a host, both fields stay clear: stdout_chan then leaves the port alone and stdout_int
    // asks the host for it.
    if (!x->o_host) {
        x->o_explicit = static_cast<short>(found ? 1 : 0);
        if (found)
            x->o_port = sysmidi_idtoport(portid, 0);
    }
    x->o_enabled = 1;
    x->o_base = static_cast<unsigned char>(base);
    x->o_swap = static_cast<char>(swap);
    x->o_bytecount = static_cast<char>(bytecount);
    x->o_data = 0;
    // Inlets are made from the highest number down. Their messages arrive as "in1" and "in2", so
    // the count given here must agree with the one given to stdout_addmethods.
    if (inlets >= 3) {
        intin(x, 2);
        intin(x, 1);
    } else {
        intin(x, 1);
    }
    // Must follow the lines that set o_base, o_explicit and o_host, since stdout_chan reads all
    // three to work out the status byte and the port.
    stdout_chan(x, channel);
    x->o_abbrev = static_cast<char>(abbrev);
    sysmidi_addclient(&x->o_ob);
}

void stdout_free(t_midistdout* x)
{
    sysmidi_removeclient(&x->o_ob);
}

void stdout_chan(t_midistdout* x, t_atom_long c)
{
    const long chans = sysmidi_outchans();
    if (c < 2)
        c = 1;
    else if (c > chans)
        c = chans;
    x->o_channel = static_cast<short>(c);
    // The status byte holds the channel within its port: with a base of 144, channel 18 gives 144
    // + (17 % 16) = 145. The port carries the rest, chosen by port_by_channel unless the user or a
    // host fixed it.
    x->o_status = static_cast<short>(x->o_base + ((c - 1) % 16));
    if (!x->o_explicit && !x->o_host)
        x->o_port = port_by_channel(c);
}

void stdout_data(t_midistdout* x, t_atom_long v)
{
    // Sends nothing: the value is held and goes out with each later stdout_int until it is
    // replaced.
    x->o_data = static_cast<short>(v < 0 ? 0 : v > 127 ? 127 : v);
}

void stdout_int(t_midistdout* x, t_atom_long v)
{
    if (!x->o_enabled)
        return;
    if (x->o_host && !x->o_port)
        x->o_port = ask_host(x->o_host, 0);
    if (v < 0)
        v = 0;
    else if (v > 127)
        v = 127;
    // Covers a pinned port that turned out to be null as well as one cleared by the menu. If there
    // is still no port the value is dropped.
    if (!x->o_port && !x->o_host)
        x->o_port = port_by_channel(x->o_channel);
    if (!x->o_port)
        return;
    // o_swap puts the stored value first. With 7 stored and 100 arriving, the data bytes are 7,
    // 100 when swapped and 100, 7 otherwise.
    if (x->o_swap)
        sysmidi_sendbytes(x->o_port, x->o_bytecount, x->o_status, x->o_data, static_cast<long>(v));
    else
        sysmidi_sendbytes(x->o_port, x->o_bytecount, x->o_status, static_cast<long>(v), x->o_data);
}

void stdout_addmethods(t_class* c, long inlets)
{
    // "in1" means the stored data value on a three-inlet class but the channel on a two-inlet one.
    if (inlets >= 3) {
        class_addmethod(c, as_method(stdout_data), "in1", A_LONG, 0);
        class_addmethod(c, as_method(stdout_chan), "in2", A_LONG, 0);
    } else {
        class_addmethod(c, as_method(stdout_chan), "in1", A_LONG, 0);
    }
    class_addmethod(c, as_method(stdout_float_int), "float", A_FLOAT, 0);
    class_addmethod(c, as_method(stdout_enable), "enable", A_LONG, 0);
    class_addmethod(c, as_method(stdout_port), "port", A_SYM, 0);
    class_addmethod(c, as_method(stdout_dblclick), "dblclick", A_CANT, 0);
    class_addmethod(c, as_method(stdout_anything), "anything", A_GIMME, 0);
    class_addmethod(c, as_method(stdout_outportdeleted), "outportdeleted", A_CANT, 0);
    class_addmethod(c, as_method(stdinletinfo), "inletinfo", A_CANT, 0);
    class_addmethod(c, as_method(stdout_enumerate), "objectspecific_enumerate", A_CANT, 0);
    class_addmethod(c, as_method(stdout_itemchosen), "objectspecific_itemchosen", A_CANT, 0);
}

// --- midiout --------------------------------------------------------------------------

void midiout_setup(t_midiout* x, t_atom_long portid, long abbrev, long)
{
    sysmidi_openports();
    x->m_host = midi_hostinterface(&x->m_ob);
    x->m_port = nullptr;
    if (!x->m_host)
        x->m_port = portid != 0 ? sysmidi_idtoport(portid, 0) : sysmidi_offsettoport(0, 0);
    x->m_enabled = 1;
    x->m_abbrev = static_cast<short>(abbrev);
    sysmidi_addclient(&x->m_ob);
}

void midiout_free(t_midiout* x)
{
    sysmidi_removeclient(&x->m_ob);
}

void midiout_byte(t_midiout* x, t_atom_long b)
{
    if (!x->m_enabled)
        return;
    if (x->m_host && !x->m_port)
        x->m_port = ask_host(x->m_host, 0);
    // Sends the low eight bits as a message of one byte, so 256 goes out as 0 and -1 as 255.
    // Putting bytes together into valid MIDI messages is left to whoever sends them.
    if (x->m_port)
        sysmidi_sendbytes(x->m_port, 1, static_cast<long>(b & 0xFF), 0, 0);
}

void midiout_addmethods(t_class* c)
{
    class_addmethod(c, as_method(midiout_int), "int", A_LONG, 0);
    class_addmethod(c, as_method(midiout_float), "float", A_FLOAT, 0);
    class_addmethod(c, as_method(midiout_list), "list", A_GIMME, 0);
    class_addmethod(c, as_method(midiout_enable), "enable", A_LONG, 0);
    class_addmethod(c, as_method(midiout_port), "port", A_SYM, 0);
    class_addmethod(c, as_method(midiout_anything), "anything", A_GIMME, 0);
    class_addmethod(c, as_method(midiout_dblclick), "dblclick", A_CANT, 0);
    class_addmethod(c, as_method(midiout_info), "info", 0);
    class_addmethod(c, as_method(midiout_outportdeleted), "outportdeleted", A_CANT, 0);
    class_addmethod(c, as_method(midiout_enumerate), "objectspecific_enumerate", A_CANT, 0);
    class_addmethod(c, as_method(midiout_itemchosen), "objectspecific_itemchosen", A_CANT, 0);
}

QOR_END_C
