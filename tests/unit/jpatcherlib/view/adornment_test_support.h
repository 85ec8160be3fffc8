// A stand-in surface for adornment tests: a zoom, the world origin and an adornment layer.
#pragma once

#include "jpatcherlib/view/AdornmentHost.h"

struct FakeAdornmentHost : AdornmentHost {
    double zoom = 1.0;
    juce::Component layer;
    FakeAdornmentHost()
    {
        juce::MessageManager::getInstance();
        layer.setBounds(0, 0, 40000, 40000);
    }
    double getZoomFactor() const override { return zoom; }
    juce::Point<int> getCanvasOriginInWorld() const override { return {32768, 32768}; }
    juce::Component& getAdornmentLayer() override { return layer; }
};

inline juce::Image snapshot(juce::Component& c)
{
    juce::Image img(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(img);
    c.paintEntireComponent(g, true);
    return img;
}
