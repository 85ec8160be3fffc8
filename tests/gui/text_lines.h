// Reading a window's lines of text off the screen: runs of screen lines that
// hold dark (text) pixels between two columns, top to bottom (the menu bar,
// a table's header, its rows), and pressing keys until their number is the
// one wanted (bounded).
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "x11_probe.h"

namespace text_lines {

inline bool xdotool(const std::string& args)
{
    return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs of screen lines holding dark pixels between x0 and x1: first and last line of each.
inline std::vector<std::pair<int, int>> inWindow(const xprobe::Server& server, int x0, int x1, int top, int bottom)
{
    std::vector<std::pair<int, int>> out;
    int start = -1, clean = 0;
    for (int y = top; y < bottom; ++y) {
        bool ink = false;
        for (int x = x0; x < x1 && !ink; x += 1)
            ink = server.screenPixel(x, y).r < 110;
        if (ink) {
            if (start < 0)
                start = y;
            clean = 0;
        } else if (start >= 0 && ++clean >= 4) {
            out.push_back({start, y - clean});
            start = -1;
        }
    }
    if (start >= 0)
        out.push_back({start, bottom});
    return out;
}

// Presses the keys (none: only waits) until the window's lines of text
// between 8 and 200 pixels from its left number `want`, within 30 seconds.
inline bool pressUntil(const xprobe::Server& server, Window w, const std::string& keys, size_t want)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        int x = 0, y = 0, width = 0, height = 0;
        if (server.geometry(w, x, y, width, height) && inWindow(server, x + 8, x + 200, y, y + height).size() == want)
            return true;
        if (!keys.empty())
            xdotool("key " + keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return false;
}

}  // namespace text_lines
