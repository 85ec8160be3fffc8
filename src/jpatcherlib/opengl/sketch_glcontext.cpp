// Offscreen OpenGL contexts over sketch pixel buffers. EGL (surfaceless
// platform, a framebuffer object read back after drawing) or OSMesa (renders
// into the buffer itself at every finish), both opened with dlopen and
// RTLD_LOCAL so that other GL users in the process never see our library.
// The current context record is per thread, as each library's own is.
#include "jpatcherlib/opengl/sketch_glcontext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/osmesa.h>
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "qor/qor.h"

// Ties a GL context to a pixel buffer held in memory and keeps the two pictures in step. Creation
// runs in a fixed order: choose a format, create the platform context, give it a target, make it
// current, then update it so that GL gets a drawable. After that, sketch_context_touch marks the
// buffer as changed by the CPU, sketch_context_begin uploads it if so marked, and
// sketch_context_finish waits for GL and, under EGL, copies the result back. Contexts of one
// library share its function table, and the per-thread s_current record spares begin and finish a
// needless switch.
struct t_sketch_context {
    long backend;
    void* platform;                  // EGLContext or OSMesaContext
    t_sketch_native_image* target;   // not owned
    GLuint fbo, color, depth;        // EGL only
    bool dirty;                      // the CPU changed the target since GL last saw it
    bool ready;                      // the last update gave GL a complete drawable
    t_sketch_native_image offscreen; // the caller's memory given by sketch_nsglSetOffscreen
};

// What sketch_nsglChoosePixelFormat answers: the library and the buffer's layout.
struct t_sketch_pixelformat {
    // Fixed when the format is chosen, so a later sketch_gl_setbackend does not alter contexts
    // created from it.
    long backend;
    int colourBits, alphaBits, depthBits;
    bool offscreen;
};

namespace {

using GetProc = void* (*)(const char*);

// The entry points and state of the one EGL library. The handle can be set although loading
// failed, so test display instead: loadEgl stores it as its very last step.
struct EglLib {
    bool tried = false;
    void* handle = nullptr;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    std::string reason;
    decltype(&::eglGetProcAddress) getProcAddress = nullptr;
    decltype(&::eglInitialize) initialize = nullptr;
    decltype(&::eglBindAPI) bindAPI = nullptr;
    decltype(&::eglChooseConfig) chooseConfig = nullptr;
    decltype(&::eglCreateContext) createContext = nullptr;
    decltype(&::eglDestroyContext) destroyContext = nullptr;
    decltype(&::eglMakeCurrent) makeCurrent = nullptr;
    decltype(&::eglGetCurrentContext) getCurrentContext = nullptr;
    t_sketch_gl gl {};
};

// The OSMesa counterpart of EglLib. Here getProcAddress marks success, being stored only after
// everything else has been found.
struct OsmesaLib {
    bool tried = false;
    void* handle = nullptr;
    std::string reason;
    decltype(&::OSMesaCreateContextExt) createContextExt = nullptr;
    decltype(&::OSMesaDestroyContext) destroyContext = nullptr;
    decltype(&::OSMesaMakeCurrent) makeCurrent = nullptr;
    decltype(&::OSMesaGetCurrentContext) getCurrentContext = nullptr;
    decltype(&::OSMesaPixelStore) pixelStore = nullptr;
    decltype(&::OSMesaGetProcAddress) getProcAddress = nullptr;
    t_sketch_gl gl {};
};

// Loaded once and kept for the life of the process (drivers do not unload cleanly).
EglLib* egl()
{
    static EglLib lib;
    return &lib;
}

OsmesaLib* osmesa()
{
    static OsmesaLib lib;
    return &lib;
}

// Consulted at each chooseBackend call; contexts that already exist keep the backend stored in
// them.
long s_backend = SKETCH_GL_AUTO;
bool s_initialised = false;
thread_local t_sketch_context* s_current = nullptr;

// The type of out supplies the signature for the cast, so a field declared with decltype cannot be
// given a mismatched one. A missing symbol leaves out null and answers false, which stops the
// callers' chains of || at the first gap.
template <typename F>
bool take(void* handle, const char* name, F& out)
{
    out = reinterpret_cast<F>(dlsym(handle, name));
    return out != nullptr;
}

// Fills a whole function table through the library's own lookup, stopping at the first name not
// found. The table may then be partly filled, so the loaders must not report success after a false
// answer.
template <typename Proc>
bool fillGl(t_sketch_gl& gl, Proc proc, std::string& reason)
{
// Expands once for each name in QOR_SKETCH_GL_FUNCS, using the gl, proc and reason of this
// function and returning from it on a miss. The stringised name joins the literal, so a missing
// glFinish would give "the GL library lacks glFinish".
#define QOR_SKETCH_GL_TAKE(name)                                                                                           \
    gl.name = reinterpret_cast<decltype(gl.name)>(proc(#name));                                                            \
    if (!gl.name) {                                                                                                        \
        reason = "the GL library lacks " #name;                                                                            \
        return false;                                                                                                      \
    }
    QOR_SKETCH_GL_FUNCS(QOR_SKETCH_GL_TAKE)
#undef QOR_SKETCH_GL_TAKE
    return true;
}

// Tries once per process. The display stays in the local d until all steps have succeeded, so
// every early return leaves l.display unset and the reason filled in for
// sketch_gl_unavailable_reason.
bool loadEgl()
{
    EglLib& l = *egl();
    if (l.tried)
        return l.display != EGL_NO_DISPLAY;
    // Set before the first step so that a failure is remembered too: later calls answer false at
    // once and keep the first reason.
    l.tried = true;
    l.handle = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!l.handle) {
        l.reason = "libEGL.so.1 is not installed";
        return false;
    }
    if (!take(l.handle, "eglGetProcAddress", l.getProcAddress) || !take(l.handle, "eglInitialize", l.initialize)
        || !take(l.handle, "eglBindAPI", l.bindAPI) || !take(l.handle, "eglChooseConfig", l.chooseConfig)
        || !take(l.handle, "eglCreateContext", l.createContext) || !take(l.handle, "eglDestroyContext", l.destroyContext)
        || !take(l.handle, "eglMakeCurrent", l.makeCurrent) || !take(l.handle, "eglGetCurrentContext", l.getCurrentContext)) {
        l.reason = "libEGL.so.1 lacks a core entry point";
        return false;
    }
    // An extension function, so it is asked of eglGetProcAddress; libraries need not export
    // extensions for dlsym to find.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(l.getProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        l.reason = "EGL has no platform displays";
        return false;
    }
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || !l.initialize(d, &major, &minor)) {
        l.reason = "EGL's surfaceless platform is not available";
        return false;
    }
    // Both attributes override EGL defaults, which ask for window surfaces and OpenGL ES; a
    // surfaceless display has no windows.
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint count = 0;
    // eglChooseConfig can succeed with no match at all, hence the separate test of count.
    if (!l.bindAPI(EGL_OPENGL_API) || !l.chooseConfig(d, attribs, &l.config, 1, &count) || count < 1) {
        l.reason = "EGL offers no desktop OpenGL configuration";
        return false;
    }
    auto proc = [&l](const char* n) { return (void*)l.getProcAddress(n); };
    if (!fillGl(l.gl, proc, l.reason))
        return false;
    l.display = d;
    return true;
}

// Works as loadEgl does: one attempt, with its outcome and reason kept.
bool loadOsmesa()
{
    OsmesaLib& l = *osmesa();
    if (l.tried)
        return l.getProcAddress != nullptr;
    l.tried = true;
    l.handle = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL);
    if (!l.handle)
        l.handle = dlopen("libOSMesa.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!l.handle) {
        l.reason = "libOSMesa is not installed";
        return false;
    }
    // Held in a local until fillGl succeeds. Storing it in l earlier would make the next call
    // report a half-loaded library as usable.
    decltype(&::OSMesaGetProcAddress) gpa = nullptr;
    if (!take(l.handle, "OSMesaCreateContextExt", l.createContextExt) || !take(l.handle, "OSMesaDestroyContext", l.destroyContext)
        || !take(l.handle, "OSMesaMakeCurrent", l.makeCurrent) || !take(l.handle, "OSMesaGetCurrentContext", l.getCurrentContext)
        || !take(l.handle, "OSMesaPixelStore", l.pixelStore) || !take(l.handle, "OSMesaGetProcAddress", gpa)) {
        l.reason = "libOSMesa lacks a core entry point";
        return false;
    }
    auto proc = [gpa](const char* n) { return (void*)gpa(n); };
    if (!fillGl(l.gl, proc, l.reason))
        return false;
    l.getProcAddress = gpa;
    return true;
}

// Answers the backend to use, or 0 for none, loading its library on first need. A backend asked
// for by name has no fallback; the automatic choice prefers EGL and opens OSMesa only if EGL
// fails.
long chooseBackend()
{
    switch (s_backend) {
    case SKETCH_GL_EGL: return loadEgl() ? SKETCH_GL_EGL : 0;
    case SKETCH_GL_OSMESA: return loadOsmesa() ? SKETCH_GL_OSMESA : 0;
    case SKETCH_GL_NONE: return 0;
    default: return loadEgl() ? SKETCH_GL_EGL : (loadOsmesa() ? SKETCH_GL_OSMESA : 0);
    }
}

// Switches the library's current context without touching s_current. OSMesa takes its drawing
// memory from the target at this moment, so the target must be non-null and a moved buffer needs
// another call.
bool makePlatformCurrent(t_sketch_context* c)
{
    if (c->backend == SKETCH_GL_EGL) {
        EglLib& l = *egl();
        // No surface is bound because drawing goes to the framebuffer object, whose binding is
        // part of the context's own state.
        return l.makeCurrent(l.display, EGL_NO_SURFACE, EGL_NO_SURFACE, (EGLContext)c->platform);
    }
    OsmesaLib& l = *osmesa();
    t_sketch_native_image* t = c->target;
    if (!l.makeCurrent((OSMesaContext)c->platform, t->data, GL_UNSIGNED_BYTE, t->width, t->height))
        return false;
    // The row length is counted in pixels of 4 bytes: rowbytes of 1280 gives 320. These settings
    // apply to the current OSMesa context, so they must follow makeCurrent.
    l.pixelStore(OSMESA_ROW_LENGTH, t->rowbytes / 4);
    l.pixelStore(OSMESA_Y_UP, 0);                  // memory row 0 is the top row
    return true;
}

// The framebuffer object an EGL context draws into, the size of its target.
bool makeFramebuffer(t_sketch_context* c)
{
    // Needs the context current and a target of positive size. The framebuffer stays bound on
    // return, so later drawing lands in it.
    const t_sketch_gl& gl = egl()->gl;
    gl.glGenFramebuffers(1, &c->fbo);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, c->fbo);
    gl.glGenRenderbuffers(1, &c->color);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, c->color);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, c->target->width, c->target->height);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, c->color);
    gl.glGenRenderbuffers(1, &c->depth);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, c->depth);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, c->target->width, c->target->height);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, c->depth);
    // A context first made current without a surface has no useful initial viewport, so it is set
    // here to the full target.
    gl.glViewport(0, 0, c->target->width, c->target->height);
    return gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Frees the GL objects and the library's context but not the record itself. A null platform makes
// it a no-op.
void destroyPlatform(t_sketch_context* c)
{
    if (!c->platform)
        return;
    if (c->backend == SKETCH_GL_EGL) {
        EglLib& l = *egl();
        // Deletion acts on whichever context is current, so the objects are deleted only once this
        // one has been made current.
        if (c->fbo && l.makeCurrent(l.display, EGL_NO_SURFACE, EGL_NO_SURFACE, (EGLContext)c->platform)) {
            l.gl.glDeleteFramebuffers(1, &c->fbo);
            l.gl.glDeleteRenderbuffers(1, &c->color);
            l.gl.glDeleteRenderbuffers(1, &c->depth);
        }
        // EGL postpones destroying a context that is still current, so it is released first.
        l.makeCurrent(l.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        l.destroyContext(l.display, (EGLContext)c->platform);
    } else {
        OsmesaLib& l = *osmesa();
        if (l.getCurrentContext() == (OSMesaContext)c->platform)
            l.makeCurrent(nullptr, nullptr, 0, 0, 0);
        l.destroyContext((OSMesaContext)c->platform);
    }
    c->platform = nullptr;
}

} // namespace

void sketch_sys_init() { s_initialised = true; }

void sketch_gl_setbackend(long backend)
{
    // Relies on SKETCH_GL_AUTO being the lowest constant and SKETCH_GL_NONE the highest; a value
    // outside that range means automatic choice.
    s_backend = (backend >= SKETCH_GL_AUTO && backend <= SKETCH_GL_NONE) ? backend : (long)SKETCH_GL_AUTO;
}

// The first call may open libraries, and later calls reuse the remembered outcome.
bool sketch_gl_available() { return chooseBackend() != 0; }

const char* sketch_gl_unavailable_reason()
{
    if (chooseBackend())
        return "";
    if (s_backend == SKETCH_GL_NONE)
        return "OpenGL is switched off";
    if (s_backend == SKETCH_GL_OSMESA)
        return osmesa()->reason.c_str();
    if (s_backend == SKETCH_GL_EGL)
        return egl()->reason.c_str();
    // In automatic mode chooseBackend has just failed with both libraries, so both reasons are
    // filled. The string is static to outlive the return, and the next such call rewrites it.
    static std::string both;
    both = egl()->reason + "; " + osmesa()->reason;
    return both.c_str();
}

// The target stays the caller's and must outlive the context. Null is returned for a null or empty
// target, when no library loads, or when GL cannot complete the drawable.
t_sketch_context* sketch_create_context(t_sketch_native_image* target, long /*request*/)
{
    if (!target) {
        post("sketch_create_context: NULL target");
        return nullptr;
    }
    if (!target->data || target->width <= 0 || target->height <= 0)
        return nullptr;
    void* format = sketch_nsglChoosePixelFormat(nullptr);
    auto* c = static_cast<t_sketch_context*>(format ? sketch_nsglCreateContext(format, nullptr) : nullptr);
    if (c) {
        // Also clears ready, so the test below reflects only the update that follows.
        sketch_nsglSetOffscreen(c, target->width, target->height, target->rowbytes, target->data);
        c->target = target;   // the buffer record itself: its pixels are read at every drawing
        sketch_nsglSetCurrentContext(c);
        sketch_nsglUpdateContext(c);
    }
    sketch_nsglDestroyPixelFormat(format);
    if (!c || !c->ready) {
        post("sketch_create_context: nsglCreateContext failed");
        if (c)
            sketch_nsglDestroyContext(c);
        return nullptr;
    }
    // the buffer's pixels are its starting picture (GL starts from them too)
    c->dirty = true;
    return c;
}

void sketch_destroy_context(t_sketch_context* ctx)
{
    sketch_nsglDestroyContext(ctx);
}

// The caller owns the result and frees it with sketch_nsglDestroyPixelFormat. Null means that no
// backend is available.
void* sketch_nsglChoosePixelFormat(void* /*attributes*/)
{
    const long backend = chooseBackend();
    if (!backend)
        return nullptr;
    // colour 24, alpha 8, depth 16, offscreen, as the drawing object's buffers are laid out
    return new t_sketch_pixelformat {backend, 24, 8, 16, true};
}

void sketch_nsglDestroyPixelFormat(void* format)
{
    delete static_cast<t_sketch_pixelformat*>(format);
}

// The new context has no target and is not ready: it needs sketch_nsglSetOffscreen and then
// sketch_nsglUpdateContext before drawing. The format is only read and may be destroyed
// afterwards.
void* sketch_nsglCreateContext(void* format, void* share)
{
    auto* f = static_cast<t_sketch_pixelformat*>(format);
    auto* with = static_cast<t_sketch_context*>(share);
    if (!f)
        return nullptr;
    // Zeroed memory stands for no target, no framebuffer, not dirty and not ready. It is paired
    // with free, so no constructor or destructor runs for the fields.
    auto* c = (t_sketch_context*)calloc(1, sizeof(t_sketch_context));
    if (!c)
        return nullptr;
    c->backend = f->backend;
    if (with && with->backend != c->backend)
        with = nullptr;   // objects are shared within one library only
    if (c->backend == SKETCH_GL_EGL) {
        EglLib& l = *egl();
        // EGL keeps the bound API per thread and starts with OpenGL ES, so the binding made in
        // loadEgl may not hold on this thread.
        l.bindAPI(EGL_OPENGL_API);
        c->platform = l.createContext(l.display, l.config, with ? (EGLContext)with->platform : EGL_NO_CONTEXT, nullptr);
    } else {
        // colour 32 bits in the buffer's byte order, depth 16, no stencil or accumulation
        c->platform = osmesa()->createContextExt(OSMESA_BGRA, f->depthBits, 0, 0,
                                                 with ? (OSMesaContext)with->platform : nullptr);
    }
    if (!c->platform) {
        free(c);
        return nullptr;
    }
    return c;
}

// Only records the caller's memory, without any GL call; the pixels must stay valid while the
// context uses them.
void sketch_nsglSetOffscreen(void* context, long width, long height, long rowbytes, void* pixels)
{
    auto* c = static_cast<t_sketch_context*>(context);
    if (!c)
        return;
    c->offscreen.data = static_cast<unsigned char*>(pixels);
    c->offscreen.width = (int32_t)width;
    c->offscreen.height = (int32_t)height;
    c->offscreen.rowbytes = (int32_t)rowbytes;
    c->target = &c->offscreen;
    c->ready = false;   // the next update gives GL the new drawable
}

void sketch_nsglSetCurrentContext(void* context)
{
    sketch_setcontext_sys(static_cast<t_sketch_context*>(context));
}

// Gives GL a drawable matching the target, and is needed again whenever the target's size changes.
// It leaves s_current alone, so make the context current through sketch_nsglSetCurrentContext
// first, as sketch_create_context does.
void sketch_nsglUpdateContext(void* context)
{
    auto* c = static_cast<t_sketch_context*>(context);
    if (!c || !c->platform)
        return;
    t_sketch_native_image* t = c->target;
    // A row must hold at least 4 bytes per pixel: a width of 100 needs rowbytes of 400 or more,
    // and a longer, padded row is accepted.
    if (!t || !t->data || t->width <= 0 || t->height <= 0 || t->rowbytes < 4 * t->width) {
        c->ready = false;
        return;
    }
    if (c->backend == SKETCH_GL_OSMESA) {
        c->ready = makePlatformCurrent(c);
        return;
    }
    if (!makePlatformCurrent(c)) {
        c->ready = false;
        return;
    }
    // The old renderbuffers have the size they were created with, so they are replaced rather than
    // reused. This comes after the switch above because the deletions act on the current context.
    if (c->fbo) {
        const t_sketch_gl& gl = egl()->gl;
        gl.glDeleteFramebuffers(1, &c->fbo);
        gl.glDeleteRenderbuffers(1, &c->color);
        gl.glDeleteRenderbuffers(1, &c->depth);
        c->fbo = c->color = c->depth = 0;
    }
    c->ready = makeFramebuffer(c);
}

void sketch_nsglSwapBuffers(void* context)
{
    auto* c = static_cast<t_sketch_context*>(context);
    if (c && c->ready)
        sketch_context_finish(c);
}

// Clears this thread's record before the memory goes, so that s_current is not left pointing at it
// here. The target's pixels are not freed.
void sketch_nsglDestroyContext(void* context)
{
    auto* c = static_cast<t_sketch_context*>(context);
    if (!c)
        return;
    if (s_current == c)
        s_current = nullptr;
    destroyPlatform(c);
    free(c);
}

// Null clears the record only and makes no call to the library.
void sketch_setcontext_sys(t_sketch_context* ctx)
{
    s_current = ctx;
    // a context without a drawable yet is made current by its first update
    if (ctx && ctx->target)
        makePlatformCurrent(ctx);
}

t_sketch_context* sketch_getcontext_sys() { return s_current; }

long sketch_context_backend(const t_sketch_context* ctx) { return ctx ? ctx->backend : 0; }
t_sketch_native_image* sketch_context_target(const t_sketch_context* ctx) { return ctx ? ctx->target : nullptr; }

// The table must come from the context's own library, since the two libraries' functions are not
// interchangeable. Callers that dereference the result must pass a non-null context.
const t_sketch_gl* sketch_context_gl(const t_sketch_context* ctx)
{
    if (!ctx)
        return nullptr;
    return ctx->backend == SKETCH_GL_EGL ? &egl()->gl : &osmesa()->gl;
}

// Call it after the CPU writes to the buffer and before the next sketch_context_begin. Under EGL,
// pixels not marked this way would be overwritten by the read-back in sketch_context_finish.
void sketch_context_touch(t_sketch_context* ctx)
{
    if (ctx)
        ctx->dirty = true;
}

// Makes the context current and, if the buffer was touched, replaces GL's picture with it. Without
// a touch it costs no upload.
void sketch_context_begin(t_sketch_context* ctx)
{
    if (!ctx)
        return;
    if (s_current != ctx)
        sketch_setcontext_sys(ctx);
    if (!ctx->dirty)
        return;
    ctx->dirty = false;
    // GL keeps its own copy of the picture: draw the buffer's pixels into it,
    // top row first, with nothing that would change them on the way
    const t_sketch_gl& gl = *sketch_context_gl(ctx);
    t_sketch_native_image* t = ctx->target;
    // Saves the switches, raster position and pixel zoom changed below, so the sketch's own
    // drawing state survives the upload. Pixel storage is client state outside this stack, which
    // is why the row length is reset by hand.
    gl.glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_TEXTURE_2D, GL_FOG, GL_ALPHA_TEST, GL_STENCIL_TEST})
        gl.glDisable(cap);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, t->rowbytes / 4);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Starts at the top edge, and the negative zoom then draws downwards: with a height of 100,
    // buffer row 0 fills the strip from y 100 to 99. Window coordinates keep the sketch's matrices
    // from moving the picture.
    gl.glWindowPos2i(0, t->height);
    gl.glPixelZoom(1.0f, -1.0f);
    // Each pixel is a 32-bit word with alpha in the top byte, then red, green and blue, so
    // 0xFF0000FF is opaque blue. The read-back in sketch_context_finish uses the same layout, so
    // channels keep their places.
    gl.glDrawPixels(t->width, t->height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, t->data);
    gl.glPixelZoom(1.0f, 1.0f);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glPopAttrib();
}

// On return the target's memory holds the finished drawing, top row first, with either library.
void sketch_context_finish(t_sketch_context* ctx)
{
    if (!ctx)
        return;
    if (s_current != ctx)
        sketch_setcontext_sys(ctx);
    const t_sketch_gl& gl = *sketch_context_gl(ctx);
    gl.glFinish();                         // OSMesa writes the buffer here
    // OSMesa draws into the target's own memory with row 0 at the top, so it needs neither the
    // copy nor the flip.
    if (ctx->backend != SKETCH_GL_EGL)
        return;
    t_sketch_native_image* t = ctx->target;
    // Makes the read-back step over any padding at the end of a row. It is set back to 0
    // afterwards so that other reads are not given this buffer's stride.
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, t->rowbytes / 4);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glReadPixels(0, 0, t->width, t->height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, t->data);
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    sketch_native_image_flip(t, 0, 1);     // GL's row 0 is the bottom one
}
