// Fills of edge tables made outside the toolkit's path fill (the cords' kept
// and scanned tables) into the software renderer's picture, as its own fill of
// the table as a shape draws them, pixel for pixel, without making a region
// object or a copy of the table. Any thread (the state's own).
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qor::drawing {

// The pixels of some fills of one table, each row's before and after: a
// later fill of the table in the same colour, moved by whole pixels and cut
// alike, copies a row's after where the picture holds its before instead of
// walking its points (a pixel's result depends only on its value, the
// table's row and the colour): cords of one look drawn over a plain
// background, and their edges over their fill, walk once. Kept with
// a table that does not change while they are kept; a few per table, and
// fewer bytes over all tables than a fixed bound (past it, fills walk as
// before). Filled from any thread: a fill that finds the stamps in use by
// another thread walks the table.
class TableStamps {
public:
    TableStamps();
    TableStamps(const TableStamps&) = delete;
    TableStamps& operator=(const TableStamps&) = delete;
    ~TableStamps();
    // Forgets the pixels kept (as when the table changes).
    void clear();
    // Bytes of pixels kept by this table, and by every table's stamps.
    size_t bytes() const;
    static size_t all_bytes();
    // Rows copied from the stamps so far (for tests and benchmarks).
    long copied() const;

    struct Stamp;

private:
    friend struct StampAccess;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Stamp>> stamps_;
    size_t next_ = 0;   // the slot a new stamp takes once every slot is used
    size_t bytes_ = 0;
    std::atomic<long> copied_ {0};
};

// Fills table in st's current fill, as st.fillShape(region of a copy of
// table, false) does. When the clip is one rectangle holding the table and
// the fill is a solid colour, clipping would leave the table as it is: a
// 32-bit ARGB picture is then filled by fill_table_argb, any other through
// the renderer's solid fill of the table itself; otherwise through a copy.
void fill_edge_table(juce::RenderingHelpers::SoftwareRendererSavedState& st, const juce::EdgeTable& table);
// Fills table moved by (dx, dy) whole pixels, as fill_edge_table fills a
// copy of it so moved. A table filled directly is read where it is; one the
// toolkit fills is moved there and back (table is as it was on return).
// With stamps, a fill straight into the picture copies rows from them where
// it can and keeps the pixels of the rows it walks in them.
void fill_edge_table_moved(juce::RenderingHelpers::SoftwareRendererSavedState& st, juce::EdgeTable& table, int dx,
                           int dy, TableStamps* stamps = nullptr);
// Fills table moved by (dx, dy) whole pixels and cut to area (its rows within
// area, its points beyond area's sides put onto them, as a scan of the shape
// within area makes the table), read where it is, when that fill goes
// straight into the picture (a solid colour, a clip of one rectangle holding
// what is filled, a 32-bit ARGB picture); false, nothing drawn, otherwise.
// Stamps: as for fill_edge_table_moved.
bool fill_edge_table_cut(juce::RenderingHelpers::SoftwareRendererSavedState& st, const juce::EdgeTable& table, int dx,
                         int dy, const juce::Rectangle<int>& area, TableStamps* stamps = nullptr);

// Blends colour (premultiplied) into data, a 32-bit ARGB picture holding the
// table's bounds, at the table's coverage: the toolkit's walk of the table's
// rows with its solid-colour filler's arithmetic (the same levels, the same
// colour scaling for runs and single pixels, the same blend), with the state
// kept in registers and an opaque run written as one run. The table is
// drawn moved by (dx, dy) whole pixels; its bounds so moved lie in data.
void fill_table_argb(const juce::EdgeTable& table, const juce::Image::BitmapData& data, juce::PixelARGB colour,
                     int dx = 0, int dy = 0);

}  // namespace qor::drawing
