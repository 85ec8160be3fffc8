// jpatcherlib/windows/MyBubbleComponent.h: speech bubbles. MyBubbleComponent
// draws a grey rounded body with a pointer beside a target rectangle or at a
// point, inside the work area (the parent's bounds, or the screen's work area
// on the desktop); MyBubbleMessageComponent puts a text in it, fades in and
// out, can expire, follow a component and light an activity dot when its
// text changes. Coordinates are integer pixels in the bubble's parent.
// Main thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MyBubbleComponent : public juce::Component
{
public:
    MyBubbleComponent();
    ~MyBubbleComponent() override;

    // The content's size without margins, and its painting into the body
    // (origin at the body's top-left, clipped to it).
    virtual void getContentSize (int& width, int& height) = 0;
    virtual void paintContent (juce::Graphics& g, int width, int height) = 0;

    void setMargins (int width, int height, int extraBodyHeight);
    void setMinimumWidth (int width)   { minimumWidth = width; }
    void setRound (double r)           { roundness = (float) r; }
    void setShowBubble (bool show)     { showBubble = show; }
    void setUseCircle (bool use, double radius, double lineWidth, int connectionSide, bool blue);

    // Beside the rectangle, on the side with the most room (no circle).
    void setPosition (juce::Rectangle<int> target);
    // The pointer reaches (px, py); the body stays clear of the rectangle.
    void setPosition (int px, int py, juce::Rectangle<int> avoid);

    void updatePathAndBounds (int tipX, int tipY, juce::Rectangle<int> body, int side);
    void getAvailableSpace (int& left, int& right, int& above, int& below, juce::Rectangle<int> target);

    void paint (juce::Graphics&) override;

    juce::Rectangle<int> getBodyRectangle() const noexcept { return bodyRect; }
    // 0 top, 1 left, 2 bottom, 3 right: the body side the pointer leaves from.
    int getPointerSide() const noexcept { return pointerSide; }

protected:
    // The area a bubble stays inside, around a point of the parent.
    juce::Rectangle<int> workAreaAround (juce::Point<int> p) const;

    juce::Colour outlineColour;
    juce::Path bubblePath;
    juce::Rectangle<int> bodyRect;
    float roundness = 3.0f;
    int marginWidth = 16, marginHeight = 16;
    bool useCircle = false;
    float circleRadius = 0, circleLineWidth = 3.0f;
    int connectionSide = 0;
    int extraBodyHeight = 0;
    int minimumWidth = 0;
    juce::Path circlePath;
    juce::Colour circleColour { juce::Colours::red.withAlpha (0.3f) };
    bool showBubble = true;
    int pointerSide = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyBubbleComponent)
};

class MyBubbleMessageComponent : public MyBubbleComponent,
                                 public juce::MultiTimer,
                                 public juce::ComponentListener
{
public:
    MyBubbleMessageComponent();
    ~MyBubbleMessageComponent() override;

    void getContentSize (int& width, int& height) override;
    void paintContent (juce::Graphics& g, int width, int height) override;
    void timerCallback (int timerId) override;
    // Drawn over the finished bubble; nothing by default.
    virtual void paintExtraContent (juce::Graphics&) {}
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    void setFadeTimes (int fadeInMs, int fadeOutMs) { fadeInTime = fadeInMs; fadeOutTime = fadeOutMs; }
    void setMessageDuration (int ms)                { messageDuration = ms; }
    // Lays the text out and repaints; neither moves nor resizes the bubble.
    void setText (const juce::String& text);
    void showAt (juce::Rectangle<int> target, const juce::String& text);
    void showAt (int px, int py, juce::Rectangle<int> avoid, const juce::String& text);
    // Follows the component (null: only the text changes).
    void showAt (juce::Component* target, const juce::String& text);
    void updatePosition();
    void fadeIn();
    // Fades out, then deletes itself; the owner only drops its pointer.
    void deleteMe();
    void setUseActivityIndicator (bool use);

    double getAlpha() const noexcept { return alpha; }
    bool isActivityLit() const noexcept;
    juce::Component* getTarget() const noexcept { return target; }

    class ActivityIndicator;

protected:
    juce::Colour textColour;
    juce::Font font;
    juce::TextLayout layout;
    int fadeInTime = 0, fadeOutTime = 0, messageDuration = 0;
    bool mouseOver = false;

private:
    void layOut (const juce::String& text);
    void lightActivity();
    void stopFollowing();
    void deleteNow();

    juce::Component* target = nullptr;
    double alpha = 1.0, targetAlpha = 0;
    int frameInterval = 33;
    juce::uint32 fadeEnd = 0;
    bool deleteAfterFade = false;
    std::unique_ptr<juce::Image> snapshot;
    std::unique_ptr<ActivityIndicator> activity;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyBubbleMessageComponent)
};
