// The look of patch cords: cached drawing paths, painting by the type of data
// a cord carries, the hit test, the curved-cord setting with its animation.
// Main thread, except the animation clock (see jpatchline_draw.cpp).
#pragma once

#include <juce_graphics/juce_graphics.h>

#include "jpatcherlib/patcher/jpatchline.h"
#include "qor/qor_jgraphics.h"

// A cord's paint function: (cord, view, selected, view flag).
typedef void (*t_jpatchline_paintfn)(t_object* cord, t_object* view, long selected, long viewflag);

QOR_BEGIN_C

// Adds the drawing methods ("paint", "getpath", "getbounds", "hittest") to the
// cord class, registers the built-in paint methods, defines the preference
// "patchline_curved" and hands the kernel the cord's path hooks. Once, at
// start-up, after jpatcher_api_init.
QOR_API void jpatchline_draw_init(void);

QOR_API t_errorcode jpatchline_addpaintmethod(t_symbol* type, t_jpatchline_paintfn fn, long a, long b);
QOR_API t_jpath* jpatchline_getpath(t_jpatchline* l);
QOR_API void jpatchline_getbounds(t_jpatchline* l, t_rect* r);
// Bounds that hold the cord's path (at most a curve's bulge and a few units
// more than its own), from its end points and midpoints alone: no path is
// built. A cord whose path is built and current answers its own bounds.
QOR_INTERNAL void jpatchline_getouterbounds(t_jpatchline* l, t_rect* r);
// The hit test of "hittest": the segment met by the rectangle, or -1.
QOR_API long jpatchline_hittest_rect(t_jpatchline* l, double x, double y, double w, double h);

// The curved-cord setting (the preference's value) and the animated state.
QOR_API long jpatchline_getcurved(void);
QOR_API void jpatchline_setcurved(long on, long animate, double durationms);
// Advances the animation to a progress (0 to 1) without the clock: the
// curvature a path built now would use. For the animation's own clock and tests.
QOR_API void jpatchline_animation_setprogress(double progress);
QOR_API double jpatchline_animated_curvature(double curvature, double progress, long turningon);

QOR_END_C

// Rounds the corners between straight pieces of a path into dst (cleared
// first, its storage kept), as juce::Path::createPathWithRoundedCorners does.
void jpatchline_roundcorners(const juce::Path& src, float radius, juce::Path& dst);
// The curvature and curve flag the cord's cached path was last built with
// outside the animation; false when the cord has no cached path.
bool jpatchline_builtcurve(t_jpatchline* l, double* curvature, long* curved);
// The whole-pixel point (canvas units) a cord's plain look is made from: its
// path is moved there, stroked and scanned, and the coverage placed back by
// whole pixels, so cords of one relative shape paint the same pixels at
// every place. False when the cord has no path.
bool jpatchline_paintorigin(t_jpatchline* l, double* x, double* y);
// The plain looks shared among cords of one shape: how many are kept and
// their bytes, and the bounds beyond which the least recently used go.
void jpatchline_sharedlooks(size_t* entries, size_t* bytes, size_t* maxentries, size_t* maxbytes);
// Rebuilds the cached path of a cord now (the animation's step).
void jpatchline_rebuildpath(t_jpatchline* l);
// Rebuilds every cached cord path that is not of the curvature in effect or
// of the animation's current step, in one pass (each step of the animation).
void jpatchline_rebuildpaths(void);
