// jpatcherlib/view/PatcherLayerComponent.cpp: see the header. Main thread only.
//
// The grid: square cells of 128 layer pixels, kept in a hash map by cell (the
// layer is 65,536 pixels square, patchers use a small part of it). Each child
// is listed in every cell its bounds in the layer touch (a transformed child:
// the bounds of its transformed area, one pixel wider for rounding); a child
// touching more than 64 cells is listed once apart and tested at every point.
// A change of the children (added, removed, reordered) makes the grid stale,
// and the next hit test builds it again from the children; a child's new
// bounds move it between cells at once. The toolkit tells the parent of a
// child removed only while the child shows, so a hit test also rebuilds when
// the number of children is not the number listed (an addition always tells).
// Cells hold pointers that may dangle until then; they are compared, never
// followed.
#include "jpatcherlib/view/PatcherLayerComponent.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

struct PatcherLayerComponent::Grid
{
    static constexpr int kCellShift = 7;       // 128-pixel cells
    static constexpr juce::int64 kMaxCells = 64;

    // the cells a child touches, inclusive; none when x1 < x0
    struct Span
    {
        int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
        bool wide = false;
        bool operator== (const Span& o) const noexcept
        {
            return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1 && wide == o.wide;
        }
    };

    std::unordered_map<juce::int64, std::vector<juce::Component*>> cells;
    std::unordered_map<juce::Component*, Span> spans;
    std::vector<juce::Component*> wide;
    bool stale = true;

    static int cellOf (int v) noexcept { return v >> kCellShift; }   // rounds down for negative pixels too

    static juce::int64 key (int cx, int cy) noexcept
    {
        return (juce::int64) (((juce::uint64) (juce::uint32) cx << 32) | (juce::uint32) cy);
    }

    static Span spanOf (const juce::Component& c)
    {
        auto r = c.getBoundsInParent();
        if (c.isTransformed())
            r = r.expanded (1);
        Span s;
        if (r.isEmpty())
            return s;   // holds no pixel: never hit
        s.x0 = cellOf (r.getX());
        s.y0 = cellOf (r.getY());
        s.x1 = cellOf (r.getRight() - 1);
        s.y1 = cellOf (r.getBottom() - 1);
        s.wide = (juce::int64) (s.x1 - s.x0 + 1) * (juce::int64) (s.y1 - s.y0 + 1) > kMaxCells;
        return s;
    }

    void place (juce::Component* c, const Span& s)
    {
        if (s.wide)
        {
            wide.push_back (c);
            return;
        }
        for (int cy = s.y0; cy <= s.y1; ++cy)
            for (int cx = s.x0; cx <= s.x1; ++cx)
                cells[key (cx, cy)].push_back (c);
    }

    static void eraseFrom (std::vector<juce::Component*>& v, juce::Component* c)
    {
        auto it = std::find (v.begin(), v.end(), c);
        if (it != v.end())
        {
            *it = v.back();
            v.pop_back();
        }
    }

    void unplace (juce::Component* c, const Span& s)
    {
        if (s.wide)
        {
            eraseFrom (wide, c);
            return;
        }
        for (int cy = s.y0; cy <= s.y1; ++cy)
            for (int cx = s.x0; cx <= s.x1; ++cx)
            {
                auto it = cells.find (key (cx, cy));
                if (it == cells.end())
                    continue;
                eraseFrom (it->second, c);
                if (it->second.empty())
                    cells.erase (it);
            }
    }

    void rebuild (const juce::Component& layer)
    {
        cells.clear();
        spans.clear();
        wide.clear();
        for (auto* c : layer.getChildren())
        {
            const Span s = spanOf (*c);
            spans[c] = s;
            place (c, s);
        }
        stale = false;
    }

    void moved (juce::Component* c)
    {
        if (stale)
            return;
        auto it = spans.find (c);
        if (it == spans.end())
        {
            stale = true;   // not seen yet: read the children again when next asked
            return;
        }
        const Span s = spanOf (*c);
        if (s == it->second)
            return;
        unplace (c, it->second);
        place (c, s);
        it->second = s;
    }

    // Calls f on every child listed at the pixel's cell until f answers true.
    template <typename F>
    bool anyAt (const juce::Component& layer, juce::Point<int> p, F&& f)
    {
        // the toolkit tells no parent of a child removed while not showing,
        // but always of one added: a count that differs means one went
        if (stale || spans.size() != (size_t) layer.getNumChildComponents())
            rebuild (layer);
        auto it = cells.find (key (cellOf (p.x), cellOf (p.y)));
        if (it != cells.end())
            for (auto* c : it->second)
                if (f (c))
                    return true;
        for (auto* c : wide)
            if (f (c))
                return true;
        return false;
    }
};

PatcherLayerComponent::PatcherLayerComponent (PatcherComponent* o, const juce::String& name)
    : juce::Component (name), owner (o)
{
    setInterceptsMouseClicks (false, true);
    juce::ignoreUnused (owner);
}

PatcherLayerComponent::~PatcherLayerComponent()
{
    deleteAllChildren();
    grid.reset();
}

void PatcherLayerComponent::setIndexed (bool shouldIndex)
{
    if (shouldIndex == isIndexed())
        return;
    if (shouldIndex)
        grid = std::make_unique<Grid>();
    else
        grid.reset();
}

bool PatcherLayerComponent::hitTest (int x, int y)
{
    bool selfClicks = false, childClicks = false;
    getInterceptsMouseClicks (selfClicks, childClicks);
    if (grid == nullptr || selfClicks || ! childClicks)
        return juce::Component::hitTest (x, y);
    // as the toolkit tests a child: the point in the child's own pixels
    // (through its transform), inside its bounds, and the child's own test
    const juce::Point<float> at ((float) x, (float) y);
    return grid->anyAt (*this, { x, y }, [this, at] (juce::Component* c) {
        if (! c->isVisible())
            return false;
        const auto local = c->getLocalPoint (this, at).roundToInt();
        return c->getLocalBounds().contains (local) && c->hitTest (local.x, local.y);
    });
}

void PatcherLayerComponent::childrenChanged()
{
    if (grid != nullptr)
        grid->stale = true;
}

void PatcherLayerComponent::childBoundsChanged (juce::Component* child)
{
    if (grid != nullptr && child != nullptr)
        grid->moved (child);
}

juce::Array<juce::Component*> PatcherLayerComponent::getCandidatesAt (juce::Point<int> p)
{
    juce::Array<juce::Component*> found;
    if (grid != nullptr)
        grid->anyAt (*this, p, [&found] (juce::Component* c) {
            found.add (c);
            return false;
        });
    return found;
}
