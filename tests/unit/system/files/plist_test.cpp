// Property lists: every value kind, order and lookup, and the refusals of
// malformed or hostile input with the line they name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "system/files/plist.h"

namespace {

// Feeds property list text to the parser and checks the resulting tree or the refusal message.
// Parsed owns one parse result together with its message, and frees the tree when it goes out of
// scope. doc() supplies the XML header and the plist element, so most cases give only the body.
// Values are reached from the root by key or index, and the pointers the accessors return are used
// only while their Parsed is alive.
struct Parsed {
    t_plist* p;
    std::string err;
    explicit Parsed(const std::string& text)
    {
        char buf[512];
        p = plist_parse(text.data(), text.size(), buf, sizeof buf);
        // Copied after a successful parse too, so plist_parse has to leave a terminated string in
        // the buffer either way.
        err = buf;
    }
    // After a refused parse p is null, so plist_free has to accept null.
    ~Parsed() { plist_free(p); }
};

std::string doc(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

}  // namespace

TEST(Plist, ReadsEveryKindInFileOrder)
{
    // Some values carry a detail of their own: blanks around -42, a hexadecimal integer, a line
    // break inside the base64 data, an empty nested array, and escaped characters next to raw
    // UTF-8 bytes.
    Parsed r(doc("<dict>"
                 "<key>CFBundleExecutable</key><string>thing.so</string>"
                 "<key>n</key><integer> -42 </integer>"
                 "<key>hex</key><integer>0x10</integer>"
                 "<key>r</key><real>2.5</real>"
                 "<key>yes</key><true/>"
                 "<key>no</key><false/>"
                 "<key>when</key><date>2026-01-02T03:04:05Z</date>"
                 "<key>bytes</key><data>aGVs\nbG8=</data>"
                 "<key>list</key><array><string>a</string><integer>1</integer><array/></array>"
                 "<key>empty</key><string></string>"
                 "<key>amp</key><string>a &amp; b &lt;c&gt; \xc3\xa9</string>"
                 "</dict>"));
    ASSERT_NE(r.p, nullptr) << r.err;
    ASSERT_EQ(plist_type(r.p), PLIST_DICT);
    EXPECT_EQ(plist_count(r.p), 11);
    EXPECT_STREQ(plist_key(r.p, 0), "CFBundleExecutable");
    // Keys keep the order of the text, so the last of the eleven sits at index 10.
    EXPECT_STREQ(plist_key(r.p, 10), "amp");
    EXPECT_STREQ(plist_getstring(r.p, "CFBundleExecutable"), "thing.so");
    EXPECT_EQ(plist_integer(plist_get(r.p, "n")), -42);
    EXPECT_EQ(plist_integer(plist_get(r.p, "hex")), 16);
    EXPECT_DOUBLE_EQ(plist_real(plist_get(r.p, "r")), 2.5);
    EXPECT_EQ(plist_boolean(plist_get(r.p, "yes")), 1);
    EXPECT_EQ(plist_boolean(plist_get(r.p, "no")), 0);
    // A date is handed back as its text, not converted to a time.
    EXPECT_STREQ(plist_string(plist_get(r.p, "when")), "2026-01-02T03:04:05Z");
    size_t n = 0;
    const unsigned char* bytes = plist_data(plist_get(r.p, "bytes"), &n);
    // The two base64 groups decode to "hel" and "lo"; the line break between them adds nothing.
    ASSERT_EQ(n, 5u);
    EXPECT_EQ(std::memcmp(bytes, "hello", 5), 0);
    const t_plist* list = plist_get(r.p, "list");
    ASSERT_EQ(plist_count(list), 3);
    EXPECT_STREQ(plist_string(plist_item(list, 0)), "a");
    EXPECT_EQ(plist_type(plist_item(list, 2)), PLIST_ARRAY);
    // The array holds three items, so index 3 is the first one out of range and gives null.
    EXPECT_EQ(plist_item(list, 3), nullptr);
    // An empty string value is "" and not null, which keeps it distinct from a missing key.
    EXPECT_STREQ(plist_getstring(r.p, "empty"), "");
    EXPECT_STREQ(plist_getstring(r.p, "amp"), "a & b <c> \xc3\xa9");
    // a key of another kind is not a string; a missing key is null
    EXPECT_EQ(plist_getstring(r.p, "n"), nullptr);
    EXPECT_EQ(plist_get(r.p, "absent"), nullptr);
}

// One refusal: a label for test output, the input, and the part of the message that must appear.
// Matching a fragment leaves the rest of the wording free to change.
struct BadCase {
    const char* what;
    std::string text;
    const char* error;   // fragment of the message
};

TEST(Plist, RefusesMalformedInputWithItsLine)
{
    // Builds properly closed arrays two levels beyond the limit, so nesting depth is the only
    // reason to refuse them.
    std::string deep;
    for (int i = 0; i < PLIST_MAX_DEPTH + 2; ++i)
        deep += "<array>";
    for (int i = 0; i < PLIST_MAX_DEPTH + 2; ++i)
        deep += "</array>";
    // Each input is meant to break one rule, so that the fragment shows which check refused it.
    // The 23-digit integer, for example, is well formed but exceeds 64 bits, and must be refused
    // rather than wrapped or clamped.
    const BadCase cases[] = {
        {"not xml", "plain text", "line 1"},
        {"unclosed", doc("<dict><key>a</key><string>x</string>"), "line"},
        {"no plist", "<dict></dict>", "one <plist> element"},
        {"empty plist", "<plist></plist>", "empty <plist>"},
        {"unknown element", doc("<dict><key>a</key><blob/></dict>"), "unknown element <blob>"},
        {"key without value", doc("<dict><key>a</key></dict>"), "key without a value"},
        {"value without key", doc("<dict><string>x</string></dict>"), "without a key"},
        {"two keys", doc("<dict><key>a</key><key>b</key><string>x</string></dict>"), "two keys in a row"},
        {"duplicate key", doc("<dict><key>a</key><true/><key>a</key><false/></dict>"), "duplicate key \"a\""},
        {"bad integer", doc("<integer>12x</integer>"), "bad integer"},
        {"huge integer", doc("<integer>99999999999999999999999</integer>"), "bad integer"},
        {"bad real", doc("<real>one</real>"), "bad real"},
        {"bad base64", doc("<data>@@@@</data>"), "bad base64"},
        {"element in value", doc("<string>a<string>b</string></string>"), "inside a value"},
        {"text in dict", doc("<dict>loose</dict>"), "text outside a value"},
        {"two roots", doc("<true/><false/>"), "more than one top-level value"},
        {"too deep", doc(deep), "nested deeper"},
        {"entities", "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\">]><plist><string>&a;</string></plist>",
         "entity declarations are not allowed"},
    };
    for (const BadCase& c : cases) {
        Parsed r(c.text);
        // A refusal returns no tree at all, even when the values before the fault were valid.
        EXPECT_EQ(r.p, nullptr) << c.what;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.what << ": " << r.err;
    }
    // the line of the fault is named
    Parsed r(std::string("<plist>\n<dict>\n<key>a</key>\n<bogus/>\n</dict>\n</plist>"));
    EXPECT_NE(r.err.find("line 4"), std::string::npos) << r.err;
}

TEST(Plist, TooLargeAndMissingFilesAreErrors)
{
    // One byte over the limit. Blanks alone would be refused as XML as well, so the exact message
    // below shows that the size is checked first.
    std::string big(size_t(PLIST_MAX_BYTES) + 1, ' ');
    char err[128];
    EXPECT_EQ(plist_parse(big.data(), big.size(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "property list too large");
    EXPECT_EQ(plist_readfile("/nonexistent/Info.plist", err, sizeof err), nullptr);
    EXPECT_NE(std::string(err).find("cannot open"), std::string::npos);
    // accessors are safe on null and on the wrong kind
    EXPECT_EQ(plist_count(nullptr), 0);
    EXPECT_EQ(plist_string(nullptr), nullptr);
    EXPECT_EQ(plist_key(nullptr, 0), nullptr);
}
