// The distinct files of a patcher tree: patchers with a file, one per name or
// file name; objects whose class came from a file, one per class name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "jpatcherlib/patcher/jpatcher_edit.h"
#include "jpatcherlib/patcher/jpatcher_find.h"
#include "jpatcherlib/patcher/jpatcher_uniquelist.h"
#include "patcher_test_support.h"

using namespace ptest;

namespace {

std::vector<t_object*> items(t_linklist* l)
{
    std::vector<t_object*> out;
    for (void* x : jpatcher_list_items(l))
        out.push_back(static_cast<t_object*>(x));
    return out;
}

t_jpatcher* held(t_object* box)
{
    return reinterpret_cast<t_jpatcher*>(jbox_get_object(box));
}

TEST_F(PatcherTest, DistinctFilesOfAPatcherTree)
{
    t_jpatcher* outer = newPatcher();
    t_jpatcher* a = held(newobject_fromboxtext(&outer->p_ob, "p a"));
    t_jpatcher* b = held(newobject_fromboxtext(&outer->p_ob, "p b"));
    t_jpatcher* plain = held(newobject_fromboxtext(&outer->p_ob, "p plain"));
    ASSERT_TRUE(a && b && plain);
    for (t_jpatcher* q : {a, b}) {   // two copies of one file
        q->p_filename = gensym("shared.json");
        q->p_name = gensym("shared.json");
    }
    t_jbox* ui1 = newBox(outer, "ptest_ui", {0, 100, 20, 20});
    newBox(outer, "ptest_ui", {40, 100, 20, 20});
    class_setpath(uiClass(), -1);   // as if loaded from a file
    using V = std::vector<t_object*>;

    t_linklist* list = jpatcher_uniquelist(outer);
    EXPECT_EQ(items(list), (V{&a->p_ob, &ui1->b_ob})) << "one per file name and one per class";
    object_free(list);
    EXPECT_EQ(jpatcher_getcount(outer), 5) << "freeing the list freed nothing of the patcher";

    list = linklist_new();
    linklist_flags(list, OBJ_FLAG_REF);
    jpatcher_checkunique(list, plain);
    jpatcher_checkunique(list, a);
    jpatcher_checkunique(list, b);
    EXPECT_EQ(items(list), (V{&a->p_ob})) << "no file: ignored; the same file name: once";
    jpatcher_unique3rdpartyexternslist(list, &ui1->b_ob);
    jpatcher_unique3rdpartyexternslist(list, jpatcher_get_lastobject(&outer->p_ob));
    jpatcher_unique3rdpartyexternslist(list, &plain->p_ob);
    EXPECT_EQ(items(list), (V{&a->p_ob, &ui1->b_ob})) << "one object of a class from a file";
    object_free(list);

    class_setpath(uiClass(), 0);
    for (t_jpatcher* q : {a, b})
        q->p_filename = q->p_name = gensym("");
    object_free(outer);
}

// The file list: patchers first, then objects, each kind by name in byte
// order, names padded to one column, then the file's path or its class's
// folder; the list tests order patchers before objects and names stably.
TEST_F(PatcherTest, FileListSortsPatchersFirstAndAlignsThePaths)
{
    t_jpatcher* outer = newPatcher();
    outer->p_name = gensym("song");
    t_jpatcher* z = held(newobject_fromboxtext(&outer->p_ob, "p z"));
    t_jpatcher* a = held(newobject_fromboxtext(&outer->p_ob, "p a"));
    ASSERT_TRUE(z && a);
    z->p_filename = z->p_name = gensym("zeta.qorpat");
    a->p_filename = a->p_name = gensym("alpha.qorpat");
    t_jbox* ui = newBox(outer, "ptest_ui", {0, 100, 20, 20});
    char tmpl[] = "/tmp/listfiles-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    short folder = 0;
    char leaf[MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompathname(tmpl, &folder, leaf), 0);
    class_setpath(uiClass(), folder);

    char* text = jpatcher_listfiles_text(outer);
    ASSERT_TRUE(text);
    const std::string got = text;
    sysmem_freeptr(text);
    std::vector<std::string> lines;
    for (size_t at = 0; at < got.size();) {
        const size_t end = got.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "every line ends with a line break";
        lines.push_back(got.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 4u) << got;
    EXPECT_EQ(lines[0], "Externals and subpatcher files for song:");
    // the widest name is 12 characters: every path starts at column 31
    EXPECT_EQ(lines[1], "Abstraction    alpha.qorpat    alpha.qorpat");
    EXPECT_EQ(lines[2], "Abstraction    zeta.qorpat     zeta.qorpat");
    EXPECT_EQ(lines[3].substr(0, 31), "Qor Object     ptest_ui.qzo    ");
    EXPECT_NE(lines[3].find(tmpl), std::string::npos) << lines[3] << ": the class's folder";

    struct Case {
        t_object *x, *y;
        long before;
    } const cases[] = {
        {&a->p_ob, &z->p_ob, 1}, {&z->p_ob, &a->p_ob, 0}, {&a->p_ob, &a->p_ob, 1},   // equal names keep their order
        {&z->p_ob, &ui->b_ob, 1}, {&ui->b_ob, &a->p_ob, 0},                          // patchers first
    };
    for (const Case& k : cases)
        EXPECT_EQ(jpatcher_sortbyobjectname_cb(k.x, k.y), k.before);
    const t_cmpfn asListTest = jpatcher_sortbyobjectname_cb;
    EXPECT_TRUE(asListTest);
    EXPECT_EQ(jpatcher_listfiles_text(nullptr), nullptr);

    class_setpath(uiClass(), 0);
    rmdir(tmpl);
    for (t_jpatcher* q : {a, z})
        q->p_filename = q->p_name = gensym("");
    object_free(outer);
}

}  // namespace
