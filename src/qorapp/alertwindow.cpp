// The platform alert on the toolkit's alert window: the message as the title,
// the explanation as the text, one to three buttons answering 1, 3 and 2.
// Shown modally on the main thread; sheets become application-modal alerts.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

#include "core/object/alerts.h"
#include "juceext/FileDialogs.h"
#include "juceext/XDisplay.h"
#include "qorapp/qorapplication.h"

namespace {

long show_alert(t_object*, const char* message, const char* explanation, const char* b1, const char* b2,
                const char* b3)
{
    juce::AlertWindow w(juce::String::fromUTF8(message ? message : ""),
                        juce::String::fromUTF8(explanation ? explanation : ""), juce::MessageBoxIconType::NoIcon);
    w.addButton(juce::String::fromUTF8(b1 ? b1 : "OK"), 1, juce::KeyPress(juce::KeyPress::returnKey));
    if (b2)
        w.addButton(juce::String::fromUTF8(b2), 3);
    if (b3)
        w.addButton(juce::String::fromUTF8(b3), 2, juce::KeyPress(juce::KeyPress::escapeKey));
    return w.runModalLoop();
}

}  // namespace

QOR_BEGIN_C

void qorapplication_installalerts(void)
{
    // Without a display an alert could not be shown: the text goes to the
    // console instead (the kernel's own fallback).
    if (qor::xdisplay::available()) {
        alerts_setplatform(show_alert);
        qor::dialogs::install();
    }
}

QOR_END_C
