// Named dictionaries and dict text: registration by generated name, sending
// dictionaries and other objects out of outlets, key paths, template checks,
// and conversion between dict text, JSON, atoms and dictionaries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/values/dictobj_internal.h"
#include "qor/qor.h"
#include "wires_support.h"

namespace {

using wires::make;
using wires::rx_anything_class;
using wires::t_rx;

// The atoms under key as text ("1 2 hello"), strings read as symbols.
std::string valueText(t_dictionary* d, const char* key)
{
    long ac = 0;
    t_atom* av = nullptr;
    // Strings come back as symbols here, so the A_SYM case below covers both quoted text and bare
    // words.
    if (dictionary_getatoms_ext(d, gensym(key), 1, &ac, &av) != 0)
        return "<missing>";
    std::string out;
    for (long i = 0; i < ac; ++i) {
        if (i)
            out += ' ';
        // The letter in front keeps atoms apart that would print alike: the integer 1 gives "i1"
        // and the symbol 1 gives "s1". std::to_string writes six decimals, so 2.5 becomes
        // "f2.500000", which is the form the tables below must use.
        switch (atom_gettype(&av[i])) {
        case A_LONG: out += "i" + std::to_string(atom_getlong(&av[i])); break;
        case A_FLOAT: out += "f" + std::to_string(atom_getfloat(&av[i])); break;
        case A_SYM: out += "s" + std::string(atom_getsym(&av[i])->s_name); break;
        // A nested dictionary shows only as "dict", so a test that cares about its contents has to
        // fetch it and read its keys separately.
        case A_OBJ: out += atomisdictionary(&av[i]) ? "dict" : "obj"; break;
        default: out += "?";
        }
    }
    return out;
}

// Parses dict text (the 0 argument; 1 selects JSON) into a new dictionary that the caller frees.
// It uses EXPECT because ASSERT needs a function returning void, so after a failed parse the
// caller still gets whatever d holds.
t_dictionary* fromText(const char* text)
{
    t_dictionary* d = nullptr;
    EXPECT_EQ(dictobj_dictionaryfromstring(&d, text, 0, nullptr), 0) << text;
    return d;
}

TEST(DictNames, RegisterWithEmptyNameMakesAUniqueName)
{
    t_dictionary* d = dictionary_new();
    dictionary_appendlong(d, gensym("k"), 4);
    t_symbol* name = gensym("");
    // The symbol's address is passed because an empty name is replaced in place: afterwards name
    // holds the generated one.
    ASSERT_EQ(dictobj_register(d, &name), d);
    // This must stop the test on failure, since the loop below reads characters 1 to 9. The
    // expected form is a 'u' followed by nine digits.
    ASSERT_EQ(std::strlen(name->s_name), 10u);
    EXPECT_EQ(name->s_name[0], 'u');
    for (int i = 1; i < 10; ++i)
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name->s_name[i]))) << name->s_name;
    EXPECT_EQ(dictobj_namefromptr(d), name);

    t_dictionary* found = dictobj_findregistered_retain(name);
    EXPECT_EQ(found, d);
    // Balances the retain above, so that the test is back to its own hold on d before it
    // unregisters and frees it.
    dictobj_release(found);

    // A clone is a separate, unnamed dictionary owned by the caller, so it ends with object_free
    // and not with dictobj_release.
    t_dictionary* copy = dictobj_findregistered_clone(name);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, d);
    EXPECT_EQ(valueText(copy, "k"), "i4");
    EXPECT_EQ(dictobj_namefromptr(copy), nullptr);
    object_free(copy);

    EXPECT_EQ(dictobj_findregistered_retain(gensym("dictobj_test_nobody")), nullptr);
    EXPECT_EQ(dictobj_findregistered_clone(gensym("dictobj_test_nobody")), nullptr);
    dictobj_unregister(d);
    object_free(d);
}

TEST(DictSend, OneDictionaryGoesOutByName)
{
    t_rx* src = make();
    // The outlet belongs to src and is joined straight to rx, so rx's last_sel, last_ac and
    // last_av show what was sent.
    t_outlet* out = static_cast<t_outlet*>(outlet_new(src, nullptr));
    t_rx* rx = make(1, rx_anything_class());
    ASSERT_EQ(outlet_add(out, rx), 0);

    t_dictionary* d = dictionary_new();
    t_atom a;
    atom_setobj(&a, d);
    // d has no name yet; sending it registers it. The receiver gets the message "dictionary" with
    // that name as its one argument and can look the object up again from it.
    dictobj_outlet_atoms(out, 1, &a);
    t_symbol* name = dictobj_namefromptr(d);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(rx->last_sel, gensym("dictionary"));
    ASSERT_EQ(rx->last_ac, 1);
    EXPECT_EQ(atom_getsym(&rx->last_av[0]), name);
    EXPECT_EQ(object_findregistered(gensym("dictionary"), name), d);

    // Several atoms: objects become printable names.
    t_atom mixed[4];
    atom_setsym(&mixed[0], gensym("tag"));
    atom_setobj(&mixed[1], d);
    t_string* s = string_new("x");
    atom_setobj(&mixed[2], s);
    t_atomarray* arr = atomarray_new(0, nullptr);
    atom_setobj(&mixed[3], arr);
    // By now d is registered, so its text includes its name, while the string and the atomarray
    // turn into fixed placeholders. The plain symbol passes through as it is.
    dictobj_outlet_anything(out, gensym("reply"), 4, mixed);
    EXPECT_EQ(rx->last_sel, gensym("reply"));
    ASSERT_EQ(rx->last_ac, 4);
    EXPECT_EQ(atom_getsym(&rx->last_av[0]), gensym("tag"));
    EXPECT_EQ(atom_getsym(&rx->last_av[1]), gensym(("(dictionary:" + std::string(name->s_name) + ")").c_str()));
    EXPECT_EQ(atom_getsym(&rx->last_av[2]), gensym("<string-object>"));
    EXPECT_EQ(atom_getsym(&rx->last_av[3]), gensym("<atomarray-object>"));
    EXPECT_EQ(atom_getobj(&mixed[1]), d);   // the caller's atoms are untouched

    // This dictionary was never sent or registered, so there is no name to show and the
    // placeholder is used instead.
    t_dictionary* loose = dictionary_new();
    atom_setobj(&a, loose);
    // Rewrites the atom in place and answers 1 when it did. The second call below finds a symbol
    // already there and answers 0.
    EXPECT_EQ(dictobj_atom_safety(&a), 1);
    EXPECT_EQ(atom_getsym(&a), gensym("<dictionary-object>"));
    EXPECT_EQ(dictobj_atom_safety(&a), 0);
    atom_setobj(&a, rx);
    EXPECT_EQ(dictobj_atom_safety(&a), 1);
    EXPECT_EQ(atom_getsym(&a), gensym("<other-object>"));

    object_free(loose);
    object_free(s);
    object_free(arr);
    // The test never registered d itself, but the first send did, so the name has to be taken back
    // before the object is freed.
    dictobj_unregister(d);
    object_free(d);
    object_free(src);
    object_free(rx);
}

TEST(DictKeys, PathsWalkCreateAndIndex)
{
    t_dictionary* d = dictionary_new();
    t_dictionary* target = nullptr;
    t_symbol* key = nullptr;
    long index = -1;
    t_atom path;
    atom_setsym(&path, gensym("x::y::z"));
    {
        // Each block has its own capture, so the error posted here cannot be mistaken for one from
        // the silent call that follows.
        qortest::ConsoleCapture capture;
        EXPECT_EQ(dictobj_key_parse(nullptr, d, &path, 0, &target, &key, &index), -1);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "no dictionary named x, cannot access values"));
    }
    {
        qortest::ConsoleCapture capture;
        // The switch is not tied to a dictionary or a call, so it has to go back to 0 or later
        // failures would post nothing. It mutes only the message: the result is still -1.
        dictobj_key_parse_setsilent(1);
        EXPECT_EQ(dictobj_key_parse(nullptr, d, &path, 0, &target, &key, &index), -1);
        dictobj_key_parse_setsilent(0);
        EXPECT_FALSE(capture.contains(POSTLEVEL_ERROR, "cannot access values"));
    }
    dictionary_appendlong(d, gensym("x"), 1);   // not a dictionary: replaced when creating
    // With creation on, the integer under x gives way to a dictionary and y is made inside it. The
    // last part, z, is not walked into: target is the dictionary meant to hold it, and key is z.
    ASSERT_EQ(dictobj_key_parse(nullptr, d, &path, 1, &target, &key, &index), 0);
    EXPECT_EQ(key, gensym("z"));
    EXPECT_EQ(index, -1);
    t_object* x = nullptr;
    t_object* y = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("x"), &x), 0);
    ASSERT_EQ(dictionary_getdictionary(reinterpret_cast<t_dictionary*>(x), gensym("y"), &y), 0);
    EXPECT_EQ(reinterpret_cast<t_object*>(target), y);

    // The same path now walks without creating.
    t_dictionary* again = nullptr;
    atom_setsym(&path, gensym("x::y::list[12]"));
    // Nothing is stored under "list", yet the parse succeeds: without creation only the
    // dictionaries before the last key must exist.
    ASSERT_EQ(dictobj_key_parse(nullptr, d, &path, 0, &again, &key, &index), 0);
    EXPECT_EQ(again, target);
    EXPECT_EQ(key, gensym("list"));
    EXPECT_EQ(index, 12);
    // The index reads like "%i": octal and hexadecimal prefixes count.
    for (const auto& [text, want] : std::initializer_list<std::pair<const char*, long>>{
             {"list[0x10]", 16}, {"list[010]", 8}, {"list[-3]", -3}, {"list[]", -1}}) {
        // Reset for each row, so an index left by the row before cannot pass for this one's
        // answer.
        index = -1;
        atom_setsym(&path, gensym(text));
        ASSERT_EQ(dictobj_key_parse(nullptr, d, &path, 0, &again, &key, &index), 0) << text;
        EXPECT_EQ(key, gensym("list")) << text;
        EXPECT_EQ(index, want) << text;
    }
    // Long integer keys are never cut, so neighbours stay apart.
    atom_setlong(&path, 1234567890123456789LL);
    // The index pointer may be null when the caller has no use for it.
    ASSERT_EQ(dictobj_key_parse(nullptr, d, &path, 0, &again, &key, nullptr), 0);
    EXPECT_EQ(key, gensym("1234567890123456789"));

    atom_setlong(&path, 42);
    ASSERT_EQ(dictobj_key_parse(nullptr, d, &path, 0, &again, &key, nullptr), 0);
    EXPECT_EQ(key, gensym("42"));
    // A key with a single part has nothing to walk, so the target is the starting dictionary
    // itself.
    EXPECT_EQ(again, d);
    atom_setfloat(&path, 1.5);
    // A float cannot serve as a key: it is refused, not turned into text.
    EXPECT_EQ(dictobj_key_parse(nullptr, d, &path, 0, &again, &key, nullptr), -1);
    object_free(d);
}

TEST(DictValidate, TemplateKeysMustMatch)
{
    // In this template "*" accepts whatever value name has, but the key must still be there. For
    // size, the leading atoms must be 3 and 4.
    t_dictionary* t = fromText("name : * size : 3 4");
    struct Case {
        const char* text;
        long valid;
    };
    // Key order and extra trailing atoms do not matter, so "3 4 5" passes. Too few atoms, a
    // different number, or the float 3.0 in place of the integer 3 all fail.
    for (const auto& [text, valid] : std::initializer_list<Case>{
             {"name : anything size : 3 4 5", 1},
             {"size : 3 4 name : 1", 1},
             {"name : x size : 3", 0},
             {"name : x size : 3 5", 0},
             {"size : 3 4", 0},
             {"name : x size : 3.0 4", 0},
         }) {
        t_dictionary* d = fromText(text);
        EXPECT_EQ(dictobj_validate(reinterpret_cast<t_object*>(t), reinterpret_cast<t_object*>(d)), valid) << text;
        object_free(d);
    }
    EXPECT_EQ(dictobj_validate(nullptr, reinterpret_cast<t_object*>(t)), 0);
    object_free(t);
}

struct TextCase {
    const char* text;
    // Must list each key the text yields, because the number of pairs is also compared with the
    // dictionary's entry count.
    std::vector<std::pair<const char*, const char*>> values;
};

TEST(DictText, TextBecomesTypedValues)
{
    // Position matters for negative integers: -5 alone is an integer, but after another atom it
    // stays a symbol, while -2.5 is a float even in second place. A key with no value gets the
    // symbol *, and empty braces become the symbol (dictionary).
    for (const auto& c : std::initializer_list<TextCase>{
             {"a : 1 b : 2.5 c : hello d : 1 2 3 e : { f : 1 }",
              {{"a", "i1"}, {"b", "f2.500000"}, {"c", "shello"}, {"d", "i1 i2 i3"}, {"e", "dict"}}},
             {"a : -5", {{"a", "i-5"}}},
             {"a : 1 -5", {{"a", "i1 s-5"}}},
             {"a : 1.5 -2.5 1e3", {{"a", "f1.500000 f-2.500000 s1e3"}}},
             {"a :", {{"a", "s*"}}},
             {"a : \"two words\" b:x", {{"a", "stwo words"}, {"b", "sx"}}},
             {"a : 1.5abc 2", {{"a", "s1.5abc i2"}}},
             {"a : say\"hi\\ b : 007", {{"a", "ssay\"hi\\"}, {"b", "i7"}}},
             {"a : { } b : 1", {{"a", "s(dictionary)"}, {"b", "i1"}}},
             // Every colon marks a pair, so a second colon is the next key.
             {"a : : b", {{"a", "s*"}, {":", "sb"}}},
             // Only a space separates tokens: a tab stays inside its token.
             {"a :\t1 b : 2", {{"a", "s\t1"}, {"b", "i2"}}},
             {"", {}},
         }) {
        t_dictionary* d = fromText(c.text);
        // Empty text must still give a dictionary, one with no entries, and not a null pointer.
        ASSERT_NE(d, nullptr) << c.text;
        EXPECT_EQ(dictionary_getentrycount(d), static_cast<t_atom_long>(c.values.size())) << c.text;
        for (const auto& [key, value] : c.values)
            EXPECT_EQ(valueText(d, key), value) << c.text << " / " << key;
        object_free(d);
    }
}

TEST(DictText, NestedDictionariesRoundTripThroughAtoms)
{
    t_dictionary* d = fromText("e : { f : 1 g : { h : x y } } n : 2 empty : { }");
    t_object* e = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, gensym("e"), &e), 0);
    EXPECT_EQ(valueText(reinterpret_cast<t_dictionary*>(e), "f"), "i1");

    long ac = 0;
    t_atom* av = nullptr;
    // A count of 0 and a null array ask the call to allocate the atoms, which the test frees
    // further down once back has been built from them.
    ASSERT_EQ(dictobj_dictionarytoatoms(d, &ac, &av), 0);
    long size = 0;
    char* text = nullptr;
    atom_gettext(ac, av, &size, &text, 0);
    // The empty braces were already read as a symbol when the text was parsed, so they come out as
    // (dictionary) and not as { }.
    EXPECT_STREQ(text, "e : { f : 1 g : { h : x y } } n : 2 empty : (dictionary)");
    sysmem_freeptr(text);

    t_dictionary* back = nullptr;
    ASSERT_EQ(dictobj_dictionaryfromatoms(&back, ac, av), 0);
    ASSERT_NE(back, nullptr);
    t_object* g = nullptr;
    // e is reused and from here on points into back, no longer into d.
    ASSERT_EQ(dictionary_getdictionary(back, gensym("e"), &e), 0);
    ASSERT_EQ(dictionary_getdictionary(reinterpret_cast<t_dictionary*>(e), gensym("g"), &g), 0);
    EXPECT_EQ(valueText(reinterpret_cast<t_dictionary*>(g), "h"), "sx sy");
    EXPECT_EQ(valueText(back, "n"), "i2");

    // The caller's array is reused and grown.
    long ac2 = 1;
    auto* mine = reinterpret_cast<t_atom*>(sysmem_newptr(sizeof(t_atom)));
    // The array must come from sysmem_newptr and be passed by address, since one atom is too small
    // and the call has to grow it. Both ac2 and mine are updated.
    ASSERT_EQ(dictobj_dictionarytoatoms(back, &ac2, &mine), 0);
    EXPECT_GT(ac2, 4);
    sysmem_freeptr(mine);
    sysmem_freeptr(av);

    t_dictionary* none = dictionary_new();
    ac = 0;
    av = nullptr;
    // An empty dictionary is reported as -1, not as success with zero atoms.
    EXPECT_EQ(dictobj_dictionarytoatoms(none, &ac, &av), -1);
    object_free(none);
    object_free(back);
    object_free(d);
}

TEST(DictText, JsonFailuresReportAndClear)
{
    t_dictionary* d = dictionary_new();
    char error[400] = "";
    // d goes in holding a live dictionary. The call takes it over and, on failure, leaves null, so
    // the caller must not keep another pointer to the old one.
    EXPECT_NE(dictobj_dictionaryfromstring(&d, "{ \"a\" : ", 1, error), 0);
    EXPECT_EQ(d, nullptr);   // the earlier dictionary was freed
    EXPECT_NE(error[0], 0);
    EXPECT_NE(dictobj_dictionaryfromstring(&d, "not json", 1, nullptr), 0);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(dictobj_dictionaryfromstring(nullptr, "a : 1", 0, nullptr), -2);
    ASSERT_EQ(dictobj_dictionaryfromstring(&d, "{ \"a\" : [1, 2] }", 1, nullptr), 0);
    EXPECT_EQ(valueText(d, "a"), "i1 i2");
    // Valid JSON that is not an object gives no dictionary.
    EXPECT_EQ(dictobj_dictionaryfromstring(&d, "[1, 2]", 1, nullptr), 0);
    // A result of 0 therefore does not prove there is a dictionary; the pointer has to be checked
    // as well.
    EXPECT_EQ(d, nullptr);

    long size = 0;
    char* json = nullptr;
    ASSERT_EQ(dictobj_jsonfromstring(&size, &json, "a : 1 b : x y"), 0);
    // A single value is written bare, while several atoms under one key become an array.
    EXPECT_STREQ(json, "{\n\t\"a\" : 1,\n\t\"b\" : [ \t\"x\", \t\"y\" ]\n}\n");
    // The size counts the characters without the terminating zero.
    EXPECT_EQ(size, static_cast<long>(std::strlen(json)));
    sysmem_freeptr(json);
}

}  // namespace
