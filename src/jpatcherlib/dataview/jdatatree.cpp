// The "jdatatree" and "jdatatreeitem" classes. Main thread only. An item and
// its toolkit row are made together; deleting a row (taken out of its parent,
// or its tree's component going) frees its item, and freeing an item that
// still has a row takes the row (and the rows below it) away.
#include "jpatcherlib/dataview/jdatatree.h"

#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/dataview/DataTreeComponent.h"
#include "jpatcherlib/dataview/jdatatreetest.h"

namespace {

// Null until jdatatree_initclass has run; this pointer alone guards the registration of both
// classes.
t_class* s_tree_class = nullptr;
t_class* s_item_class = nullptr;

// Stops listening to the root item and drops the pointer. The item is not freed here, because its
// lifetime follows its row.
void forget_root(t_jdatatree* x)
{
    if (x->root)
        object_detach_byptr(x, x->root);
    x->root = nullptr;
}

// The component can outlast the tree, so it is told to forget the tree and is not deleted here.
void jdatatree_free(t_jdatatree* x)
{
    forget_root(x);
    if (x->component)
        x->component->forgetTree();
    x->component = nullptr;
}

// The root item tells the tree it goes.
void jdatatree_notify(t_jdatatree* x, t_symbol*, t_symbol* msg, void* sender, void*)
{
    // Dropping the pointer here keeps forget_root and jdatatree_setrootitem from later detaching
    // from an item that is gone.
    if (msg == gensym("free") && sender == x->root) {
        object_detach_byptr(x, x->root);
        x->root = nullptr;
    }
}

// A row that is still set means the free did not start from the row; jdatatreeitem_free_cb clears
// it first, and then there is nothing to do here.
void jdatatreeitem_free(t_jdatatreeitem* x)
{
    // Freed by someone other than its row: the row and the rows below it go too.
    if (DataTreeItemComponent* row = x->row) {
        // Both links are cut before the row goes. Deleting a row frees its item, and this item is
        // already being freed, so a link left in place would free it twice.
        x->row = nullptr;
        row->forgetItem();
        if (juce::TreeViewItem* parent = row->getParentItem()) {
            // The true argument makes the parent delete the row as well as unlink it, along with
            // the rows below.
            parent->removeSubItem(row->getIndexInParent(), true);
        } else if (auto* tree = dynamic_cast<DataTreeComponent*>(row->getOwnerView());
                   tree && tree->getRootRow() == row) {
            // A root row has no parent, so the component showing it has to let go of it.
            tree->setRootRow(nullptr);
        } else {
            // The row was never put under a parent or shown as a root, so nothing else owns it.
            delete row;
        }
    }
}

// The row is being deleted: the item goes with it.
void jdatatreeitem_free_cb(t_jdatatreeitem* x)
{
    post("freeing jdatatreeitem (callback from Component)");
    // Cleared first so that jdatatreeitem_free does not try to remove a row that is already being
    // deleted.
    x->row = nullptr;
    object_free(x);
}

} // namespace

void jdatatree_initclass()
{
    if (s_tree_class)
        return;
    using qor::as_method;
    t_class* c = class_new("jdatatree", nullptr, as_method(jdatatree_free), sizeof(t_jdatatree), nullptr, 0);
    qor::add_messages(c, {
        {"notify", as_method(jdatatree_notify), {A_CANT}},
    });
    class_register(gensym("nobox"), c);
    s_tree_class = c;
    t_class* i = class_new("jdatatreeitem", nullptr, as_method(jdatatreeitem_free), sizeof(t_jdatatreeitem), nullptr, 0);
    qor::add_messages(i, {
        {"free_cb", as_method(jdatatreeitem_free_cb), {A_CANT}},
    });
    class_register(gensym("nobox"), i);
    s_item_class = i;
    jdatatreetest_initclass();   // the tree's test box comes with it
}

t_jdatatree* jdatatree_new()
{
    QOR_ASSERT_MAIN_THREAD();
    jdatatree_initclass();
    return static_cast<t_jdatatree*>(object_alloc(s_tree_class));
}

void jdatatree_setclient(t_jdatatree* x, t_object* client) { x->client = client; }
t_object* jdatatree_getclient(t_jdatatree* x) { return x->client; }
t_jdatatreeitem* jdatatree_getrootitem(t_jdatatree* x) { return x->root; }

// The callback is kept in the tree for components made later, which get the whole set in
// jdatatree_patchervis, and is also passed to the present component at once.
#define JDATATREE_SETTER(kind, type)                                   \
    void jdatatree_set_##kind##_method(t_jdatatree* x, type fn)         \
    {                                                                   \
        x->callbacks.kind = fn;                                         \
        if (x->component)                                               \
            x->component->callbacks.kind = fn;                          \
    }
JDATATREE_SETTER(openclose, t_jdatatree_openclose_fn)
JDATATREE_SETTER(click, t_jdatatree_click_fn)
JDATATREE_SETTER(dblclick, t_jdatatree_click_fn)
JDATATREE_SETTER(select, t_jdatatree_select_fn)
JDATATREE_SETTER(paint, t_jdatatree_paint_fn)
JDATATREE_SETTER(gettext, t_jdatatree_gettext_fn)
JDATATREE_SETTER(gettextstyle, t_jdatatree_gettextstyle_fn)
JDATATREE_SETTER(gettextcolor, t_jdatatree_gettextcolor_fn)
JDATATREE_SETTER(subitems, t_jdatatree_subitems_fn)
#undef JDATATREE_SETTER

void jdatatree_patchervis(t_jdatatree* x, t_object* pv)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* c = new DataTreeComponent(x);
    c->setPatcherView(pv);
    if (pv)
        object_method(pv, gensym("setcontainedcomponent"), x->client, c);
    if (x->component && x->component != c)
        x->component->forgetTree();             // one view at a time: the older one goes quiet
    // Has to be set before jdatatree_setrootitem below, which does nothing while the tree has no
    // component.
    x->component = c;
    t_jdatatreeitem* root = nullptr;
    // The client builds its items afresh for each new view. A client without a buildtree method,
    // or no client, gives a null root and so an empty tree.
    if (x->client && zgetfn(x->client, gensym("buildtree")))
        root = static_cast<t_jdatatreeitem*>(object_method(x->client, gensym("buildtree")));
    jdatatree_setrootitem(x, root);
    c->callbacks = x->callbacks;
}

// Drops the root and the component without deleting either here; the next jdatatree_patchervis
// asks the client for a new tree.
void jdatatree_patcherinvis(t_jdatatree* x, t_object*)
{
    QOR_ASSERT_MAIN_THREAD();
    forget_root(x);
    if (x->component)
        x->component->forgetTree();
    x->component = nullptr;
}

// Without a component the call is ignored and the item stays with the caller.
void jdatatree_setrootitem(t_jdatatree* x, t_jdatatreeitem* item)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!x->component)
        return;
    // Detached before the root row is swapped, because the swap can free the old item.
    if (x->root && x->root != item)
        object_detach_byptr(x, x->root);
    if (item) {
        x->component->setRootRow(item->row);
        x->root = item;
        object_attach_byptr_register(x, item, gensym("nobox"));
    } else {
        x->component->setRootRow(nullptr);
        x->root = nullptr;
    }
}

// Applies to the present component only; nothing is stored for one made later.
void jdatatree_setrootitemvisible(t_jdatatree* x, long visible)
{
    QOR_ASSERT_MAIN_THREAD();
    if (x->component)
        x->component->setRootItemVisible(visible != 0);
}

// The new item's row is in no tree yet. Until it is added as a child or set as root, freeing the
// item deletes the row directly.
t_jdatatreeitem* jdatatreeitem_new(t_symbol* name, void* clientdata)
{
    QOR_ASSERT_MAIN_THREAD();
    jdatatree_initclass();
    auto* x = static_cast<t_jdatatreeitem*>(object_alloc(s_item_class));
    if (!x)
        return nullptr;
    x->name = name ? name : gensym("");
    x->clientdata = clientdata;
    x->row = new DataTreeItemComponent(x);
    return x;
}

// A child that already has a parent is refused, since a row can be owned by one parent only. Once
// added, the parent's row owns the child's row.
void jdatatreeitem_addchild(t_jdatatreeitem* parent, t_jdatatreeitem* child)
{
    QOR_ASSERT_MAIN_THREAD();
    if (parent && child && parent->row && child->row && !child->row->getParentItem())
        parent->row->addSubItem(child->row);
}

// Same rule as jdatatreeitem_addchild; a negative index adds the child at the end.
void jdatatreeitem_addchild_atindex(t_jdatatreeitem* parent, t_jdatatreeitem* child, long index)
{
    QOR_ASSERT_MAIN_THREAD();
    if (parent && child && parent->row && child->row && !child->row->getParentItem())
        parent->row->addSubItem(child->row, static_cast<int>(index));
}

// Deletes the child's row, which frees its item and those below it, so pointers to them must not
// be used afterwards. An index out of range is ignored.
void jdatatreeitem_removechild_atindex(t_jdatatreeitem* parent, long index)
{
    QOR_ASSERT_MAIN_THREAD();
    if (parent && parent->row && index >= 0 && index < parent->row->getNumSubItems())
        parent->row->removeSubItem(static_cast<int>(index), true);
}

// Gives -1 for a root item or one not yet added, as neither has a parent; the first child is 0.
long jdatatreeitem_getindex(t_jdatatreeitem* item)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!item || !item->row || !item->row->getParentItem())
        return -1;
    return item->row->getIndexInParent();
}
