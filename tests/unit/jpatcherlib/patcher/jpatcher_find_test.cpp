// Finding and naming boxes: ids, unique names, name paths through
// subpatchers (with a trailing attribute name), monikers of boxes, objects
// and cords, iteration order, and text search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

class Find : public PatcherTest {
protected:
    void SetUp() override
    {
        PatcherTest::SetUp();
        p = newPatcher();
    }
    void TearDown() override { object_free(p); }

    // an object box "p" named `name`: its subpatcher
    t_jpatcher* sub(t_jpatcher* in, const char* name, double y)
    {
        char json[256];
        snprintf(json, sizeof(json),
                 R"({"box":{"qorclass":"newobj","text":"p","varname":"%s","patching_rect":[10.0,%g,60.0,20.0]}})",
                 name, y);
        t_dictionary* d = dictionary_fromjson(json);
        t_atom a, rv;
        atom_setobj(&a, d);
        atom_setobj(&rv, nullptr);
        jpatcher_newobject(in, gensym("newobject"), 1, &a, &rv);
        object_free(d);
        auto* holder = static_cast<t_jbox*>(atom_getobj(&rv));
        EXPECT_TRUE(holder && jpatcher_is_patcher(holder->b_object));
        return holder ? reinterpret_cast<t_jpatcher*>(holder->b_object) : nullptr;
    }

    t_jpatcher* p = nullptr;
};

TEST_F(Find, IdsSkipThoseInUseAndAreNeverReused)
{
    newBox(p, "ptest_ui", {0, 0, 20, 20, 1, 1, "obj-1"});
    newBox(p, "ptest_ui", {0, 0, 20, 20, 1, 1, "obj-2"});
    newBox(p, "ptest_ui", {0, 0, 20, 20, 1, 1, "obj-3"});
    p->p_nextboxid = 2;
    EXPECT_EQ(jpatcher_newobjid(p), gensym("obj-4"));
    EXPECT_EQ(p->p_nextboxid, 5);
}

// New ids skip an id a loaded box holds far ahead of the count, and only ids
// written exactly as new ids can be taken.
TEST_F(Find, NewIdsSkipLoadedIdsAheadOfTheCount)
{
    newBox(p, "ptest_ui", {0, 0, 20, 20, 1, 1, "obj-50"});
    newBox(p, "ptest_ui", {0, 0, 20, 20, 1, 1, "obj-007"});
    newBox(p, "ptest_ui", {0, 0, 20, 20, 1, 1, "obj-8x"});
    struct Case {
        t_atom_long next;
        const char* want;
    } const cases[] = {{7, "obj-7"}, {8, "obj-8"}, {49, "obj-49"}, {50, "obj-51"}, {51, "obj-51"}};
    for (const Case& c : cases) {
        p->p_nextboxid = c.next;
        EXPECT_EQ(jpatcher_newobjid(p), gensym(c.want)) << c.next;
    }
    // an id given up is free again
    t_jbox* b = newBox(p, "ptest_ui", {0, 0, 20, 20, 1, 1, "obj-80"});
    object_free(b);
    p->p_nextboxid = 80;
    EXPECT_EQ(jpatcher_newobjid(p), gensym("obj-80"));
    // a number too large to count up to still leaves every smaller id checked
    newBox(p, "ptest_ui", {0, 0, 20, 20, 1, 1, "obj-99999999999999999999999"});
    newBox(p, "ptest_ui", {0, 0, 20, 20, 1, 1, "obj-90"});
    p->p_nextboxid = 90;
    EXPECT_EQ(jpatcher_newobjid(p), gensym("obj-91"));
}

TEST_F(Find, UniqueNames)
{
    newBox(p, "ptest_ui", {0, 0, 20, 20, 1, 1, nullptr, "osc"});
    newBox(p, "ptest_ui", {0, 30, 20, 20, 1, 1, nullptr, "osc[1]"});
    EXPECT_EQ(jpatcher_uniqueboxname(p, gensym("osc")), gensym("osc[2]"));
    EXPECT_EQ(jpatcher_uniqueboxname(p, gensym("free")), gensym("free"));
    const std::string longname(2000, 'n');   // longer than any fixed buffer
    newBox(p, "ptest_ui", {0, 60, 20, 20, 1, 1, nullptr, longname.c_str()});
    EXPECT_EQ(jpatcher_uniqueboxname(p, gensym(longname.c_str())), gensym((longname + "[1]").c_str()));
}

TEST_F(Find, NamePathsReachIntoSubpatchers)
{
    t_jpatcher* inner = sub(p, "sub", 10);
    t_jbox* gain = newBox(inner, "ptest_ui", {0, 0, 20, 20, 1, 1, nullptr, "gain"});
    t_jbox* leaf = newBox(p, "ptest_ui", {0, 100, 20, 20, 1, 1, nullptr, "leaf"});
    t_jpatcher* where = nullptr;
    t_symbol* attr = nullptr;
    EXPECT_EQ(jpatcher_resolvebox_ex(p, gensym("sub::gain"), &attr, &where), gain);
    EXPECT_EQ(where, inner);
    EXPECT_EQ(attr, nullptr);
    EXPECT_EQ(jpatcher_resolvebox(p, gensym("leaf::patching_rect"), &attr), leaf) << "a box name and an attribute";
    EXPECT_EQ(attr, gensym("patching_rect"));
    EXPECT_EQ(jpatcher_resolvebox(p, gensym("sub::nothing"), &attr), nullptr);
    EXPECT_EQ(jpatcher_resolvepatcher(p, gensym("sub")), inner);
    EXPECT_EQ(jpatcher_resolvebox(inner, gensym("parent::leaf"), &attr), leaf);
    EXPECT_EQ(jpatcher_resolvebox_boxpath(p, gensym((std::string(reinterpret_cast<t_jbox*>(inner->p_box)->b_id->s_name) +
                                                     "::" + gain->b_id->s_name).c_str())),
              gain);
    // the object of the box at a box path, or null for a path that leads nowhere
    const std::string gainPath =
        std::string(reinterpret_cast<t_jbox*>(inner->p_box)->b_id->s_name) + "::" + gain->b_id->s_name;
    EXPECT_EQ(jpatcher_resolveobj_boxpath(p, gensym(gainPath.c_str())), jbox_get_object(&gain->b_ob));
    EXPECT_EQ(jpatcher_resolveobj_boxpath(p, gensym((gainPath + "::nothing").c_str())), nullptr);
    EXPECT_EQ(jpatcher_resolveobj_boxpath(p, gensym("no-such-id")), nullptr);
    EXPECT_EQ(jpatcher_resolveobj_boxpath(nullptr, gensym(gainPath.c_str())), nullptr);

    t_symbol** parts = nullptr;
    ASSERT_EQ(jpatcher_namepath_symarray_new(gensym("::presets"), &parts), QOR_ERR_NONE);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts[0], gensym("global"));
    EXPECT_EQ(parts[1], gensym("presets"));
    EXPECT_EQ(parts[2], nullptr);
    sysmem_freeptr(parts);
    EXPECT_EQ(jpatcher_resolvebox_ex(p, gensym("::presets"), &attr, &where), nullptr);
    EXPECT_EQ(where, nullptr) << "no global patcher of that name";
    // name.N names instance N of a poly~ box; for other boxes the name alone answers
    EXPECT_EQ(jpatcher_getnamedbox_ex(p, gensym("leaf.3"), &where), leaf);
    EXPECT_EQ(where, nullptr);
    EXPECT_EQ(jpatcher_getnamedbox_ex(p, gensym("leaf.0"), &where), nullptr);
    EXPECT_EQ(jpatcher_getnamedbox_ex(p, gensym("leaf.x"), &where), nullptr);
    EXPECT_EQ(jpatcher_getboxfromid_ex(p, gensym((std::string(leaf->b_id->s_name) + ".2").c_str()), &where), nullptr)
        << "by id, a missing instance finds nothing";
}

TEST_F(Find, MonikersNameBoxesObjectsAndCords)
{
    t_jbox* a = newBox(p, "ptest_hold", {0, 0, 50, 20, 2, 2});
    t_jbox* b = newBox(p, "ptest_ui", {0, 100, 50, 20, 2, 2});
    ASSERT_EQ(jpatcher_connectobj(p, &a->b_ob, 1, &b->b_ob, 1, 1, 0, 0), 0);
    t_object* cord = p->p_lastcord;
    for (t_object* o : {&a->b_ob, a->b_object, &b->b_ob, cord}) {
        t_dictionary* m = jpatcher_monikerforobject(p, o);
        ASSERT_TRUE(m);
        EXPECT_EQ(jpatcher_objectformoniker(p, reinterpret_cast<t_object*>(m)), o);
        object_free(m);
    }
    EXPECT_EQ(jpatcher_objectformoniker(p, &b->b_ob), &b->b_ob) << "an object is its own moniker";
    t_dictionary* m = jpatcher_monikerforobject(p, a->b_object);
    t_atom_long firstin = 0;
    dictionary_getlong(m, gensym("isfirstin"), &firstin);
    EXPECT_EQ(firstin, 1);
    t_atom am;
    atom_setobj(&am, m);
    EXPECT_EQ(jpatcher_boxfromatom(p, &am), nullptr) << "it names the object, not the box";
    object_free(m);
    EXPECT_EQ(jpatcher_monikerforobject(p, &p->p_ob), nullptr);
}

long collect(void* data, t_object* o)
{
    static_cast<std::vector<t_object*>*>(data)->push_back(o);
    return 0;
}

TEST_F(Find, IterationVisitsSubpatchersRightAfterTheirBox)
{
    t_jbox* first = newBox(p, "ptest_ui", {0, 0, 20, 20});
    t_jpatcher* inner = sub(p, "sub", 30);   // its box is now in front
    t_jbox* deep = newBox(inner, "ptest_ui", {0, 0, 20, 20});
    std::vector<t_object*> seen;
    jpatcher_iterate(p, collect, &seen, 1 | 4 | 16, nullptr);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], &p->p_ob);
    EXPECT_EQ(seen[1], &first->b_ob);
    EXPECT_EQ(seen[2], inner->p_box);
    EXPECT_EQ(seen[3], &inner->p_ob);
    EXPECT_EQ(seen[4], &deep->b_ob);
    t_object* box = nullptr;
    jpatcher_getvnewobj(inner, &box);
    EXPECT_EQ(box, inner->p_box);
}

TEST_F(Find, TextSearchByClassNameWhole)
{
    newBox(p, "ptest_ui", {0, 0, 20, 20});
    newBox(p, "ptest_hold", {0, 30, 20, 20});
    t_jpatcher* inner = sub(p, "sub", 60);
    newBox(inner, "ptest_hold", {0, 0, 20, 20});
    long n1 = 0, n2 = 0;
    t_atom *a1 = nullptr, *a2 = nullptr;
    ASSERT_EQ(jpatcher_find(p, "PTEST_INNER", 1 | 0x20000, &n1, &a1, &n2, &a2), 0);
    EXPECT_EQ(n1, 1) << "the held object's class, case ignored";
    EXPECT_EQ(n2, 1);
    EXPECT_EQ(atom_getsym(a2), inner->p_patcherid);
    EXPECT_EQ(atom_getlong(a2 + 1), 1);
    sysmem_freeptr(a1);
    sysmem_freeptr(a2);
    ASSERT_EQ(jpatcher_find(p, "ptest", 1 | 0x20000, &n1, &a1, &n2, &a2), 0);
    EXPECT_EQ(n1, 0) << "the whole name must match";
    ASSERT_EQ(jpatcher_find(p, "ptest", 1, &n1, &a1, &n2, &a2), 0);
    EXPECT_EQ(n1, 2);
    EXPECT_EQ(n2, 1);
    sysmem_freeptr(a1);
    sysmem_freeptr(a2);
    EXPECT_EQ(jpatcher_find(p, nullptr, 1, &n1, &a1, &n2, &a2), -1);
}

// A box whose object holds two subpatchers and records each "pupdate" it is
// asked for; with `replace` set, the first one makes the box take another
// object, as a reload that rebuilds the box does.

struct ReloadBox {
    t_jbox b;
    t_jpatcher* inner[2];
    std::vector<std::string>* asked;
    bool replace;
};

t_class* s_reloadbox = nullptr;

void* reloadbox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<ReloadBox*>(object_alloc(s_reloadbox));
    if (!x || jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE)
        return nullptr;
    x->b.b_object = &x->b.b_ob;
    x->inner[0] = newPatcher();
    x->inner[1] = newPatcher();
    x->asked = nullptr;
    x->replace = false;
    jbox_ready(&x->b);
    return x;
}

void reloadbox_free(ReloadBox* x)
{
    jbox_free(&x->b);
    for (t_jpatcher* s : x->inner)
        object_free(s);
}

void* reloadbox_subpatcher(ReloadBox* x, t_ptr_int index, void*)
{
    return index >= 0 && index < 2 ? x->inner[index] : nullptr;
}

void reloadbox_pupdate(ReloadBox* x, t_jbox* box, t_jpatcher* sub)
{
    const int which = sub == x->inner[0] ? 0 : sub == x->inner[1] ? 1 : -1;
    if (x->asked)
        x->asked->push_back((box == &x->b ? "" : "other box ") + std::to_string(which));
    if (x->replace)
        x->b.b_object = &x->inner[0]->p_ob;   // no longer the object the walk started with
}

class ClassUpdate : public Find {
protected:
    void SetUp() override
    {
        Find::SetUp();
        if (!s_reloadbox) {
            s_reloadbox = class_new("ptest_reloadbox", as_method(reloadbox_new), as_method(reloadbox_free),
                                    sizeof(ReloadBox), nullptr, A_GIMME, 0);
            jbox_initclass(s_reloadbox, 0);
            class_addmethod(s_reloadbox, as_method(reloadbox_subpatcher), "subpatcher", A_CANT, 0);
            class_addmethod(s_reloadbox, as_method(reloadbox_pupdate), "pupdate", A_CANT, 0);
            class_register(gensym("box"), s_reloadbox);
        }
        box = reinterpret_cast<ReloadBox*>(newBox(p, "ptest_reloadbox", {10, 10, 40, 20}));
        ASSERT_NE(box, nullptr);
        box->asked = &asked;
    }
    void TearDown() override
    {
        box->b.b_object = &box->b.b_ob;
        Find::TearDown();
    }
    ReloadBox* box = nullptr;
    std::vector<std::string> asked;
};

// Which subpatchers reload: those saved under the name or loaded under it,
// unless being edited or the patcher is a collective's.
TEST_F(ClassUpdate, SubpatchersSavedOrLoadedUnderTheNameReload)
{
    struct Case {
        const char* what;
        const char* file0;
        const char* name0;
        const char* file1;
        char allowmod1;
        bool collective;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"both saved under it", "lfo.qorpat", "", "lfo.qorpat", 0, false, {"0", "1"}},
        {"one loaded under it", "", "lfo.qorpat", "other.qorpat", 0, false, {"0"}},
        {"the other being edited", "lfo.qorpat", "", "lfo.qorpat", 1, false, {"0"}},
        {"none", "osc.qorpat", "osc", "lfo.qorpa", 0, false, {}},
        {"a collective's patcher", "lfo.qorpat", "", "lfo.qorpat", 0, true, {}},
    };
    for (const Case& c : cases) {
        asked.clear();
        box->inner[0]->p_filename = gensym(c.file0);
        box->inner[0]->p_name = gensym(c.name0);
        box->inner[1]->p_filename = gensym(c.file1);
        box->inner[1]->p_allowmod = c.allowmod1;
        p->p_collective = c.collective ? &box->b.b_ob : nullptr;
        jpatcher_classupdate(p, gensym("lfo.qorpat"));
        EXPECT_EQ(asked, c.asked) << c.what;
    }
    p->p_collective = nullptr;
    box->inner[1]->p_allowmod = 0;

    // A reload that gave the box another object ends the walk of its subpatchers.
    box->inner[0]->p_filename = box->inner[1]->p_filename = gensym("lfo.qorpat");
    asked.clear();
    box->replace = true;
    jpatcher_classupdate(p, gensym("lfo.qorpat"));
    EXPECT_EQ(asked, std::vector<std::string>{"0"});
    jpatcher_classupdate(nullptr, gensym("lfo.qorpat"));
    jpatcher_classupdate(p, nullptr);
}

// "traverseclear" clears the visited mark of the patcher and of every patcher
// below it, however deep, and of no other patcher.
TEST_F(Find, TraverseClearClearsTheVisitedMarkOfTheWholeTree)
{
    t_jpatcher* a = sub(p, "a", 10);
    t_jpatcher* b = sub(a, "b", 10);
    t_jpatcher* c = sub(p, "c", 40);
    t_jpatcher* other = newPatcher();
    for (t_jpatcher* x : {p, a, b, c, other})
        x->p_visited = 1;
    object_method(a, gensym("traverseclear"));
    EXPECT_EQ(a->p_visited, 0);
    EXPECT_EQ(b->p_visited, 0);
    EXPECT_EQ(p->p_visited, 1) << "the patcher above is not cleared";
    EXPECT_EQ(c->p_visited, 1) << "a sibling tree is not cleared";
    object_method(p, gensym("traverseclear"));
    for (t_jpatcher* x : {p, a, b, c})
        EXPECT_EQ(x->p_visited, 0);
    EXPECT_EQ(other->p_visited, 1);
    object_free(other);
}

// The touched mark lives on the class of what a box holds (the box itself for
// an interface box) and leaves the class's other flags alone; clearing a
// patcher clears it for the classes of its boxes and of its subpatchers'
// boxes only.
TEST_F(Find, TouchedMarkIsKeptOnTheClassOfWhatTheBoxHolds)
{
    t_jbox* ui = newBox(p, "ptest_ui", {0, 0, 20, 20});
    t_jpatcher* a = sub(p, "a", 40);
    t_jbox* held = newBox(a, "ptest_hold", {0, 0, 20, 20});
    t_jpatcher* other = newPatcher();
    t_jbox* elsewhere = newBox(other, "ptest_ui", {0, 0, 20, 20});
    t_class* uic = object_class(&ui->b_ob);
    t_class* innerc = object_class(held->b_object);
    t_class* holdc = object_class(&held->b_ob);
    const t_int64 uiflags = uic->c_flags;

    EXPECT_EQ(jbox_get_touchedflag(ui), 0);
    jbox_set_touchedflag(ui, 1);
    jbox_set_touchedflag(held, 1);
    EXPECT_EQ(jbox_get_touchedflag(ui), 1);
    EXPECT_EQ(jbox_get_touchedflag(elsewhere), 1) << "the mark is the class's, shared by its boxes";
    EXPECT_EQ(class_touchedflag_get(innerc), 1) << "the held object's class is marked";
    EXPECT_EQ(class_touchedflag_get(holdc), 0) << "not the box's own class";
    EXPECT_EQ(uic->c_flags & ~static_cast<t_int64>(CLASS_FLAG_TOUCHED), uiflags);

    t_jpatcher* empty = newPatcher();
    jpatcher_touchedflag_clear(empty);
    EXPECT_EQ(jbox_get_touchedflag(ui), 1) << "a patcher without those boxes clears nothing";
    jpatcher_touchedflag_clear(p);
    EXPECT_EQ(jbox_get_touchedflag(ui), 0);
    EXPECT_EQ(jbox_get_touchedflag(held), 0) << "boxes of subpatchers are cleared too";
    EXPECT_EQ(uic->c_flags, uiflags);

    class_touchedflag_set(holdc);
    EXPECT_EQ(class_touchedflag_get(holdc), 1);
    class_touchedflag_clear(holdc);
    EXPECT_EQ(class_touchedflag_get(holdc), 0);
    EXPECT_EQ(class_touchedflag_get(nullptr), 0);
    jbox_set_touchedflag(nullptr, 1);
    jpatcher_touchedflag_clear(nullptr);
    object_free(empty);
    object_free(other);
}

// Scripting names are unique in a patcher: a taken name gets the first free
// bracketed number (a bracketed ending is replaced, not added to); the same
// name again, or a name whose free form the box already has, changes nothing
// and tells nobody; each name finds its own box.
TEST_F(Find, ScriptingNamesStayUniqueInAPatcher)
{
    t_jbox* a = newBox(p, "ptest_ui", {0, 0, 20, 20});
    t_jbox* b = newBox(p, "ptest_ui", {0, 30, 20, 20});
    t_jbox* c = newBox(p, "ptest_ui", {0, 60, 20, 20});
    t_jpatcher* other = newPatcher();
    t_jbox* d = newBox(other, "ptest_ui", {0, 0, 20, 20});
    struct Step {
        t_jbox* box;
        const char* asked;
        const char* got;
    };
    for (const Step& s : {Step{a, "foo", "foo"}, Step{b, "foo", "foo[1]"}, Step{c, "foo[1]", "foo[2]"},
                          Step{d, "foo", "foo"}, Step{b, "foo", "foo[1]"}, Step{a, "foo", "foo"},
                          Step{c, "bar[7]", "bar[7]"}, Step{a, "bar[7]", "bar[1]"}}) {
        EXPECT_EQ(jbox_set_varname(&s.box->b_ob, gensym(s.asked)), 0) << s.asked;
        EXPECT_EQ(jbox_get_varname(&s.box->b_ob), gensym(s.got)) << s.asked;
        EXPECT_EQ(jpatcher_getnamedbox(s.box->b_patcher, gensym(s.got)), s.box) << s.asked;
    }
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("foo")), nullptr) << "a gave foo up for bar[1]";
    EXPECT_EQ(jpatcher_getnamedbox(p, gensym("foo[1]")), b);
    // renaming to the same name tells nobody
    View* v = newView(p);
    const size_t before = seen(v).size();
    jbox_set_varname(&b->b_ob, gensym("foo[1]"));
    jbox_set_varname(&b->b_ob, gensym("foo"));   // foo is free again: taken as asked
    EXPECT_EQ(jbox_get_varname(&b->b_ob), gensym("foo"));
    const std::vector<Notice> after = seen(v);
    ASSERT_EQ(after.size(), before + 2) << "the second rename alone is told (unset, set)";
    EXPECT_EQ(after[before].notice, "varname_unset");
    EXPECT_EQ(after[before + 1].notice, "varname_set");
    freeView(p, v);
    object_free(other);
}

// A box of the class "poly~" holding three instances of one subpatcher, each
// owned through its assoc and numbered from 1 by "getindex", as box paths
// name them ("obj-N.2::obj-M").

struct PolyBox {
    t_jbox b;
    t_jpatcher* instance[3];
};

t_class* s_polybox = nullptr;

void* polybox_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<PolyBox*>(object_alloc(s_polybox));
    if (!x || jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE)
        return nullptr;
    x->b.b_object = &x->b.b_ob;
    for (t_jpatcher*& s : x->instance) {
        s = newPatcher();
        object_method(s, gensym("setassoc"), x);
    }
    jbox_ready(&x->b);
    return x;
}

void polybox_free(PolyBox* x)
{
    jbox_free(&x->b);
    for (t_jpatcher* s : x->instance)
        object_free(s);
}

void* polybox_subpatcher(PolyBox* x, t_ptr_int index, void*)
{
    return index >= 0 && index < 3 ? x->instance[index] : nullptr;
}

t_atom_long polybox_getindex(PolyBox* x, t_jpatcher* s)
{
    for (t_atom_long i = 0; i < 3; ++i)
        if (x->instance[i] == s)
            return i + 1;
    return 0;
}

class BoxPaths : public Find {
protected:
    void SetUp() override
    {
        Find::SetUp();
        if (!s_polybox) {
            s_polybox = class_new("poly~", as_method(polybox_new), as_method(polybox_free), sizeof(PolyBox), nullptr,
                                  A_GIMME, 0);
            jbox_initclass(s_polybox, 0);
            class_addmethod(s_polybox, as_method(polybox_subpatcher), "subpatcher", A_CANT, 0);
            class_addmethod(s_polybox, as_method(polybox_getindex), "getindex", A_CANT, 0);
            class_register(gensym("box"), s_polybox);
        }
        poly = reinterpret_cast<PolyBox*>(newBox(p, "poly~", {10, 10, 40, 20, 1, 1, "obj-5"}));
        ASSERT_NE(poly, nullptr);
        // each instance holds a box of the same id, as copies of one patcher do
        for (t_jpatcher* s : poly->instance)
            leaves.push_back(newBox(s, "ptest_ui", {0, 0, 20, 20, 1, 1, "obj-1"}));
    }
    PolyBox* poly = nullptr;
    std::vector<t_jbox*> leaves;
};

TEST_F(BoxPaths, InstanceNumbersInABoxPathChooseTheInstance)
{
    struct Case {
        const char* path;
        int leaf;   // index into leaves, -1 for the poly~ box itself, -2 for none
    } const cases[] = {
        {"obj-5.1::obj-1", 0}, {"obj-5.2::obj-1", 1}, {"obj-5.3::obj-1", 2},
        {"obj-5::obj-1", 0},                                // no number: the first instance
        {"obj-5.4::obj-1", -2}, {"obj-5.0::obj-1", -2},     // no such instance
        {"obj-5.x::obj-1", -2}, {"obj-5.2::obj-9", -2},
        {"obj-5", -1},          {"obj-5.2", -1},            // the last element by id, number or not
        {"obj-5.7", -2},
    };
    for (const Case& c : cases) {
        t_jbox* want = c.leaf >= 0 ? leaves[size_t(c.leaf)] : c.leaf == -1 ? &poly->b : nullptr;
        EXPECT_EQ(jpatcher_resolvebox_boxpath(p, gensym(c.path)), want) << c.path;
    }
    // the path a box reports leads back to that very box, in every instance
    for (t_jbox* leaf : leaves) {
        t_symbol* path = jbox_get_boxpath(&leaf->b_ob);
        EXPECT_EQ(jpatcher_resolvebox_boxpath(p, path), leaf) << path->s_name;
        EXPECT_EQ(jpatcher_resolveobj_boxpath(p, path), leaf->b_object) << path->s_name;
    }
}

// The first, last and n-th box, the first cord, and the calls made for every
// box or cord of a patcher.

void count_item(t_object* item, void* seen, void* tag, void* extra)
{
    static_cast<std::vector<t_object*>*>(seen)->push_back(item);
    ++*static_cast<long*>(tag);
    EXPECT_EQ(extra, nullptr);
}

long visit(t_jpatcher* patcher, void* data)
{
    static_cast<std::vector<t_jpatcher*>*>(data)->push_back(patcher);
    return 0;
}

struct Answer {
    t_jpatcher* stop;
    std::vector<t_jpatcher*> seen;
};

long answer_at(t_jpatcher* patcher, void* data)
{
    auto* a = static_cast<Answer*>(data);
    a->seen.push_back(patcher);
    return patcher == a->stop ? 7 : 0;
}

TEST_F(Find, FirstLastAndEveryBoxOrCord)
{
    EXPECT_EQ(jpatcher_getfirstobject(p), nullptr);
    EXPECT_EQ(jpatcher_getlastobject(p), nullptr);
    EXPECT_EQ(jpatcher_getfirstline(p), nullptr);
    std::vector<t_object*> seen;
    long calls = 0;
    jpatcher_applytolines(p, count_item, &seen, &calls, nullptr);
    EXPECT_EQ(calls, 0) << "no cords, no calls";

    t_jbox* back = newBox(p, "ptest_hold", {0, 0, 50, 20, 2, 2});
    t_jbox* mid = newBox(p, "ptest_ui", {0, 40, 50, 20, 2, 2});
    t_jbox* front = newBox(p, "ptest_ui", {0, 80, 50, 20, 2, 2});
    ASSERT_EQ(jpatcher_connectobj(p, &back->b_ob, 0, &mid->b_ob, 0, 1, 0, 0), 0);
    t_object* first = p->p_lastcord;
    ASSERT_EQ(jpatcher_connectobj(p, &mid->b_ob, 1, &front->b_ob, 1, 1, 0, 0), 0);
    t_object* second = p->p_lastcord;

    EXPECT_EQ(jpatcher_getfirstobject(p), &back->b_ob);
    EXPECT_EQ(jpatcher_getlastobject(p), &front->b_ob);
    EXPECT_EQ(jpatcher_getnthobject(p, 1), &mid->b_ob);
    EXPECT_EQ(jpatcher_getfirstline(p), second) << "the newest cord comes first";

    jpatcher_applytoboxes(p, count_item, &seen, &calls, nullptr);
    EXPECT_EQ(seen, (std::vector<t_object*>{&back->b_ob, &mid->b_ob, &front->b_ob}));
    EXPECT_EQ(calls, 3);
    seen.clear();
    jpatcher_applytolines(p, count_item, &seen, &calls, nullptr);
    EXPECT_EQ(seen, (std::vector<t_object*>{second, first}));
    EXPECT_EQ(calls, 5);
    jpatcher_applytoboxes(p, nullptr, nullptr, nullptr, nullptr);   // no function: nothing
    for (t_jpatcher* none : {static_cast<t_jpatcher*>(nullptr)}) {
        EXPECT_EQ(jpatcher_getfirstobject(none), nullptr);
        EXPECT_EQ(jpatcher_getlastobject(none), nullptr);
        EXPECT_EQ(jpatcher_getfirstline(none), nullptr);
        jpatcher_applytoboxes(none, count_item, &seen, &calls, nullptr);
    }
    EXPECT_EQ(calls, 5);
}

// A walk below a patcher visits the patchers under it, not the patcher
// itself; a visited table keeps a patcher (and what lies below it) from a
// second visit; flag 4 skips the subtree of a patcher that answers.
TEST_F(Find, WalksBelowAPatcherHonourTheirTableAndFlags)
{
    t_jpatcher* a = sub(p, "a", 10);
    t_jpatcher* b = sub(a, "b", 10);
    t_jpatcher* c = sub(p, "c", 40);

    std::vector<t_jpatcher*> seen;
    EXPECT_EQ(jpatcher_subtraverse(p, visit, &seen, 0, nullptr), 0);
    EXPECT_EQ(seen, (std::vector<t_jpatcher*>{a, b, c}));

    seen.clear();
    t_hashtab* table = hashtab_new(0);
    hashtab_storelong(table, reinterpret_cast<t_symbol*>(a), 1);
    EXPECT_EQ(jpatcher_subtraverse(p, visit, &seen, 0, table), 0);
    EXPECT_EQ(seen, (std::vector<t_jpatcher*>{c})) << "a is in the table: a and b are passed over";
    seen.clear();
    EXPECT_EQ(jpatcher_subtraverse(p, visit, &seen, 0, table), 0);
    EXPECT_TRUE(seen.empty()) << "c was added by the first walk";
    object_free(table);

    struct Case {
        t_jpatcher* stop;
        long flags;
        long answer;
        std::vector<t_jpatcher*> seen;
    } const cases[] = {
        {a, 0, 7, {a}},               // an answer ends the walk
        {a, 4, 0, {a, c}},            // with 4 it skips a's subtree only
        {b, 2, 7, {b}},               // after: b is called first and ends it
        {c, 2 | 4, 0, {b, a, c}},     // after, skipping: everything is called
    };
    for (const Case& k : cases) {
        Answer ans{k.stop, {}};
        EXPECT_EQ(jpatcher_subtraverse(p, answer_at, &ans, k.flags, nullptr), k.answer) << k.flags;
        EXPECT_EQ(ans.seen, k.seen) << k.flags;
    }
    // the whole traversal still calls the root first, and only once
    seen.clear();
    long result = 0;
    jpatcher_traverse_flags(p, visit, &seen, &result, 0);
    EXPECT_EQ(seen, (std::vector<t_jpatcher*>{p, a, b, c}));
}

// Opening a tree for editing reaches every patcher below that has no file of
// its own; a split path of ids resolves as the joined one; the split array is
// freed by its own call.
TEST_F(Find, EditingATreeAndSplitPaths)
{
    t_jpatcher* a = sub(p, "a", 10);
    t_jpatcher* b = sub(a, "b", 10);
    t_jpatcher* filed = sub(p, "filed", 40);
    filed->p_vol = 3;   // loaded from a file of its own
    for (t_jpatcher* x : {p, a, b, filed})
        x->p_allowmod = 0;
    jpatcher_applyedit(a);
    EXPECT_EQ(a->p_allowmod, 1);
    EXPECT_EQ(b->p_allowmod, 1);
    EXPECT_EQ(p->p_allowmod, 0) << "the patcher above stays";
    jpatcher_applyedit(p);
    EXPECT_EQ(p->p_allowmod, 1);
    EXPECT_EQ(filed->p_allowmod, 0) << "a patcher with a file of its own stays";
    filed->p_vol = 0;
    jpatcher_applyedit(nullptr);

    t_jbox* gain = newBox(b, "ptest_ui", {0, 0, 20, 20, 1, 1, "obj-90", "gain"});
    t_symbol* aid = reinterpret_cast<t_jbox*>(a->p_box)->b_id;
    t_symbol* bid = reinterpret_cast<t_jbox*>(b->p_box)->b_id;
    struct Case {
        std::vector<t_symbol*> ids;
        t_jbox* want;
    } const cases[] = {
        {{aid, bid, gain->b_id}, gain},
        {{aid, bid}, reinterpret_cast<t_jbox*>(b->p_box)},
        {{aid, gain->b_id}, nullptr},            // gain is one level deeper
        {{gain->b_id, aid}, nullptr},            // not a box of the top patcher
        {{}, nullptr},
    };
    for (const Case& k : cases) {
        std::vector<t_symbol*> arr = k.ids;
        arr.push_back(nullptr);
        EXPECT_EQ(jpatcher_resolvebox_boxpath_symarray(p, arr.data()), k.want) << k.ids.size();
    }
    EXPECT_EQ(jpatcher_resolvebox_boxpath_symarray(p, nullptr), nullptr);

    t_symbol** path = nullptr;
    ASSERT_EQ(jpatcher_namepath_symarray_new(gensym("a::b::gain"), &path), QOR_ERR_NONE);
    t_symbol* attr = gensym("stale");
    EXPECT_EQ(jpatcher_resolvebox_symarray(p, path, &attr), gain);
    EXPECT_EQ(attr, nullptr);
    jpatcher_namepath_symarray_free(path);
    jpatcher_namepath_symarray_free(nullptr);
}

// A stand-in view: only its "locked" attribute is read.
struct LockView {
    t_object ob;
    char locked;
};

t_class* lockviewClass()
{
    static t_class* c = [] {
        t_class* k = class_new("ptest_lockview", nullptr, nullptr, sizeof(LockView), nullptr, 0);
        class_addattr(k, attr_offset_new("locked", gensym("char"), 0, nullptr, nullptr, offsetof(LockView, locked)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// The two small tests other tools use: an error dictionary matched by its
// message, and a flag cleared only while a view is unlocked.
TEST_F(Find, ErrorMessagesAndUnlockedViews)
{
    t_dictionary* error = dictionary_new();
    dictionary_appendstring(error, gensym("message"), "box not found");
    struct Case {
        const char* text;
        long want;
    } const cases[] = {{"box not found", 1}, {"box not", 0}, {"Box not found", 0}, {"", 0}};
    for (const Case& k : cases)
        EXPECT_EQ(jpatcher_match_obstrusive_cb(error, k.text), k.want) << k.text;
    EXPECT_EQ(jpatcher_match_obstrusive_cb(error, nullptr), 0);
    EXPECT_EQ(jpatcher_match_obstrusive_cb(nullptr, "box not found"), 0);
    t_dictionary* nomessage = dictionary_new();
    EXPECT_EQ(jpatcher_match_obstrusive_cb(nomessage, "box not found"), 0);
    object_free(nomessage);
    object_free(error);

    auto* view = static_cast<t_object*>(object_alloc(lockviewClass()));
    ASSERT_TRUE(view);
    for (long locked : {0L, 1L}) {
        object_attr_setlong(view, gensym("locked"), locked);
        long flag = 1;
        EXPECT_EQ(jpatcher_clearifunlocked(view, &flag), locked);
        EXPECT_EQ(flag, locked) << "cleared only when unlocked";
    }
    EXPECT_EQ(jpatcher_clearifunlocked(view, nullptr), 1);
    object_free(view);
    EXPECT_EQ(jpatcher_clearifunlocked(nullptr, nullptr), 0);
}

}  // namespace

namespace {

// Name paths split at runs of ':'; a leading one names a global patcher; the
// array comes back through the out pointer; parts over the limits are refused.
TEST(NamePath, SplitsIntoANullTerminatedArrayThroughTheOutPointer)
{
    struct PathCase {
        std::string text;
        std::vector<std::string> parts;   // empty with ok false: refused
        bool ok;
    };
    std::string many;
    for (int i = 0; i < 256; ++i)
        many += "a::";
    const PathCase cases[] = {
        {"gain", {"gain"}, true},
        {"a::b::gain", {"a", "b", "gain"}, true},
        {"::presets", {"global", "presets"}, true},
        {"a:::::b::", {"a", "b"}, true},
        {"", {}, true},
        {std::string(511, 'x'), {std::string(511, 'x')}, true},
        {std::string(512, 'x'), {}, false},
        {many, {}, false},
    };
    for (const PathCase& c : cases) {
        t_symbol** out = reinterpret_cast<t_symbol**>(0x1);
        const t_errorcode err = jpatcher_namepath_symarray_new(gensym(c.text.c_str()), &out);
        const std::string name = c.text.substr(0, 20);
        if (!c.ok) {
            EXPECT_NE(err, QOR_ERR_NONE) << name;
            EXPECT_EQ(out, nullptr) << name;
            continue;
        }
        ASSERT_EQ(err, QOR_ERR_NONE) << name;
        ASSERT_NE(out, nullptr) << name;
        std::vector<std::string> got;
        for (long i = 0; out[i]; ++i)
            got.push_back(out[i]->s_name);
        EXPECT_EQ(got, c.parts) << name;
        jpatcher_namepath_symarray_free(out);
    }
    t_symbol** out = reinterpret_cast<t_symbol**>(0x1);
    EXPECT_NE(jpatcher_namepath_symarray_new(nullptr, &out), QOR_ERR_NONE);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(jpatcher_namepath_symarray_new(gensym("a"), nullptr), QOR_ERR_NONE);
}

}  // namespace
