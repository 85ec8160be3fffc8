// Offscreen OpenGL contexts that render into a sketch pixel buffer, and the
// one notion of which such context is current (per thread, as GL's own is).
// The GL libraries are loaded at run time: EGL's surfaceless platform first,
// OSMesa when EGL is missing; no library of ours links GL. Without either,
// contexts cannot be made and the calls say why; nothing crashes.
// Main thread (each thread has its own current context).
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "jpatcherlib/opengl/sketch_native_image.h"

// The GL entry points the sketch layer calls, taken from the loaded library.
#define QOR_SKETCH_GL_FUNCS(X)                                                                                              \
    X(glClearColor) X(glClear) X(glFinish) X(glFlush) X(glGetError) X(glGetString) X(glViewport) X(glReadPixels)         \
    X(glDrawPixels) X(glPixelStorei) X(glPixelZoom) X(glWindowPos2i) X(glPushAttrib) X(glPopAttrib) X(glEnable)          \
    X(glDisable) X(glBlendFunc) X(glMatrixMode) X(glLoadIdentity) X(glOrtho) X(glBegin) X(glEnd) X(glVertex2d)          \
    X(glVertex3d) X(glColor4d) X(glLineWidth) X(glPointSize) X(glHint) X(glShadeModel) X(glDepthFunc) X(glClearDepth)    \
    X(glGenFramebuffers) X(glBindFramebuffer) X(glDeleteFramebuffers) X(glGenRenderbuffers) X(glBindRenderbuffer)       \
    X(glDeleteRenderbuffers) X(glRenderbufferStorage) X(glFramebufferRenderbuffer) X(glCheckFramebufferStatus)       \
    X(glPolygonMode) X(glTexEnvi) X(glTexEnvfv) X(glTexParameteri) X(glTexParameterfv) X(glLightModeli) X(glMaterialfv) \
    X(glColor3fv) X(glColor4fv) X(glVertex3fv) X(glNormal3fv) X(glNormal3d) X(glTexCoord2fv) X(glFrustum) X(glRotatef)  \
    X(glScalef) X(glScaled) X(glTranslatef) X(glTranslated) X(glPushMatrix) X(glPopMatrix) X(glRectf) X(glScissor)        \
    X(glCullFace) X(glDepthMask) X(glDepthRange) X(glColorMask) X(glGenTextures) X(glDeleteTextures) X(glBindTexture)  \
    X(glTexImage2D) X(glLightfv) X(glLightModelfv) X(glMultMatrixd) X(glLoadMatrixd) X(glGetDoublev) X(glGetIntegerv)   \
    X(glGetFloatv) X(glIsEnabled) X(glClipPlane) X(glColorMaterial) X(glEdgeFlag) X(glFogf) X(glFogi) X(glLineStipple)  \
    X(glLogicOp) X(glPolygonOffset) X(glTexGenfv) X(glTexCoord2d)

struct t_sketch_gl {
#define QOR_SKETCH_GL_MEMBER(name) decltype(&::name) name;
    QOR_SKETCH_GL_FUNCS(QOR_SKETCH_GL_MEMBER)
#undef QOR_SKETCH_GL_MEMBER
};

enum {
    SKETCH_GL_AUTO = 0,      // EGL, else OSMesa
    SKETCH_GL_EGL = 1,
    SKETCH_GL_OSMESA = 2,
    SKETCH_GL_NONE = 3,      // behave as on a machine without GL
};

struct t_sketch_context;

QOR_BEGIN_C
void sketch_sys_init();
// Chooses the library later contexts use; contexts already made keep theirs.
void sketch_gl_setbackend(long backend);
// Whether a context could be made with the chosen library (loading it when
// needed); why not, when not.
bool sketch_gl_available();
const char* sketch_gl_unavailable_reason();

t_sketch_context* sketch_create_context(t_sketch_native_image* target, long request);
void sketch_destroy_context(t_sketch_context* ctx);
void sketch_setcontext_sys(t_sketch_context* ctx);
t_sketch_context* sketch_getcontext_sys();

long sketch_context_backend(const t_sketch_context* ctx);
t_sketch_native_image* sketch_context_target(const t_sketch_context* ctx);
// The GL calls of the context (valid while it is current).
const t_sketch_gl* sketch_context_gl(const t_sketch_context* ctx);
// The CPU changed the target's pixels: they go to GL before its next drawing.
void sketch_context_touch(t_sketch_context* ctx);
// Makes the context current and hands the CPU's changes to GL; call before drawing.
void sketch_context_begin(t_sketch_context* ctx);
// Finishes GL's drawing and brings its pixels into the target buffer.
void sketch_context_finish(t_sketch_context* ctx);

// The context steps sketch_create_context takes, in its order: a pixel
// format (colour 24, alpha 8, depth 16, offscreen; null without GL; the
// attributes are not read), a context for it sharing objects with another
// (null: none; null on failure), the caller's pixel memory as its drawable
// (it stays the caller's), current, updated after its drawable changed
// (sizes GL's buffers to it), then the format dropped. Swapping brings GL's
// pixels into the memory, top row first; destroying clears the current
// context when it is this one.
void* sketch_nsglChoosePixelFormat(void* attributes);
void sketch_nsglDestroyPixelFormat(void* format);
void* sketch_nsglCreateContext(void* format, void* share);
void sketch_nsglSetOffscreen(void* context, long width, long height, long rowbytes, void* pixels);
void sketch_nsglSetCurrentContext(void* context);
void sketch_nsglUpdateContext(void* context);
void sketch_nsglSwapBuffers(void* context);
void sketch_nsglDestroyContext(void* context);
QOR_END_C
