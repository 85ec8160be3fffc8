// The web box with the real page host on a display (run under xvfb-run): a
// local page loads in the host's window inside the patcher window, its title
// and URL leave the box's outlet, and a script navigating to "qormessage:"
// sends a message out of the outlet without leaving the page.
#include <gtest/gtest.h>

#include "display_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/sched/sched_internal.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/web/jqorweb.h"
#include "jpatcherlib/web/jweb.h"
#include "jpatcherlib/windows/jwind.h"
#include "juceext/XDisplay.h"
#include "patcher_test_support.h"
#include "qor/qor_create.h"
#include "qor/qor_inletoutlet.h"
#include "qor_support.h"
#include "window_owner_double.h"
#include "x11_probe.h"

namespace {

using displaytest::pumpUntil;

bool has(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST(WebOnDisplay, ALocalPageLoadsAndReportsItsTitleUrlAndMessages)
{
    windowtest::startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    setenv("QOR_WEBHOST", QOR_WEBHOST_PATH, 1);
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    ptest::setupClasses();
    patcherview_initclass();
    jwind_initclass();
    jweb_initclass();

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qorweb" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path page = dir / "page.html";
    std::ofstream(page) << "<html><head><title>Qor web test</title></head>"
                           "<body style='background:#2050c0'><p>Hello</p>"
                           "<script>window.onload = function () {"
                           " if (window.QorScript && QorScript.exec() === 'A String\\n')"
                           "  window.location = 'qormessage:loaded/1/2.5'; };</script>"
                           "</body></html>";

    t_jpatcher* p = ptest::newPatcher();
    p->p_defrect = {60, 70, 400, 300};
    t_atom a;
    atom_setobj(&a, p);
    auto* view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 1, &a));
    ASSERT_NE(view, nullptr);
    object_attr_setlong(view, gensym("locked"), 1);
    object_method(view, gensym("vis"));

    t_object* rx = static_cast<t_object*>(object_alloc(qortest::qrx_class()));
    auto* got = new std::vector<std::string>();
    reinterpret_cast<qortest::t_qrx*>(rx)->got = got;
    const std::string url = "file://" + page.string();
    t_object* box = newobject_sprintf(reinterpret_cast<t_object*>(p), "@qorclass jweb @patching_rect 0 0 400 300");
    ASSERT_NE(box, nullptr);
    outlet_add(outlet_nth(box, 0), rx);
    atom_setsym(&a, gensym(url.c_str()));
    object_method_typed(box, gensym("read"), 1, &a, nullptr);

    auto settled = [&] {
        sched_dequeue();
        return has(*got, "qormessage") || has(*got, "error");
    };
    pumpUntil(settled, std::chrono::milliseconds(60000));
    if (!has(*got, "title") && has(*got, "error")) {
        const std::string why = *got->begin();
        object_free(p);
        object_free(rx);
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "the page host cannot run here: " << why;
    }
    EXPECT_TRUE(has(*got, "title Qor web test")) << ::testing::PrintToString(*got);
    EXPECT_TRUE(has(*got, "url " + url)) << ::testing::PrintToString(*got);
    EXPECT_TRUE(has(*got, "qormessage loaded 1 2.5")) << "the page script reached the outlet: "
                                                     << ::testing::PrintToString(*got);
    EXPECT_FALSE(has(*got, "error")) << ::testing::PrintToString(*got);
    EXPECT_EQ(object_attr_getsym(box, gensym("url"))->s_name, url) << "the program message left the page where it was";
    MyWebComponent* c = jweb_getcomponent(box, view);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->bridge->windowId(), 0u) << "the host's window is embedded";
    EXPECT_GT(c->getNumChildComponents(), 0);
    // the page's own blue shows inside the box on the screen
    xprobe::Server x;
    ASSERT_TRUE(x.ok());
    const auto centre = c->getScreenBounds().getCentre();
    auto blue = [&] {
        sched_dequeue();
        const xprobe::Rgb px = x.screenPixel(centre.x, centre.y);
        return std::abs(px.r - 0x20) < 24 && std::abs(px.g - 0x50) < 24 && std::abs(px.b - 0xc0) < 24;
    };
    EXPECT_TRUE(pumpUntil(blue, std::chrono::milliseconds(30000)))
        << "screen pixel at the box: " << x.screenPixel(centre.x, centre.y).r << " "
        << x.screenPixel(centre.x, centre.y).g << " " << x.screenPixel(centre.x, centre.y).b;

    if (const char* shot = std::getenv("QOR_WEB_SCREENSHOT")) {
        // for looking at: the window's area of the screen as a PNG
        const auto area = patcherview_get_component(view)->getScreenBounds();
        juce::Image img(juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        for (int yy = 0; yy < area.getHeight(); yy += 1)
            for (int xx = 0; xx < area.getWidth(); xx += 1) {
                const xprobe::Rgb px = x.screenPixel(area.getX() + xx, area.getY() + yy);
                img.setPixelAt(xx, yy, juce::Colour((juce::uint8)px.r, (juce::uint8)px.g, (juce::uint8)px.b));
            }
        juce::File out(shot);
        out.deleteFile();
        juce::FileOutputStream os(out);
        juce::PNGImageFormat().writeImageToStream(img, os);
    }
    object_free(p);   // frees the view, its window and the box; the host stops
    sched_dequeue();
    object_free(rx);
    std::filesystem::remove_all(dir);
}

}  // namespace
