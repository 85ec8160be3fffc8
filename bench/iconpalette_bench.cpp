// The icon palette painting 200 icons with captions (one category, a 10 x 20
// grid) against JUCE drawing the same pictures and captions directly at the
// same places; and a selection change, which repaints only the cells it
// touches, against painting the whole palette again.
#include <benchmark/benchmark.h>

#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jpatcherlib/browser/iconpalette.h"
#include "jpatcherlib/browser/objdata.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor.h"
#include "qor/qor_create.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_path.h"

namespace {

// Sets the palette's painting against direct JUCE drawing, and a full repaint against that of a
// selection change. The shared Fixture writes a catalogue and its pictures to a temporary folder,
// loads them, makes a palette box in a patcher and lays out the component that shows it. The
// benchmarks then paint into an image in memory, so no window is needed. The direct version takes
// its icons and positions from the same laid-out item, which keeps the two pictures comparable.
// The selection benchmark changes the state of that shared item.
constexpr int kIcons = 200;
constexpr int kPictures = 10;
// Ten columns of 68 and twenty rows of 54 plus the margins: 728 by 1110 pixels, room for all 200
// cells.
constexpr int kWidth = 48 + 68 * 10, kHeight = 22 + 20 * 54 + 8;

// i must be below kPictures, as it indexes the colour table directly.
std::string picture(int i)
{
    const char* colours[kPictures] = {"#d33", "#3d3", "#33d", "#dd3", "#3dd", "#d3d", "#888", "#a52", "#25a", "#5a2"};
    return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">)") +
           R"(<rect x="2" y="2" width="36" height="36" rx="6" fill=")" + colours[i] + R"("/>)" +
           R"(<circle cx="20" cy="20" r="10" fill="#fff"/><path d="M12 28 L28 12" stroke="#000" stroke-width="3"/></svg>)";
}

struct Fixture {
    juce::File dir;
    t_object* patcher = nullptr;
    t_object* box = nullptr;
    iconpalette::ContainedComponent* component = nullptr;

    Fixture()
    {
        dir = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("qor_iconpalette_bench");
        dir.createDirectory();
        std::string cat = "{\n";
        // The names run from object1000 to object1199, all of one length, so sorting them as text
        // keeps their number order. Pictures repeat every ten objects: object1013 gets bench3.svg.
        // The last entry closes the JSON object instead of adding a comma.
        for (int i = 0; i < kIcons; ++i)
            cat += "\"object" + std::to_string(1000 + i) + "\": {\"digest\": \"d\", \"palette\": {\"category\": [\"All\"], " +
                   "\"pic\": \"bench" + std::to_string(i % kPictures) + ".svg\"}}" + (i + 1 < kIcons ? ",\n" : "\n}");
        dir.getChildFile("obj-qlookup.json").replaceWithText(cat);
        for (int i = 0; i < kPictures; ++i)
            dir.getChildFile("bench" + juce::String(i) + ".svg").replaceWithText(picture(i));
        short folder = 0;
        char leaf[MAX_PATH_CHARS] = {0};
        path_frompathname(dir.getFullPathName().toRawUTF8(), &folder, leaf);
        // The catalogue names its pictures without a folder, so theirs is made the default one
        // before the catalogue is loaded.
        path_setdefault(folder, 0);
        objdata_load("obj-qlookup.json", folder, nullptr);
        jpatcher_api_init();
        iconpalette_initclass();
        patcher = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        t_dictionary* d = dictionary_sprintf("@qorclass iconpalette @patching_rect 0 0 %d %d", kWidth, kHeight);
        t_dictionary* outer = dictionary_new();
        // The box description goes under the key "box" of an outer dictionary, the form in which
        // newobject_fromdictionary is given it. Only the outer one is freed afterwards, as the
        // inner one belongs to it once appended.
        dictionary_appenddictionary(outer, gensym("box"), reinterpret_cast<t_object*>(d));
        box = newobject_fromdictionary(patcher, outer);
        object_free(outer);
        // A filter that returns 1 for every item, so that the whole catalogue is kept. The plus
        // sign turns the lambda into a plain function pointer, which can be passed as an untyped
        // message argument.
        object_method(box, gensym("performfilter"),
                      +[](void*, t_symbol*, t_symbol*, long, t_symbol*) -> long { return 1; }, nullptr, 0L, 0L, nullptr);
        component = new iconpalette::ContainedComponent(box);   // as a patcher view would hold it
        component->setBounds(0, 0, kWidth, kHeight);
        // Layout is done here, after the bounds are set, so that it is not left to the first timed
        // paint.
        component->flushLayout();
    }
    // "All" must match the category written into the catalogue above.
    iconpalette::PaletteItem* item() { return component->header("All")->palette(); }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture;   // lives for the program
    return *f;
}

void BM_iconpalette_paint(benchmark::State& state)
{
    Fixture& f = fixture();
    juce::Image img(juce::Image::ARGB, kWidth, kHeight, true);
    for (auto _ : state) {
        juce::Graphics g(img);
        f.component->paintEntireComponent(g, false);
        // Reading a pixel back makes the drawing count as used.
        benchmark::DoNotOptimize(img.getPixelAt(100, 100));
    }
    state.counters["icons"] = f.item()->iconsPaintedLastTime();
}
BENCHMARK(BM_iconpalette_paint)->Unit(benchmark::kMillisecond);

// The reference: the same pictures and captions drawn by JUCE at the same places.
void BM_juce_direct(benchmark::State& state)
{
    Fixture& f = fixture();
    iconpalette::PaletteItem* item = f.item();
    // cellArea gives places within the item; adding the item's own position moves them to where
    // the component paints them.
    const auto origin = item->getItemPosition(true).getPosition().toFloat();
    // Worked out before the loop, so that the reference is timed for drawing alone and not for
    // geometry.
    std::vector<iconpalette::IconGeometry> places;
    for (int i = 0; i < item->numIcons(); ++i) {
        auto cell = item->cellArea(i).toFloat() + origin;
        places.push_back(iconpalette::iconGeometry(*item->getCategory().icons[(size_t) i], cell.getX(), cell.getY(),
                                                   cell.getWidth(), cell.getHeight(), false));
    }
    const juce::Font font("Arial", 12.69f, juce::Font::bold);
    juce::Image img(juce::Image::ARGB, kWidth, kHeight, true);
    for (auto _ : state) {
        juce::Graphics g(img);
        g.fillAll(juce::Colour(232, 232, 232));
        g.setFont(font);
        for (int i = 0; i < item->numIcons(); ++i) {
            const auto& icon = *item->getCategory().icons[(size_t) i];
            icon.icon->drawWithin(g, places[(size_t) i].icon, juce::RectanglePlacement::centred, 1.0f);
            g.setColour(juce::Colour(60, 60, 60));
            g.drawText(icon.caption, places[(size_t) i].caption, juce::Justification::centred, true);
        }
        benchmark::DoNotOptimize(img.getPixelAt(100, 100));
    }
}
BENCHMARK(BM_juce_direct)->Unit(benchmark::kMillisecond);

// A selection change: the item asks to repaint the old and the new cell, and
// only those areas are painted.
void BM_iconpalette_selection_change(benchmark::State& state)
{
    Fixture& f = fixture();
    iconpalette::PaletteItem* item = f.item();
    juce::Image img(juce::Image::ARGB, kWidth, kHeight, true);
    const int width = item->getItemPosition(false).getWidth(), height = item->getItemHeight();
    int next = 0;
    int painted = 0;
    for (auto _ : state) {
        item->select(next);
        // 11 and 200 have no common factor, so every icon gets its turn before one repeats: 0, 11,
        // and so on to 198, then 9. The new cell always differs from the old one.
        next = (next + 11) % kIcons;
        juce::RectangleList<int> dirty;
        // Read after select, which is what marks the areas to repaint.
        for (const auto& r : item->dirtyAreas())
            dirty.add(r);
        juce::Graphics g(img);
        // The clip must be set before paintItem; pixels outside it keep what earlier iterations
        // drew.
        g.reduceClipRegion(dirty);
        item->paintItem(g, width, height);
        painted += item->iconsPaintedLastTime();
    }
    // kAvgIterations divides the total by the number of iterations, giving the icons painted for
    // one change.
    state.counters["icons_per_change"] = benchmark::Counter(painted, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_iconpalette_selection_change)->Unit(benchmark::kMicrosecond);

}  // namespace
