// XML document tree: links kept in step with the child lists through every
// edit (including moves and refused cycles), attributes of elements, node
// values as atoms and as text with their fixed bounds, character-data edits,
// searches by tag name, text collection and the console print.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "console_capture.h"
#include "qor/qor.h"
#include "method_cast.h"

namespace {

// For the untyped pointers that lists and compare callbacks hand over. Nothing is checked, so pass
// only nodes.
t_xmltree_node* N(void* x)
{
    return static_cast<t_xmltree_node*>(x);
}

// Owns a document and makes nodes for it. A node from element() or text() is in no tree at first:
// once appended it is freed with the document, until then the test has to free it.
struct XmltreeDoc {
    t_xmltree_document* d = xmltree_document_new(nullptr, 0, nullptr);
    ~XmltreeDoc() { object_free(d); }
    t_xmltree_node* node() { return &d->d_node; }
    t_xmltree_node* element(const char* tag) { return xmltree_document_createelement(d, gensym(tag)); }
    // Gives the plain node inside the character node, the type the tree functions take.
    t_xmltree_node* text(const char* t) { return &xmltree_document_createtextnode(d, t)->c_node; }
};

// The names of a node's children, read through the sibling links, checked
// against the list, firstchild, lastchild and every child's back links.
std::string children(t_xmltree_node* x)
{
    std::string out;
    t_xmltree_node* prev = nullptr;
    t_atom_long i = 0;
    // Walks the sibling links while counting, and compares each step with the list. The same order
    // is stored twice, in the links and in childnodes, and an edit that updates only one of them
    // fails here.
    for (t_xmltree_node* c = x->firstchild; c; c = c->nextsibling, ++i) {
        EXPECT_EQ(c->previoussibling, prev);
        EXPECT_EQ(c->parentnode, x);
        EXPECT_EQ(linklist_getindex(x->childnodes, i), c);
        if (!out.empty())
            out += ",";
        out += c->nodename->s_name;
        prev = c;
    }
    // After the loop prev is the last node visited, or null when there were no children, so one
    // comparison covers both cases.
    EXPECT_EQ(x->lastchild, prev);
    // A node without children may have no list at all, which counts as size 0.
    EXPECT_EQ(x->childnodes ? linklist_getsize(x->childnodes) : 0, i);
    return out;
}

// Appends new elements in the given order and returns them in that order, so that tests can refer
// to them by index. The parent owns them from then on, and the pointers become invalid when they
// are freed with it.
std::vector<t_xmltree_node*> build(XmltreeDoc& doc, t_xmltree_node* parent, std::initializer_list<const char*> tags)
{
    std::vector<t_xmltree_node*> made;
    for (const char* t : tags) {
        made.push_back(doc.element(t));
        EXPECT_EQ(xmltree_node_appendchild(parent, made.back()), 0);
    }
    return made;
}

// Counts frees of a small probe class, to see what values own.
long g_probe_frees = 0;
t_class* probe_class()
{
    // Registered once, on first use, because the class name is global to the process.
    static t_class* c = [] {
        // The constructor is never needed, since the tests make instances with object_alloc and
        // not by name. The unary plus turns each lambda into a plain function pointer, the form
        // as_method needs. The free method does nothing but count.
        t_class* k = class_new("xmltree_test_probe", as_method(+[]() -> void* { return nullptr; }),
                               as_method(+[](void*) { ++g_probe_frees; }), sizeof(t_object),
                               nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// ---------------------------------------------------------------------------
// Classes

TEST(XmlTreeClasses, DocumentsAreMadeByClassNameAndEditedByPrivateMethods)
{
    // Made through the class registry and not with xmltree_document_new, to show that both ways
    // lead to a fully set up document.
    auto* d = static_cast<t_xmltree_document*>(object_new(gensym("nobox"), gensym("xmltree_document")));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->d_node.nodetype, gensym("document"));
    EXPECT_EQ(d->encoding, gensym("utf-8"));
    EXPECT_EQ(d->header, 0);
    EXPECT_EQ(d->pi, 0);
    // object_method passes raw pointers straight to the named method and returns its raw result,
    // so the caller must know the real types. That is why the result is cast here and compared
    // with a null pointer below.
    auto* el = static_cast<t_xmltree_node*>(object_method(d, gensym("createelement"), gensym("root")));
    ASSERT_NE(el, nullptr);
    EXPECT_EQ(el->ownerdocument, &d->d_node);
    EXPECT_EQ(el->nodetype, gensym("element"));
    EXPECT_EQ(object_method(d, gensym("appendchild"), el), nullptr);   // 0: done
    EXPECT_EQ(d->d_node.firstchild, el);
    EXPECT_EQ(object_attr_getsym(el, gensym("tagname")), gensym("root"));
    // Object attributes deal in object headers, so the expected value is the header inside the
    // document's node and not the node itself.
    EXPECT_EQ(object_attr_getobj(el, gensym("parentnode")), &d->d_node.n_ob);
    // private methods are not reachable by message
    t_atom a;
    atom_setobj(&a, el);
    EXPECT_NE(object_method_typed(d, gensym("appendchild"), 1, &a, nullptr), QOR_ERR_NONE);
    // The element is in the tree by now and goes with the document, so it is not freed separately.
    object_free(d);
}

TEST(XmlTreeClasses, CharacterNodesStartWithTheirKindAsName)
{
    XmltreeDoc doc;
    struct Case {
        t_xmltree_charnode* node;
        const char* kind;
    };
    // The comment is made from a null string on purpose: it must still get an empty, terminated
    // buffer, or reading data[length] below would fail.
    for (auto [node, kind] : std::initializer_list<Case>{{xmltree_document_createtextnode(doc.d, "x"), "text"},
                                                         {xmltree_document_createcomment(doc.d, nullptr), "comment"},
                                                         {xmltree_document_createcdatasection(doc.d, "y"), "cdata"}}) {
        ASSERT_NE(node, nullptr) << kind;
        EXPECT_EQ(node->c_node.nodename, gensym(kind));
        EXPECT_EQ(node->c_node.nodetype, gensym(kind));
        // The terminator sits right behind the counted bytes, which lets callers treat data as a C
        // string.
        EXPECT_EQ(node->data[node->length], 0) << kind;
        EXPECT_EQ(object_attr_getlong(node, gensym("length")), node->length) << kind;
        // None of these nodes was put in a tree, so nothing else frees them.
        object_free(node);
    }
}

TEST(XmlTreeClasses, KindLinksAndLengthCannotBeSetThroughAttributes)
{
    XmltreeDoc doc;
    t_xmltree_node* a = doc.element("a");
    t_xmltree_node* b = doc.element("b");
    xmltree_node_appendchild(doc.node(), a);
    // If this took effect, b would name a parent whose child list does not contain it, and the
    // links and the list would disagree.
    object_attr_setobj(b, gensym("parentnode"), &a->n_ob);
    object_attr_setsym(b, gensym("nodetype"), gensym("text"));
    EXPECT_EQ(b->parentnode, nullptr);
    EXPECT_EQ(b->nodetype, gensym("element"));
    t_xmltree_charnode* t = xmltree_document_createtextnode(doc.d, "abc");
    // The length tells the edit functions how much of the buffer is in use; 1000 on a three-byte
    // text would send them past its end.
    object_attr_setlong(t, gensym("length"), 1000);
    EXPECT_EQ(t->length, 3);
    // The tag name is the counterexample: it can be set, and the attribute writes the node's
    // nodename.
    object_attr_setsym(b, gensym("tagname"), gensym("renamed"));
    EXPECT_EQ(b->nodename, gensym("renamed"));
    object_free(t);
    object_free(b);
}

// ---------------------------------------------------------------------------
// Tree edits

TEST(XmlTreeEdits, AppendInsertReplaceRemoveKeepLinksInStep)
{
    XmltreeDoc doc;
    t_xmltree_node* root = doc.element("root");
    ASSERT_EQ(xmltree_node_appendchild(doc.node(), root), 0);
    EXPECT_EQ(xmltree_node_haschildnodes(root), 0);
    auto abc = build(doc, root, {"a", "b", "c"});
    EXPECT_EQ(children(root), "a,b,c");
    EXPECT_EQ(abc[0]->ownerdocument, doc.node());

    // A null reference puts the node at the front. This differs from the W3C DOM, where a null
    // reference means the end.
    EXPECT_EQ(xmltree_node_insertbefore(root, doc.element("front"), nullptr), 0);
    EXPECT_EQ(children(root), "front,a,b,c");
    EXPECT_EQ(xmltree_node_insertbefore(root, doc.element("mid"), abc[2]), 0);
    EXPECT_EQ(children(root), "front,a,b,mid,c");
    // Belongs to the document but is no child of root. It serves as the unknown reference here and
    // as the node that cannot be found further down.
    t_xmltree_node* stranger = doc.element("stranger");
    // A reference that is not among the children is treated like null: the new node goes to the
    // front and the call still answers 0.
    EXPECT_EQ(xmltree_node_insertbefore(root, doc.element("unknownref"), stranger), 0);
    EXPECT_EQ(children(root), "unknownref,front,a,b,mid,c");

    EXPECT_EQ(xmltree_node_removechild(root, abc[1]), 0);
    EXPECT_EQ(children(root), "unknownref,front,a,mid,c");
    // With b gone, the link from a has to lead to mid, the node inserted before c earlier.
    EXPECT_EQ(abc[0]->nextsibling->nodename, gensym("mid"));

    EXPECT_EQ(xmltree_node_replacechild(root, doc.element("new"), abc[0]), 0);
    EXPECT_EQ(children(root), "unknownref,front,new,mid,c");
    // a node that is not a child changes nothing and still gives 0
    EXPECT_EQ(xmltree_node_removechild(root, stranger), 0);
    t_xmltree_node* unused = doc.element("unused");
    // Nothing was replaced although the answer is 0, so unused was not taken over and still has to
    // be freed below. A caller cannot tell from the return value who owns the new node.
    EXPECT_EQ(xmltree_node_replacechild(root, unused, stranger), 0);
    EXPECT_EQ(children(root), "unknownref,front,new,mid,c");
    object_free(stranger);
    object_free(unused);
}

TEST(XmlTreeEdits, RemovingTheMiddleOfThreeJoinsItsNeighbours)
{
    XmltreeDoc doc;
    // Three children are the smallest case in which the removed node has a neighbour on both
    // sides, so that a link must be rewritten in each direction.
    auto abc = build(doc, doc.node(), {"a", "b", "c"});
    ASSERT_EQ(xmltree_node_removechild(doc.node(), abc[1]), 0);
    EXPECT_EQ(abc[0]->nextsibling, abc[2]);
    EXPECT_EQ(abc[2]->previoussibling, abc[0]);
    // Removing from the middle must leave both ends of the parent alone.
    EXPECT_EQ(doc.node()->firstchild, abc[0]);
    EXPECT_EQ(doc.node()->lastchild, abc[2]);
}

TEST(XmlTreeEdits, ErrorsOfTheEdits)
{
    XmltreeDoc doc;
    t_xmltree_node* a = doc.element("a");
    EXPECT_EQ(xmltree_node_appendchild(nullptr, a), -1);
    EXPECT_EQ(xmltree_node_appendchild(a, nullptr), -1);
    EXPECT_EQ(xmltree_node_insertbefore(a, nullptr, nullptr), -1);
    t_xmltree_node* x = doc.element("x");
    // With no children at all the answer is -1, whereas a parent that has children but not the
    // given one answers 0. The next two calls fail on the same empty parent.
    EXPECT_EQ(xmltree_node_replacechild(a, x, a), -1);   // a has no children
    EXPECT_EQ(xmltree_node_removechild(a, a), -1);
    EXPECT_EQ(xmltree_node_sortchildlist(a, nullptr), -1);
    EXPECT_EQ(xmltree_node_clonenode(a, 1), nullptr);
    t_xmltree_text* t = xmltree_document_createtextnode(doc.d, "x");
    EXPECT_EQ(xmltree_text_splittext(t, 0), nullptr);
    // No edit above succeeded, so each node is still on its own and must be freed by hand.
    object_free(t);
    object_free(x);
    object_free(a);
}

// A node already in a tree moves: it never sits in two lists, which would
// free it twice.
TEST(XmlTreeEdits, InsertingANodeOfAnotherParentMovesIt)
{
    XmltreeDoc doc;
    auto top = build(doc, doc.node(), {"p", "q"});
    auto ps = build(doc, top[0], {"x", "y", "z"});
    // y is still a child of p at this point. The append first has to take it out there, which also
    // joins x and z.
    ASSERT_EQ(xmltree_node_appendchild(top[1], ps[1]), 0);
    EXPECT_EQ(children(top[0]), "x,z");
    EXPECT_EQ(children(top[1]), "y");
    // The reference y was itself moved a moment ago; it is found because it now sits in the list
    // of q.
    ASSERT_EQ(xmltree_node_insertbefore(top[1], ps[2], ps[1]), 0);
    EXPECT_EQ(children(top[0]), "x");
    EXPECT_EQ(children(top[1]), "z,y");
    // within one list: appending again moves to the end
    ASSERT_EQ(xmltree_node_appendchild(top[1], ps[2]), 0);
    EXPECT_EQ(children(top[1]), "y,z");
    // replacing with a sibling
    ASSERT_EQ(xmltree_node_replacechild(top[1], ps[2], ps[1]), 0);
    // Before the call the list is y,z. z has to leave its old place before it takes that of y,
    // otherwise it would appear twice.
    EXPECT_EQ(children(top[1]), "z");
    // Replacing a node with itself must do nothing; removing the old node first would lose the one
    // to be put in.
    EXPECT_EQ(xmltree_node_replacechild(top[1], ps[2], ps[2]), 0);
    EXPECT_EQ(children(top[1]), "z");
}

// A subtree moved into another document belongs to it down to its leaves and
// attributes, so freeing the document it came from leaves nothing pointing
// at it.
TEST(XmlTreeEdits, ASubtreeMovedToAnotherDocumentBelongsToItThroughout)
{
    XmltreeDoc to;
    // On the heap so that this document can be freed before the checks, while the other one lives
    // on.
    auto* from = new XmltreeDoc;
    auto top = build(*from, from->node(), {"moved"});
    auto kids = build(*from, top[0], {"child"});
    auto grand = build(*from, kids[0], {"leaf"});
    ASSERT_EQ(xmltree_element_setattribute_sym(grand[0], gensym("kind"), gensym("deep")), 0);
    // Fetched now because attributes are not on the child lists. A change of owner that only
    // followed children would miss this node.
    t_xmltree_attribute* attr = xmltree_element_getattributenode(grand[0], gensym("kind"));
    ASSERT_NE(attr, nullptr);
    ASSERT_EQ(xmltree_node_appendchild(to.node(), top[0]), 0);
    // If the moved nodes still belonged to this document, they would now be freed or be left with
    // an owner that no longer exists.
    delete from;
    for (t_xmltree_node* n : {top[0], kids[0], grand[0], &attr->a_node})
        EXPECT_EQ(n->ownerdocument, to.node()) << n->nodename->s_name;
}

TEST(XmlTreeEdits, ANodeCannotGoUnderItselfOrItsDescendants)
{
    XmltreeDoc doc;
    auto top = build(doc, doc.node(), {"a"});
    auto inner = build(doc, top[0], {"b"});
    // The shortest cycle, a node as its own parent.
    EXPECT_EQ(xmltree_node_appendchild(top[0], top[0]), -1);
    // a is the parent of b. Putting it under b would cut both off from the document and leave a
    // loop that a walk over children could not leave.
    EXPECT_EQ(xmltree_node_appendchild(inner[0], top[0]), -1);
    // The document's node is an ancestor of b as well, so the check has to climb all the way to
    // the top, and insertbefore needs it as much as appendchild.
    EXPECT_EQ(xmltree_node_insertbefore(inner[0], doc.node(), nullptr), -1);
    // The refusal has to come before the node is taken out of its old place, so both lists are as
    // they were.
    EXPECT_EQ(children(doc.node()), "a");
    EXPECT_EQ(children(top[0]), "b");
}

TEST(XmlTreeEdits, SortingRelinksEveryChild)
{
    XmltreeDoc doc;
    build(doc, doc.node(), {"d", "b", "a", "c"});
    // The callback answers whether a comes before b, 1 or 0. It is not the negative, zero or
    // positive result of strcmp.
    auto by_name = [](void* a, void* b) -> long {
        return std::strcmp(N(a)->nodename->s_name, N(b)->nodename->s_name) < 0;
    };
    ASSERT_EQ(xmltree_node_sortchildlist(doc.node(), by_name), 0);
    // Sorting the list alone would leave the sibling links in the old order; children() compares
    // the two.
    EXPECT_EQ(children(doc.node()), "a,b,c,d");
}

TEST(XmlTreeEdits, RemoveAllChildrenFreesTheListAndClearsTheEnds)
{
    XmltreeDoc doc;
    auto top = build(doc, doc.node(), {"a", "b"});
    // A grandchild, so that the call has a whole subtree to deal with and not just leaves. The
    // pointers in top are not used after it.
    build(doc, top[0], {"deep"});
    EXPECT_EQ(xmltree_node_removeallchildren(doc.node()), nullptr);
    // The list itself goes, not only its content. Code that reads childnodes must accept null, as
    // children() does.
    EXPECT_EQ(doc.node()->childnodes, nullptr);
    EXPECT_EQ(doc.node()->firstchild, nullptr);
    EXPECT_EQ(doc.node()->lastchild, nullptr);
    EXPECT_EQ(xmltree_node_haschildnodes(doc.node()), 0);
}

// ---------------------------------------------------------------------------
// Element attributes

TEST(XmlTreeAttributes, SetAttributeOnAnExistingNameReplacesTheValue)
{
    XmltreeDoc doc;
    t_xmltree_node* el = doc.element("e");
    EXPECT_EQ(xmltree_element_setattribute_long(el, gensym("x"), 1), 0);
    // Kept to compare with later: setting a value again must change this same node, even when the
    // type changes from number to symbol, so pointers to the attribute stay valid.
    t_xmltree_attribute* first = xmltree_element_getattributenode(el, gensym("x"));
    EXPECT_EQ(xmltree_element_setattribute_sym(el, gensym("x"), gensym("two")), 0);
    EXPECT_EQ(linklist_getsize(el->attributes), 1);
    EXPECT_EQ(xmltree_element_getattributenode(el, gensym("x")), first);
    EXPECT_EQ(xmltree_element_getattribute_sym(el, gensym("x")), gensym("two"));
    // 0 because the attribute was set from code; the parser marks the ones it reads with 1.
    EXPECT_EQ(first->specified, 0);
    EXPECT_EQ(first->a_node.ownerdocument, doc.node());

    // A zero count with a null pointer asks the getter to allocate the atoms, and the caller then
    // frees them.
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(xmltree_element_getattribute(el, gensym("x"), &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_EQ(atom_getsym(av), gensym("two"));
    sysmem_freeptr(av);
    EXPECT_EQ(xmltree_element_getattribute(el, gensym("missing"), &ac, &av), -1);
    object_free(el);
}

TEST(XmlTreeAttributes, SetAttributeNodeOfTheSameNameLeavesOnlyTheNewNodeAtTheEnd)
{
    XmltreeDoc doc;
    t_xmltree_node* el = doc.element("e");
    // Two attributes, so that the place of the new node can be seen: the list goes from a,b to b,a
    // because the old a is removed and the new one added at the end.
    xmltree_element_setattribute_long(el, gensym("a"), 1);
    xmltree_element_setattribute_long(el, gensym("b"), 2);
    // In no element yet; once it has been set, the element owns it and frees it.
    t_xmltree_attribute* fresh = xmltree_document_createattribute(doc.d, gensym("a"));
    xmltree_node_nodevalue_long(&fresh->a_node, 9);
    ASSERT_EQ(xmltree_element_setattributenode(el, fresh), 0);
    ASSERT_EQ(linklist_getsize(el->attributes), 2);
    EXPECT_EQ(linklist_getindex(el->attributes, 1), fresh);
    EXPECT_EQ(xmltree_element_getattribute_long(el, gensym("a")), 9);
    // the same node again changes nothing
    EXPECT_EQ(xmltree_element_setattributenode(el, fresh), 0);
    // Removing the old attribute of that name without a check would here remove the very node
    // being set.
    EXPECT_EQ(linklist_getsize(el->attributes), 2);
    object_free(el);
}

TEST(XmlTreeAttributes, RemovalAndTypedDefaults)
{
    XmltreeDoc doc;
    t_xmltree_node* el = doc.element("e");
    float f[] = {1.5f, 2.5f};
    t_symbol* syms[] = {gensym("p"), gensym("q"), gensym("r")};
    EXPECT_EQ(xmltree_element_setattribute_float_array(el, gensym("f"), 2, f), 0);
    EXPECT_EQ(xmltree_element_setattribute_sym_array(el, gensym("s"), 3, syms), 0);
    t_symbol* got[2] = {};
    // The answer counts all three symbols, while only the two slots of the array are filled.
    EXPECT_EQ(xmltree_element_getattribute_sym_array(el, gensym("s"), 2, got), 3);
    EXPECT_EQ(got[1], gensym("q"));
    EXPECT_FLOAT_EQ(xmltree_element_getattribute_float(el, gensym("f")), 1.5f);

    EXPECT_EQ(xmltree_element_removeattribute(el, gensym("f")), 0);
    // The second removal finds nothing and reports it with -1.
    EXPECT_EQ(xmltree_element_removeattribute(el, gensym("f")), -1);
    // The typed getters have no way to report a missing attribute; they answer 0, 0.0 or the empty
    // symbol. To tell "missing" from a real zero, use the getter that returns -1 or look for the
    // attribute node.
    EXPECT_EQ(xmltree_element_getattribute_long(el, gensym("f")), 0);
    EXPECT_FLOAT_EQ(xmltree_element_getattribute_float(el, gensym("f")), 0.0f);
    EXPECT_EQ(xmltree_element_getattribute_sym(el, gensym("f")), gensym(""));
    EXPECT_EQ(xmltree_element_getattribute_long_array(el, gensym("f"), 2, nullptr), 0);

    // Shares only its name with the element's attribute. The removal below matches by name, so the
    // element loses its own node, and this one stays with the test, which frees it at the end.
    t_xmltree_attribute* other = xmltree_document_createattribute(doc.d, gensym("s"));
    EXPECT_EQ(xmltree_element_removeattributenode(el, other), 0);   // removes the element's "s"
    EXPECT_EQ(xmltree_element_getattributenode(el, gensym("s")), nullptr);
    // Answers 0 even though nothing is left to remove, unlike removal by name, which gives -1.
    EXPECT_EQ(xmltree_element_removeattributenode(el, other), 0);

    EXPECT_EQ(xmltree_element_setattribute_long(nullptr, gensym("x"), 1), -1);
    EXPECT_EQ(xmltree_element_setattribute_long(el, nullptr, 1), -1);
    EXPECT_EQ(xmltree_element_setattribute_long_array(el, gensym("x"), 1, nullptr), -1);
    EXPECT_EQ(xmltree_element_getattribute(nullptr, gensym("x"), nullptr, nullptr), -1);
    object_free(other);
    object_free(el);
}

// ---------------------------------------------------------------------------
// Values

TEST(XmlTreeValues, AtomsReadBackAsText)
{
    // Made without a document, so nothing else owns it and each of these value tests frees its own
    // element.
    t_xmltree_node* el = xmltree_document_createelement(nullptr, gensym("e"));
    t_object* probe = static_cast<t_object*>(object_alloc(probe_class()));
    struct Case {
        std::vector<t_atom> atoms;
        const char* text;
    };
    auto L = [](t_atom_long v) { t_atom a; atom_setlong(&a, v); return a; };
    auto F = [](double v) { t_atom a; atom_setfloat(&a, v); return a; };
    auto Y = [](const char* v) { t_atom a; atom_setsym(&a, gensym(v)); return a; };
    // Sets type and payload directly, for the atom kinds that the setters used above do not
    // produce.
    auto T = [](short type, t_atom_long v) { t_atom a{}; a.a_type = type; a.a_w.w_long = v; return a; };
    t_atom obj;
    atom_setobj(&obj, probe);
    t_atom dollsym{};
    dollsym.a_type = A_DOLLSYM;
    dollsym.a_w.w_sym = gensym("x");
    // A symbol atom whose pointer is null; the text conversion must not follow it.
    t_atom nullsym{};
    nullsym.a_type = A_SYM;
    // Items are joined with one space, but a comma goes directly after the item before it, and
    // nothing separates a dollar symbol from what follows, hence "$x5". A whole float keeps its
    // point: "1.". An object gives its class name. The semicolon and the null symbol show no text
    // of their own, which leaves two spaces before the 7.
    for (const Case& c : std::initializer_list<Case>{
             {{F(1.5), Y("abc"), L(3)}, "1.5 abc 3"},
             {{F(1.0)}, "1."},
             {{L(1), T(A_COMMA, 0), L(2)}, "1, 2"},
             {{T(A_COMMA, 0), L(2)}, ", 2"},
             {{T(A_DOLLAR, 2), dollsym, L(5)}, "$2 $x5"},
             {{obj, T(A_SEMI, 0), nullsym, L(7)}, "xmltree_test_probe  7"},
         }) {
        // Each call replaces the value of the case before, so one element serves them all. The
        // case with the probe comes last, which leaves the object in the element until the end.
        ASSERT_EQ(xmltree_node_nodevalue(el, nullptr, static_cast<long>(c.atoms.size()),
                                         const_cast<t_atom*>(c.atoms.data())),
                  0);
        long size = 0;
        char* text = nullptr;
        ASSERT_EQ(xmltree_node_getnodevalasstring(el, &size, &text), 0);
        EXPECT_STREQ(text, c.text);
        // The reported size includes the terminator, so it is one more than strlen.
        EXPECT_EQ(size, static_cast<long>(std::strlen(c.text) + 1));
        sysmem_freeptr(text);
    }
    // Reset right before the free, so that the count covers this one release only.
    g_probe_frees = 0;
    object_free(el);   // the last value held the probe
    EXPECT_EQ(g_probe_frees, 1);
}

TEST(XmlTreeValues, TextIntoACallerBufferIsCut)
{
    t_xmltree_node* el = xmltree_document_createelement(nullptr, gensym("e"));
    xmltree_node_setnodevalasstring(el, "abcdef");
    char buf[4];
    // A non-null pointer with a size means "use my buffer"; with null the function would allocate
    // one.
    char* p = buf;
    long size = sizeof buf;
    ASSERT_EQ(xmltree_node_getnodevalasstring(el, &size, &p), 0);
    EXPECT_STREQ(buf, "abc");
    // The four bytes hold three characters and the terminator, so "abcdef" is cut to "abc" and the
    // size again counts both.
    EXPECT_EQ(size, 4);
    object_free(el);
}

TEST(XmlTreeValues, TextReadsBackAsAtomsAndTypedValues)
{
    t_xmltree_node* el = xmltree_document_createelement(nullptr, gensym("e"));
    // Stored as text as it stands. Splitting it into atoms happens on each read and does not
    // change the mode.
    ASSERT_EQ(xmltree_node_setnodevalasstring(el, "1 2 3"), 0);
    EXPECT_EQ(el->nodevaluemode, XMLTREE_VALUE_TEXT);
    long ac = 0;
    t_atom* av = nullptr;
    ASSERT_EQ(xmltree_node_getnodevalue(el, nullptr, &ac, &av), 0);
    ASSERT_EQ(ac, 3);
    for (long i = 0; i < 3; ++i) {
        EXPECT_EQ(av[i].a_type, A_LONG);
        EXPECT_EQ(av[i].a_w.w_long, i + 1);
    }
    sysmem_freeptr(av);
    t_atom_long two[2] = {};
    // Answers the full count 3 and writes only 2, so the result must not be used as the number of
    // filled slots.
    EXPECT_EQ(xmltree_node_getnodevalue_long_array(el, 2, two), 3);
    EXPECT_EQ(two[0], 1);
    EXPECT_EQ(two[1], 2);
    // a caller array takes at most its count
    t_atom one[1];
    t_atom* pone = one;
    // On entry the capacity of the caller's array, on return the atoms written. Unlike the typed
    // array getter, this one does not tell that more were available.
    long n = 1;
    ASSERT_EQ(xmltree_node_getnodevalue(el, nullptr, &n, &pone), 0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(one[0].a_w.w_long, 1);
    // through the attribute layer
    ac = 0;
    av = nullptr;
    // The attribute uses its own getter, so a text value comes out as the same three atoms as with
    // the direct call.
    ASSERT_EQ(object_attr_getvalueof(el, gensym("nodevalue"), &ac, &av), 0);
    EXPECT_EQ(ac, 3);
    sysmem_freeptr(av);
    t_atom set[2];
    atom_setsym(&set[0], gensym("k"));
    atom_setfloat(&set[1], 0.25);
    ASSERT_EQ(object_attr_setvalueof(el, gensym("nodevalue"), 2, set), 0);
    // Setting through the attribute stores the atoms themselves, and the earlier text is gone.
    EXPECT_EQ(el->nodevaluemode, XMLTREE_VALUE_ATOMS);
    EXPECT_EQ(xmltree_node_getnodevalue_sym(el), gensym("k"));
    object_free(el);
}

TEST(XmlTreeValues, NoValueGivesDefaultsAndLeavesCallerOutputsAlone)
{
    t_xmltree_node* el = xmltree_document_createelement(nullptr, gensym("e"));
    EXPECT_EQ(xmltree_node_getnodevalue_long(el), 0);
    EXPECT_FLOAT_EQ(xmltree_node_getnodevalue_float(el), 0.0f);
    EXPECT_EQ(xmltree_node_getnodevalue_sym(el), gensym(""));
    EXPECT_EQ(xmltree_node_getnodevalue_long(nullptr), 0);
    EXPECT_EQ(xmltree_node_getnodevalue_sym(nullptr), gensym(""));
    long ac = 0;
    t_atom* av = nullptr;
    // An element without a value is not an error: the call answers 0 and leaves both outputs as
    // they were. Test the count, not the return value, before using the atoms.
    EXPECT_EQ(xmltree_node_getnodevalue(el, nullptr, &ac, &av), 0);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(av, nullptr);
    long size = 0;
    char* text = nullptr;
    // The text getter differs: it allocates an empty string even when there is no value, and the
    // caller has to free it.
    ASSERT_EQ(xmltree_node_getnodevalasstring(el, &size, &text), 0);
    EXPECT_STREQ(text, "");
    sysmem_freeptr(text);
    EXPECT_EQ(xmltree_node_nodevalue_long(nullptr, 1), -1);
    // A count without an array is refused by the setter with -1, while the getter below simply
    // reports 0 values.
    EXPECT_EQ(xmltree_node_nodevalue_sym_array(el, 2, nullptr), -1);
    EXPECT_EQ(xmltree_node_getnodevalue_float_array(el, 2, nullptr), 0);
    object_free(el);
}

TEST(XmlTreeValues, ClearingOrReplacingFreesOwnedObjectsOnce)
{
    t_xmltree_node* el = xmltree_document_createelement(nullptr, gensym("e"));
    t_atom a[2];
    // Once stored, the object belongs to the value, which is why the test does not free it.
    atom_setobj(&a[0], object_alloc(probe_class()));
    atom_setlong(&a[1], 4);
    g_probe_frees = 0;
    ASSERT_EQ(xmltree_node_nodevalue(el, nullptr, 2, a), 0);
    // handing the same object back keeps it alive
    ASSERT_EQ(xmltree_node_nodevalue(el, nullptr, 1, a), 0);
    // The old value may be released only after it has been compared with the new one; freeing
    // first would store a pointer to a dead object.
    EXPECT_EQ(g_probe_frees, 0);
    // Zero atoms is the way to clear a value. It releases what the value held and sets the mode
    // back to none.
    ASSERT_EQ(xmltree_node_nodevalue(el, nullptr, 0, nullptr), 0);
    EXPECT_EQ(g_probe_frees, 1);
    EXPECT_EQ(el->nodevaluemode, XMLTREE_VALUE_NONE);
    // text replacing atoms frees them too
    atom_setobj(&a[0], object_alloc(probe_class()));
    xmltree_node_nodevalue(el, nullptr, 1, a);
    xmltree_node_setnodevalasstring(el, "t");
    // The counter was not reset, so this is the first probe plus the second. Freeing the element
    // afterwards has no object left to release.
    EXPECT_EQ(g_probe_frees, 2);
    object_free(el);
}

TEST(XmlTreeValues, FixedBoundsCutAndNeverOverflow)
{
    t_xmltree_node* el = xmltree_document_createelement(nullptr, gensym("e"));
    // 3000 numbers as text: 2048 atoms read back
    std::string many;
    for (int i = 0; i < 3000; ++i)
        many += std::to_string(i) + " ";
    xmltree_node_setnodevalasstring(el, many.c_str());
    // No room and no array gives 0, so this call cannot be used to ask for the number of values.
    EXPECT_EQ(xmltree_node_getnodevalue_long_array(el, 0, nullptr), 0);
    t_atom_long last[1];
    // The count reported is that of the atoms parsed, and parsing stops at the limit: 2048 of the
    // 3000 numbers, whatever the size of the caller's array.
    EXPECT_EQ(xmltree_node_getnodevalue_long_array(el, 1, last), XMLTREE_MAX_VALUE_ATOMS);
    // the array setters take at most 2048 values
    std::vector<t_atom_long> values(5000, 7);
    ASSERT_EQ(xmltree_node_nodevalue_long_array(el, 5000, values.data()), 0);
    // The call succeeds and drops the other 2952 values without a word, so callers with long
    // arrays have to check the limit themselves.
    EXPECT_EQ(el->nodevaluecount, XMLTREE_MAX_VALUE_ATOMS);
    // atoms whose text exceeds the text buffer are cut at its size
    std::vector<t_atom> longsyms(40);
    // 40 symbols of 500 characters make 20000, plus 39 spaces between them, more than the text
    // buffer holds.
    const std::string big(500, 'z');
    for (t_atom& a : longsyms)
        atom_setsym(&a, gensym(big.c_str()));
    ASSERT_EQ(xmltree_node_nodevalue(el, nullptr, 40, longsyms.data()), 0);
    long size = 0;
    char* text = nullptr;
    ASSERT_EQ(xmltree_node_getnodevalasstring(el, &size, &text), 0);
    // One byte of the buffer is kept for the terminator, so the cut text is still a valid C
    // string.
    EXPECT_EQ(std::strlen(text), static_cast<size_t>(XMLTREE_VALUE_TEXT_BYTES - 1));
    sysmem_freeptr(text);
    object_free(el);
}

// ---------------------------------------------------------------------------
// Character data

TEST(XmlTreeCharData, EditsClampOffsetsAndCounts)
{
    XmltreeDoc doc;
    t_xmltree_charnode* t = xmltree_document_createtextnode(doc.d, "hello world");
    struct Case {
        const char* what;
        std::function<void(t_xmltree_charnode*)> edit;
        const char* result;
    };
    // Each edit starts from "hello world", 11 bytes. A count is cut to what is left: from offset 8
    // only 3 of the 100 remain, giving "hello wo". A negative count deletes nothing. An offset
    // past the end acts as the end, and a negative one as the start.
    const Case cases[] = {
        {"delete 0,6", [](auto* c) { xmltree_charnode_deletedata(c, 0, 6); }, "world"},
        {"delete past end", [](auto* c) { xmltree_charnode_deletedata(c, 8, 100); }, "hello wo"},
        {"delete negative", [](auto* c) { xmltree_charnode_deletedata(c, -5, -1); }, "hello world"},
        {"insert middle", [](auto* c) { xmltree_charnode_insertdata(c, 5, ","); }, "hello, world"},
        {"insert far", [](auto* c) { xmltree_charnode_insertdata(c, 99, "!"); }, "hello world!"},
        {"insert before", [](auto* c) { xmltree_charnode_insertdata(c, -3, ">"); }, ">hello world"},
        {"append", [](auto* c) { xmltree_charnode_appenddata(c, " again"); }, "hello world again"},
        {"replace", [](auto* c) { xmltree_charnode_replacedata(c, 0, 5, "goodbye"); }, "goodbye world"},
    };
    for (const Case& c : cases) {
        // The same node is put back to the start text through the functions under test, so each
        // case also works on a buffer left over from earlier edits and not on a fresh one.
        xmltree_charnode_deletedata(t, 0, t->length);
        xmltree_charnode_insertdata(t, 0, "hello world");
        c.edit(t);
        EXPECT_STREQ(t->data, c.result) << c.what;
        // The length is stored apart from the text, and each edit has to update both.
        EXPECT_EQ(t->length, static_cast<t_atom_long>(std::strlen(c.result))) << c.what;
    }
    object_free(t);
}

TEST(XmlTreeCharData, SubstringsAndManyAppends)
{
    XmltreeDoc doc;
    t_xmltree_charnode* t = xmltree_document_createtextnode(doc.d, "hello world");
    struct Case {
        t_atom_long offset, count;
        const char* text;
    };
    // The count is not shortened when a negative offset is moved up to 0, so -4 with 2 still gives
    // "he". An offset past the end or a count of 0 or less gives an empty string, not null, and it
    // has to be freed like the others.
    for (auto [offset, count, text] : std::initializer_list<Case>{
             {6, 100, "world"}, {0, 5, "hello"}, {-4, 2, "he"}, {20, 3, ""}, {3, 0, ""}, {3, -2, ""}}) {
        char* s = xmltree_charnode_substringdata(t, offset, count);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, text) << offset << "," << count;
        sysmem_freeptr(s);
    }
    t_xmltree_charnode* empty = xmltree_document_createtextnode(doc.d, nullptr);
    EXPECT_EQ(empty->length, 0);
    // With no data at all the answer is null, so callers must allow for both null and an empty
    // string.
    EXPECT_EQ(xmltree_charnode_substringdata(empty, 0, 1), nullptr);
    std::string expect;
    // Many small appends to an empty node force the buffer to grow repeatedly; the earlier text
    // and the length must survive each step.
    for (int i = 0; i < 2000; ++i) {
        xmltree_charnode_appenddata(empty, "ab");
        expect += "ab";
    }
    EXPECT_EQ(std::string(empty->data), expect);
    EXPECT_EQ(empty->length, 4000);
    object_free(empty);
    object_free(t);
}

// ---------------------------------------------------------------------------
// Search, text collection, print

TEST(XmlTreeSearch, ByTagNameInDocumentOrder)
{
    XmltreeDoc doc;
    auto top = build(doc, doc.node(), {"a"});
    t_xmltree_node* t1 = doc.text("one");
    xmltree_node_appendchild(top[0], t1);
    // The children of the outer a are now "one", b, an inner a, and later "three", with "two"
    // inside b. The search has to go down into b before it moves on to "three".
    auto mid = build(doc, top[0], {"b", "a"});
    t_xmltree_node* t2 = doc.text("two");
    xmltree_node_appendchild(mid[0], t2);
    t_xmltree_node* t3 = doc.text("three");
    xmltree_node_appendchild(top[0], t3);

    // Text nodes are named "text", so a search by tag name finds them too.
    t_linklist* texts = xmltree_document_getelementsbytagname(doc.d, gensym("text"));
    ASSERT_NE(texts, nullptr);
    ASSERT_EQ(linklist_getsize(texts), 3);
    EXPECT_EQ(linklist_getindex(texts, 0), t1);
    EXPECT_EQ(linklist_getindex(texts, 1), t2);
    EXPECT_EQ(linklist_getindex(texts, 2), t3);

    char buf[64] = {};
    // The limit is one less than the array, which leaves room for the terminator. The last field
    // is the length used so far and must start at 0.
    t_xmltree_textslurp acc{buf, 63, 0};
    // Calls the collector for each node with the same accumulator. It puts one space between the
    // pieces, which the tree itself does not contain.
    linklist_funall(texts, as_method(xml_textslurp), &acc);
    EXPECT_STREQ(buf, "one two three");
    // Drops the list only. The nodes still belong to the document and are used again below.
    linklist_chuck(texts);

    t_linklist* as = xmltree_element_getelementsbytagname(top[0], gensym("a"));
    ASSERT_NE(as, nullptr);
    // The outer a itself and the a inside it; the search includes the element it starts from.
    EXPECT_EQ(linklist_getsize(as), 2);
    EXPECT_EQ(linklist_getindex(as, 0), top[0]);   // the element itself first
    linklist_chuck(as);
    t_linklist* direct = xmltree_element_getchildrenbytagname(top[0], gensym("text"));
    ASSERT_NE(direct, nullptr);
    // "one" and "three". "two" is a grandchild and is not looked at, unlike in the search above.
    EXPECT_EQ(linklist_getsize(direct), 2);
    linklist_chuck(direct);
    // No match gives null and not an empty list, so the result has to be checked before it is used
    // or dropped.
    EXPECT_EQ(xmltree_document_getelementsbytagname(doc.d, gensym("nowhere")), nullptr);
    EXPECT_EQ(xmltree_element_getchildrenbytagname(top[0], gensym("nowhere")), nullptr);

    void* found = nullptr;
    // The compare function doubles as a search callback for lists, with the symbol as its
    // argument; the cast adapts its parameter types. b is at index 1 because the text "one" comes
    // before it.
    EXPECT_EQ(linklist_findfirst(top[0]->childnodes, &found, reinterpret_cast<t_cmpfn>(xmltree_element_symcompare),
                                 gensym("b")),
              1);
    EXPECT_EQ(xmltree_element_symcompare(top[0], nullptr), 0);
}

TEST(XmlTreeSearch, TextCollectionFoldsSpaceAndStaysInItsBuffer)
{
    XmltreeDoc doc;
    t_xmltree_node* quoted = doc.text("  say \"hi\"\n\t there ");
    t_xmltree_node* comment = &xmltree_document_createcomment(doc.d, "skip")->c_node;
    t_xmltree_node* more = doc.text("more text");
    char buf[64];
    t_xmltree_textslurp acc{buf, 63, 0};
    for (t_xmltree_node* n : {quoted, comment, more})
        xml_textslurp(n, &acc);
    // Runs of white space fold to one space, also at the start and the end, and double quotes
    // become single ones. The comment adds nothing. The two spaces before "more" are the folded
    // end of the first text and the separator added before the next.
    EXPECT_STREQ(buf, " say 'hi' there  more text");

    char small[9];
    t_xmltree_textslurp tight{small, 8, 0};
    // "more text" has 9 characters and the limit is 8, so the first call already fills the buffer.
    // The second finds no room and must leave text and length alone.
    xml_textslurp(more, &tight);
    xml_textslurp(more, &tight);
    EXPECT_STREQ(small, "more tex");
    EXPECT_EQ(tight.length, 8);
    for (t_xmltree_node* n : {quoted, comment, more})
        object_free(n);
}

TEST(XmlTreePrint, PostsOneLinePerNodeWithAttributes)
{
    XmltreeDoc doc;
    auto top = build(doc, doc.node(), {"root"});
    xmltree_element_setattribute_long(top[0], gensym("n"), 5);
    build(doc, top[0], {"leaf"});
    xmltree_node_appendchild(top[0], doc.text("ignored"));
    // Created after the tree is built, so that only the lines of the print are captured.
    qortest::ConsoleCapture capture;
    xmltree_document_print(doc.d);
    // Four spaces per level. A node with children gets an opening and a closing line, one without
    // gets "/>" on a single line. Text nodes appear by name only, so "ignored" is not printed.
    const std::vector<std::string> expect = {"<root n=\"5\">", "    <leaf />", "    <text />", "</root>"};
    EXPECT_EQ(capture.texts(POSTLEVEL_POST), expect);
}

}  // namespace
