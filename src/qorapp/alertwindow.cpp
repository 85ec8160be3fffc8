// The platform alert on the toolkit's alert window: the message as the title,
// the explanation as the text, one to three buttons answering 1, 3 and 2.
// Shown modally on the main thread; sheets become application-modal alerts.
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>

#include "core/object/alerts.h"
#include "juceext/FileDialogs.h"
#include "juceext/PlatformHelpers.h"
#include "juceext/XDisplay.h"
#include "qorapp/qorapplication.h"

namespace {

long show_alert(t_object* window, const char* message, const char* explanation, const char* b1, const char* b2,
                const char* b3)
{
    juce::AlertWindow w(juce::String::fromUTF8(message ? message : ""),
                        juce::String::fromUTF8(explanation ? explanation : ""), juce::MessageBoxIconType::NoIcon);
    const char* texts[3] = {};
    long codes[3] = {};
    const long n = cocoa_utils_alertbuttons(window, b1, b2, b3, texts, codes);
    // Escape is "Cancel" when there is one (never a button that discards), else the last button.
    long escape = n > 1 ? n - 1 : -1;
    for (long i = 1; i < n; ++i)
        if (std::strcmp(texts[i], "Cancel") == 0)
            escape = i;
    for (long i = 0; i < n; ++i)
        w.addButton(juce::String::fromUTF8(texts[i]), static_cast<int>(codes[i]),
                    i == 0 ? juce::KeyPress(juce::KeyPress::returnKey)
                           : (i == escape ? juce::KeyPress(juce::KeyPress::escapeKey) : juce::KeyPress()));
    return qor::dialogs::runModal(w);   // offered first: tests answer it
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
