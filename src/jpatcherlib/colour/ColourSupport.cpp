// The colour selector, its parts and the shared swatch store.
#include "jpatcherlib/colour/ColourSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/values/string_atom.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "juceext/ModalLoops.h"
#include "qor/qor.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_filedialog.h"
#include "qor/qor_path.h"
#include "qor/qor_preferences.h"

namespace {

// ---- the swatch store ------------------------------------------------------------------------

constexpr t_jrgba kInitialSwatches[SWATCHES_COUNT] = {
    {0, 0, 0, 1}, {1, 1, 1, 1}, {0.858824, 0.858824, 0.858824, 1}, {0.827451, 0.827451, 0.827451, 1},
    {0.694118, 0.694118, 0.694118, 1}, {0.537255, 0.537255, 0.537255, 1}, {0.360784, 0.360784, 0.360784, 1},
    {0.258824, 0.258824, 0.258824, 1},
    {0.811765, 0.372549, 0.372549, 1}, {0.827451, 0.364706, 0.541176, 1}, {0.592157, 0.278431, 0.486275, 1},
    {0.87451, 0.25098, 0.717647, 1}, {0.929412, 0.360784, 0.866667, 1}, {0.756863, 0.329412, 0.843137, 1},
    {0.145098, 0.07451, 0.376471, 1}, {0.615686, 0.552941, 0.827451, 1},
    {0.403922, 0.109804, 0.701961, 1}, {0.321569, 0.184314, 0.454902, 1}, {0.082353, 0.25098, 0.431373, 1},
    {0.082353, 0.431373, 0.411765, 1}, {0.501961, 0.717647, 0.764706, 1}, {0.047059, 0.913725, 0.913725, 1},
    {0.239216, 0.643137, 0.709804, 1}, {0.678431, 0.819608, 0.819608, 1},
    {0.533333, 0.74902, 0.533333, 1}, {0.545098, 0.85098, 0.592157, 1}, {0.317647, 0.709804, 0.321569, 1},
    {0.478431, 0.709804, 0.317647, 1}, {0.67451, 0.819608, 0.572549, 1}, {0.764706, 0.819608, 0.572549, 1},
    {0.835294, 0.858824, 0.541176, 1}, {0.917647, 0.937255, 0.670588, 1},
    {0.843137, 0.741176, 0.431373, 1}, {0.501961, 0.360784, 0.262745, 1}, {0.415686, 0.239216, 0.109804, 1},
    {0.407843, 0.360784, 0.043137, 1}, {0.470588, 0.113725, 0.545098, 1}, {0.392157, 0.278431, 0.376471, 1},
    {0.584314, 0.403922, 0.533333, 1}, {0.513726, 0.435294, 0.490196, 1},
    {0.419608, 0.435294, 0.521569, 1}, {0.419608, 0.521569, 0.521569, 1}, {0.372549, 0.439216, 0.352941, 1},
    {0.141176, 0.25098, 0.109804, 1}, {0.494118, 0.423529, 0.505882, 1}, {0.929412, 0.584314, 1, 1},
    {0.352941, 0.337255, 0.521569, 1}, {0.945098, 0.913725, 0.407843, 1},
    {1, 0.337255, 0.619608, 1}, {0.211765, 0.066667, 0.12549, 1}, {0.192157, 0.282353, 0.098039, 1},
    {0.211765, 0.133333, 0.066667, 1}, {0.96, 0.44, 0.48, 1}, {0.28, 0.92, 0.64, 1},
    {0.827451, 0.737255, 0.835294, 1}, {0.741176, 0.184314, 0.756863, 1},
};

// One palette and one display mode shared by the swatches_ functions and the selectors, held in
// plain statics with no lock. The set flag says the array holds real colours rather than zeros.
// The dirty flag asks swatches_shutdown to write the palette, and the inited flag stops
// getNumSwatches from reading the preferences again.
t_jrgba s_swatches_palette[SWATCHES_COUNT] = {};
bool s_swatches_palette_set = false;
bool s_swatches_dirty = false;
bool s_swatches_inited = false;
int s_swatches_displaymode = 2;

// Copies the initial colours in on first use, so code that reaches the array through here does not
// see the zero-filled, transparent state.
t_jrgba* palette()
{
    if (! s_swatches_palette_set)
    {
        std::memcpy (s_swatches_palette, kInitialSwatches, sizeof s_swatches_palette);
        s_swatches_palette_set = true;
    }
    return s_swatches_palette;
}

// Packs the four letters with the first one in the highest byte, as the type code given to the
// file dialogs.
constexpr t_fourcc kJSON = ((t_fourcc) 'J' << 24) | ((t_fourcc) 'S' << 16) | ((t_fourcc) 'O' << 8) | (t_fourcc) 'N';

// Accepts integers as well as floats, so a component stored as 1 is as good as 1.0 when
// swatches_read checks a colour.
bool isNumber (const t_atom* a) { return atom_gettype (a) == A_FLOAT || atom_gettype (a) == A_LONG; }

} // namespace

QOR_BEGIN_C

void swatches_getcolor(long index, t_jrgba* c)
{
    // An index out of range still fills *c, with opaque black, so a caller may pass an
    // uninitialised struct, as getSwatchColour does. Only a null pointer leaves nothing written.
    if (c == nullptr)
        return;
    *c = index >= 0 && index < SWATCHES_COUNT ? palette()[index] : t_jrgba { 0, 0, 0, 1 };
}

void swatches_setcolor(long index, const t_jrgba* c)
{
    if (c == nullptr || index < 0 || index >= SWATCHES_COUNT)
        return;
    // Going through palette() matters: writing to the bare array before its first use would lose
    // this colour when the initial set is copied over it later.
    palette()[index] = *c;
    s_swatches_dirty = true;
}

long swatches_isdirty(void) { return s_swatches_dirty ? 1 : 0; }
void swatches_setdirty(long dirty) { s_swatches_dirty = dirty != 0; }
long swatches_getdisplaymode(void) { return s_swatches_displaymode; }

// Puts back the initial colours and display mode 2 and drops unsaved changes. With inited 0 the
// next getNumSwatches call runs swatches_init and reads the preferences again; any other value
// keeps the initial colours in place.
void swatches_reset(long inited)
{
    std::memcpy (s_swatches_palette, kInitialSwatches, sizeof s_swatches_palette);
    s_swatches_palette_set = true;
    s_swatches_dirty = false;
    s_swatches_inited = inited != 0;
    s_swatches_displaymode = 2;
}

// Overlays the palette with the file's colours by position and returns -1 if there is no usable
// list. An entry that fails a check is skipped but still uses up its slot, so if entry 3 is bad,
// slot 3 keeps its old colour and entry 4 still lands in slot 4. The dirty flag is left alone.
t_errorcode swatches_read(const char* filename, short path)
{
    t_dictionary* d = nullptr;
    if (filename == nullptr || dictionary_read (filename, path, &d) != QOR_ERR_NONE || d == nullptr)
        return -1;
    long ac = 0;
    t_atom* av = nullptr;
    if (dictionary_getatoms (d, gensym ("swatches"), &ac, &av) != QOR_ERR_NONE || ac < 1 || av == nullptr)
    {
        object_free (d);
        return -1;
    }
    t_jrgba* store = palette();
    // A short list leaves the remaining slots as they were, and entries beyond SWATCHES_COUNT are
    // ignored.
    for (long i = 0; i < ac && i < SWATCHES_COUNT; ++i)
    {
        if (atom_gettype (av + i) != A_OBJ)
            continue;
        auto* entry = static_cast<t_object*> (atom_getobj (av + i));
        if (entry == nullptr || object_classname (entry) != gensym ("dictionary"))
            continue;
        long cc = 0;
        t_atom* cv = nullptr;
        auto* ed = reinterpret_cast<t_dictionary*> (entry);
        // All four components must be present and numeric before the slot is written, so a slot is
        // replaced whole or not at all.
        if (dictionary_getatoms (ed, gensym ("color"), &cc, &cv) != QOR_ERR_NONE || cc < 4 || cv == nullptr)
            continue;
        if (! isNumber (cv) || ! isNumber (cv + 1) || ! isNumber (cv + 2) || ! isNumber (cv + 3))
            continue;
        store[i] = { atom_getfloat (cv), atom_getfloat (cv + 1), atom_getfloat (cv + 2), atom_getfloat (cv + 3) };
    }
    // Freed after the loop because the loop still follows entry pointers obtained from d.
    object_free (d);
    return QOR_ERR_NONE;
}

// Builds the layout that swatches_read expects: a "swatches" array of dictionaries, each with a
// "color" list of red, green, blue and alpha. The dirty flag does not change here, so exporting to
// a chosen file does not cancel the write at shutdown.
t_errorcode swatches_write(const char* filename, short path)
{
    if (filename == nullptr)
        return -1;
    t_atom entries[SWATCHES_COUNT];
    const t_jrgba* store = palette();
    for (int i = 0; i < SWATCHES_COUNT; ++i)
    {
        t_dictionary* e = dictionary_new();
        t_atom c[4];
        atom_setfloat (c, store[i].red);
        atom_setfloat (c + 1, store[i].green);
        atom_setfloat (c + 2, store[i].blue);
        atom_setfloat (c + 3, store[i].alpha);
        dictionary_appendatoms (e, gensym ("color"), 4, c);
        atom_setobj (entries + i, e);
    }
    t_dictionary* d = dictionary_new();
    // The array takes over the entry dictionaries and is in turn hung on d, which is why one
    // object_free on d is the only release here.
    t_atomarray* a = atomarray_new_owning (SWATCHES_COUNT, entries);
    dictionary_appendatomarray (d, gensym ("swatches"), reinterpret_cast<t_object*> (a));
    const t_errorcode err = dictionary_write (d, filename, path);
    object_free (d);
    return err;
}

void swatches_init(void)
{
    // Set before anything can fail, so a missing folder or file is not tried again at every
    // layout; the palette then stays as it is.
    s_swatches_inited = true;
    short folder = 0;
    if (preferences_path (nullptr, 1, &folder) != 0)
        return;
    // The second file name is tried only when the first cannot be read or holds no swatch list.
    if (swatches_read ("swatches.qorswatches", folder) != QOR_ERR_NONE)
        swatches_read ("swatches.qorpref", folder);
}

void swatches_shutdown(void)
{
    short folder = 0;
    // The dirty test comes first, so without changes the preferences folder is not even looked up.
    if (s_swatches_dirty && preferences_path (nullptr, 1, &folder) == 0)
        swatches_write ("swatches.qorswatches", folder);
}

QOR_END_C

// ---- slider and button ---------------------------------------------------------------------------

JColourComponentSlider::JColourComponentSlider (const juce::String& name, JColourSelector& o)
    : juce::Slider (name), owner (o)
{
    setSliderStyle (juce::Slider::LinearHorizontal);
    setTextBoxStyle (juce::Slider::TextBoxLeft, false, 50, 18);
    // The slider's value stays an integer from 0 to 255 in every display mode. Only the text
    // conversions below depend on the mode, so switching modes needs no change of value.
    setRange (0.0, 255.0, 1.0);
}

// Formats the 0 to 255 value for the current mode: 128 shows as 0.50 in mode 2, as 80 in mode 3
// and as 128 otherwise.
juce::String JColourComponentSlider::getTextFromValue (double value)
{
    const int n = (int) value;
    char text[32];
    switch (owner.getDisplayMode())
    {
        case 2: std::snprintf (text, sizeof text, "%.2f", value / 255.0); break;
        case 3: std::snprintf (text, sizeof text, "%X", (unsigned) juce::jlimit (0, 255, n)); break;
        default: std::snprintf (text, sizeof text, "%d", n); break;
    }
    return text;
}

// The inverse of getTextFromValue, clamped to the slider's range. In mode 2 the text 0.5 gives
// 127.5, which the slider's step of 1 snaps to 128; in mode 3 the text 1FF is 511 and becomes 255.
// Text with no number in it reads as 0.
double JColourComponentSlider::getValueFromText (const juce::String& text)
{
    const juce::String t = text.trim();
    switch (owner.getDisplayMode())
    {
        case 2: return juce::jlimit (0.0, 1.0, t.getDoubleValue()) * 255.0;
        case 3: return (double) juce::jlimit ((juce::int64) 0, (juce::int64) 255, t.getHexValue64());
        default: return (double) juce::jlimit (0, 255, t.getIntValue());
    }
}

ColourTextButton::ColourTextButton (const juce::String& text, int i)
    : juce::TextButton (text), id (i), font (juce::Font ("Arial", 11.0f, juce::Font::bold))
{
    setTooltip ({});
}

// Answers each colour button's own font.
struct JColourSelector::ButtonLook : public juce::LookAndFeel_V4
{
    ButtonLook() : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getLightColourScheme()) {}
    juce::Font getTextButtonFont (juce::TextButton& b, int h) override
    {
        // The look and feel is handed a plain TextButton, so the cast finds out whether it carries
        // its own font; other buttons get the standard one.
        if (auto* cb = dynamic_cast<ColourTextButton*> (&b))
            return cb->getFont();
        return juce::LookAndFeel_V4::getTextButtonFont (b, h);
    }
};

// ---- colour space and hue strip --------------------------------------------------------------

void JColourSpaceMarker::paint (juce::Graphics& g)
{
    // Draws a dark ring with a light ring just inside it, so the marker shows against both bright
    // and dark colours.
    const auto r = getLocalBounds().toFloat();
    g.setColour (juce::Colour::greyLevel (0.1f));
    g.drawEllipse (r.reduced (1.0f), 1.0f);
    g.setColour (juce::Colour::greyLevel (0.9f));
    g.drawEllipse (r.reduced (2.0f), 1.0f);
}

void JHueSelectorMarker::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), hh = (float) getHeight();
    juce::Path p;
    // Two triangles point inwards from the left and right edges and stop at 30% and 70% of the
    // width, leaving the hue between their tips visible.
    p.addTriangle (1.0f, 1.0f, 0.3f * w, 0.5f * hh, 1.0f, hh - 1.0f);
    p.addTriangle (w - 1.0f, 1.0f, 0.7f * w, 0.5f * hh, w - 1.0f, hh - 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.75f));
    g.fillPath (p);
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.strokePath (p, juce::PathStrokeType (1.2f));
}

// Takes the selector's hue, saturation and brightness by reference. This view does not assign them
// itself: a drag goes to the owner, which changes them and calls back through updateIfNeeded.
JColourSpaceView::JColourSpaceView (JColourSelector& o, float& hh, float& ss, float& vv, int e)
    : owner (o), h (hh), s (ss), v (vv), lastHue (hh), edge (e)
{
    addAndMakeVisible (marker);
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

void JColourSpaceView::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight(), e = edge;
    const auto clip = g.getClipBounds();
    // The start is rounded down to even and the end up to odd, so a clip from 7 to 20 becomes 6 to
    // 21. Even starts keep the 2 by 2 blocks on the same grid for each clip, so a partial repaint
    // matches the pixels around it.
    const int x0 = juce::jmax (clip.getX(), e) & ~1, x1 = juce::jmin (clip.getRight(), W - e) | 1;
    const int y0 = juce::jmax (clip.getY(), e) & ~1, y1 = juce::jmin (clip.getBottom(), H - e) | 1;
    // Records the hue being painted, which updateIfNeeded compares to decide whether the field is
    // out of date.
    lastHue = h;
    // Rules out an empty image and a zero divisor in the brightness and saturation formulas.
    if (x1 <= x0 || y1 <= y0 || W <= 2 * e || H <= 2 * e)
        return;
    // One image for the clip, filled in 2 by 2 blocks, drawn at once.
    juce::Image img (juce::Image::RGB, x1 - x0, y1 - y0, false);
    {
        // Kept in its own block so the pixel access is released before the image is drawn.
        juce::Image::BitmapData px (img, juce::Image::BitmapData::writeOnly);
        for (int y = y0; y < y1; y += 2)
        {
            // Brightness falls from 1 at the top to 0 at the bottom: with an edge of 5 and a
            // height of 110, y = 55 gives 1 - 50/100 = 0.5. The clamp covers the pixel that the
            // even and odd rounding can add outside the field.
            const float bright = juce::jlimit (0.0f, 1.0f, 1.0f - (float) (y - e) / (float) (H - 2 * e));
            for (int x = x0; x < x1; x += 2)
            {
                const float sat = juce::jlimit (0.0f, 1.0f, (float) (x - e) / (float) (W - 2 * e));
                const juce::Colour c = juce::Colour::fromHSV (h, sat, bright, 1.0f);
                // An even start and an odd end make the image an odd number of pixels wide and
                // high, so the last block in each direction is cut to one pixel here; without
                // these tests it would write past the image.
                for (int dy = 0; dy < 2 && y + dy < y1; ++dy)
                    for (int dx = 0; dx < 2 && x + dx < x1; ++dx)
                        px.setPixelColour (x - x0 + dx, y - y0 + dy, c);
            }
        }
    }
    g.drawImageAt (img, x0, y0);
}

// Treats a click as a drag of no length, so the colour changes on the press itself.
void JColourSpaceView::mouseDown (const juce::MouseEvent& e) { mouseDrag (e); }

void JColourSpaceView::mouseDrag (const juce::MouseEvent& ev)
{
    const float w = (float) (getWidth() - 2 * edge), hh = (float) (getHeight() - 2 * edge);
    if (w <= 0 || hh <= 0)
        return;
    // Inverts the mapping used in paint. The pointer may leave the view during a drag; setSV
    // clamps the result to 0..1.
    owner.setSV (((float) ev.x - (float) edge) / w, 1.0f - ((float) ev.y - (float) edge) / hh);
}

// Only a new hue changes the field's pixels; saturation and brightness just move the marker, which
// avoids rebuilding the image at each step of a drag.
void JColourSpaceView::updateIfNeeded()
{
    if (! juce::approximatelyEqual (lastHue, h))
        repaint();
    updateMarker();
}

void JColourSpaceView::updateMarker()
{
    // The marker is twice the edge wide, so its left side at s * (width - 2 * edge) puts its
    // centre on the matching pixel. With a width of 110, an edge of 5 and s = 0.5, the left is 50
    // and the centre 55, where paint also computes 0.5.
    const int side = 2 * edge;
    marker.setBounds (juce::roundToInt (s * (float) (getWidth() - side)),
                      juce::roundToInt ((1.0f - v) * (float) (getHeight() - side)), side, side);
}

JHueSelectorComp::JHueSelectorComp (JColourSelector& o, float& hh, float&, float&, int e)
    : owner (o), h (hh), edge (e)
{
    addAndMakeVisible (marker);
}

void JHueSelectorComp::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight(), e = edge;
    if (H <= 2 * e)
        return;
    const auto clip = g.getClipBounds();
    // Draws one line per row, limited to the clip. Hue runs from 0 at the top inset to just under
    // 1 at the last row.
    for (int y = juce::jmin (clip.getBottom(), H - e) - 1; y >= juce::jmax (e, clip.getY()); --y)
    {
        g.setColour (juce::Colour::fromHSV ((float) (y - e) / (float) (H - 2 * e), 1.0f, 1.0f, 1.0f));
        g.fillRect (e, y, W - 2 * e, 1);
    }
}

void JHueSelectorComp::mouseDown (const juce::MouseEvent& e) { mouseDrag (e); }

void JHueSelectorComp::mouseDrag (const juce::MouseEvent& ev)
{
    const float hh = (float) (getHeight() - 2 * edge);
    // The same scale as paint, inverted; setHue clamps positions beyond either end of the strip.
    if (hh > 0)
        owner.setHue (((float) ev.y - (float) edge) / hh);
}

void JHueSelectorComp::updateMarker()
{
    // As in the colour space, the marker is 2 * edge high, so its top needs no edge offset for its
    // centre to fall on the row of the current hue.
    marker.setBounds (0, juce::roundToInt (h * (float) (getHeight() - 2 * edge)), getWidth(), 2 * edge);
}

// ---- preview and swatches -----------------------------------------------------------------------

void ColourDisplayComp::paint (juce::Graphics& g)
{
    const juce::Colour c = owner.getCurrentColour();
    // The colour is laid over both checker tones, so transparency shows as a pattern while an
    // opaque colour fills the area evenly.
    g.fillCheckerBoard (getLocalBounds().toFloat(), 10.0f, 10.0f, juce::Colour (0xffdddddd).overlaidWith (c),
                        juce::Colours::white.overlaidWith (c));
}

void ColourDisplayComp::mouseDrag (const juce::MouseEvent& e)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    // Drag events keep arriving while a drag is under way, so this starts it only once.
    if (container == nullptr || container->isDragAndDropActive())
        return;
    const juce::Colour c = owner.getCurrentColour();
    const char* text = jdrag_color_tostring (c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), c.getFloatAlpha());
    juce::Image img (juce::Image::ARGB, 16, 16, true);
    {
        juce::Graphics g (img);
        g.fillAll (c);
        g.setColour (juce::Colours::black);
        g.drawRect (0, 0, 16, 16, 1);
    }
    img.multiplyAllAlphas (0.9f);
    // JUCE measures this offset from the pointer to the image's corner, hence the negated
    // mouse-down position.
    const juce::Point<int> offset = -e.getMouseDownPosition();
    // The colour travels as text in the drag description. The true argument lets the drag go
    // beyond this window to other windows of the application.
    container->startDragging (juce::String::fromUTF8 (text != nullptr ? text : ""), this, juce::ScaledImage (img), true,
                              &offset);
}

SwatchComponent::SwatchComponent (JColourSelector& o, int i) : owner (o), index (i) {}

void SwatchComponent::paint (juce::Graphics& g)
{
    const juce::Colour c = owner.getSwatchColour (index);
    auto area = getLocalBounds().toFloat();
    // While storing, the swatch under the pointer gets a black frame and shrinks by 2 pixels,
    // showing which slot a click would overwrite.
    if (owner.getStoringMode() && hovered)
    {
        g.setColour (juce::Colours::black);
        g.drawRect (getLocalBounds(), 1);
        area = area.reduced (2.0f);
    }
    g.fillCheckerBoard (area, 6.0f, 6.0f, juce::Colour (0xffdddddd).overlaidWith (c), juce::Colours::white.overlaidWith (c));
    if (hovered)
    {
        g.setColour (c.contrasting());
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        // Slots are numbered from 1 on screen, though the index counts from 0.
        g.drawText (juce::String (index + 1), 3, 0, juce::jmax (0, getWidth() - 3), 18, juce::Justification::centredLeft,
                    false);
    }
}

void SwatchComponent::mouseDown (const juce::MouseEvent&)
{
    if (owner.getStoringMode())
    {
        // Storing lasts for one click: the mode ends here, and the next click on a swatch picks
        // its colour again.
        owner.turnOffStoringMode();
        owner.setSwatchColour (index, owner.getCurrentColour());
        repaint();
    }
    else
        owner.setCurrentColour (owner.getSwatchColour (index), false);
}

void SwatchComponent::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void SwatchComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

// ---- the selector ------------------------------------------------------------------------------

JColourSelector::JColourSelector (int sectionFlags, int gap, int gapAroundColourSpace)
    : colour (juce::Colours::white), flags (sectionFlags), edgeGap (gap), displayMode (s_swatches_displaymode)
{
    // Hue, saturation and brightness are kept beside the colour because a colour alone cannot hold
    // them all: a grey has no hue of its own.
    h = colour.getHue();
    s = colour.getSaturation();
    v = colour.getBrightness();
    if ((flags & showSliders) != 0)
    {
        const char* names[4] = { "red", "green", "blue", "alpha" };
        for (int i = 0; i < 4; ++i)
        {
            sliders[i] = std::make_unique<JColourComponentSlider> (names[i], *this);
            addChildComponent (*sliders[i]);
            // The alpha slider is made even when it stays hidden. Either all four sliders exist or
            // none, which is why update, paint and sliderValueChanged test sliders[0] alone and
            // then use the rest.
            sliders[i]->setVisible (i < 3 || (flags & showAlphaChannel) != 0);
            sliders[i]->addListener (this);
        }
    }
    if ((flags & showColourspace) != 0)
    {
        // Both views are built as a pair on the selector's own h, s and v, so update needs to test
        // only colourSpace before using hueStrip.
        colourSpace = std::make_unique<JColourSpaceView> (*this, h, s, v, gapAroundColourSpace);
        hueStrip = std::make_unique<JHueSelectorComp> (*this, h, s, v, gapAroundColourSpace);
        addAndMakeVisible (*colourSpace);
        addAndMakeVisible (*hueStrip);
    }
    if ((flags & showButtons) != 0)
    {
        look = std::make_unique<ButtonLook>();
        const char* names[6] = { "0-255", "0-1", "hex", "store", "load", "save" };
        for (int i = 0; i < 6; ++i)
        {
            // Ids start at 1, so a button sits at index id - 1, and the ids of the first three are
            // also the display mode numbers.
            buttons[i] = std::make_unique<ColourTextButton> (names[i], i + 1);
            buttons[i]->setLookAndFeel (look.get());
            // The three mode buttons and "store" hold an on state; "load" and "save" just fire.
            buttons[i]->setClickingTogglesState (i < 4);
            buttons[i]->addListener (this);
            addAndMakeVisible (*buttons[i]);
        }
        // The notification runs buttonClicked, already attached as listener above, which goes on
        // to setDisplayMode. The mode comes from the shared store, so a new selector opens in the
        // mode last chosen.
        buttons[(size_t) displayMode - 1]->setToggleState (true, juce::sendNotification);
    }
    if ((flags & showColourAtTop) != 0)
    {
        preview = std::make_unique<ColourDisplayComp> (*this);
        addAndMakeVisible (*preview);
    }
    silentUpdate = true;   // nobody listens yet
    update();
}

JColourSelector::~JColourSelector()
{
    // Change messages are sent asynchronously; delivering a pending one now keeps the last colour
    // change from being lost with the object.
    dispatchPendingMessages();
    // The buttons must let go of the look before it is destroyed, and doing it here does not
    // depend on the order in which members are destroyed.
    for (auto& b : buttons)
        if (b != nullptr)
            b->setLookAndFeel (nullptr);
}

juce::Colour JColourSelector::getCurrentColour() const
{
    return (flags & showAlphaChannel) != 0 ? colour : colour.withAlpha ((juce::uint8) 255);
}

// Sets the colour from outside, from the sliders or from a swatch, and derives h, s and v afresh.
// An unchanged colour returns early and sends nothing. The silently flag covers the one update
// call made here.
void JColourSelector::setCurrentColour (juce::Colour c, bool silently)
{
    if ((flags & showAlphaChannel) == 0)
        c = c.withAlpha ((juce::uint8) 255);
    if (c == colour)
        return;
    colour = c;
    h = colour.getHue();
    s = colour.getSaturation();
    v = colour.getBrightness();
    silentUpdate = silently;
    update();
}

// Changes the stored hue first and computes the colour from it, the reverse of setCurrentColour.
// With white, moving the hue from 0 to 0.5 leaves the colour white, but the hue is kept and takes
// effect once setSV raises the saturation.
void JColourSelector::setHue (float nh)
{
    nh = juce::jlimit (0.0f, 1.0f, nh);
    if (juce::approximatelyEqual (nh, h))
        return;
    h = nh;
    colour = juce::Colour::fromHSV (h, s, v, colour.getFloatAlpha());
    update();
}

void JColourSelector::setSV (float ns, float nv)
{
    ns = juce::jlimit (0.0f, 1.0f, ns);
    nv = juce::jlimit (0.0f, 1.0f, nv);
    if (juce::approximatelyEqual (ns, s) && juce::approximatelyEqual (nv, v))
        return;
    s = ns;
    v = nv;
    colour = juce::Colour::fromHSV (h, s, v, colour.getFloatAlpha());
    update();
}

void JColourSelector::update()
{
    if (sliders[0] != nullptr)
    {
        // Notifications must stay off: after the first setValue the sliders would hold the new red
        // with the old green and blue, and sliderValueChanged would take that mixture as the
        // current colour.
        sliders[0]->setValue ((double) colour.getRed(), juce::dontSendNotification);
        sliders[1]->setValue ((double) colour.getGreen(), juce::dontSendNotification);
        sliders[2]->setValue ((double) colour.getBlue(), juce::dontSendNotification);
        sliders[3]->setValue ((double) colour.getAlpha(), juce::dontSendNotification);
    }
    if (colourSpace != nullptr)
    {
        colourSpace->updateIfNeeded();
        hueStrip->updateMarker();
    }
    if (preview != nullptr)
    {
        preview->repaint();
        // Repaints the band behind the preview too; topSpace is the height that resized last
        // worked out for it.
        repaint (0, edgeGap, getWidth(), juce::jmax (0, topSpace - edgeGap));
    }
    // The silent flag is used up by one update, so the next change is announced again.
    if (silentUpdate)
        silentUpdate = false;
    else
        sendChangeMessage();
}

void JColourSelector::setDisplayMode (int mode)
{
    // The range 1 to 3 matters beyond the text format, as the constructor uses displayMode - 1 as
    // a button index.
    displayMode = juce::jlimit (1, 3, mode);
    // Also remembered in the shared store, which the next selector to be built starts from.
    s_swatches_displaymode = displayMode;
    updateSlidersText();
}

void JColourSelector::turnOffStoringMode()
{
    storingMode = false;
    // If the button was on, the notification reaches buttonClicked, which repaints the selector as
    // the mode ends.
    if (buttons[3] != nullptr)
        buttons[3]->setToggleState (false, juce::sendNotification);
}

void JColourSelector::updateSlidersText()
{
    const int n = (flags & showAlphaChannel) != 0 ? 4 : 3;
    for (int i = 0; i < n; ++i)
        if (sliders[i] != nullptr)
            sliders[i]->updateText();
}

// Rebuilds the whole colour from all sliders, whichever one moved. A hidden alpha slider does no
// harm, since setCurrentColour forces alpha to 255 when the channel is not shown.
void JColourSelector::sliderValueChanged (juce::Slider*)
{
    if (sliders[0] == nullptr)
        return;
    auto byte = [] (const JColourComponentSlider& sl) { return (juce::uint8) juce::jlimit (0, 255, (int) sl.getValue()); };
    setCurrentColour (juce::Colour (byte (*sliders[0]), byte (*sliders[1]), byte (*sliders[2]), byte (*sliders[3])), false);
}

void JColourSelector::buttonClicked (juce::Button* b)
{
    auto* cb = dynamic_cast<ColourTextButton*> (b);
    if (cb == nullptr)
        return;
    const int id = cb->getId();
    if (id >= decimalButton && id <= hexButton)
    {
        // The button has already toggled itself when this runs, so finding it off means the active
        // mode was clicked.
        if (! cb->getToggleState())
        {
            // clicking the mode already on: it stays on
            cb->setToggleState (true, juce::dontSendNotification);
            return;
        }
        // Makes the three mode buttons exclusive. With notifications, each button switched off
        // would come back into this method, be found off and turn itself on again.
        for (int i = decimalButton; i <= hexButton; ++i)
            if (i != id)
                buttons[(size_t) i - 1]->setToggleState (false, juce::dontSendNotification);
        setDisplayMode (id);
    }
    else if (id == storeButton)
    {
        storingMode = cb->getToggleState();
        if (! storingMode)
            repaint();
    }
    else if (id == loadButton)
        loadFile();
    else if (id == saveButton)
        saveFile();
}

void JColourSelector::loadFile()
{
    char name[MAX_PATH_CHARS] = { 0 };
    short path = 0;
    t_fourcc type = 0, types[1] = { kJSON };
    // A nonzero result, such as a cancelled dialog, leaves the palette untouched.
    if (open_dialog (name, &path, &type, types, 1) != 0)
        return;
    swatches_read (name, path);
    // swatches_read does not set this flag; setting it here makes swatches_shutdown write the
    // palette to the preferences.
    s_swatches_dirty = true;
    update();
    repaint();
    for (auto& sw : swatchComponents)
        sw->repaint();
}

void JColourSelector::saveFile()
{
    char name[MAX_PATH_CHARS] = "untitled.qorswatches";
    short path = 0;
    t_fourcc type = kJSON, types[1] = { kJSON };
    if (saveasdialog_extended (name, &path, &type, types, 1) != 0)
        return;
    swatches_write (name, path);
}

// Reserves fixed space for swatches, sliders, buttons and preview, and gives the colour space what
// is left. At height 420 with a gap of 4, all sections on and 56 swatches, these take 162, 92, 24
// and 38, leaving 420 - 162 - 92 - 24 - 38 - 4 = 100.
void JColourSelector::resized()
{
    const int W = getWidth(), H = getHeight(), g = edgeGap;
    const int n = getNumSwatches();
    const int k = (flags & showAlphaChannel) != 0 ? 4 : 3;
    // Eight swatches to a row of 22 pixels, rounded up: 56 swatches need 7 rows, 57 need 8.
    const int swatchSpace = n > 0 ? 22 * ((n + 7) / 8) + 2 * g : 0;
    const int sliderSpace = (flags & showSliders) != 0 ? juce::jmin (juce::roundToInt (0.3 * H), 22 * k + g) : 0;
    const int buttonSpace = (flags & showButtons) != 0 ? g + 20 : 0;
    topSpace = (flags & showColourAtTop) != 0 ? juce::jmin (juce::roundToInt (0.2 * H), 2 * g + 30) : g;
    int y = topSpace;
    if (colourSpace != nullptr)
    {
        const int hueWidth = juce::jmin (50, juce::roundToInt (0.15 * W));
        const int height = H - swatchSpace - sliderSpace - buttonSpace - topSpace - g;
        colourSpace->setBounds (g, y, W - hueWidth - g - 4, height);
        const int hx = colourSpace->getRight() + 4;
        hueStrip->setBounds (hx, y, W - g - hx, height);
        y = H - swatchSpace - sliderSpace - buttonSpace - g;
    }
    if (sliders[0] != nullptr)
    {
        // Shares the reserved height among the visible sliders, but no row goes below 4 pixels
        // however small the selector gets.
        const int sh = juce::jmax (4, sliderSpace / k);
        for (int i = 0; i < k; ++i)
            sliders[i]->setBounds (juce::roundToInt (0.2 * W), y + i * sh, juce::roundToInt (0.72 * W), sh - 2);
        y += k * sh;
    }
    if (buttons[0] != nullptr)
    {
        const int by = y + g;
        buttons[0]->setBounds (2 * g, by, 47, 20);
        buttons[1]->setBounds (2 * g + 50, by, 37, 20);
        buttons[2]->setBounds (2 * g + 90, by, 37, 20);
        buttons[3]->setBounds (W - 2 * g - 150, by, 47, 20);
        buttons[4]->setBounds (W - 2 * g - 100, by, 47, 20);
        buttons[5]->setBounds (W - 2 * g - 50, by, 47, 20);
        y += 2 * g + 20;
    }
    if (preview != nullptr)
        preview->setBounds (2 * g, 2 * g, W - 4 * g, topSpace - 4 * g);
    if (n > 0)
    {
        // Swatches are made here rather than in the constructor, because the count comes from the
        // subclass, whose override a base constructor cannot reach. They are rebuilt only if the
        // count changes.
        if ((int) swatchComponents.size() != n)
        {
            swatchComponents.clear();
            for (int i = 0; i < n; ++i)
            {
                swatchComponents.push_back (std::make_unique<SwatchComponent> (*this, i));
                addAndMakeVisible (*swatchComponents.back());
            }
        }
        // Eight equal columns between side margins of 8, rounded down: at width 300 each is 284 /
        // 8 = 35 wide, of which the swatch fills 31.
        const int sw = (W - 16) / 8;
        y += g;
        int x = 8;
        for (int i = 0; i < n; ++i)
        {
            swatchComponents[(size_t) i]->setBounds (x + 2, y + 2, sw - 4, 18);
            x += sw;
            if ((i + 1) % 8 == 0)
            {
                x = 8;
                y += 22;
            }
        }
    }
}

void JColourSelector::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour::greyLevel (0.9f));
    if (sliders[0] != nullptr)
    {
        g.setColour (juce::Colours::black);
        g.setFont (juce::Font ("Arial", 11.0f, juce::Font::plain));
        for (auto& sl : sliders)
            if (sl->isVisible())
                g.drawText (sl->getName() + ":", 0, sl->getY(), juce::jmax (0, sl->getX() - 8), sl->getHeight(),
                            juce::Justification::centredRight, true);
    }
    if (! boxMode)
    {
        g.setColour (juce::Colours::black);
        g.drawRect (getLocalBounds(), 1);
    }
}

void JColourSelector::mouseDown (const juce::MouseEvent&)
{
    if (! boxMode)
        dragOrigin = getPosition();
}

void JColourSelector::mouseDrag (const juce::MouseEvent& e)
{
    // The offset is the whole distance since the mouse went down, so it is added to the position
    // saved then; adding it to the current position would count earlier movement again.
    if (! boxMode)
        setTopLeftPosition (dragOrigin + e.getOffsetFromDragStart());
}

bool JColourSelector::keyPressed (const juce::KeyPress& k)
{
    if (k == juce::KeyPress::returnKey)
    {
        // Return closes the selector only while it is modal, but the key is consumed either way.
        if (isCurrentlyModal (false))
            exitModalState (0);
        return true;
    }
    return false;
}

void JColourSelector::focusLost (FocusChangeType)
{
    auto* now = juce::Component::getCurrentlyFocusedComponent();
    // Closes when focus moves to a component outside the selector. Focus going to a child, such as
    // a slider's text box, or to no component at all, keeps it open.
    if (isCurrentlyModal (false) && now != nullptr && now != this && ! isParentOf (now))
        exitModalState (0);
}

void JColourSelector::inputAttemptWhenModal()
{
    // the toolkit does not pass the blocked click on: it stays consumed
    dismissClickConsumed = true;
    exitModalState (0);
}

// Opens the selector as its own window near the anchor and does not return until it is dismissed.
// The result is the modal loop's, and the exits in this class pass 0, the same value a null anchor
// gives.
int JColourSelector::showAt (juce::Component* anchor)
{
    if (anchor == nullptr)
        return 0;
    const auto a = anchor->getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (a.getTopLeft());
    // If no display is found for the anchor's corner, its own bounds serve as the area to stay
    // within.
    const auto area = display != nullptr ? display->userArea : a;
    t_rect r { 0, 0, (double) getWidth(), (double) getHeight() };
    const t_rect A { (double) a.getX(), (double) a.getY(), (double) a.getWidth(), (double) a.getHeight() };
    const t_rect C { (double) area.getX(), (double) area.getY(), (double) area.getWidth(), (double) area.getHeight() };
    jgraphics_position_one_rect_near_another_rect_but_keep_inside_a_third_rect (&r, &A, &C);
    setBoxMode (false);
    // Cleared for each showing, so a true value afterwards means that this showing ended with a
    // click outside.
    dismissClickConsumed = false;
    setTopLeftPosition ((int) r.x, (int) r.y);
    addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    setVisible (true);
    return qor::modal::run ([this] { return runModalLoop(); });
}

// ---- with swatches -------------------------------------------------------------------------------

ColourSelectorWithSwatches::ColourSelectorWithSwatches (int sectionFlags, int gap, int gapAroundColourSpace)
    : JColourSelector (sectionFlags, gap, gapAroundColourSpace)
{
    // Valid because paint fills the whole bounds with solid grey.
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setBroughtToFrontOnMouseClick (true);
    setMouseClickGrabsKeyboardFocus (true);
    setName ("Colour");
    // Triggers the first resized call, which creates the swatches and, through getNumSwatches, may
    // load the saved palette.
    setSize (300, 420);
}

int ColourSelectorWithSwatches::getNumSwatches() const
{
    // The saved palette is loaded on the first request for the count. swatches_init sets the flag
    // itself, so this happens once unless swatches_reset clears it.
    if (! s_swatches_inited)
        swatches_init();
    return SWATCHES_COUNT;
}

juce::Colour ColourSelectorWithSwatches::getSwatchColour (int index) const
{
    t_jrgba c;
    swatches_getcolor (index, &c);
    return juce_color_from_jrgba (&c);
}

void ColourSelectorWithSwatches::setSwatchColour (int index, juce::Colour c)
{
    const t_jrgba j = jrgba_from_juce_color (c);
    // Goes through the store, so the change shows in other selectors when they next paint and is
    // marked for saving at shutdown.
    swatches_setcolor (index, &j);
}
