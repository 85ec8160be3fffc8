// The toolkit application (see QorApplication.h).
#include "QorApplication.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/app/appsteps.h"
#include "core/object/console.h"
#include "core/app/keystate.h"
#include "core/app/oldentries.h"
#include "juceext/PlatformHelpers.h"
#include "juceext/XDisplay.h"
#include "qor/qor.h"
#include "qor_audio_device.h"
#include "qorapp/consolewindow.h"
#include "qorapp/fileassociations.h"
#include "qorapp/qorapplication.h"
#include "qorapp/qorstartup.h"
#include "system/syslog.h"

#ifndef QOR_APP_SHORT_VERSION
#define QOR_APP_SHORT_VERSION "6.0"
#endif

namespace {

juce::String formatted(const char* format, const char* name)
{
    char text[1024];
    std::snprintf(text, sizeof text, format, name);
    return juce::String::fromUTF8(text);
}

const char* const kLogToStderrOption = "--log-to-stderr";
const char* const kRegisterOption = "--register-file-types";

std::atomic<int> s_quit_signal{0};
std::atomic<int> s_quit_bell{-1};   // an event counter the message loop watches

extern "C" void onQuitSignal(int signal)
{
    s_quit_signal.store(signal, std::memory_order_relaxed);
    const int fd = s_quit_bell.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);   // safe in a signal handler
    }
}

// The toolkit's modifier keys as the program's bits. JUCE's command key is
// Ctrl here; the program's control key is Meta, which JUCE does not report on
// Linux, so it never counts as held.
long currentModifiers()
{
    const juce::ModifierKeys keys = juce::ModifierKeys::getCurrentModifiersRealtime();
    long bits = 0;
    if (keys.isCommandDown())
        bits |= 1;
    if (keys.isShiftDown())
        bits |= 2;
    if (keys.isAltDown())
        bits |= 8;
    return bits;
}

// A display that accepts a connection; without one the kernel runs headless.
bool haveDisplay()
{
    return qor::xdisplay::available();
}

}  // namespace

QorApplication::~QorApplication()
{
    if (listeningForFocus)
        juce::Desktop::getInstance().removeFocusChangeListener(this);
}

void QorApplication::initialise(const juce::String&)
{
    // A quit signal that arrives while the kernel starts is held until
    // start-up is done, then turns into the quit request.
    std::signal(SIGINT, onQuitSignal);
    std::signal(SIGTERM, onQuitSignal);
    // A display is needed only for windows and alerts; without one the kernel
    // runs all the same.
    if (haveDisplay()) {
        juce::Desktop::getInstance().addFocusChangeListener(this);
        listeningForFocus = true;
        keystate_setquery(currentModifiers);
        keystate_setkeyquery([](long keycode) -> long { return cocoa_utils_keydown(static_cast<short>(keycode)); });
        keystate_setbuttonlockquery([]() -> long {
            return (cocoa_utils_leftmousebuttondown() ? 1 : 0) | (cocoa_utils_alphalockdown() ? 2 : 0);
        });
    }
    // "--log-to-stderr" copies the system log (the start-up steps and other
    // records) to standard error; it is not a document to open.
    juce::StringArray arguments = getCommandLineParameterArray();
    if (arguments.contains(kLogToStderrOption)) {
        arguments.removeString(kLogToStderrOption);
        syslog_setstderr(1);
    }
    // "--register-file-types" tells the user's desktop that this program
    // opens patchers (a desktop entry and the document types); it is not a
    // document to open either.
    if (arguments.contains(kRegisterOption)) {
        arguments.removeString(kRegisterOption);
        const juce::String self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
        char why[512] = "";
        if (registerFileAssociations(self.toRawUTF8(), why, sizeof why) == 0)
            cpost("Qor: document types registered in %s\n", fileassociations_datahome());
        else
            cpost("Qor: document types not registered: %s\n", why);
    }
    const juce::String joined = arguments.joinIntoString(" ");
    qorapplication_setcommandline(joined.isEmpty() ? nullptr : joined.toRawUTF8());
    qorapplication_installalerts();
    started = true;
    if (qor_startup() != 0) {
        quit();
        return;
    }
    qorapplication_init(this);
    // Without a display the console is standard output: the lines posted
    // during start-up replay there now. With one, lines wait (in order, up to
    // the console's limit) until the console window is first made, whether
    // at start-up or later, and become its first rows; until then they are
    // also written to standard output as they come.
    if (!haveDisplay())
        console_setreceiver(nullptr);
    else
        console_setearlyecho(1);
    qorapp_console_startup(haveDisplay() ? 1 : 0);
    // Signal processing plays through the machine's audio device when it has
    // one, else on the null driver, paced by the system clock.
    if (const char* driver = audiodevice_setup())
        cpost("audio driver: %s\n", driver);
    processCommandLine(arguments);
    // A quit signal rings an event counter; the message loop wakes for it
    // alone (nothing polls while idle). One that came during start-up rings now.
    const int bell = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (bell >= 0) {
        juce::LinuxEventLoop::registerFdCallback(bell, [this](int fd) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto got = ::read(fd, &count, sizeof count);
            if (s_quit_signal.exchange(0, std::memory_order_relaxed) != 0) {
                // an open menu holds the queue the quit request waits in: a
                // termination signal closes it first
                juce::PopupMenu::dismissAllActiveMenus();
                systemRequestedQuit();
            }
        });
        s_quit_bell.store(bell, std::memory_order_relaxed);
        if (s_quit_signal.load(std::memory_order_relaxed) != 0)
            onQuitSignal(s_quit_signal.load(std::memory_order_relaxed));
    }
}

void QorApplication::shutdown()
{
    if (const int bell = s_quit_bell.exchange(-1); bell >= 0) {
        juce::LinuxEventLoop::unregisterFdCallback(bell);
        ::close(bell);
    }
    audiodevice_shutdown();
    if (started) {
        qorapp_console_shutdown();
        qor_shutdown();
        console_finish();   // every line posted up to here reaches its receiver
    }
}

const juce::String QorApplication::getApplicationName()
{
    return juce::String::fromUTF8(sysinfo_appname());
}

const juce::String QorApplication::getApplicationVersion()
{
    return QOR_APP_SHORT_VERSION;
}

bool QorApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void QorApplication::anotherInstanceStarted(const juce::String& commandLine)
{
    juce::StringArray arguments;
    arguments.addTokens(commandLine, true);
    arguments.removeEmptyStrings();
    processCommandLine(arguments);
}

void QorApplication::systemRequestedQuit()
{
    if (void* qor = gensym("qor")->s_thing)
        object_method(qor, gensym("quit"));
    else
        quit();
}

juce::String QorApplication::translateColourIntoDragDescription(juce::Colour colour)
{
    char text[128];
    std::snprintf(text, sizeof text, "%g %g %g %g", colour.getFloatRed(), colour.getFloatGreen(),
                  colour.getFloatBlue(), colour.getFloatAlpha());
    return text;
}

juce::String QorApplication::getServicesMenuItem()
{
    return "Services";
}

juce::String QorApplication::getHideApplicationMenuItem()
{
    return formatted("Hide %s", sysinfo_appname());
}

juce::String QorApplication::getHideOthersMenuItem()
{
    return "Hide Others";
}

juce::String QorApplication::getShowAllMenuItem()
{
    return "Show All";
}

juce::String QorApplication::getQuitApplicationMenuItem()
{
    return formatted("Quit %s", sysinfo_appname());
}

void QorApplication::globalFocusChanged(juce::Component*)
{
    qorapplication_focuschanged(juce::Process::isForegroundProcess() ? 1 : 0);
}

void QorApplication::processCommandLine(const juce::StringArray& arguments)
{
    std::vector<std::string> texts;
    for (const juce::String& a : arguments)
        texts.emplace_back(a.toStdString());
    std::vector<const char*> argv;
    for (const std::string& t : texts)
        argv.push_back(t.c_str());
    qorapplication_processcommandline(static_cast<int>(argv.size()), argv.data());
}
