// Class tests by name, subpatcher access, walks over the patchers of the
// top-level windows, patchers from rectangles and box scripting names. The
// window, patcher and box classes here are small stand-ins with only the
// messages the helpers send. They take the names of the patcher library's own
// classes ("jpatcher", "jwind", "newobj", "bpatcher"), so these tests run in a
// program of their own: in one with the library they would stand in for it.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "jpatcherlib/patcher/jbox_varname.h"
#include "core/object/plugin_call.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

// --- patcher stand-in ("jpatcher") ---------------------------------------------
struct t_pat {
    // The object header comes first, so the pointer from object_alloc and the address &p->ob are
    // the same, and the casts between t_pat and t_object below hold.
    t_object ob;
    t_object* parent;    // "getparent"
    t_object* vnewobj;   // "getvnewobj"
    t_object* child;     // the patcher of one of its boxes
    long clears;         // "traverseclear" count
    long nargs;
    t_atom args[6];
};

t_class* s_pat = nullptr;

// Keeps the creation arguments, so a test can read back what the helper passed when it made a
// patcher by class name.
void* pat_new(t_symbol*, long ac, t_atom* av)
{
    auto* x = static_cast<t_pat*>(object_alloc(s_pat));
    x->parent = x->vnewobj = x->child = nullptr;
    x->clears = 0;
    // args has room for six atoms; further ones are dropped and nargs says 6.
    x->nargs = ac < 6 ? ac : 6;
    for (long i = 0; i < x->nargs; ++i)
        x->args[i] = av[i];
    return x;
}

void* pat_getparent(t_pat* x, t_object** out)
{
    *out = x->parent;
    return nullptr;
}
void* pat_getvnewobj(t_pat* x, t_object** out)
{
    *out = x->vnewobj;
    return nullptr;
}

using walkfn = t_ptr_int (*)(t_object*, void*);

// Visits this patcher first and then its child, depth first. The table and the stop word are the
// caller's and are handed down unchanged, so one walk shares them over its windows.
void* pat_traverseunique(t_pat* x, method fn, void* arg, t_hashtab* table, t_ptr_int* stop)
{
    // The patcher's address serves as the table key. It is cast to a symbol pointer for the call
    // and not read as a symbol here.
    t_symbol* key = reinterpret_cast<t_symbol*>(x);
    // A nonzero stop word means an earlier patcher ended the walk, so the function must not run
    // again.
    if (*stop)
        return nullptr;
    t_object* seen = nullptr;
    if (hashtab_lookup(table, key, &seen) == QOR_ERR_NONE)
        return nullptr;
    // The function runs before the patcher is entered in the table; the entry matters for later
    // visits, such as a second window on the same patcher.
    t_ptr_int r = fn_cast<walkfn>(fn)(&x->ob, arg);
    hashtab_storeflags(table, key, &x->ob, 1);
    // The answer goes to the caller through the stop word, and returning here keeps the child from
    // being visited.
    if (r) {
        *stop = r;
        return nullptr;
    }
    // The child gets the same function, table and stop word, which gives the order top, inner that
    // the walk test expects.
    if (x->child)
        object_method(x->child, gensym("traverseunique"), fn, arg, table, stop);
    return nullptr;
}

// Counts the call and nothing else, so a test can tell which patchers were reached by the
// clearing.
void* pat_traverseclear(t_pat* x)
{
    ++x->clears;
    return nullptr;
}

// Calls the constructor directly, without the helpers under test. s_pat must be set, so this works
// once SetUpTestSuite has run.
t_pat* new_patcher()
{
    return static_cast<t_pat*>(pat_new(nullptr, 0, nullptr));
}

// --- window content stand-in: subpatcher 0 is its patcher ----------------------
struct t_view {
    t_object ob;
    t_object* patcher;
};
t_class* s_view = nullptr;

// Any index but 0 gives null, so a caller counting upwards finds one patcher and then the end.
void* view_subpatcher(t_view* x, t_ptr_int index, void*)
{
    return index == 0 ? x->patcher : nullptr;
}

// The view does not own the patcher: two views may share one, and the tests free views and
// patchers separately.
t_view* new_view(t_pat* p)
{
    auto* v = static_cast<t_view*>(object_alloc(s_view));
    v->patcher = p ? &p->ob : nullptr;
    return v;
}

// --- window class stand-in ("jwind" in "nobox") --------------------------------
std::vector<t_object*> g_windows;

// As the window class's "iterate": an ignored word, the function and its
// argument; the function gets each window's content object, the argument and
// the window, from the last window to the first.
QOR_CALLS_PLUGIN void* jwind_iterate(long, method fn, void* arg)
{
    // The window argument is null because there are no window objects here; a callback can rely on
    // the content object and its own argument.
    for (auto it = g_windows.rbegin(); it != g_windows.rend(); ++it)
        fn_cast<void (*)(t_object*, void*, t_object*)>(fn)(*it, arg, nullptr);
    return nullptr;
}

// --- boxes ----------------------------------------------------------------------
struct t_box {
    t_object ob;
    long asked;
    t_symbol* varname;
    t_ptr_int sub_index;   // last index given to "subpatcher"
    void* sub_arg;
};
t_class* s_newobj = nullptr;
t_class* s_other = nullptr;
t_class* s_bpatcher = nullptr;
t_class* s_gimmesub = nullptr;

// Gives its answer through rv: 1 for the single symbol "lcw_known", 0 for anything else.
t_errorcode box_understands(t_box* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    // Counted whatever the answer is, so a test can tell "asked and answered no" from "not asked".
    ++x->asked;
    atom_setlong(rv, ac == 1 && atom_getsym(av) == gensym("lcw_known") ? 1 : 0);
    return QOR_ERR_NONE;
}

// Answers index 1 with the box itself in place of a patcher and other indices with null, and
// records both arguments for the test to compare.
void* box_subpatcher(t_box* x, t_ptr_int index, void* arg)
{
    x->sub_index = index;
    x->sub_arg = arg;
    return index == 1 ? x : nullptr;
}

// The same message in its atom form: the index arrives as an atom and the result leaves through
// rv. It answers with the box itself for any index.
t_errorcode gimme_subpatcher(t_box* x, t_symbol* s, long ac, t_atom* av, t_atom* rv)
{
    // Recorded only for exactly one integer atom. Otherwise sub_index keeps the -1 from new_box
    // and the test's comparison with 3 fails.
    if (s == gensym("subpatcher") && ac == 1 && atom_gettype(av) == A_LONG)
        x->sub_index = atom_getlong(av);
    atom_setobj(rv, x);
    return QOR_ERR_NONE;
}

// Gives the classes what they share; "subpatcher" is added by the caller where a class needs it,
// which leaves "lcw_notabox" without one.
t_class* box_class(const char* name)
{
    t_class* c = class_new(name, nullptr, nullptr, sizeof(t_box), nullptr, 0, 0);
    class_addmethod(c, as_method(box_understands), "understands", A_GIMMEBACK, 0);
    class_addattr(c, attr_offset_new("varname", gensym("symbol"), 0, nullptr, nullptr, offsetof(t_box, varname)));
    class_register(gensym("nobox"), c);
    return c;
}

// The classes have no constructor, so the fields are set here. A sub_index of -1 marks that no
// index has arrived.
t_box* new_box(t_class* c)
{
    auto* b = static_cast<t_box*>(object_alloc(c));
    b->asked = 0;
    b->varname = nullptr;
    b->sub_index = -1;
    b->sub_arg = nullptr;
    return b;
}

class PatcherWalk : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The classes stay registered for the life of the program, so a repeated run of the suite
        // must not make them again.
        if (s_pat)
            return;
        s_pat = class_new("jpatcher", as_method(pat_new), nullptr, sizeof(t_pat), nullptr, A_GIMME, 0);
        class_addmethod(s_pat, as_method(pat_getparent), "getparent", A_CANT, 0);
        class_addmethod(s_pat, as_method(pat_getvnewobj), "getvnewobj", A_CANT, 0);
        class_addmethod(s_pat, as_method(pat_traverseunique), "traverseunique", A_CANT, 0);
        class_addmethod(s_pat, as_method(pat_traverseclear), "traverseclear", A_CANT, 0);
        class_register(gensym("nobox"), s_pat);

        s_view = class_new("lcw_view", nullptr, nullptr, sizeof(t_view), nullptr, 0, 0);
        class_addmethod(s_view, as_method(view_subpatcher), "subpatcher", A_CANT, 0);
        class_addattr(s_view, attr_offset_new("patcher", gensym("object"), 0, nullptr, nullptr, offsetof(t_view, patcher)));
        class_register(gensym("nobox"), s_view);

        t_class* w = class_new("jwind", nullptr, nullptr, sizeof(t_object), nullptr, 0, 0);
        class_addmethod(w, as_method(jwind_iterate), "iterate", A_CANT, 0);
        class_register(gensym("nobox"), w);

        s_newobj = box_class("newobj");
        class_addmethod(s_newobj, as_method(box_subpatcher), "subpatcher", A_CANT, 0);
        s_other = box_class("lcw_notabox");
        s_bpatcher = box_class("bpatcher");
        s_gimmesub = box_class("lcw_gimmesub");
        class_addmethod(s_gimmesub, as_method(gimme_subpatcher), "subpatcher", A_GIMMEBACK, 0);
    }
};

std::vector<t_object*> g_called;

// With a null argument it returns 0 and the walk goes on; with a patcher as argument it returns 1
// at that patcher.
t_ptr_int record(t_object* p, void* arg)
{
    g_called.push_back(p);
    return arg ? (p == arg ? 1 : 0) : 0;
}

TEST_F(PatcherWalk, ClassTestsAndQuestionsToBoxes)
{
    EXPECT_EQ(ispatcher(nullptr), 0);
    EXPECT_EQ(isbpatcher(nullptr), 0);
    EXPECT_EQ(isnewex(nullptr), 0);
    t_pat* p = new_patcher();
    t_box* box = new_box(s_newobj);
    t_box* other = new_box(s_other);
    t_box* bp = new_box(s_bpatcher);
    EXPECT_NE(ispatcher(&p->ob), 0);
    EXPECT_EQ(ispatcher(&box->ob), 0);
    EXPECT_NE(isnewex(&box->ob), 0);
    EXPECT_EQ(isnewex(&bp->ob), 0);
    EXPECT_NE(isbpatcher(&bp->ob), 0);

    // The box answers 1, but the helper's yes is -1, so callers should test for nonzero and not
    // for 1.
    EXPECT_EQ(newex_knows(&box->ob, gensym("lcw_known")), -1);
    EXPECT_EQ(newex_knows(&box->ob, gensym("lcw_unknown")), 0);
    EXPECT_EQ(box->asked, 2);
    EXPECT_EQ(newex_knows(&other->ob, gensym("lcw_known")), 0);
    EXPECT_EQ(other->asked, 0);   // not an object box: nothing sent
    EXPECT_EQ(newex_knows(&p->ob, gensym("lcw_known")), 0);

    for (void* x : {(void*)p, (void*)box, (void*)other, (void*)bp})
        object_free(x);
}

// The index is both input and output: it goes up by one whenever the object has a "subpatcher"
// message, even if the answer is null, and stays as it was otherwise.
TEST_F(PatcherWalk, SubpatcherByIndex)
{
    t_box* none = new_box(s_other);
    long index = 4;
    EXPECT_EQ(object_subpatcher(&none->ob, &index, nullptr), nullptr);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(object_subpatcher(nullptr, &index, nullptr), nullptr);

    t_box* words = new_box(s_newobj);
    int arg = 0;
    index = 0;
    EXPECT_EQ(object_subpatcher(&words->ob, &index, &arg), nullptr);
    // The answer to index 0 was null, yet the index moved on to 1. The return value tells whether
    // there was a patcher, not the index.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(words->sub_arg, &arg);
    EXPECT_EQ(object_subpatcher(&words->ob, &index, &arg), &words->ob);
    EXPECT_EQ(words->sub_index, 1);
    EXPECT_EQ(index, 2);

    t_box* atoms = new_box(s_gimmesub);
    index = 3;
    EXPECT_EQ(object_subpatcher(&atoms->ob, &index, nullptr), &atoms->ob);
    EXPECT_EQ(atoms->sub_index, 3);
    EXPECT_EQ(index, 4);
    for (void* x : {(void*)none, (void*)words, (void*)atoms})
        object_free(x);
}

// The windows are walked from w4 back to w1. w4 and w3 are skipped, w2 gives top and then inner,
// and w1 finds top already in the table.
TEST_F(PatcherWalk, EachPatcherOnceAndStops)
{
    t_pat* top = new_patcher();
    t_pat* inner = new_patcher();
    top->child = &inner->ob;
    t_pat* nested = new_patcher();   // has a parent: not top-level, skipped from its window
    nested->parent = &top->ob;
    t_pat* boxpatcher = new_patcher();   // the patcher of a box: skipped
    boxpatcher->vnewobj = &top->ob;
    t_view* w1 = new_view(top);
    t_view* w2 = new_view(top);
    t_view* w3 = new_view(nested);
    t_view* w4 = new_view(boxpatcher);
    g_windows = {&w1->ob, &w2->ob, &w3->ob, &w4->ob};

    g_called.clear();
    patcher_eachdo(as_method(record), nullptr);
    EXPECT_EQ(g_called, (std::vector<t_object*>{&top->ob, &inner->ob}));

    // a nonzero answer ends the walk at that patcher
    g_called.clear();
    // record answers 1 at top, so neither inner nor the remaining window w1 adds an entry.
    patcher_eachdo(as_method(record), &top->ob);
    EXPECT_EQ(g_called, (std::vector<t_object*>{&top->ob}));

    patcher_cleareachdo(&w1->ob);
    EXPECT_EQ(top->clears, 1);
    patcher_cleareachdo(&w3->ob);
    EXPECT_EQ(nested->clears, 0);

    // The list holds plain pointers, so it is emptied before the views are freed below.
    g_windows.clear();
    g_called.clear();
    patcher_eachdo(as_method(record), nullptr);
    EXPECT_TRUE(g_called.empty());
    for (void* x : {(void*)w1, (void*)w2, (void*)w3, (void*)w4, (void*)top, (void*)inner, (void*)nested,
                    (void*)boxpatcher})
        object_free(x);
}

TEST_F(PatcherWalk, PatcherFromRectangleAndBoxNames)
{
    auto* p = reinterpret_cast<t_pat*>(vpatcher_new(10, 20, 110, 70));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->nargs, 6);
    const double want[4] = {10, 20, 100, 50};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(atom_gettype(&p->args[i]), A_FLOAT);
        EXPECT_DOUBLE_EQ(atom_getfloat(&p->args[i]), want[i]);
    }
    EXPECT_EQ(atom_getlong(&p->args[4]), 1);
    EXPECT_EQ(atom_getlong(&p->args[5]), 0);

    t_pat* waiting = new_patcher();
    // A patcher waiting in this symbol is returned in place of a new one, and the symbol is
    // emptied so that the next call does not return it again.
    gensym("#PO")->s_thing = &waiting->ob;
    EXPECT_EQ(vpatcher_new(0, 0, 1, 1), &waiting->ob);
    EXPECT_EQ(gensym("#PO")->s_thing, nullptr);

    t_box* box = new_box(s_newobj);
    // Starts as a real symbol, so the null below shows that the helper writes the output even for
    // a box without a name.
    t_symbol* name = gensym("lcw_unset");
    EXPECT_EQ(patcher_boxname(nullptr, &box->ob, &name), 0);
    EXPECT_EQ(name, nullptr);
    box->varname = gensym("lcw_scripted");
    EXPECT_EQ(patcher_boxname(nullptr, &box->ob, &name), 0);
    EXPECT_EQ(name, gensym("lcw_scripted"));
    // A missing box or output gives -1, while a box that merely has no name gives 0.
    EXPECT_EQ(patcher_boxname(nullptr, nullptr, &name), -1);
    EXPECT_EQ(patcher_boxname(nullptr, &box->ob, nullptr), -1);
    helpstring(nullptr, 1, 2);
    for (void* x : {(void*)p, (void*)waiting, (void*)box})
        object_free(x);
}

}  // namespace
