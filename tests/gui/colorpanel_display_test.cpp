// The system colour panel on a real display (run under xvfb-run): enabling a
// colour proxy shows the "Colors" window with the colour, a click in its
// colour field reaches the proxy as the first change of a gesture, and the
// window manager's close request unbinds the proxy.
#include <gtest/gtest.h>

#include "display_support.h"

#include <chrono>
#include <string>
#include <vector>

#include "jpatcherlib/colour/colorpanel.h"
#include "juceext/XDisplay.h"
#include "patcher_test_support.h"
#include "window_owner_double.h"
#include "x11_probe.h"

namespace {

using displaytest::pumpUntil;

std::vector<long>& codes()
{
    static std::vector<long> c;
    return c;
}

// The proxy's state when each notice reached it: the state moves on after the
// notice, so this is what shows the gesture between the pick and the release.
std::vector<long>& statesAtNotice()
{
    static std::vector<long> s;
    return s;
}

void record(void* user, long code, t_jrgba*)
{
    codes().push_back(code);
    statesAtNotice().push_back(colorproxy_getstate(*static_cast<t_object**>(user)));
}

TEST(ColourPanelOnDisplay, ShowsTheColourTakesAPickAndClosesOnRequest)
{
    windowtest::startToolkit();
    ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
    ptest::setupClasses();
    colorpanel_initclass();
    t_object* proxy = nullptr;
    proxy = colorproxy_new(record, &proxy);
    ASSERT_NE(proxy, nullptr);
    const t_jrgba red {1, 0, 0, 1};
    colorproxy_enable(proxy, &red);
    juce::ColourSelector* sel = nativecolorpanel::selector();
    ASSERT_NE(sel, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return sel->getPeer() != nullptr && sel->isShowing(); })) << "the panel never showed";

    xprobe::Server server;
    ASSERT_TRUE(server.ok());
    // the window shows and paints on this thread: poll the server while the
    // toolkit runs (under a window manager it also learns its frame's place)
    Window w = 0;
    ASSERT_TRUE(pumpUntil([&] {
        const auto found = server.windowsTitled("Colors");
        w = found.empty() ? 0 : found.front();
        return w != 0;
    }));
    juce::Point<int> at;
    EXPECT_TRUE(pumpUntil([&] {
        at = sel->getScreenPosition();
        const xprobe::Rgb px = server.screenPixel(at.x + sel->getWidth() / 2, at.y + 12);
        return px.r > 250 && px.g < 5 && px.b < 5;
    })) << "the colour at the top";
    EXPECT_TRUE(codes().empty());

    // A click in the colour field, as a user makes it.
    xprobe::xdo("mousemove " + std::to_string(at.x + 60) + " " + std::to_string(at.y + 150) + " click 1");
    // The press and the release can both arrive before a poll: wait for the
    // release's notice and read the states the proxy went through.
    ASSERT_TRUE(pumpUntil([] { return codes().size() >= 2; })) << "the pick and its release never reached the proxy";
    EXPECT_EQ(codes(), (std::vector<long> {1, 3}));
    // the pick starts a gesture (state 1), which is still going (2) when the release ends it
    EXPECT_EQ(statesAtNotice(), (std::vector<long> {1, 2}));
    EXPECT_EQ(colorproxy_getstate(proxy), 3);

    server.requestClose(w);
    ASSERT_TRUE(pumpUntil([] { return !codes().empty() && codes().back() == 4; })) << "closing never unbound the proxy";
    EXPECT_EQ(codes(), (std::vector<long> {1, 3, 4}));
    EXPECT_EQ(statesAtNotice(), (std::vector<long> {1, 2, 3}));
    EXPECT_EQ(colorpanel_getclient(colorpanel_get()), nullptr);
    EXPECT_FALSE(nativecolorpanel::isShown());

    object_free(proxy);
    nativecolorpanel::shutdown();
}

}  // namespace
