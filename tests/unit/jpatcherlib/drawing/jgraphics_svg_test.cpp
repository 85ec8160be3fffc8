// SVG drawings: sizes from drawable bounds, documents that are not SVG or not
// XML, drawing under a zoom, files, resources and the named cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console_capture.h"
#include "jgraphics_support.h"
#include "qor/qor.h"
#include "qor/qor_jgraphics.h"

using qortest::Canvas;
using qortest::inkBounds;

namespace {

// The rectangle's right edge is 5 + 20 = 25 and its bottom edge 5 + 10 = 15. Both differ from the
// declared 40 by 30, so a test can tell the drawing's own extents from the document's width and
// height.
const char* kRectSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
    "<rect x=\"5\" y=\"5\" width=\"20\" height=\"10\" fill=\"#ff0000\"/></svg>";

std::string tempDir()
{
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array, not a pointer to a literal.
    char templ[] = "/tmp/qor_jsvg_XXXXXX";
    const char* d = mkdtemp(templ);
    // d points into templ, so the name must be copied into the returned string before the array
    // goes out of scope.
    return d ? d : "/tmp";
}

TEST(Jsvg, SizeIsTheDrawablesRightAndBottomEdges)
{
    t_jsvg* svg = jsvg_create_from_xmlstring(kRectSvg);
    ASSERT_NE(svg, nullptr);
    double w = -1, h = -1;
    jsvg_get_size(svg, &w, &h);
    EXPECT_NEAR(w, 25, 1e-4);
    EXPECT_NEAR(h, 15, 1e-4);
    jsvg_destroy(svg);
}

TEST(Jsvg, NotSvgGivesAnEmptyHandleAndNotXmlGivesNull)
{
    // Well-formed XML with another root still gives a handle, which has to be destroyed like any
    // other.
    t_jsvg* other = jsvg_create_from_xmlstring("<notsvg><rect/></notsvg>");
    ASSERT_NE(other, nullptr);
    // Zero is the expected answer here, so starting at -1 shows that the call wrote both outputs.
    double w = -1, h = -1;
    jsvg_get_size(other, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    Canvas cv;
    jsvg_render(other, cv.g);
    EXPECT_EQ(qortest::coverage(cv.s), 0);
    jsvg_destroy(other);
    EXPECT_EQ(jsvg_create_from_xmlstring("this is not xml"), nullptr);
    EXPECT_EQ(jsvg_create_from_xmlstring(""), nullptr);
    EXPECT_EQ(jsvg_create_from_xmlstring(nullptr), nullptr);
    // The size call must accept a null handle and a null height pointer together.
    jsvg_get_size(nullptr, &w, nullptr);
    EXPECT_EQ(w, 0);
    jsvg_destroy(nullptr);
    jsvg_render(nullptr, cv.g);
}

TEST(Jsvg, RendersThroughUserAndBaseMatricesIgnoringTheSource)
{
    t_jsvg* svg = jsvg_create_from_xmlstring(kRectSvg);
    Canvas one(60, 40), two(120, 80, 2.0);
    // Were this faint green used for the drawing, the pixel checks below, which expect opaque red,
    // would fail.
    jgraphics_set_source_rgba(one.g, 0, 1, 0, 0.2);
    jsvg_render(svg, one.g);
    jsvg_render(svg, two.g);
    EXPECT_EQ(inkBounds(one.s), juce::Rectangle<int>(5, 5, 20, 10));
    EXPECT_EQ(inkBounds(two.s), juce::Rectangle<int>(10, 10, 40, 20));   // twice as large, sharp
    qortest::expectColour(qortest::pixel(one.s, 10, 10), 255, 0, 0, 255);
    // In the doubled canvas the rectangle starts exactly at 10, 10, so this is its corner pixel.
    // Enlarging a small bitmap with smoothing would soften it; full red here means the shape was
    // drawn at the final scale.
    qortest::expectColour(qortest::pixel(two.s, 10, 10), 255, 0, 0, 255);
    jsvg_destroy(svg);
}

TEST(Jsvg, FilesResourcesAndTheNamedCache)
{
    std::string dir = tempDir();
    std::string path = dir + "/icon.svg";
    juce::File(path).replaceWithText(kRectSvg);
    t_jsvg* f = jsvg_create_from_file(path.c_str(), 0);
    ASSERT_NE(f, nullptr);
    double w = 0;
    jsvg_get_size(f, &w, nullptr);
    EXPECT_NEAR(w, 25, 1e-4);
    jsvg_destroy(f);
    EXPECT_EQ(jsvg_create_from_file((dir + "/missing.svg").c_str(), 0), nullptr);

    std::string bundle = dir + "/b.qzo";
    ASSERT_TRUE(juce::File(bundle + "/Contents/Resources").createDirectory());
    juce::File(bundle + "/Contents/Resources/pic.svg").replaceWithText(kRectSvg);
    // The bundle is an ordinary directory, and the bare name "pic" has to lead to
    // Contents/Resources/pic.svg.
    t_jsvg* r = jsvg_create_from_resource(bundle.c_str(), "pic");
    ASSERT_NE(r, nullptr);
    jsvg_destroy(r);
    EXPECT_EQ(jsvg_create_from_resource(bundle.c_str(), "none"), nullptr);

    juce::Drawable* a = nullptr;
    juce::Drawable* b = nullptr;
    // The test does not delete the drawables it gets from this call, because the cache keeps them.
    jsvg_load_drawable(gensym(path.c_str()), &a);
    ASSERT_NE(a, nullptr);
    // Rewriting the file between the two loads makes a second parse yield a different, empty
    // drawing. The equal pointers below show that a changed file does not replace the kept
    // drawable.
    juce::File(path).replaceWithText("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    jsvg_load_drawable(gensym(path.c_str()), &b);
    EXPECT_EQ(a, b);   // parsed once, kept
    // The made-up non-null pointer is never dereferenced. It proves that a failed load writes null
    // to the output instead of leaving it alone.
    juce::Drawable* none = reinterpret_cast<juce::Drawable*>(1);
    jsvg_load_drawable(gensym((dir + "/absent.svg").c_str()), &none);
    EXPECT_EQ(none, nullptr);
}

TEST(Jsvg, CollectiveFileWithoutATemporaryCopyIsReported)
{
    qortest::ConsoleCapture capture;
    EXPECT_EQ(jsvg_create_from_file("icon.svg", 7), nullptr);
    EXPECT_TRUE(capture.contains(POSTLEVEL_POST, "jsvg_create_from_file: unable to write temp file"));
    // The temporary copy fails first, so the later path name step must not be reached and must not
    // add its own error.
    EXPECT_FALSE(capture.contains(POSTLEVEL_ERROR, "jsvg_create_from_file: can't get pathname"));
}

TEST(Jsvg, RefusesNestingThatWouldExhaustTheStack)
{
    qortest::ConsoleCapture capture;
    std::string deep = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
    for (int i = 0; i < 100000; ++i)
        deep += "<g>";
    EXPECT_EQ(jsvg_create_from_xmlstring(deep.c_str()), nullptr);
    // These groups are never closed either, so getting the depth message shows that nesting is
    // checked before the reader can complain about malformed XML.
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "jsvg: document refused: elements nested deeper than 256"));
    // unclosed groups within the limit are refused by the reader, quickly
    std::string unclosed = "<svg>";
    // With the root this makes 201 levels, below the limit of 256, so the depth rule does not
    // apply.
    for (int i = 0; i < 200; ++i)
        unclosed += "<g>";
    EXPECT_EQ(jsvg_create_from_xmlstring(unclosed.c_str()), nullptr);
    std::string fine = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
    // Each round opens one lasting level; the brackets in attribute values, the commented group
    // and the self-closed one must not add to it. The true depth peaks at 102, while counting the
    // commented and self-closed groups as open would give 1 + 3 x 100 = 301 and a refusal.
    for (int i = 0; i < 100; ++i)
        fine += "<g a='>' b=\"</g>\"><!-- <g> --><g/>";
    fine += "<rect width=\"3\" height=\"4\"/>";
    for (int i = 0; i < 100; ++i)
        fine += "</g>";
    fine += "</svg>";
    t_jsvg* svg = jsvg_create_from_xmlstring(fine.c_str());
    ASSERT_NE(svg, nullptr);
    double w = 0;
    jsvg_get_size(svg, &w, nullptr);
    EXPECT_NEAR(w, 3, 1e-4);
    jsvg_destroy(svg);
}

TEST(Jsvg, EntitiesThatBuildNestingOrSizeAreRefusedBeforeReading)
{
    // Each entity names the one below it twice: twenty short lines expand to
    // a million unclosed groups, which the reader would take minutes over.
    std::string doubling = "<!DOCTYPE svg [ <!ENTITY a0 \"<g>\">";
    // Each entity holds one group plus twice those of the entity below: a0 gives 1, a1 gives 3, a2
    // gives 7, and a19 gives 2^20 - 1 = 1048575.
    for (int k = 1; k < 20; ++k)
        doubling += " <!ENTITY a" + std::to_string(k) + " \"<g>&a" + std::to_string(k - 1) + ";&a" +
                    std::to_string(k - 1) + ";\">";
    doubling += " ]><svg>&a19;</svg>";
    // The error is the part of the message after the common prefix. The doubling text breaks two
    // rules, holding markup and naming other entities, and is expected to be refused for the
    // markup.
    struct Case {
        std::string text;
        const char* error;
    } refused[] = {
        {doubling, "an entity holds markup"},
        {"<!DOCTYPE svg [ <!ENTITY a \"&b;&b;\"> <!ENTITY b \"x\"> ]><svg>&a;</svg>", "an entity names another entity"},
        {"<!DOCTYPE svg [ <!ENTITY % p \"x\"> ]><svg/>", "an entity names another entity"},
        {"<!DOCTYPE svg [ <!ENTITY a \"<g><g><g>\"> ]><svg>&a;&a;</svg>", "an entity holds markup"},
        {"<!DOCTYPE svg [ <!ENTITY a <g>> ]><svg>&a;</svg>", "an entity holds markup"},
        {"<!DOCTYPE svg [ <!ENTITY a \"" + std::string(4000, 'x') + "\"> ]><svg>" + [] {
             // About 36 KB of document would grow to 2000 x 4000 = 8 million characters, although
             // the entity is plain text and names no other.
             std::string refs;
             for (int i = 0; i < 2000; ++i)
                 refs += "<text>&a;</text>";
             return refs;
         }() + "</svg>",
         "its entities would expand too far"},
    };
    for (const Case& c : refused) {
        // A new capture for each case keeps an earlier case's message from satisfying this one's
        // check.
        qortest::ConsoleCapture capture;
        EXPECT_EQ(jsvg_create_from_xmlstring(c.text.c_str()), nullptr) << c.text.substr(0, 80);
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, std::string("jsvg: document refused: ") + c.error))
            << c.text.substr(0, 80);
    }
    // Plain values, as drawing programs declare their namespaces, are kept.
    qortest::ConsoleCapture capture;
    // The built-in &amp; and the character reference &#65; have no declaration and must pass
    // beside the declared entities.
    t_jsvg* svg = jsvg_create_from_xmlstring(
        "<?xml version=\"1.0\"?><!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\" [\n"
        "  <!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n  <!ENTITY ns_xlink \"http://www.w3.org/1999/xlink\">\n]>"
        "<svg xmlns=\"&ns_svg;\" xmlns:xlink=\"&ns_xlink;\"><desc>R&amp;D &#65;</desc>"
        "<rect width=\"7\" height=\"2\"/></svg>");
    ASSERT_NE(svg, nullptr);
    double w = 0;
    jsvg_get_size(svg, &w, nullptr);
    EXPECT_NEAR(w, 7, 1e-4);
    jsvg_destroy(svg);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "jsvg"), 0u);
}

TEST(Jsvg, ProcessingInstructionBeforeTextIsRefused)
{
    // The toolkit's reader would loop for ever on these.
    const char* refused[] = {
        "<svg><?x?>a</svg>",
        "<svg><g><?x?> <!-- c --> <?y?>\ntext</g></svg>",
        "<svg><g><g><?><g><?>t</g></svg>",
    };
    // In the second text, blanks, a comment and another instruction stand between the first
    // instruction and the text, and none of them lifts the refusal. The third has unclosed groups
    // as well, yet the instruction is the reason expected.
    for (const char* text : refused) {
        qortest::ConsoleCapture capture;
        EXPECT_EQ(jsvg_create_from_xmlstring(text), nullptr) << text;
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR,
                                     "jsvg: document refused: a processing instruction is followed by text"))
            << text;
    }
    // Instructions before elements, and instruction text inside comments, are fine.
    t_jsvg* svg = jsvg_create_from_xmlstring(
        "<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"a.css\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">"
        "<?x?> <rect width=\"5\" height=\"2\"/><!-- <?y?> z --></svg>");
    // The blank between the instruction and the rectangle is whitespace, which does not count as
    // text.
    ASSERT_NE(svg, nullptr);
    double w = 0;
    jsvg_get_size(svg, &w, nullptr);
    EXPECT_NEAR(w, 5, 1e-4);
    jsvg_destroy(svg);
}

TEST(Jsvg, RefusesCoordinatesBeyondTheToolkitsIntegerBounds)
{
    // The values sit in path data, a transform and a plain attribute. Even 2000000 is refused, far
    // below the 32-bit limit of 2147483647, so the accepted range is much narrower than an int.
    const char* huge[] = {
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><path d=\"M1e30,0 L5 5\"/></svg>",
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><g transform=\"translate(-1e12 3)\"><rect width=\"1\" height=\"1\"/></g></svg>",
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"2000000\" height=\"1\"/></svg>",
    };
    for (const char* text : huge)
        EXPECT_EQ(jsvg_create_from_xmlstring(text), nullptr) << text;
    // Colours, fragment names and encoded data are not coordinates.
    t_jsvg* ok = jsvg_create_from_xmlstring(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
        "<rect id=\"r\" width=\"4\" height=\"4\" fill=\"#123456\"/>"
        "<image xlink:href=\"data:image/png;base64,99999999999e999\" width=\"1\" height=\"1\"/></svg>");
    // Read as a number, the digits in the image data would be far out of range, so a handle here
    // shows they were skipped.
    ASSERT_NE(ok, nullptr);
    jsvg_destroy(ok);
}

TEST(Jsvg, MalformedUtf8IsReplacedNotTrusted)
{
    // The bytes fail in three ways: ff never occurs in UTF-8, c3 needs a continuation byte but
    // meets a bracket, and ed a0 80 encodes a surrogate.
    const char* text = "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>\xff\xc3(\xed\xa0\x80</text>"
                       "<rect width=\"6\" height=\"2\"/></svg>";
    t_jsvg* svg = jsvg_create_from_xmlstring(text);
    ASSERT_NE(svg, nullptr);
    jsvg_destroy(svg);
    // The literals are split because a hex escape takes every hex digit after it, so an unsplit b
    // would join the escape. The bytes ef bf bd are U+FFFD, the replacement character.
    EXPECT_EQ(jgraphics_string_from_utf8("a\xff" "b"), juce::String::fromUTF8("a\xef\xbf\xbd" "b"));
    EXPECT_EQ(jgraphics_string_from_utf8("\xc3\xa9"), juce::String::fromUTF8("\xc3\xa9"));
    EXPECT_EQ(jgraphics_string_from_utf8("\xc0\x80").length(), 2);   // overlong form: two replacements
}

TEST(Jsvg, PathNameFailurePostsItsError)
{
    qortest::ConsoleCapture capture;
    // a folder id nobody registered (positive ids are collectives, copied first)
    EXPECT_EQ(jsvg_create_from_file("icon.svg", -30000), nullptr);
    // Unlike the failed temporary copy of a collective file, this failure is posted at error
    // level.
    EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, "jsvg_create_from_file: can't get pathname"));
}

}   // namespace
