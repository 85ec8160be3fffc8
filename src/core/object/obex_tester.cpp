// The exercise classes "obex_tester" and "obex_tester_subclass", defined by the
// object layer's start-up: every kind of method entry, sticky attribute
// settings, attribute arrays, attributes of attributes and a subclass with
// super calls. Main thread (the "task" method may run on a worker).
#include <cmath>
#include <cstddef>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "core/object/objectlayer.h"
#include "qor/qor_atom.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_post.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"

namespace {

// Instance record of obex_tester. The header must come first, because the object layer treats a
// pointer to the record as a pointer to its t_object. The obex slot holds the extension store and
// is found only through the offset given to class_obexoffset_set.
struct t_obex_tester {
    t_object ob;
    void* obex;
    char attrchar;
    t_atom_long attrint;
    float attrfloat;
    t_symbol* attrsym;
    t_atom_long attrintarray[4];
    t_atom attratomarray[4];
};
// The attributes are registered by byte offset, so the layout is pinned here. For example,
// attrchar takes one byte at 40 and padding carries attrint to 48; four integers of 8 bytes from
// 72 end at 104, and four atoms of 16 bytes end at 168.
static_assert(sizeof(t_obex_tester) == 168 && offsetof(t_obex_tester, attrchar) == 40 &&
              offsetof(t_obex_tester, attrint) == 48 && offsetof(t_obex_tester, attrfloat) == 56 &&
              offsetof(t_obex_tester, attrsym) == 64 && offsetof(t_obex_tester, attrintarray) == 72 &&
              offsetof(t_obex_tester, attratomarray) == 104);

// The base record must stay the first member: the inherited methods and attribute offsets are
// applied to the same pointer. The added field therefore starts at 168, where the base ends.
struct t_obex_tester_subclass {
    t_obex_tester base;
    t_atom_long anotherattrint;
};
static_assert(sizeof(t_obex_tester_subclass) == 176 && offsetof(t_obex_tester_subclass, anotherattrint) == 168);

t_class* s_tester_class = nullptr;
t_class* s_subclass_class = nullptr;

using qor::as_method;

// Constructor for both classes; subclass_new reaches it through class_super_construct. In that
// case object_alloc claims the waiting subclass and allocates its larger record, although the base
// class is passed here. Returns null when the arguments yield no dictionary.
void* tester_new(t_symbol*, long ac, t_atom* av)
{
    t_dictionary* d = object_dictionaryarg(ac, av);
    if (!d)
        return nullptr;
    auto* x = static_cast<t_obex_tester*>(object_alloc(s_tester_class));
    if (!x)
        return nullptr;
    // object_alloc has zeroed everything past the header, so attrchar, attrfloat and the atoms
    // need no line here. The integer array starts as 0, 10, 20, 30.
    x->attrint = 0;
    x->attrsym = QOR_CSYM(empty);
    for (int i = 0; i < 4; ++i)
        x->attrintarray[i] = i * 10;
    // Comes after the starting values so that attributes given in the dictionary replace them.
    attr_dictionary_process(x, d);
    return x;
}

// Nothing to release: the record owns no memory of its own, and freeobject_whole gives back the
// extension store after the free functions have run.
void tester_free(t_obex_tester*) {}

void tester_cant(t_obex_tester*)
{
    post("obex tester CANT");
    cpost("obex tester CANT\n");
}

void tester_gimme(t_obex_tester*, t_symbol*, long ac, t_atom*)
{
    post("obex tester gimme: ac %d", static_cast<int>(ac));
}

// Answers through rv with the square of the first argument, so 7 gives 49; with no arguments it
// posts 0 and answers -1. A null rv only drops the answer.
t_errorcode tester_gimmeback(t_obex_tester*, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    t_atom_long first = ac && av ? atom_getlong(av) : 0;
    post("obex tester gimmeback av = %d", static_cast<int>(first));
    if (rv)
        atom_setlong(rv, ac && av ? first * first : -1);
    return QOR_ERR_NONE;
}

void tester_bang(t_obex_tester*)
{
    post("obex tester bang");
    cpost("obex tester bang\n");
}

void tester_int(t_obex_tester*, t_atom_long n)
{
    post("obex tester int %lld", static_cast<long long>(n));
    cpost("obex tester int %lld\n", static_cast<long long>(n));
}

void tester_float(t_obex_tester*, double f)
{
    post("obex tester float %f", f);
    cpost("obex tester float %f\n", f);
}

void tester_symbol(t_obex_tester*, t_symbol* s)
{
    post("obex tester symbol %s", s ? s->s_name : "");
    cpost("obex tester symbol %s\n", s ? s->s_name : "");
}

// Serves both "anything" and "myhiddenmess"; the posted selector tells which one was sent.
void tester_anything(t_obex_tester*, t_symbol* s, long, t_atom*)
{
    post("obex tester anything: %s", s ? s->s_name : "");
}

// Keeps the calling thread busy for 100 million passes and touches no field of the object. Each
// pass feeds on the last and the result is posted, so the loop can't be dropped as unused work.
// Since the squares of sine and cosine sum to one, x stays at about 1 from the first pass on.
void tester_task(t_obex_tester*, t_symbol*, long, t_atom*)
{
    post("obex tester starting backgroundtask");
    cpost("obex tester starting backgroundtask\n");
    double start = systimer_gettime();
    double x = 0.74;
    for (long i = 0; i < 100000000; ++i)
        x = std::sqrt(std::sin(x) * std::sin(x) + std::cos(x) * std::cos(x));
    double elapsed = systimer_gettime() - start;
    post("obex tester finished backgroundtask result=%f time=%f", x, elapsed);
    cpost("obex tester finished backgroundtask result=%f time=%f\n", x, elapsed);
}

void tester_complete(t_obex_tester* x, t_symbol*, long, t_atom*)
{
    post("obex tester backgroundtask COMPLETE");
    cpost("obex tester backgroundtask COMPLETE\n");
    // Gives back a reference and may destroy x, so it has to be the last use of the object here.
    object_free(x);
}

// Sender and data can be null, as when tell_kept notifies an object about itself, so each name
// falls back to empty text. Only the low 32 bits of data are printed: 0x100000002 shows as 2.
void tester_notify(t_obex_tester*, t_symbol* sender, t_symbol* msg, void* obj, void* data)
{
    t_symbol* cls = obj ? object_classname(obj) : nullptr;
    const char* sn = sender ? sender->s_name : "";
    const char* mn = msg ? msg->s_name : "";
    const char* cn = cls ? cls->s_name : "";
    unsigned int d = static_cast<unsigned int>(reinterpret_cast<t_ptr_uint>(data));
    post("obex tester NOTIFY: sender=%s, msg=%s, class=%s, obj=%p, data=%x", sn, mn, cn, obj, d);
    cpost("obex tester NOTIFY: sender=%s, msg=%s, class=%s, obj=%p, data=%x\n", sn, mn, cn, obj, d);
}

// Answers one atom in the array that atom_alloc provides through ac and av. Any failure there is
// reported as out of memory, before *av is written.
t_errorcode attrchar_get(t_obex_tester* x, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc(ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_OUT_OF_MEM;
    atom_setlong(*av, x->attrchar);
    *ac = 1;
    return QOR_ERR_NONE;
}

// An empty value leaves the field as it was and still reports success. The integer is narrowed to
// a char, so 300 is stored as 44.
t_errorcode attrchar_set(t_obex_tester* x, t_object*, long ac, t_atom* av)
{
    if (ac && av)
        x->attrchar = static_cast<char>(atom_getlong(av));
    return QOR_ERR_NONE;
}

void* subclass_new(t_symbol* s, long ac, t_atom* av)
{
    auto* x = static_cast<t_obex_tester_subclass*>(class_super_construct(s_subclass_class, s, ac, av));
    // The super constructor may return null, which is passed on; the subclass's own field is set
    // only on a finished record.
    if (x)
        x->anotherattrint = 93;
    return x;
}

void subclass_int(t_obex_tester_subclass* x, t_atom_long n)
{
    post("SUBCLASS int %lld", static_cast<long long>(n));
    post("SUBCLASS calling super int");
    // Word calls carry pointer-sized arguments, so the integer travels as a pointer and tester_int
    // reads it back as a number.
    object_super_method(&x->base.ob, QOR_CSYM(int), reinterpret_cast<void*>(n));
    post("SUBCLASS calling fakebang");
    // Only the subclass has a "fakebang" entry, and tester_bang answers it.
    object_this_method(&x->base.ob, gensym("fakebang"));
}

void sticky_symbol(t_class* c, const char* name, const char* value)
{
    class_sticky(c, gensym(STICKY_ATTR), gensym(name), attribute_new_parse(name, QOR_CSYM(symbol), 0, value));
}

// Sets a long attribute of value 1 on the method's own object. A selector without a method object
// is skipped silently, so calls made before class_register would have no effect.
void method_flag(t_class* c, const char* selector, const char* name)
{
    if (t_object* mo = class_getmethod_object(c, gensym(selector)))
        object_addattr_parse(mo, name, QOR_CSYM(long), 0, "1");
}

}  // namespace

QOR_BEGIN_C

void obex_tester_init(void)
{
    // The class pointer doubles as the run-once mark. It is set only after class_new succeeds, so
    // a failed first call can be repeated.
    if (s_tester_class)
        return;
    t_class* c = class_new("obex_tester", as_method(tester_new), as_method(tester_free), sizeof(t_obex_tester), nullptr, A_GIMME, 0);
    if (!c)
        return;
    s_tester_class = c;
    // Must be set before the first instance is made: object_alloc reads this offset to place the
    // store, and fills the slot only if it lies within the record.
    class_obexoffset_set(c, offsetof(t_obex_tester, obex));
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY | CLASS_FLAG_POLYGLOT;

    // The type list has to match each function's parameters, since as_method erases the signature.
    // A_GIMME passes selector, count and atoms, and A_GIMMEBACK adds the result atom. A_CANT
    // describes no arguments, so callers of "notify" must know its five parameters themselves.
    qor::add_messages(c, {
        {"cant", as_method(tester_cant), {A_CANT}},
        {"gimme", as_method(tester_gimme), {A_GIMME}},
        {"gimmeback", as_method(tester_gimmeback), {A_GIMMEBACK}},
        {"bang", as_method(tester_bang), {}},
        {"int", as_method(tester_int), {A_LONG}},
        {"float", as_method(tester_float), {A_FLOAT}},
        {"symbol", as_method(tester_symbol), {A_SYM}},
        {"anything", as_method(tester_anything), {A_GIMME}},
        {"myhiddenmess", as_method(tester_anything), {A_GIMME}},
        {"task", as_method(tester_task), {A_GIMME}},
        {"complete", as_method(tester_complete), {A_GIMME}},
        {"notify", as_method(tester_notify), {A_CANT}},
    });

    // The order of the next calls matters, because a sticky setting applies to attributes added
    // while it is in force. attrchar and attrint are added under group1, attrfloat and attrsym
    // under group2, and attrintarray after category is cleared again.
    t_symbol* sticky = gensym(STICKY_ATTR);
    sticky_symbol(c, "category", "group1");
    sticky_symbol(c, "anotherthing", "so damn sticky");
    t_object* attrchar = attr_offset_new("attrchar", QOR_CSYM(char), 0, nullptr, nullptr,
                                         offsetof(t_obex_tester, attrchar));
    // The attribute was made with null accessors; both are installed on it before it joins the
    // class.
    object_method(attrchar, QOR_CSYM(setmethod), QOR_CSYM(get), as_method(attrchar_get));
    object_method(attrchar, QOR_CSYM(setmethod), QOR_CSYM(set), as_method(attrchar_set));
    class_addattr(c, attrchar);
    class_addattr(c, attr_offset_new("attrint", QOR_CSYM(long), 0, nullptr, nullptr,
                                     offsetof(t_obex_tester, attrint)));
    class_sticky_clear(c, sticky, QOR_CSYM(category));
    sticky_symbol(c, "category", "group2");
    class_addattr(c, attr_offset_new("attrfloat", QOR_CSYM(float32), 0, nullptr, nullptr,
                                     offsetof(t_obex_tester, attrfloat)));
    class_addattr(c, attr_offset_new("attrsym", QOR_CSYM(symbol), 0, nullptr, nullptr,
                                     offsetof(t_obex_tester, attrsym)));
    class_sticky_clear(c, sticky, QOR_CSYM(category));
    class_addattr(c, attr_offset_array_new("attrintarray", QOR_CSYM(long), 4, 0, nullptr, nullptr, 0,
                                           offsetof(t_obex_tester, attrintarray)));
    class_sticky_clear(c, sticky, QOR_CSYM(all));
    class_addattr(c, attr_offset_array_new("attratomarray", QOR_CSYM(atom), 4, 0, nullptr, nullptr, 0,
                                           offsetof(t_obex_tester, attratomarray)));

    class_attr_addattr_parse(c, "attrchar", "default", QOR_CSYM(char), 0, "5");
    class_attr_addattr_parse(c, "attrchar", "save", QOR_CSYM(long), 0, "1");
    class_attr_addattr_parse(c, "attrint", "save", QOR_CSYM(long), 0, "1");
    class_attr_addattr_parse(c, "attrfloat", "default", QOR_CSYM(float32), 0, "27.");
    // Parses into four atoms of mixed type, a symbol, an integer, a float and a symbol, one for
    // each array element.
    class_attr_addattr_parse(c, "attratomarray", "default", QOR_CSYM(atom), 0, "wacky 2 39. stuff");
    static const double doubles[4] = {1.0, 2.0, 3.0, 4.0};
    // The arguments must follow the format letters, as the compiler can't check them: c takes the
    // first 4, D takes a count of 4 and the array, s takes the symbol and p takes text to parse.
    // That makes 1 + 4 + 1 + 3 = 9 atoms.
    class_attr_addattr_format(c, "attratomarray", "squigglestuff", QOR_CSYM(atom), 0, "cDsp", 4, 4, doubles,
                              QOR_CSYM(five), "6 seven 8.");
    class_register(QOR_CSYM(nobox), c);
    // (method objects exist once the class is registered)
    method_flag(c, "cant", "documentable");
    method_flag(c, "myhiddenmess", "undocumented");
    method_flag(c, "myhiddenmess", "obsolete");

    // No free function is needed: run_free_functions skips a null one and goes on to the
    // superclass's tester_free.
    t_class* sc = class_new("obex_tester_subclass", as_method(subclass_new), nullptr, sizeof(t_obex_tester_subclass),
                            nullptr, A_GIMME, 0);
    if (!sc)
        return;
    s_subclass_class = sc;
    class_subclass(c, sc);
    qor::add_messages(sc, {
        {"fakebang", as_method(tester_bang), {}},
        {"int", as_method(subclass_int), {}},
    });
    // The offset counts from the start of the whole record, base included, so it is 168.
    class_addattr(sc, attr_offset_new("anotherattrint", QOR_CSYM(long), 0, nullptr, nullptr,
                                      offsetof(t_obex_tester_subclass, anotherattrint)));
    class_register(QOR_CSYM(nobox), sc);
}

QOR_END_C
