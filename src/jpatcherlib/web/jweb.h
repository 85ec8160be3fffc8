// The web box ("jweb"): a web page inside a patcher, one page view per
// patcher view, with its own history and the "qor:" / "qormessage:" schemes.
#pragma once

#include <memory>
#include <string>

#include <juce_gui_extra/juce_gui_extra.h>

#include "qor/qor.h"

class QorWeb;

QOR_BEGIN_C
void jweb_initclass (void);
QOR_END_C

// A text as the atoms a program message carries: split at every "/" that is
// not the first character and not after a backslash, each part URL-decoded
// and typed (int, float or symbol). Answers the number of atoms written (at
// most max).
long jweb_programatoms (const char* text, t_atom* out, long max);

// The page view of one patcher view: the host's window embedded, once the
// host has one and there is a display.
class MyWebComponent : public juce::Component
{
public:
    MyWebComponent (t_object* box, t_object* view);
    ~MyWebComponent() override;

    void resized() override;
    void paint (juce::Graphics&) override {}
    // The box goes before the view frees this component: stop the host, forget the box.
    void forgetBox();
    void search (const char* text, bool forward);

    t_object* box;
    t_object* view;
    QorWeb* bridge = nullptr;
    std::string lastSearch;
    bool hasSearch = false;

private:
    void embed (unsigned long window);
    std::unique_ptr<juce::XEmbedComponent> plug;
};

// The component of a box in a view (tests), or null.
MyWebComponent* jweb_getcomponent (t_object* box, t_object* view);
