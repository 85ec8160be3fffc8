// The few GLU calls the sketch object uses, written over the context's own GL
// entry points (the system's libGLU would call into another GL library than
// the one our context lives in). Main thread; the sketch's context current.
#pragma once

#include "jpatcherlib/opengl/sketch_glcontext.h"

void sketch_gluLookAt(const t_sketch_gl& gl, double ex, double ey, double ez, double cx, double cy, double cz, double ux,
                      double uy, double uz);
void sketch_gluPerspective(const t_sketch_gl& gl, double fovy, double aspect, double znear, double zfar);
void sketch_gluOrtho2D(const t_sketch_gl& gl, double left, double right, double bottom, double top);
// Window coordinates of an object point, and back; false when the matrices
// cannot map the point (w of 0, or a singular matrix).
bool sketch_gluProject(double ox, double oy, double oz, const double model[16], const double proj[16], const int view[4],
                       double* wx, double* wy, double* wz);
bool sketch_gluUnProject(double wx, double wy, double wz, const double model[16], const double proj[16], const int view[4],
                         double* ox, double* oy, double* oz);
