// The application object's kernel side (see qorapplication.h). Main thread.
// The object and its timer live until the process ends; neither is freed.
#include "qorapp/qorapplication.h"
#include "core/object/prelude.h"

#include <unistd.h>

#include <juce_events/juce_events.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "core/app/main.h"
#include "core/app/startup_standins.h"
#include "qor/qor_attr.h"
#include "qor/qor_class.h"
#include "qor/qor_create.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_registry.h"
#include "qor/qor_symbol.h"
#include "qorapp/uisteps.h"
#include "qorremote/qorserver_internal.h"

namespace {

using qor::as_method;

// The kernel's event tick. With nothing due it sleeps until the next clock it
// runs falls due (at most kLongestSleepMs); whatever is queued for it meanwhile
// wakes it through the kernel's wake hook, which asks the message thread for
// a tick at once.
constexpr double kLongestSleepMs = 100;

class QorApplicationTimer final : public juce::Timer {
public:
    void setBaseInterval(int ms) { base = ms < 1 ? 1 : ms; }
    void timerCallback() override
    {
        qor_tick();
        const double due = qor_tick_sleep(kLongestSleepMs);
        int next = base;
        if (due > base)
            next = static_cast<int>(std::ceil(due));
        if (next != getTimerInterval())
            startTimer(next);
    }
    // Main thread: work was queued while the tick slept.
    void wake()
    {
        startTimer(base);
        timerCallback();
    }

private:
    int base = 2;
};

struct t_qorapplication {
    t_object ob;
    long level;
    QorApplicationTimer* timer;
    void* application;
};

t_class* s_qorapplication_class = nullptr;
t_qorapplication* s_app = nullptr;
std::string s_commandline;
bool s_has_commandline = false;
bool s_inactive = false;

void* qorapplication_new(void)
{
    auto* x = static_cast<t_qorapplication*>(object_alloc(s_qorapplication_class));
    if (!x)
        return nullptr;
    x->level = 0;
    x->timer = nullptr;
    x->application = nullptr;
    QOR_CSYM(qorapplication)->s_thing = x;
    if (void* qor = QOR_CSYM(qor)->s_thing)
        object_attach_byptr_register(x, qor, QOR_CSYM(nobox));
    return x;
}

void qorapplication_notify(t_qorapplication* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    static t_symbol* const attr_modified = QOR_CSYM(attr_modified);
    static t_symbol* const eventinterval = QOR_CSYM(eventinterval);
    if (msg != attr_modified || !sender || sender != QOR_CSYM(qor)->s_thing || !data)
        return;
    auto* name = static_cast<t_symbol*>(object_method(data, QOR_CSYM(getname)));
    if (name == eventinterval)
        qorapplication_setupeventtimer(&x->ob);
}

long qorapplication_run(t_qorapplication* x)
{
    long mine = ++x->level;
    auto* mm = juce::MessageManager::getInstance();
    while (x->level == mine) {
        bool running = mm->runDispatchLoopUntil(10);
        juce::Timer::callPendingTimersSynchronously();
        if (!running)
            break;
    }
    return 0;
}

long qorapplication_quit(t_qorapplication* x, long flag)
{
    if (x->level > 0)
        --x->level;
    else if (static_cast<short>(flag))
        juce::JUCEApplicationBase::quit();
    return 0;
}

// "xov_" followed by a decimal number, as a scan of "xov_%ld" reads it.
bool reads_as_xov(const std::string& a)
{
    if (a.compare(0, 4, "xov_") != 0)
        return false;
    size_t i = 4;
    while (i < a.size() && std::isspace(static_cast<unsigned char>(a[i])))
        ++i;
    if (i < a.size() && (a[i] == '+' || a[i] == '-'))
        ++i;
    return i < a.size() && std::isdigit(static_cast<unsigned char>(a[i]));
}

std::string trimmed_unquoted(const char* arg)
{
    std::string a = arg ? arg : "";
    size_t b = 0, e = a.size();
    while (b < e && std::isspace(static_cast<unsigned char>(a[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(a[e - 1])))
        --e;
    a = a.substr(b, e - b);
    if (a.size() >= 2 && ((a.front() == '"' && a.back() == '"') || (a.front() == '\'' && a.back() == '\'')))
        a = a.substr(1, a.size() - 2);
    return a;
}

// The remote-object server's listener, watched by the message thread's loop:
// its requests are read and answered there as they come.
void watch_server(int fd, long on)
{
    if (on)
        juce::LinuxEventLoop::registerFdCallback(fd, [](int) { qorserver_pollrequests(1); });
    else
        juce::LinuxEventLoop::unregisterFdCallback(fd);
}

// The kernel's wake hook, on any thread: the tick runs next on the message thread.
void wake_tick()
{
    juce::MessageManager::callAsync([] {
        if (s_app && s_app->timer)
            s_app->timer->wake();
    });
}

}  // namespace

QOR_BEGIN_C

t_class* qorapplication_initclass(void)
{
    if (!s_qorapplication_class) {
        s_qorapplication_class = class_new("qorapplication", as_method(qorapplication_new), nullptr,
                            sizeof(t_qorapplication), nullptr, 0, 0);
        class_addmethod(s_qorapplication_class, as_method(qorapplication_run), "run", A_CANT, 0);
        class_addmethod(s_qorapplication_class, as_method(qorapplication_quit), "quit", A_CANT, 0);
        class_addmethod(s_qorapplication_class, as_method(qorapplication_notify), "notify", A_CANT, 0);
        class_register(QOR_CSYM(nobox), s_qorapplication_class);
    }
    return s_qorapplication_class;
}

t_object* qorapplication_init(void* application)
{
    qorapplication_initclass();
    if (!s_app) {
        s_app = static_cast<t_qorapplication*>(object_new(QOR_CSYM(nobox), QOR_CSYM(qorapplication)));
        if (!s_app)
            return nullptr;
    }
    s_app->application = application;
    qorapplication_setupeventtimer(&s_app->ob);
    if (application)   // the application's loop runs: it watches the server
        qorserver_setwatcher(watch_server);
    return &s_app->ob;
}

void qorapplication_setupeventtimer(t_object* obj)
{
    auto* x = reinterpret_cast<t_qorapplication*>(obj);
    if (!x)
        return;
    long interval = 2;
    if (void* qor = QOR_CSYM(qor)->s_thing)
        interval = static_cast<long>(object_attr_getlong(qor, QOR_CSYM(eventinterval)));
    if (interval < 1)
        interval = 1;
    if (!x->timer) {
        x->timer = new QorApplicationTimer();
        qor_settickwakehook(wake_tick);
    }
    x->timer->setBaseInterval(static_cast<int>(interval));
    x->timer->startTimer(static_cast<int>(interval));
}

long qorapplication_timerinterval(void)
{
    return s_app && s_app->timer ? s_app->timer->getTimerInterval() : 0;
}

long qorapplication_nestinglevel(void)
{
    return s_app ? s_app->level : 0;
}

// Each argument in order: trimmed, one pair of enclosing quotes removed.
// "/sms", "/nopaw" or "xov_<number>" ends the list (the rest belongs to the
// remote-object server); "-psn_..." and every other "-" option is skipped;
// anything else is a document's full path, opened by its kind, or reported as
// "Qor: unable to open <argument>" on the system log and, with the reason
// (missing, unreadable), as an error in the console.
void qorapplication_processcommandline(int argc, const char* const* argv)
{
    for (int i = 0; i < argc; ++i) {
        std::string a = trimmed_unquoted(argv[i]);
        if (a == "/sms" || a == "/nopaw" || reads_as_xov(a))
            return;   // this and the rest belong to the remote-object server
        if (!a.empty() && a[0] == '-')
            continue;   // "-psn_%ld_%ld" and every other option
        short path = 0;
        char name[MAX_PATH_CHARS];
        // a relative path names a file of the folder the application started in
        std::string full = a;
        if (!a.empty() && a[0] != '/') {
            char cwd[MAX_PATH_CHARS];
            if (::getcwd(cwd, sizeof cwd))
                full = std::string(cwd) + "/" + a;
        }
        // the system log keeps its line; the user is told why in the console
        const char* why = nullptr;
        if (full.size() >= MAX_PATH_CHARS)
            why = "name too long";
        else if (::access(full.c_str(), R_OK) != 0)
            why = std::strerror(errno);
        else if (path_frompathname(full.c_str(), &path, name) != 0)
            why = "file not found";
        if (why) {
            cpost("Qor: unable to open %s\n", a.c_str());
            if (!a.empty())   // an empty argument names no file
                object_error(nullptr, "Qor: unable to open %s: %s", a.c_str(), why);
            continue;
        }
        if (dropload(name, path))
            qor_cancelwelcome();
    }
}

void qorapplication_setcommandline(const char* text)
{
    s_has_commandline = text && *text;
    s_commandline = s_has_commandline ? text : "";
}

const char* qorapplication_getcommandline(void)
{
    return s_has_commandline ? s_commandline.c_str() : nullptr;
}

void qorapplication_focuschanged(long foreground)
{
    if (foreground) {
        if (s_inactive) {
            s_inactive = false;
            jwind_notifyprocessactive(1);
        }
    } else if (!s_inactive) {
        s_inactive = true;
        jwind_close_temporaries();
        jwind_notifyprocessactive(0);
    }
}

QOR_END_C
