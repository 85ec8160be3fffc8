// Mitred strokes with butt ends, as the toolkit's stroker makes them, for the
// shapes a cord paints: the same points in the same order (so the same edge
// table and pixels), with less around them. A path of straight pieces (a
// cord's outline, stroked again for its edge) is read straight from its
// points; a path with curves is first made into straight pieces, cut where
// the toolkit's flattening iterator cuts it. The pieces are kept in a buffer
// of the thread's own and the result written into the destination at once.
#pragma once

#include <juce_graphics/juce_graphics.h>

// dest becomes src stroked at thickness under t with mitred joints and butt
// ends, exactly as juce::PathStrokeType(thickness, mitered, butt)
// .createStrokedPath(dest, src, t, extraAccuracy) makes it (dest and src may
// be the same path).
void stroke_mitered_butt(juce::Path& dest, const juce::Path& src, float thickness, const juce::AffineTransform& t,
                         float extraAccuracy);
