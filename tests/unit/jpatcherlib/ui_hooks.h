// The interface folders' hooks for the floors below them (windows_connect,
// frame_connect), handed in when the test program loads, as the application's
// start-up tables do before the first step: a test of a lower folder (menus,
// views, data views) reaches the clue window, bubbles, the font panel and
// window frames through them.
#pragma once

#include "jpatcherlib/frame/frame_startup.h"
#include "jpatcherlib/windows/windows_startup.h"

namespace uihooks {
inline const bool g_connected = [] {
    windows_connect();
    frame_connect();
    return true;
}();
}  // namespace uihooks
