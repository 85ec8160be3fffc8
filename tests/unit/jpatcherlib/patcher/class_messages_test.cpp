// The patcher, box and object box classes take their messages from one table
// each: every name once, every name answered by the table's method (nothing
// registered later replaces it), and all of them there as soon as the class
// is registered, whatever runs after.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "jpatcherlib/patcher/jbox_messages.h"
#include "jpatcherlib/patcher/jpatcher_messages.h"
#include "jpatcherlib/patcher/jpatcher_startup.h"
#include "patcher_test_support.h"

namespace {

struct Table {
    const qor::MessageRow* rows;
    long count;
};

std::vector<std::string> duplicates(Table t)
{
    std::set<std::string> seen;
    std::vector<std::string> twice;
    for (long i = 0; i < t.count; ++i)
        if (!seen.insert(t.rows[i].name).second)
            twice.push_back(t.rows[i].name);
    return twice;
}

// Rows whose name the class answers with another method than the row's.
std::vector<std::string> overridden(t_class* c, Table t)
{
    std::vector<std::string> out;
    for (long i = 0; i < t.count; ++i) {
        t_messlist* m = class_mess(c, gensym(t.rows[i].name));
        if (!m || m->m_fun != t.rows[i].fn)
            out.push_back(t.rows[i].name);
    }
    return out;
}

Table patcher_table()
{
    Table t {};
    t.rows = jpatcher_message_table(&t.count);
    return t;
}

bool has(t_class* c, const char* name)
{
    t_messlist* m = class_mess(c, gensym(name));
    return m && m->m_sym == gensym(name);
}

TEST(ClassMessageTables, PatcherMessagesAreRegisteredOnceEachByTheTable)
{
    jpatcher_api_init();
    const Table t = patcher_table();
    ASSERT_GT(t.count, 100);
    EXPECT_TRUE(duplicates(t).empty()) << duplicates(t).front();
    t_class* c = class_findbyname(gensym("nobox"), gensym("jpatcher"));
    ASSERT_NE(c, nullptr);
    // each message is the table's method after the whole start-up ran
    const std::vector<std::string> other = overridden(c, t);
    EXPECT_TRUE(other.empty()) << other.front();
    // messages once added by later start-up steps or only when missing
    for (const char* name : {"clean", "dependency", "getdependencylist", "updatedependencies", "fasten", "hidden",
                             "lcolor", "window", "offset", "border", "button", "newex", "preset", "imbed",
                             "acceptsdrag", "drag_patcher_poly", "drag_clipping_open", "selectbox", "script",
                             "setrock", "vis", "pop"})
        EXPECT_TRUE(has(c, name)) << name;
    EXPECT_EQ(c->c_noinlet, 1) << "a patcher's inlets are those of its inlet boxes";
}

// Snapshot of the patcher class's messages taken by a step of the layers above
// that runs right after the model's "jpatcher_initclass".
std::vector<std::string>* s_seen_at_registration = nullptr;

void snapshot_patcher_messages()
{
    t_class* c = class_findbyname(gensym("nobox"), gensym("jpatcher"));
    const Table t = patcher_table();
    s_seen_at_registration = new std::vector<std::string>;
    for (long i = 0; i < t.count; ++i)
        if (!c || !has(c, t.rows[i].name))
            s_seen_at_registration->push_back(t.rows[i].name);
}

TEST(ClassMessageTables, PatcherHasEveryMessageWhenItIsRegisteredNotAfterLaterSteps)
{
    const t_jpatcher_startupstep upper[] = {{"jpatcher_initclass", snapshot_patcher_messages}};
    jpatcher_setstartupsteps(upper, 1);
    jpatcher_api_init();
    jpatcher_setstartupsteps(nullptr, 0);
    if (!s_seen_at_registration)
        GTEST_SKIP() << "the patcher library was started before this test";
    EXPECT_TRUE(s_seen_at_registration->empty()) << "missing at registration: " << s_seen_at_registration->front();
    delete s_seen_at_registration;
    s_seen_at_registration = nullptr;
}

t_atom_long own_acceptsdrag(t_jbox*, t_object*, t_object*)
{
    return 7;
}

t_errorcode own_notify(t_jbox*, t_symbol*, t_symbol*, void*, void*)
{
    return QOR_ERR_NONE;
}

TEST(ClassMessageTables, BoxMessagesOnceAndAClassesOwnMethodWinsInEitherOrder)
{
    jpatcher_api_init();
    Table box {};
    box.rows = jbox_message_table(&box.count);
    Table text {};
    text.rows = jbox_textmessage_table(&text.count);
    EXPECT_TRUE(duplicates(box).empty()) << duplicates(box).front();
    EXPECT_TRUE(duplicates(text).empty()) << duplicates(text).front();
    for (long i = 0; i < text.count; ++i)
        for (long j = 0; j < box.count; ++j)
            EXPECT_STRNE(text.rows[i].name, box.rows[j].name);

    // a class that adds its own "acceptsdrag" and "notify" before the box set-up, and one after
    t_class* before = class_new("msgtable_before", nullptr, nullptr, sizeof(t_jbox), nullptr, 0);
    class_addmethod(before, as_method(own_acceptsdrag), "acceptsdrag", A_CANT, 0);
    class_addmethod(before, as_method(own_notify), "notify", A_CANT, 0);
    jbox_initclass(before, BOXFLAG_TEXTFIELD);
    t_class* after = class_new("msgtable_after", nullptr, nullptr, sizeof(t_jbox), nullptr, 0);
    jbox_initclass(after, BOXFLAG_TEXTFIELD);
    class_addmethod(after, as_method(own_acceptsdrag), "acceptsdrag", A_CANT, 0);
    class_addmethod(after, as_method(own_notify), "notify", A_CANT, 0);
    for (t_class* c : {before, after}) {
        EXPECT_EQ(class_mess(c, gensym("acceptsdrag"))->m_fun, as_method(own_acceptsdrag));
        EXPECT_EQ(class_mess(c, gensym("notify"))->m_fun, as_method(own_notify));
        // the rest are the table's
        for (long i = 0; i < box.count; ++i) {
            const std::string name = box.rows[i].name;
            if (name != "acceptsdrag" && name != "notify") {
                EXPECT_EQ(class_mess(c, gensym(box.rows[i].name))->m_fun, box.rows[i].fn) << name;
            }
        }
        for (long i = 0; i < text.count; ++i)
            EXPECT_EQ(class_mess(c, gensym(text.rows[i].name))->m_fun, text.rows[i].fn) << text.rows[i].name;
    }
    // a box without a text field has none of the text messages
    t_class* plain = class_new("msgtable_plain", nullptr, nullptr, sizeof(t_jbox), nullptr, 0);
    jbox_initclass(plain, 0);
    for (long i = 0; i < text.count; ++i)
        EXPECT_FALSE(has(plain, text.rows[i].name)) << text.rows[i].name;
    for (t_class* c : {before, after, plain})
        class_free(c);
}

TEST(ClassMessageTables, ObjectBoxHasItsEditingAndCompletionMessagesWhenRegistered)
{
    jpatcher_api_init();
    for (const char* cls : {"newobj", "newex"}) {
        t_class* c = class_findbyname(gensym("box"), gensym(cls));
        ASSERT_NE(c, nullptr) << cls;
        for (const char* name : {"enter", "pupdate", "autocompletion", "tokenmode", "autocompletion_query",
                                 "replacenametext", "getnametextandicon", "getdescription", "getargumentinfo",
                                 "getattributeinfo", "color", "postname", "jsave"})
            EXPECT_TRUE(has(c, name)) << cls << " " << name;
        EXPECT_EQ(class_mess(c, gensym("pupdate"))->m_fun, class_mess(c, gensym("enter"))->m_fun)
            << "a changed abstraction file rebuilds the box as a retype does";
    }
}

}  // namespace
