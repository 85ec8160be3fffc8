// Console posting: the calls that format a line and hand it, with its object
// and level, to the console queue; errors also go to the error listeners and
// are counted; `cpost` writes to the system log only.
//
// Any thread may post (post_shownew and friends: main thread only). Each call
// formats once into a 2048-byte buffer on the caller's stack; the finished
// text is passed on as text, never as a new format.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/object/console.h"
#include "core/object/internal_linkage.h"
#include "core/object/kernel_hooks.h"
#include "core/object/error_dispatch.h"
#include "core/object/post_internal.h"
#include "qor/qor_atom.h"
#include "qor/qor_obex.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "core/object/prelude.h"
#include "qor/qor_symbol.h"
#include "system/syslog.h"

namespace {

// The printf-style console calls funnel through object_vpost, where format_text fills the stack
// buffer and post_text routes the result; calls that already hold finished text go straight to
// post_text. Only post_text raises the error count, and only for POSTLEVEL_ERROR, so warnings and
// bugs leave it alone. object_error_obtrusive leaves this path when it finds a patcher to report
// to.
constexpr size_t kPostBufferSize = 2048;

// Several threads post errors: the count is atomic.
std::atomic<t_int64> g_errorcount{0};

void format_text(char* buf, const char* fmt, va_list ap)
{
    // Terminate first, so a null format yields an empty string rather than stack garbage; the
    // caller still posts that empty line.
    buf[0] = 0;
    if (!fmt)
        return;
    // vsnprintf cuts long text to 2047 characters plus the terminator. A negative result means
    // formatting failed and the contents can't be relied on to be terminated, hence the forced
    // final zero.
    if (std::vsnprintf(buf, kPostBufferSize, fmt, ap) < 0)
        buf[kPostBufferSize - 1] = 0;
}

void post_text(t_object* x, t_postlevel level, const char* text)
{
    object_poststring(x, level, POSTFLAG_LINE, text);
    if (level == POSTLEVEL_ERROR) {
        error_dispatch(x, text);
        // Relaxed order is enough because the count guards no other data; the atomic add keeps
        // simultaneous errors from being lost. It runs after error_dispatch returns, so during
        // dispatch the count does not yet include this error.
        g_errorcount.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

QOR_INTERNAL void object_vpost(t_object* x, t_postlevel level, const char* fmt, va_list ap)
{
    char buf[kPostBufferSize];
    format_text(buf, fmt, ap);
    post_text(x, level, buf);
}

QOR_INTERNAL void vcpost(const char* fmt, va_list ap)
{
    char buf[kPostBufferSize];
    format_text(buf, fmt, ap);
    cocoa_utils_outputdebugstring(buf);
}

// A macro, since va_start must run inside the variadic function itself. It relies on that function
// naming its last fixed parameter fmt.
#define QOR_POST_FORWARD(object, level)       \
    do {                                      \
        va_list ap;                           \
        va_start(ap, fmt);                    \
        object_vpost(object, level, fmt, ap); \
        va_end(ap);                           \
    } while (0)

QOR_API void object_post(t_object* x, const char* fmt, ...) { QOR_POST_FORWARD(x, POSTLEVEL_POST); }
QOR_API void object_error(t_object* x, const char* fmt, ...) { QOR_POST_FORWARD(x, POSTLEVEL_ERROR); }
QOR_API void object_warn(t_object* x, const char* fmt, ...) { QOR_POST_FORWARD(x, POSTLEVEL_WARN); }
QOR_API void object_bug(t_object* x, const char* fmt, ...) { QOR_POST_FORWARD(x, POSTLEVEL_BUG); }
QOR_API void post(const char* fmt, ...) { QOR_POST_FORWARD(nullptr, POSTLEVEL_POST); }
QOR_API void qor_error(const char* fmt, ...) { QOR_POST_FORWARD(nullptr, POSTLEVEL_ERROR); }
QOR_API void warn(const char* fmt, ...) { QOR_POST_FORWARD(nullptr, POSTLEVEL_WARN); }
QOR_API void bug(const char* fmt, ...) { QOR_POST_FORWARD(nullptr, POSTLEVEL_BUG); }

#undef QOR_POST_FORWARD

QOR_API void poststring(const char* text)
{
    char buf[kPostBufferSize];
    // Going through "%s" keeps percent signs in the text literal. Null becomes an empty line, and
    // 3000 characters are cut to 2047.
    std::snprintf(buf, sizeof buf, "%s", text ? text : "");
    post_text(nullptr, POSTLEVEL_POST, buf);
}

QOR_API void postlong(t_atom_long value) { post("%ld", static_cast<long>(value)); }

QOR_API void postfloat(double value) { post("%f", value); }

QOR_API void postatom(t_atom* ap)
{
    if (!ap)
        return;
    // Room for the longest text appendatom can write for this atom.
    size_t need = 128;
    // appendatom receives no buffer size, so the space must be reckoned beforehand: a
    // 300-character symbol gives 128 + 300 = 428 bytes.
    if ((ap->a_type == A_SYM || ap->a_type == A_DOLLSYM) && ap->a_w.w_sym && ap->a_w.w_sym->s_name)
        need += std::strlen(ap->a_w.w_sym->s_name);
    else if (ap->a_type == A_OBJ && ap->a_w.w_obj) {
        t_symbol* name = object_classname(ap->a_w.w_obj);
        if (name && name->s_name)
            need += std::strlen(name->s_name);
    }
    std::vector<char> text(need, 0);
    appendatom(ap, text.data());
    // Atoms that produce no text post nothing. The vector may exceed 2048 bytes, but object_post
    // formats again, so the posted line still stops at 2047 characters.
    if (text[0])
        object_post(nullptr, "%s", text.data());
}

QOR_API void postatoms(short argc, t_atom* argv)
{
    if (!argv)
        return;
    // Each atom becomes its own console line; a zero or negative argc posts nothing.
    for (short i = 0; i < argc; ++i)
        postatom(argv + i);
}

QOR_API void xsetpost(void) { post_text(nullptr, POSTLEVEL_POST, "\n"); }

QOR_API void post_displayrecent(void) { bug("post_displayrecent: deprecated and no longer supported"); }

QOR_API void post_getpos(short* row, short* col)
{
    if (row)
        *row = 0;
    if (col)
        *col = 0;
}

QOR_API void exterror(const char* fmt, ...)
{
    // Both lines go out at POSTLEVEL_POST, so despite the wording they reach no error listener and
    // are not counted.
    post_text(nullptr, POSTLEVEL_POST, "- external object error:");
    va_list ap;
    va_start(ap, fmt);
    object_vpost(nullptr, POSTLEVEL_POST, fmt, ap);
    va_end(ap);
}

QOR_API void c_notyet(void)
{
    post_text(nullptr, POSTLEVEL_POST, "- external object error:");
    post_text(nullptr, POSTLEVEL_POST, "function not yet implemented");
}

QOR_API void cpost(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vcpost(fmt, ap);
    va_end(ap);
}

QOR_API void object_error_obtrusive(t_object* x, const char* fmt, ...)
{
    const t_kernel_patcher_hooks& hooks = qor::kernelhooks::patcher();
    t_object* patcher = (hooks.box_patcher && hooks.error_obtrusive) ? hooks.box_patcher(x) : nullptr;
    // x itself may not lead to a patcher, so try the box stored in its obex under hash_B.
    if (!patcher && x && hooks.box_patcher && hooks.error_obtrusive) {
        t_object* box = nullptr;
        static t_symbol* const s_poundb = QOR_CSYM(hash_B);
        if (object_obex_lookup(x, s_poundb, &box) == QOR_ERR_NONE && box)
            patcher = hooks.box_patcher(box);
    }
    va_list ap;
    va_start(ap, fmt);
    if (patcher) {
        char buf[kPostBufferSize];
        format_text(buf, fmt, ap);
        // This route skips post_text: no console line, listener call or count happens here. The
        // text lives in this stack frame, valid only until the hook returns.
        hooks.error_obtrusive(patcher, x, buf, nullptr);
    } else {
        object_vpost(x, POSTLEVEL_ERROR, fmt, ap);
    }
    va_end(ap);
}

QOR_API t_int64 errorcount_get(void) { return g_errorcount.load(std::memory_order_relaxed); }

QOR_API void errorcount_set(t_int64 count) { g_errorcount.store(count, std::memory_order_relaxed); }

QOR_API void post_shownew(void) { console_requestshow(); }

QOR_API void post_show(void) { post_shownew(); }

QOR_API void post_mayshow(void)
{
    if (console_getshowatstartup())
        post_shownew();
}

QOR_API void post_init(void) {}
QOR_API void cpost_init(void) {}
QOR_API void SIOUXclrscr(void) {}

QOR_API void hate(const char* text) { sysdebug_output(text); }
