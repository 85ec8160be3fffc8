// Dragging rows out of a data view: the drag the table offers names the row
// object of the first dragged row, only while the data view allows drags and
// the object agrees; rows of a later section are found through the table's
// display rows.
#include <gtest/gtest.h>

#include <map>

#include "dataview_test_view.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "method_cast.h"
#include "qor/qor.h"

using dvtest::Shown;

namespace {

// The t_object header comes first, so a pointer to the struct is also a pointer to the object;
// candrag is the answer row_candrag hands back.
struct RowObject {
    t_object ob;
    long candrag;
};

struct DragClient {
    t_object ob;
};

// Objects keyed by row id, shared by the client's lookup and the fixture. A row without an entry
// has no object. operator[] would add a null entry for a missing id, so index it only with ids
// that SetUp filled in.
std::map<long, RowObject*>& rowObjects()
{
    static std::map<long, RowObject*> m;
    return m;
}

long row_candrag(RowObject* x) { return x->candrag; }

t_class* rowObjectClass()
{
    // The static initialiser registers the class once per process, however many tests allocate
    // from it.
    static t_class* c = [] {
        t_class* k = class_new("rowdrag_test_row", nullptr, nullptr, sizeof(RowObject), nullptr, 0);
        class_addmethod(k, as_method(row_candrag), "candrag", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

void* client_getrowobject(DragClient*, void* row)
{
    // The row pointer is a number in disguise and is never dereferenced. Using find keeps a lookup
    // of row 2 from adding an entry.
    auto it = rowObjects().find(static_cast<long>(reinterpret_cast<intptr_t>(row)));
    return it == rowObjects().end() ? nullptr : it->second;
}

void client_getcelltext(DragClient*, t_symbol*, void* row, char* text, long size)
{
    snprintf(text, static_cast<size_t>(size), "row %ld", static_cast<long>(reinterpret_cast<intptr_t>(row)));
}

t_class* dragClientClass()
{
    static t_class* c = [] {
        t_class* k = class_new("rowdrag_test_client", nullptr, nullptr, sizeof(DragClient), nullptr, 0);
        class_addmethod(k, as_method(client_getrowobject), "getrowobject", A_CANT, 0);
        class_addmethod(k, as_method(client_getcelltext), "getcelltext", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

class RowDrag : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        juce::MessageManager::getInstance();
        jdrag_initclass();
    }
    void SetUp() override
    {
        client = static_cast<DragClient*>(object_alloc(dragClientClass()));
        dv = static_cast<t_object*>(jdataview_new());
        jdataview_setclient(dv, &client->ob);
        jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
        // Rows 1 and 2 in the first section, 3 in a second one with a header.
        t_jsection* second = jdataview_newsection(dv, const_cast<char*>("more"), nullptr, nullptr, 1, 1);
        jdataview_addrow(dv, reinterpret_cast<void*>(1));
        jdataview_addrow(dv, reinterpret_cast<void*>(2));
        jdataview_addrowtosection(dv, second, reinterpret_cast<void*>(3));
        // Row 2 gets no object, so client_getrowobject answers null for it.
        for (long r : {1L, 3L}) {
            auto* o = static_cast<RowObject*>(object_alloc(rowObjectClass()));
            o->candrag = 1;
            rowObjects()[r] = o;
        }
        shown = std::make_unique<Shown>(dv, 200, 150);
        shown->render();
    }
    void TearDown() override
    {
        // The view goes before the data view it shows, and the data view before the client it
        // calls. The row objects go last, since the client's lookup hands them out; clearing the
        // map then keeps freed pointers from reaching the next test.
        shown.reset();
        object_free(dv);
        object_free(client);
        for (auto& [r, o] : rowObjects())
            object_free(o);
        rowObjects().clear();
    }

    // The drag the table offers for one display row, or null.
    t_object* dragFor(int displayRow)
    {
        juce::SparseSet<int> rows;
        // The range excludes its end, so displayRow 3 gives 3 to 4 and selects row 3 alone.
        rows.addRange({displayRow, displayRow + 1});
        juce::var d = shown->view()->getTable().getModel()->getDragSourceDescription(rows);
        // A description that is not a string, or is empty, counts as no drag; other text is turned
        // back into the drag object it names.
        return d.isString() && d.toString().isNotEmpty() ? jdrag_fromstring(d.toString().toRawUTF8()) : nullptr;
    }

    DragClient* client = nullptr;
    t_object* dv = nullptr;
    std::unique_ptr<Shown> shown;
};

TEST_F(RowDrag, OnlyWhenDragsAreEnabled)
{
    EXPECT_EQ(dragFor(0), nullptr) << "drags are off by default";
    jdataview_setdragenabled(dv, 1);
    t_object* drag = dragFor(0);
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(jdrag_itemcount(drag), 1);
    // Display row 0 holds row id 1, hence the map entry 1.
    EXPECT_EQ(jdrag_getobject(drag, 0), &rowObjects()[1]->ob);
}

TEST_F(RowDrag, TheRowObjectMayRefuseAndRowsWithoutOneStayPut)
{
    jdataview_setdragenabled(dv, 1);
    EXPECT_EQ(dragFor(1), nullptr) << "row 2 has no row object";
    // The object is asked anew for each drag, so a refusal set after the view was rendered still
    // counts.
    rowObjects()[1]->candrag = 0;
    EXPECT_EQ(dragFor(0), nullptr) << "the object refused";
}

TEST_F(RowDrag, RowsOfALaterSectionAndTheDragLivesUntilTheNext)
{
    jdataview_setdragenabled(dv, 1);
    // Display rows: 0 and 1 the first section's rows, 2 the header of "more", 3 its row.
    EXPECT_EQ(shown->view()->displayRowAt(2).index, -1);
    t_object* first = dragFor(3);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(jdrag_getobject(first, 0), &rowObjects()[3]->ob);
    const std::string text = jdrag_tostring(first);
    EXPECT_EQ(jdrag_fromstring(text.c_str()), first) << "the drag lives while it is dropped";
    // Asking for another drag may end the first one, so first is not used from here on.
    t_object* second = dragFor(0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(jdrag_getobject(second, 0), &rowObjects()[1]->ob);
}

} // namespace
