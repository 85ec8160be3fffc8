// The toolkit application: runs the kernel start-up, makes the application
// object's kernel side with its event timer, opens the documents named on the
// command line, hands the platform's quit request to the qor object and
// supplies the texts of the platform's application menu. Main thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QorApplication : public juce::JUCEApplication, public juce::FocusChangeListener {
public:
    QorApplication() = default;
    ~QorApplication() override;

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // Texts the platform's application menu and colour drags ask for.
    virtual juce::String translateColourIntoDragDescription(juce::Colour colour);
    virtual juce::String getServicesMenuItem();
    virtual juce::String getHideApplicationMenuItem();
    virtual juce::String getHideOthersMenuItem();
    virtual juce::String getShowAllMenuItem();
    virtual juce::String getQuitApplicationMenuItem();

    void globalFocusChanged(juce::Component* focusedComponent) override;

private:
    void processCommandLine(const juce::StringArray& arguments);


    bool inactive = false;
    bool started = false;
    bool listeningForFocus = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QorApplication)
};
