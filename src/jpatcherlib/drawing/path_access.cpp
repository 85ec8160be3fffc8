// Access to a path's private element list and bounds: see path_access.h.
// Naming a private member in an explicit instantiation is allowed; the tags'
// friend functions hand out the pointers to members.
#include "jpatcherlib/drawing/path_access.h"

namespace {

struct PathData {
    friend juce::Array<float> juce::Path::*path_data_member(PathData);
};
struct PathBoundsTag {
    friend auto path_bounds_member(PathBoundsTag);
};
template <typename Tag, auto Member>
struct PathAccess;
template <auto Member>
struct PathAccess<PathData, Member> {
    friend juce::Array<float> juce::Path::*path_data_member(PathData) { return Member; }
};
template <auto Member>
struct PathAccess<PathBoundsTag, Member> {
    friend auto path_bounds_member(PathBoundsTag) { return Member; }
};
template struct PathAccess<PathData, &juce::Path::data>;
template struct PathAccess<PathBoundsTag, &juce::Path::bounds>;

// Read from a path built through the toolkit's calls.
qor::drawing::PathMarkers read_markers()
{
    juce::Path p;
    p.startNewSubPath(0, 0);
    p.lineTo(1, 1);
    p.quadraticTo(1, 1, 2, 2);
    p.cubicTo(1, 1, 2, 2, 3, 3);
    p.closeSubPath();
    const float* d = (p.*path_data_member(PathData {})).begin();
    return {d[0], d[3], d[6], d[11], d[18]};
}

}  // namespace

namespace qor::drawing {

juce::Array<float>& path_elements(juce::Path& p)
{
    return p.*path_data_member(PathData {});
}

const juce::Array<float>& path_elements(const juce::Path& p)
{
    return p.*path_data_member(PathData {});
}

void path_set_bounds(juce::Path& p, float xmin, float xmax, float ymin, float ymax)
{
    auto& b = p.*path_bounds_member(PathBoundsTag {});
    b.pathXMin = xmin;
    b.pathXMax = xmax;
    b.pathYMin = ymin;
    b.pathYMax = ymax;
}

const PathMarkers& path_markers()
{
    static const PathMarkers markers = read_markers();
    return markers;
}

}  // namespace qor::drawing
