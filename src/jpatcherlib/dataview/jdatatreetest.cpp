// The "jdatatreetest" box: a tree view of the default folder's contents,
// answering the tree's callbacks and posting what it is asked, so a tester
// can watch the protocol. Main thread only. Each tree item carries a folder
// record of its entry; the box frees the record when the item goes.
#include "jpatcherlib/dataview/jdatatreetest.h"

#include <cstring>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "jpatcherlib/dataview/jdatatree.h"
#include "qor/qor_path.h"

namespace {

// Lists the default folder as a tree of items and posts a line for the tree callbacks it answers.
// The whole listing is made in one go when the tree asks for its root: jdatatreetest_buildtree
// makes the root item and list_folder recurses below it. Every item holds a heap record as its
// client data and is attached to the box, so its free notice reaches jdatatreetest_notify, which
// deletes the record. The callbacks get only the tree and the item, so they find the box through
// the tree's client, which jdatatreetest_new sets and jdatatreetest_free clears.
struct t_folderrecord {
    char isfolder;
    // A folder's own path, but for a file the path of the folder that holds it.
    short path;
    t_symbol* name;
};

struct t_jdatatreetest {
    // The client handed to the tree is the address of b.b_ob, and boxof casts it back to this
    // struct, so b must stay the first member.
    t_jbox b;
    void* outlet;
    t_jdatatree* tree;
    t_folderrecord* root;
};

t_class* s_jdatatreetest_class = nullptr;
constexpr t_fourcc kFolder = 0x666f6c64;          // 'fold'
// The root's contents are listed at depth 0, so depth 32 is still read and a folder met there gets
// an item but no children, since the call at depth 33 returns at once.
constexpr int kMaxDepth = 32;                       // a folder linked into itself ends here

t_jdatatreetest* boxof(t_object* tree)
{
    t_object* client = tree ? jdatatree_getclient(reinterpret_cast<t_jdatatree*>(tree)) : nullptr;
    return reinterpret_cast<t_jdatatreetest*>(client);
}

const char* nameof(t_object* item)
{
    return reinterpret_cast<t_jdatatreeitem*>(item)->name->s_name;
}

int indexof(t_object* item)
{
    return static_cast<int>(jdatatreeitem_getindex(reinterpret_cast<t_jdatatreeitem*>(item)));
}

bool hidden(const char* name) { return name[0] == '.'; }

// Each level keeps its folder iterator and name buffer until its subfolders are done, so the depth
// limit also bounds open folders and stack use.
void list_folder(t_jdatatreetest* x, t_jdatatreeitem* parent, short path, int depth)
{
    if (depth > kMaxDepth)
        return;
    t_folderiter* it = path_openfolder(path);
    if (!it)
        return;
    char name[MAX_PATH_CHARS];
    t_fourcc type = 0;
    while (path_foldernextfile(it, &type, name, 0)) {
        if (hidden(name))
            continue;
        // Starts as a file entry in the folder being read; the name is interned because the next
        // pass overwrites the buffer.
        auto* rec = new t_folderrecord {0, path, gensym(name)};
        short sub = 0;
        // An entry typed as a folder whose path can't be resolved stays a file record, so it is
        // shown but never opened.
        if (type == kFolder && path_getpath(path, name, &sub) == 0) {
            rec->isfolder = 1;
            rec->path = sub;
        }
        t_jdatatreeitem* item = jdatatreeitem_new(rec->name, rec);
        // Registers the item and attaches the box to it; without this the box wouldn't hear the
        // item being freed and the record would leak.
        object_attach_byptr_register(x, item, gensym("nobox"));
        if (rec->isfolder)
            list_folder(x, item, sub, depth + 1);
        jdatatreeitem_addchild(parent, item);
    }
    path_closefolder(it);
}

// The tree asks for its root when it is shown: the default folder, listed.
t_jdatatreeitem* jdatatreetest_buildtree(t_jdatatreetest* x)
{
    short path = path_getdefault();
    char full[MAX_PATH_CHARS] = "";
    path_topathname(path, "", full);
    // Leaves the last part of the path as the root's name: "/a/Work/" is cut to "/a/Work" and
    // gives "Work". A lone "/" keeps its slash and is used whole.
    size_t n = strlen(full);
    while (n > 1 && full[n - 1] == '/')
        full[--n] = 0;
    const char* slash = strrchr(full, '/');
    auto* rec = new t_folderrecord {1, path, gensym(slash && slash[1] ? slash + 1 : full)};
    x->root = rec;
    t_jdatatreeitem* root = jdatatreeitem_new(rec->name, rec);
    object_attach_byptr_register(x, root, gensym("nobox"));
    list_folder(x, root, path, 0);
    return root;
}

void jdatatreetest_newpatcherview(t_jdatatreetest* x, t_object* pv)
{
    jdatatree_patchervis(x->tree, pv);
}

void jdatatreetest_freepatcherview(t_jdatatreetest* x, t_object* pv)
{
    jdatatree_patcherinvis(x->tree, pv);
}

void jdatatreetest_showroot(t_jdatatreetest* x, long on)
{
    jdatatree_setrootitemvisible(x->tree, on);
}

void jdatatreetest_notify(t_jdatatreetest* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    if (msg != gensym("free") || !sender || object_classname(sender) != gensym("jdatatreeitem"))
        return;
    auto* item = static_cast<t_jdatatreeitem*>(sender);
    object_detach_byptr(x, item);
    auto* rec = static_cast<t_folderrecord*>(item->clientdata);
    // If a newer tree has been built meanwhile, root already points to its record and must not be
    // cleared.
    if (rec == x->root)
        x->root = nullptr;
    delete rec;
    item->clientdata = nullptr;
    object_post(&x->b.b_ob, "jdatatreetest: free called for %s", item->name->s_name);
}

void jdatatreetest_paint(t_jdatatreetest*) {}

// ---- tree callbacks (each acts only while the tree has a client) ----------

void cb_gettextstyle(t_object* tree, t_object* item, DATATREEITEM_STYLE* style, DATATREEITEM_ALIGN* align)
{
    t_jdatatreetest* x = boxof(tree);
    if (!x)
        return;
    // Items with other names keep the style and alignment the caller put in. Style 6 is 2 + 4,
    // italic and underlined.
    if (!strcmp(nameof(item), "root")) {
        *style = 1;
        *align = 4;
    } else if (!strcmp(nameof(item), "child3")) {
        *style = 6;
        *align = 2;
    }
    object_post(&x->b.b_ob, "jdatatreetest: gettextstyle callback for %s (%d)", nameof(item), indexof(item));
}

void cb_gettextcolor(t_object* tree, t_object* item, t_jrgba* c)
{
    t_jdatatreetest* x = boxof(tree);
    if (!x)
        return;
    if (!strcmp(nameof(item), "child1"))
        *c = {1, 0, 0, 1};
    else if (!strcmp(nameof(item), "child2"))
        *c = {0, 0, 1, 0.5};
    object_post(&x->b.b_ob, "jdatatreetest: gettextcolor callback for %s (%d)", nameof(item), indexof(item));
}

void cb_select(t_object* tree, t_object* item, char selected)
{
    if (t_jdatatreetest* x = boxof(tree))
        object_post(&x->b.b_ob, "jdatatreetest: select callback for %s (%d)", nameof(item), selected);
}

void cb_dblclick(t_object* tree, t_object* item, long px, long py)
{
    if (t_jdatatreetest* x = boxof(tree))
        object_post(&x->b.b_ob, "jdatatreetest: dblclick callback for %s (%d %d)", nameof(item), static_cast<int>(px),
                    static_cast<int>(py));
}

void cb_click(t_object* tree, t_object* item, long px, long py)
{
    if (t_jdatatreetest* x = boxof(tree))
        object_post(&x->b.b_ob, "jdatatreetest: click callback for %s (%d %d)", nameof(item), static_cast<int>(px),
                    static_cast<int>(py));
}

void cb_openclose(t_object* tree, t_object* item, char open)
{
    if (t_jdatatreetest* x = boxof(tree))
        object_post(&x->b.b_ob, "jdatatreetest: openclose callback for %s (%d)", nameof(item), open);
}

void cb_subitems(t_object* tree, t_object* item, char* might)
{
    t_jdatatreetest* x = boxof(tree);
    if (!x)
        return;
    object_post(&x->b.b_ob, "jdatatreetest: subitem callback for %s", nameof(item));
    auto* rec = static_cast<t_folderrecord*>(reinterpret_cast<t_jdatatreeitem*>(item)->clientdata);
    *might = 0;
    if (!rec || !rec->isfolder)
        return;
    // The answer comes from the disk at this moment, not from the items listed when the tree was
    // built.
    if (t_folderiter* it = path_openfolder(rec->path)) {
        char name[MAX_PATH_CHARS];
        t_fourcc type = 0;
        while (path_foldernextfile(it, &type, name, 0))
            if (!hidden(name)) {
                *might = 1;
                // One visible entry settles it; leaving the loop rather than the function lets the
                // iterator be closed.
                break;
            }
        path_closefolder(it);
    }
}

void* jdatatreetest_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<t_jdatatreetest*>(object_alloc(s_jdatatreetest_class));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, 327, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    x->outlet = outlet_new(x, nullptr);
    x->tree = jdatatree_new();
    jdatatree_setclient(x->tree, &x->b.b_ob);
    jdatatree_set_gettextstyle_method(x->tree, cb_gettextstyle);
    jdatatree_set_gettextcolor_method(x->tree, cb_gettextcolor);
    jdatatree_set_select_method(x->tree, cb_select);
    jdatatree_set_dblclick_method(x->tree, cb_dblclick);
    jdatatree_set_click_method(x->tree, cb_click);
    jdatatree_set_openclose_method(x->tree, cb_openclose);
    jdatatree_set_subitems_method(x->tree, cb_subitems);
    // Last, so that the box is declared ready only when its tree, client and callbacks are in
    // place.
    jbox_ready(&x->b);
    return x;
}

void jdatatreetest_free(t_jdatatreetest* x)
{
    jbox_free(&x->b);
    // With the client cleared, a callback sent while the tree is torn down finds no box and
    // returns.
    jdatatree_setclient(x->tree, nullptr);
    object_free(x->tree);
}

} // namespace

t_object* jdatatreetest_gettree(t_object* box)
{
    return box && object_classname(box) == gensym("jdatatreetest")
               ? &reinterpret_cast<t_jdatatreetest*>(box)->tree->header
               : nullptr;
}

void jdatatreetest_initclass()
{
    if (s_jdatatreetest_class)
        return;
    jdatatree_initclass();
    using qor::as_method;
    t_class* c = class_new("jdatatreetest", as_method(jdatatreetest_new), as_method(jdatatreetest_free),
                           sizeof(t_jdatatreetest), nullptr, A_GIMME, 0);
    jbox_initclass(c, 327);
    qor::add_messages(c, {
        {"newpatcherview", as_method(jdatatreetest_newpatcherview), {A_CANT}},
        {"freepatcherview", as_method(jdatatreetest_freepatcherview), {A_CANT}},
        {"buildtree", as_method(jdatatreetest_buildtree), {A_CANT}},
        {"notify", as_method(jdatatreetest_notify), {A_CANT}},
        {"paint", as_method(jdatatreetest_paint), {A_CANT}},
        {"showroot", as_method(jdatatreetest_showroot), {A_LONG}},
    });
    class_register(gensym("box"), c);
    s_jdatatreetest_class = c;
}
