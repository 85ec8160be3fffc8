// The documentation window's building blocks: page heads of the documentation files,
// the order of related topics, the key of a page's folder, and the search
// excerpt and query text (escaped, whole characters kept).
#include <gtest/gtest.h>

#include "jpatcherlib/web/docwindow.h"

namespace {

// Each row gives a head text and the element names to look for, with nullptr where no patch
// element is wanted. A private value of 1 hides the page and 0 leaves it shown. The second row
// also checks that entities in the name are decoded.
TEST(DocPages, TitleAndPatchComeFromTheHead)
{
    struct Case {
        const char* head;
        const char* title;
        const char* patch;
        bool shown;
        const char* titleElement;
        const char* patchElement;
    } cases[] = {
        {"<?xml?><chapter name=\"Tutorial 1: Hello\"><openfile name=\"01_hello.qorpat\"/>", "Tutorial 1: Hello",
         "01_hello.qorpat", true, "chapter", "openfile"},
        {"<vignette name=\"Fish &amp; Chips &quot;now&quot; &lt;b&gt;\">", "Fish & Chips \"now\" <b>", "", true, "vignette",
         nullptr},
        {"<ybkobjectlist/><ybkobject name=\"metro\" module=\"qor\">", "metro", "", true, "ybkobject", nullptr},
        {"<ybkobject module=\"qor\">", "", "", true, "ybkobject", nullptr},
        {"<vignette name=\"Hidden\" private=\"1\">", "", "", false, "vignette", nullptr},
        {"<vignette name=\"Shown\" private=\"0\">", "Shown", "", true, "vignette", nullptr},
        {"<chapter name=\"No patch\">", "No patch", "", true, "chapter", "openfile"},
        {"", "", "", true, "chapter", "openfile"},
    };
    for (const Case& c : cases) {
        // Both strings start non-empty, so a row that expects an empty title or patch passes only
        // if the function really clears them.
        std::string title = "x", patch = "y";
        EXPECT_EQ(docwindow_pagehead(c.head, c.titleElement, c.patchElement, &title, &patch), c.shown) << c.head;
        // A hidden page promises nothing about its outputs, so they are compared only for shown
        // ones.
        if (c.shown) {
            EXPECT_EQ(title, c.title) << c.head;
            EXPECT_EQ(patch, c.patch) << c.head;
        }
    }
}

// Chapter numbers are compared as numbers: Tutorial 2 comes before Tutorial 10, which plain text
// order would reverse.
TEST(DocPages, RelatedTopicsSortUntitledFirstThenByChapterNumber)
{
    std::vector<t_docrelatedentry_text> e = {
        {"t10", "Tutorial 10: Foo", ""}, {"t2", "Tutorial 2: Bar", ""},   {"b", "Basics", ""},
        {"none", "", ""},               {"a1", "Appendix 3: X", ""},     {"t1", "Tutorial 1: Start", ""},
    };
    docwindow_sortentries(e);
    std::vector<std::string> names;
    for (auto& x : e)
        names.push_back(x.name);
    EXPECT_EQ(names, (std::vector<std::string>{"none", "a1", "b", "t1", "t2", "t10"}));
}

// The key joins the last two folders above the page with a bar, and the fragment plays no part. A
// page with fewer than two folders above it gets an empty key.
TEST(DocPages, TheRelatedKeyIsTheFolderAndSubfolder)
{
    struct Case {
        const char* url;
        const char* key;
    } cases[] = {
        {"file:///Yutbek/docs/refpages/qor-ref/metro.qorref.xml", "refpages|qor-ref"},
        {"file:///d/tutorials/qor-tut/qortut01.qortut.xml#top", "tutorials|qor-tut"},
        {"file:///d/page.html", ""},
        {"metro.qorref.xml", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(docwindow_relatedkey(c.url), c.key) << c.url;
}

TEST(DocSearch, ExcerptsStartAtACapitalAndKeepUtf8Whole)
{
    // The excerpt opens at "The", the nearest capital before the match, not at "Intro". The tab
    // and the line feed each come out as a space.
    const std::string text = "Intro. The metro object sends bangs; metro\tis\nregular.";
    EXPECT_EQ(docwindow_excerpt(text, "metro"),
              "The <strong>metro</strong> object sends bangs; <strong>metro</strong> is regular.");
    // no match: from the start
    EXPECT_EQ(docwindow_excerpt("Plain <text>", "zzz"), "Plain &lt;text&gt;");
    // no capital shortly before the match: from the match
    EXPECT_EQ(docwindow_excerpt("all lower case then match", "match"), "<strong>match</strong>");
    // Cyrillic and typographic marks stay valid UTF-8
    const std::string cyr = "Text \xD0\x9C\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x94 ok";
    // Typographic quotes and the long dash are turned into plain ones, while the Cyrillic bytes
    // pass through untouched.
    EXPECT_EQ(docwindow_excerpt(cyr, "ok"),
              "Text \xD0\x9C\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE &quot;quoted&quot; - <strong>ok</strong>");
    // long texts end at a space after 150 characters with " ..."
    std::string longText = "Start ";
    // Builds 306 characters, so the cut must happen.
    for (int i = 0; i < 60; ++i)
        longText += "word ";
    const std::string ex = docwindow_excerpt(longText, "Start");
    EXPECT_EQ(ex.substr(ex.size() - 4), " ...");
    // The limit leaves room beyond 150 characters for the strong tags (17), the ending (4) and the
    // rest of a word.
    EXPECT_LT(ex.size(), 190u);
    EXPECT_GE(ex.size(), 150u);
}

// Double quotes are doubled, and the LIKE wildcards and the backslash itself get a backslash in
// front.
TEST(DocSearch, QueryTextAndHtmlAreEscaped)
{
    EXPECT_EQ(docwindow_likeliteral("say \"hi\""), "say \"\"hi\"\"");
    EXPECT_EQ(docwindow_likeliteral("100%_a\\b"), "100\\%\\_a\\\\b");
    EXPECT_EQ(docwindow_htmlescape("<a href='x'>&\"</a>"), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
}

}  // namespace
