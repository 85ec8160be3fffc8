// The toolkit path's element list, read and written directly by the cord
// stroker and scan converter: the elements are one array of floats, each a
// marker followed by its points (a move or line 2 floats, a quadratic 4, a
// cubic 6, a close none). The toolkit has no call for this. Any thread.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace qor::drawing {

juce::Array<float>& path_elements(juce::Path&);
const juce::Array<float>& path_elements(const juce::Path&);
// Sets the bounds the path reports after its elements were written directly.
void path_set_bounds(juce::Path&, float xmin, float xmax, float ymin, float ymax);

// The markers that open a path's elements (the toolkit's own constants).
struct PathMarkers {
    float move, line, quad, cubic, close;
};
const PathMarkers& path_markers();

}  // namespace qor::drawing
