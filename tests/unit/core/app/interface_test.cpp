// Key commands of locked patchers through the qor object: definitions by key
// and class, lookups by class and key, instruction texts, which keys apply in
// a class name space, and their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app/appsteps.h"
#include "core/app/qorobject.h"
#include "qor/qor_atom.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Defines key commands by message, looks them up again and lists the ones that apply in a class
// name space. The first call to the accessor sets up the object system and adds the key command
// methods to the class; the later helpers go through it, so the set-up has run before a message is
// sent. Definitions stay in the shared object, which is why each test uses class names of its own.
t_object* qor()
{
    // A static local is initialised once, and the comma operator fixes the order: the object
    // system first, then the methods on the class it made.
    static const bool started = (m_obj_init(), interface_addkeycommands(qor_class()), true);
    (void)started;
    return static_cast<t_object*>(gensym("qor")->s_thing);
}

void send(const char* msg, std::vector<const char*> words)
{
    std::vector<t_atom> av(words.size());
    for (size_t i = 0; i < words.size(); ++i)
        atom_setsym(&av[i], gensym(words[i]));
    object_method_typed(qor(), gensym(msg), long(av.size()), av.data(), nullptr);
}

t_atom ask(const char* msg, const char* a, const char* b)
{
    t_atom av[2], rv;
    atom_setsym(av, gensym(a));
    atom_setsym(av + 1, gensym(b));
    // Preset to a long, so a method that answers nothing fails both the A_OBJ and the A_SYM checks
    // made by the callers.
    atom_setlong(&rv, -1);
    object_method_typed(qor(), gensym(msg), 2, av, &rv);
    return rv;
}

TEST(KeyCommands, DefinedByKeyThenClassAndLookedUpByClassThenKey)
{
    ASSERT_NE(qor(), nullptr);
    send("definecommand", {"kn", "kpatcher", "insertobj", "toggle"});
    t_atom found = ask("lookupcommand", "kpatcher", "kn");
    ASSERT_EQ(atom_gettype(&found), A_OBJ);
    // The object atom carries the address of an atom array, not a real object, so the cast is
    // valid only after the A_OBJ check above. In this entry the command is at index 2 and its
    // argument at index 3.
    auto* entry = static_cast<t_atom*>(atom_getobj(&found));
    EXPECT_EQ(atom_getlong(entry), 1);
    EXPECT_EQ(atom_getsym(entry + 2), gensym("insertobj"));
    EXPECT_EQ(atom_getsym(entry + 3), gensym("toggle"));
    // Definition takes the key first, lookup takes the class first. With the words swapped nothing
    // matches, and a miss is an empty symbol, so callers must test the atom's type before casting.
    t_atom swapped = ask("lookupcommand", "kn", "kpatcher");
    EXPECT_EQ(atom_gettype(&swapped), A_SYM);
    EXPECT_EQ(atom_getsym(&swapped), gensym(""));
    // two arguments store nothing; a second definition overrides the first
    send("definecommand", {"km", "kpatcher"});
    // The result is stored in a variable inside the call because atom_gettype needs an address,
    // which a returned temporary does not have.
    EXPECT_EQ(atom_gettype(&(found = ask("lookupcommand", "kpatcher", "km"))), A_SYM);
    send("definecommand", {"kn", "kpatcher", "keycommandmenu"});
    found = ask("lookupcommand", "kpatcher", "kn");
    EXPECT_EQ(atom_getsym(static_cast<t_atom*>(atom_getobj(&found)) + 2), gensym("keycommandmenu"));
    // instructions follow the entry
    send("definecommandinstructions", {"kpatcher", "kn", "Opens the menu"});
    EXPECT_EQ(atom_getsym(&(found = ask("lookupcommandinstructions", "kpatcher", "kn"))), gensym("Opens the menu"));
    EXPECT_EQ(atom_getsym(&(found = ask("lookupcommandinstructions", "kpatcher", "kq"))), gensym(""));
}

TEST(KeyCommands, ListedSortedAndOnlyWhereTheyApply)
{
    ASSERT_NE(qor(), nullptr);
    send("definecommand", {"B", "klisted", "keycommandmenu"});
    send("definecommand", {"a", "klisted", "keycommandmenu"});
    send("definecommand", {"C", "klisted", "insertobj", "toggle"});   // "toggle" is no class of "nobox"
    send("definecommandinstructions", {"klisted", "a", "first"});
    struct Case { const char* ns; std::vector<std::string> keys; };
    // Sorting ignores case: plain byte order would give "B", "C", "a". In "nobox" the key "C"
    // drops out because its command would create a "toggle" there.
    for (const Case& c : {Case{"box", {"a", "B", "C"}}, Case{"nobox", {"a", "B"}}}) {
        long count = 0;
        t_symbol **keys = nullptr, **texts = nullptr;
        interface_getkeycommands(gensym(c.ns), gensym("klisted"), &count, &keys, &texts);
        std::vector<std::string> got;
        for (long i = 0; i < count; ++i)
            got.push_back(keys[i]->s_name);
        EXPECT_EQ(got, c.keys) << c.ns;
        ASSERT_GT(count, 0);
        // The two arrays run in parallel. Key "a" sorts first in both cases, so its text must be
        // at index 0. Both arrays belong to the caller, who frees them.
        EXPECT_STREQ(texts[0]->s_name, "first");
        sysmem_freeptr(keys);
        sysmem_freeptr(texts);
    }
}

}  // namespace
