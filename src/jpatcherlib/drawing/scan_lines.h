// Scan conversion of shapes made only of straight pieces (strokes: a cord's
// outline, its edge, dashes) into the toolkit's edge table, as the toolkit's
// own conversion of the shape makes it, at less cost: the pieces are read
// straight from the path's points (no flattening pass), each edge point is
// written inline, and each row is sorted by merging the runs its pieces leave
// in it. The table holds the same edge points and levels, so a fill of it
// draws the same pixels. Any thread: its scratch buffers are the thread's
// own, kept between calls (as large as the largest table made on the thread).
#pragma once

#include <juce_graphics/juce_graphics.h>

// Fills table, whose bounds are the clip (made from that rectangle), with
// the conversion of path under t, as juce::EdgeTable(clip, path, t) makes it.
// False, and the table untouched, when the path holds curves.
bool scan_lines_into(juce::EdgeTable& table, const juce::Path& path, const juce::AffineTransform& t);

// The same into any table (one made from an empty rectangle costs nothing to
// make), whose bounds become clip: a table made from the clip would have its
// rows filled only to be replaced. False, and the table untouched, when the
// path holds curves.
bool scan_lines_into(juce::EdgeTable& table, const juce::Rectangle<int>& clip, const juce::Path& path,
                     const juce::AffineTransform& t);
