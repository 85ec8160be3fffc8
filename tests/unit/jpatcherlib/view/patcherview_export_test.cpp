// A view exported as a PNG through "doexportimage" (the message the qor
// object's "exportimage" sends) and read back: its size at the zoom the
// resolution gives, the resolution in the file, the pixels at a box; the
// selection's span, the zoom and selection kept; refusals. Box images.
#include <gtest/gtest.h>

#include <cstring>

#include "console_capture.h"
#include "view_test_support.h"
#include "core/app/qorobject.h"
#include "jpatcherlib/view/patcherview_export.h"

using namespace vtest;

namespace {

// The same colours in two forms: components from 0 to 1 for the boxes to paint with, and 8-bit
// toolkit colours to compare with pixels read back.
const t_jrgba kRed {1, 0, 0, 1};
const t_jrgba kBlue {0, 0, 1, 1};
const juce::Colour red (255, 0, 0), blue (0, 0, 255), white (255, 255, 255);

// Deletes what an earlier run or loop step left under this name, so a file found later must come
// from the export being tested.
juce::File tempPng (const char* name)
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    f.deleteFile();
    return f;
}

// The PNG's pHYs chunk as dots per inch (0 when it has none or it is not in metres).
long pngDpi (const juce::File& f)
{
    juce::MemoryBlock bytes;
    f.loadFileAsData (bytes);
    const auto* b = static_cast<const unsigned char*> (bytes.getData());
    auto get32 = [] (const unsigned char* p) {
        // PNG stores its numbers with the most significant byte first, so they are put together
        // byte by byte, whatever the machine's own order.
        return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | uint32_t (p[3]);
    };
    // Chunks begin after the 8-byte signature. Each has a 4-byte length, a 4-byte type, the data
    // and a 4-byte checksum, so the smallest takes 12 bytes and the next one starts 12 + len
    // further on.
    for (size_t at = 8; at + 12 <= bytes.getSize();)
    {
        const uint32_t len = get32 (b + at);
        // The data starts at offset 8 of the chunk: x, then y, four bytes each, then the unit at
        // offset 16, where 1 means per metre.
        if (std::memcmp (b + at + 4, "pHYs", 4) == 0 && len == 9 && b[at + 16] == 1)
        {
            const uint32_t x = get32 (b + at + 8), y = get32 (b + at + 12);
            EXPECT_EQ (x, y);
            // An inch is 0.0254 metres. The file holds whole pixels per metre, so the product is
            // slightly off and needs rounding: 2835 gives 72.009, hence 72.
            return std::lround (x * 0.0254);
        }
        at += 12 + len;
    }
    return 0;
}

juce::Image readPng (const juce::File& f)
{
    return juce::ImageFileFormat::loadFrom (f);
}

// Packs the message's six arguments in their fixed order: path, resolution, x, y, width, height.
// The default rectangle is all zeros, which asks for the selection's span or, with nothing
// selected, the whole content.
void exportView (t_object* v, const juce::File& f, long dpi, t_rect r = {})
{
    t_atom av[6];
    atom_setsym (av, gensym (f.getFullPathName().toRawUTF8()));
    atom_setlong (av + 1, dpi);
    atom_setfloat (av + 2, r.x);
    atom_setfloat (av + 3, r.y);
    atom_setfloat (av + 4, r.width);
    atom_setfloat (av + 5, r.height);
    typedmess (v, gensym ("doexportimage"), 6, av);
}

class Export : public ptest::PatcherTest {
protected:
    void SetUp() override
    {
        ptest::PatcherTest::SetUp();
        setup();
        p = ptest::newPatcher();
        // An opaque white background gives the pixels outside the boxes a known colour to test
        // against.
        p->p_bgcolor = {1, 1, 1, 1};
    }
    void TearDown() override
    {
        if (p)
            object_free (p);
        runMainQueue();
    }
    t_jpatcher* p = nullptr;
};

// A resolution and the whole-number zoom the picture is expected to have at it.
struct DpiCase {
    long dpi;
    int zoom;
};

TEST_F (Export, WritesTheRectangleAtTheZoomOfItsResolutionWithTheResolutionInTheFile)
{
    newPaintBox (p, {20, 20, 40, 20}, kRed);
    newPaintBox (p, {100, 60, 40, 20}, kBlue);
    t_object* v = newView (p, 400, 300);
    const t_rect area {0, 0, 200, 100};
    // The zooms fit the whole part of the resolution over 72: 100 / 72 is 1.39 and gives 1, 300 /
    // 72 is 4.17 and gives 4.
    for (auto [dpi, zoom] : std::initializer_list<DpiCase> {{72, 1}, {100, 1}, {150, 2}, {300, 4}})
    {
        const juce::File f = tempPng ("qor_export_view.png");
        exportView (v, f, dpi, area);
        ASSERT_TRUE (f.existsAsFile()) << dpi;
        // The file states the resolution asked for, not the one the zoom amounts to: 100 stays 100
        // although its pixels are those of 72.
        EXPECT_EQ (pngDpi (f), dpi);
        const juce::Image img = readPng (f);
        ASSERT_TRUE (img.isValid()) << dpi;
        EXPECT_EQ (img.getWidth(), 200 * zoom) << dpi;
        EXPECT_EQ (img.getHeight(), 100 * zoom) << dpi;
        // The points are canvas positions times the zoom. (40, 30) is the middle of the red box,
        // read at (160, 120) for zoom 4; (120, 70) is the middle of the blue one, and (180, 20) is
        // background.
        EXPECT_TRUE (near (img.getPixelAt (40 * zoom, 30 * zoom), red)) << dpi;
        EXPECT_TRUE (near (img.getPixelAt (120 * zoom, 70 * zoom), blue)) << dpi;
        EXPECT_TRUE (near (img.getPixelAt (180 * zoom, 20 * zoom), white)) << dpi;
        EXPECT_DOUBLE_EQ (patcherview_get_zoomfactor (v), 1.0) << "the view's zoom is kept, " << dpi;
        if (dpi == 72)
            savePng (img, "qor_export_view_72.png");
    }
}

TEST_F (Export, WithoutARectangleTakesTheSelectionsSpanAndShowsItUnselected)
{
    PaintBox* a = newPaintBox (p, {20, 20, 40, 20}, kRed);
    newPaintBox (p, {100, 60, 40, 20}, kBlue);
    t_object* v = newView (p, 400, 300);
    PatcherComponent* c = patcherview_get_component (v);
    t_atom sel;
    atom_setobj (&sel, &a->ui.b.b_ob);
    c->setSelectedBoxes (1, &sel);
    runMainQueue();
    // Taken while the box is selected and before the export, as the reference for the view's look
    // afterwards.
    const juce::Image selectedView = c->renderToImage();

    const juce::File f = tempPng ("qor_export_selection.png");
    exportView (v, f, 72);
    const juce::Image img = readPng (f);
    ASSERT_TRUE (img.isValid());
    // The picture is exactly the selected box, 40 by 20 at one pixel per unit; the blue box adds
    // nothing to the span.
    EXPECT_EQ (img.getWidth(), 40);
    EXPECT_EQ (img.getHeight(), 20);
    // unselected: the box's own colour reaches its edge
    EXPECT_TRUE (near (img.getPixelAt (0, 0), red));
    EXPECT_TRUE (near (img.getPixelAt (20, 10), red));
    long n = 0;
    // The array is handed over to the caller, who frees it with sysmem_freeptr; it starts as null
    // so the check below holds if nothing is returned.
    t_atom* boxes = nullptr;
    c->getSelectedBoxes (&n, &boxes);
    EXPECT_EQ (n, 1) << "selected again afterwards";
    if (boxes)
        sysmem_freeptr (boxes);
    // Compares with the picture taken before, so the selection must be drawn again and not just
    // listed again.
    EXPECT_EQ (c->renderToImage().getPixelAt (40, 20), selectedView.getPixelAt (40, 20));

    // nothing selected: the whole content
    c->deselectAll();
    // The file still holds the 40 by 20 picture, so the new size also shows that an export
    // replaces an existing file. The blue box ends at 100 + 40 = 140 across and 60 + 20 = 80 down,
    // which sets the least size.
    exportView (v, f, 72);
    const juce::Image whole = readPng (f);
    EXPECT_GE (whole.getWidth(), 140);
    EXPECT_GE (whole.getHeight(), 80);
}

TEST_F (Export, TheQorObjectsMessageExportsANamedPatchersFirstView)
{
    if (gensym ("qor")->s_thing == nullptr)
        m_obj_init();   // the qor object, as the application's start-up makes it
    void* qor = gensym ("qor")->s_thing;
    ASSERT_NE (qor, nullptr);
    newPaintBox (p, {10, 10, 30, 30}, kBlue);
    t_object* v = newView (p, 200, 100);
    (void) v;
    t_symbol* name = gensym ("qor_export_named_patcher");
    // The message finds the patcher through the object bound to the symbol, so the name is bound
    // by hand here.
    name->s_thing = &p->p_ob;
    const juce::File f = tempPng ("qor_export_named.png");
    t_atom av[3];
    atom_setsym (av, name);
    atom_setsym (av + 1, gensym (f.getFullPathName().toRawUTF8()));
    atom_setlong (av + 2, 144);
    typedmess (static_cast<t_object*> (qor), gensym ("exportimage"), 3, av);
    // Symbols outlive the test; a binding left in place would point at the patcher after TearDown
    // frees it.
    name->s_thing = nullptr;
    ASSERT_TRUE (f.existsAsFile());
    EXPECT_EQ (pngDpi (f), 144);
    const juce::Image img = readPng (f);
    // 144 / 72 is zoom 2 and the box's right edge is at 10 + 30 = 40, so the picture is at least
    // 80 pixels wide.
    EXPECT_GE (img.getWidth(), 2 * 40) << "the whole content at zoom 2";
    EXPECT_TRUE (near (img.getPixelAt (2 * 25, 2 * 25), blue));
}

TEST_F (Export, RefusesAnEmptyPatcherAndResolutionsBelow72)
{
    t_object* v = newView (p, 200, 100);
    const juce::File f = tempPng ("qor_export_refused.png");
    {
        // Each capture lives in its own block, so the count covers the messages of one export.
        qortest::ConsoleCapture capture;
        exportView (v, f, 150);
        EXPECT_EQ (capture.countContaining (POSTLEVEL_POST, "export image: nothing to do since patcher is empty"), 1u);
        EXPECT_FALSE (f.existsAsFile());
    }
    newPaintBox (p, {20, 20, 40, 20}, kRed);
    // 71 is just under the limit. The patcher now has a box and a rectangle is given, so the
    // resolution is the one reason left to refuse.
    for (long dpi : {71L, 36L, 1L})
    {
        qortest::ConsoleCapture capture;
        exportView (v, f, dpi, {0, 0, 100, 100});
        EXPECT_FALSE (f.existsAsFile()) << dpi;
        EXPECT_EQ (capture.countContaining (POSTLEVEL_ERROR, "below the lowest resolution"), 1u) << dpi;
        EXPECT_DOUBLE_EQ (patcherview_get_zoomfactor (v), 1.0);
    }
}

TEST_F (Export, ImagesOfTheViewAndOfOneBox)
{
    PaintBox* a = newPaintBox (p, {20, 20, 40, 20}, kRed);
    t_object* v = newView (p, 300, 200);
    PatcherComponent* c = patcherview_get_component (v);
    c->getViewport()->setViewPosition (5, 7);
    // Read back instead of assuming 5 and 7, since a viewport limits its position to what its
    // content allows.
    const int vx = c->getViewport()->getViewPositionX(), vy = c->getViewport()->getViewPositionY();

    const t_rect r {0, 0, 100, 50};
    const double zoom = 3.0;
    // The rectangle and zoom go in by address, and the returned surface is the caller's to
    // destroy. 100 by 50 units at zoom 3 make 300 by 150 pixels.
    auto* s = static_cast<t_jsurface*> (object_method (v, gensym ("getzoomedimage"), &r, &zoom));
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (jgraphics_image_surface_get_width (s), 300);
    EXPECT_EQ (jgraphics_image_surface_get_height (s), 150);
    jgraphics_surface_destroy (s);

    const t_rect size {0, 0, 40, 20};
    s = static_cast<t_jsurface*> (object_method (v, gensym ("getboximage"), &a->ui.b.b_ob, &size));
    ASSERT_NE (s, nullptr);
    // A box image comes out at four pixels per unit of the size passed in: 40 by 20 gives 160 by
    // 80, with (80, 40) as its middle.
    EXPECT_EQ (jgraphics_image_surface_get_width (s), 160);
    EXPECT_EQ (jgraphics_image_surface_get_height (s), 80);
    EXPECT_TRUE (near (s->image.getPixelAt (80, 40), red));
    jgraphics_surface_destroy (s);
    // Neither image may leave a trace in the view: the zoom and the scroll position are what they
    // were before the two calls.
    EXPECT_DOUBLE_EQ (patcherview_get_zoomfactor (v), 1.0);
    EXPECT_EQ (c->getViewport()->getViewPositionX(), vx);
    EXPECT_EQ (c->getViewport()->getViewPositionY(), vy);

    // a box of another patcher has no component here: no image, the view as it was
    t_jpatcher* other = ptest::newPatcher();
    PaintBox* foreign = newPaintBox (other, {0, 0, 10, 10}, kBlue);
    EXPECT_EQ (object_method (v, gensym ("getboximage"), &foreign->ui.b.b_ob, &size), nullptr);
    EXPECT_DOUBLE_EQ (patcherview_get_zoomfactor (v), 1.0);
    // The fixture frees p alone, so the second patcher is freed here.
    object_free (other);
}

}  // namespace
