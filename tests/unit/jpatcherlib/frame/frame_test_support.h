// Helpers for the window frame's tests: mouse events at a point of a
// component, the frame's parts found among a component's children.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ftest {

// A mouse event at (x, y) of c whose press was at (downX, downY), by default the same point.
inline juce::MouseEvent mouseAt(juce::Component& c, int x, int y, juce::ModifierKeys mods = {}, int downX = -100000,
                                int downY = -100000)
{
    const juce::Point<float> p((float)x, (float)y);
    const juce::Point<float> down(downX == -100000 ? p.x : (float)downX, downY == -100000 ? p.y : (float)downY);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &c, &c, now, down, now, 1, false);
}

template <typename T>
int countDescendants(juce::Component* c)
{
    int n = 0;
    for (auto* child : c->getChildren())
        n += (dynamic_cast<T*>(child) != nullptr ? 1 : 0) + countDescendants<T>(child);
    return n;
}

inline juce::Image render(juce::Component& c)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, c.getWidth()), juce::jmax(1, c.getHeight()), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

inline void savePng(const juce::Image& img, const char* name)
{
    juce::File f = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile(name);
    f.deleteFile();
    juce::FileOutputStream out(f);
    juce::PNGImageFormat().writeImageToStream(img, out);
}

inline bool close(juce::Colour a, juce::Colour b, int tol = 10)
{
    return std::abs(a.getRed() - b.getRed()) <= tol && std::abs(a.getGreen() - b.getGreen()) <= tol &&
           std::abs(a.getBlue() - b.getBlue()) <= tol;
}

}  // namespace ftest
