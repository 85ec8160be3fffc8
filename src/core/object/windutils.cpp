// Alerts and prompts (see alerts.h): texts, buttons and answers of the kernel's
// alert calls, the hand-over of warnings from other threads, and the quit path.
// Main thread, except ouchstring. The pending warning buffer is claimed with
// one compare-exchange, so two threads never write it at once and the main
// thread reads it only after the writer has published it.
#include "core/object/prelude.h"
#include "core/object/alerts.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/object/inletoutlet_internal.h"
#include "core/object/msgstack.h"
#include "core/object/plugin_call.h"
#include "qor/qor_post.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"

namespace {

using qor::as_method;

std::atomic<t_advise_fn> s_platform_advise{nullptr};
std::atomic<t_ouch_sink> s_ouch_sink{nullptr};

// The pending warning: claimed (true) from the moment a thread takes it until
// the main thread has shown it.
char s_wind_warn_buf[256];
std::atomic<bool> s_wind_warn_claimed{false};

bool s_quit_guard = false;

void vformat(char* buf, size_t size, const char* fmt, va_list ap)
{
    buf[0] = 0;
    if (fmt && std::vsnprintf(buf, size, fmt, ap) < 0)
        buf[0] = 0;
}

// Without a platform alert the text reaches the console (or the test sink).
long show(t_object* window, const char* message, const char* explanation, const char* b1, const char* b2,
          const char* b3)
{
    if (t_advise_fn fn = s_platform_advise.load(std::memory_order_acquire))
        return fn(window, message, explanation ? explanation : "", b1, b2, b3);
    if (t_ouch_sink sink = s_ouch_sink.load(std::memory_order_acquire)) {
        sink(message ? message : "");
    } else {
        poststring(message ? message : "");
        if (explanation && *explanation)
            poststring(explanation);
    }
    return 0;
}

void show_pending(t_object*, t_symbol*, short, t_atom*)
{
    char text[sizeof s_wind_warn_buf];
    std::memcpy(text, s_wind_warn_buf, sizeof text);
    text[sizeof text - 1] = 0;
    show(nullptr, text, "", "OK", nullptr, nullptr);
    s_wind_warn_buf[0] = 0;
    s_wind_warn_claimed.store(false, std::memory_order_release);
}

t_class* window_class()
{
    return class_findbyname(QOR_CSYM(nobox), QOR_CSYM(jwind));
}

}  // namespace

QOR_BEGIN_C

t_uint8 g_qor_advise_nocancel = 0;
t_uint8 g_qor_quitting = 0;

void alerts_setplatform(t_advise_fn fn)
{
    s_platform_advise.store(fn, std::memory_order_release);
}

void ouchstring_setsink(t_ouch_sink sink)
{
    s_ouch_sink.store(sink, std::memory_order_release);
}

long cocoa_utils_advise(t_object* window, const char* message, const char* explanation, const char* b1,
                        const char* b2, const char* b3)
{
    return show(window, message, explanation, b1, b2, b3);
}

void ouchstring(const char* fmt, ...)
{
    char text[sizeof s_wind_warn_buf];
    va_list ap;
    va_start(ap, fmt);
    vformat(text, sizeof text, fmt, ap);
    va_end(ap);
    if (systhread_ismainthread()) {
        show(nullptr, text, "", "OK", nullptr, nullptr);
        return;
    }
    bool expected = false;
    if (!s_wind_warn_claimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return;   // one warning already waits: this one is dropped
    std::memcpy(s_wind_warn_buf, text, sizeof text);
    if (!defer(nullptr, as_method(show_pending), nullptr, 0, nullptr)) {
        // Not queued (out of memory): free the buffer, or no warning could wait again.
        s_wind_warn_buf[0] = 0;
        s_wind_warn_claimed.store(false, std::memory_order_release);
    }
}

short advise(const char* fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vformat(text, sizeof text, fmt, ap);
    va_end(ap);
    return static_cast<short>(show(nullptr, text, "", "Yes", "No", "Cancel"));
}

short advise_guts(const char* message, const char* explanation, const char* b1, const char* b2, const char* b3)
{
    return static_cast<short>(show(nullptr, message ? message : "", explanation, b1 ? b1 : "OK", b2, b3));
}

short advise_explain(const char* message, const char* explanation, const char* b1, const char* b2,
                     const char* b3)
{
    if (!message)
        return 0;
    return advise_guts(message, explanation, b1, b2, b3);
}

short wind_advise(t_object* w, const char* fmt, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    vformat(text, sizeof text, fmt, ap);
    va_end(ap);
    return static_cast<short>(show(w, text, "", "Save", "Cancel", "Don't Save"));
}

short wind_advise_explain(t_object* w, const char* message, const char* explanation, const char* b1,
                          const char* b2, const char* b3)
{
    if (!message)
        return 0;
    return static_cast<short>(show(w, message, explanation, b1 ? b1 : "OK", b2, b3));
}

void wind_nocancel(void)
{
    g_qor_advise_nocancel = 1;
}

void readerror(const char* name)
{
    qor_error("%s: read failed", name ? name : "");
}

void memouch(void)
{
    ouchstring("Out of memory");
}

void memloadouch(const char* name)
{
    ouchstring("Not enough memory to open %s", name ? name : "");
}

void memwriteouch(const char* name)
{
    ouchstring("Not enough memory to write %s", name ? name : "");
}

void stackouch(void)
{
    // The outlet layer keeps no record of the object involved yet, so the
    // plain warning is shown.
    ouchstring("Stack overflow. Choose Resume to restart the scheduler");
    outlet_resume();
}

QOR_CALLS_PLUGIN void wind_quit(void)
{
    if (s_quit_guard)
        return;
    s_quit_guard = true;
    t_object* qor = static_cast<t_object*>(QOR_CSYM(qor)->s_thing);
    t_symbol* quitting = QOR_CSYM(quitting);
    if (msg_debug_intraceloop()) {
        advise_explain("Quitting is not possible now", "Before you can quit, you need to finish debugging", "OK",
                       nullptr, nullptr);
        s_quit_guard = false;
        return;
    }
    if (qor)
        object_attr_setlong(qor, quitting, 1);
    t_class* wc = window_class();
    method closeall = wc ? class_method(wc, gensym("closeall")) : nullptr;
    if (closeall && qor::fn_cast<long (*)(long)>(closeall)(0)) {
        if (qor)
            object_attr_setlong(qor, quitting, 0);
        s_quit_guard = false;
        return;
    }
    g_qor_quitting = 1;
    if (void* app = QOR_CSYM(qorapplication)->s_thing)
        object_method(app, QOR_CSYM(quit), reinterpret_cast<void*>(1));
    s_quit_guard = false;
}

void wind_clean(t_object* w)
{
    if (!w)
        return;
    if (t_object* patcher = object_attr_getobj(w, QOR_CSYM(patcher)))
        object_attr_setlong(patcher, QOR_CSYM(dirty), 0);
}

QOR_CALLS_PLUGIN void wind_allclean(void)
{
    t_class* wc = window_class();
    method iterate = wc ? class_method(wc, QOR_CSYM(iterate)) : nullptr;
    if (iterate)
        qor::fn_cast<void (*)(long, void (*)(t_object*), void*)>(iterate)(0, wind_clean, nullptr);
}

QOR_END_C
