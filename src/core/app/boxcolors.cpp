// Box colours: 16 user-adjustable colours of older patchers, saved as text
// preferences in "qorboxcolors.txt" (lines "qor boxcolor index r g b 0;" with
// 8-bit components), and the fixed 48-entry palette. Main thread.
#include "core/app/boxcolors.h"

#include "core/app/preferences.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"

namespace {

// The adjustable table, 16-bit components, that the boxcolor functions below share. It starts with
// these defaults. boxcolor_setcolor replaces single entries from 1 to 15, and boxcolor_message
// feeds it 8-bit values. Entry 0 keeps its default and is the fallback of box_getcolor.
RGBColor s_boxcolors[16] = {
    {0xAAAA, 0xAAAA, 0xAAAA}, {0xCCCC, 0x9C28, 0x6147}, {0xFFFF, 0xBD6F, 0x9C28}, {0xCCCC, 0x8CCC, 0x8CCC},
    {0xFFFF, 0x9C28, 0x9C28}, {0xFFFF, 0xE3D6, 0x170A}, {0x28F5, 0xCCCC, 0x8CCC}, {0x4A3D, 0x9C28, 0x6147},
    {0x6147, 0x9C28, 0x9C28}, {0x9C28, 0xB332, 0xFFFF}, {0xC28E, 0xB5C1, 0xCF5B}, {0x9999, 0x9999, 0xFFFF},
    {0x6666, 0x6666, 0xCCCC}, {0x9999, 0x6666, 0x9999}, {0xFFFF, 0x5C28, 0xAE13}, {0xFFFF, 0x8A3C, 0xD709},
};

// Position matters: entry 1 must stay black, since palette_getcolor answers it for an index
// outside 0 to 47.
constexpr RGBColor k_palette[48] = {
    {0xFFFF, 0xFFFF, 0xFFFF}, {0x0000, 0x0000, 0x0000}, {0xCE00, 0x9C00, 0x6300}, {0xFFFF, 0x6666, 0x3333},
    {0x2900, 0xCC00, 0x8D00}, {0x0000, 0xBBBB, 0x0000}, {0x3100, 0x9C00, 0x6300}, {0x3333, 0x6666, 0x6666},
    {0x9999, 0xFFFF, 0xFFFF}, {0x0000, 0x9999, 0xFFFF}, {0x0000, 0x0000, 0xDDDD}, {0x3333, 0x0000, 0x9999},
    {0xC300, 0xB600, 0xD100}, {0x9999, 0x9999, 0xFFFF}, {0x6666, 0x6666, 0xCCCC}, {0x3333, 0x3333, 0x6666},
    {0xFFFF, 0x5D00, 0xD700}, {0x9999, 0x0000, 0x6666}, {0x9999, 0x6666, 0x9999}, {0xFFFF, 0xFFFF, 0xCCCC},
    {0xEEEE, 0xEEEE, 0xEEEE}, {0xDDDD, 0xDDDD, 0xDDDD}, {0xCCCC, 0xCCCC, 0xCCCC}, {0xBBBB, 0xBBBB, 0xBBBB},
    {0xAAAA, 0xAAAA, 0xAAAA}, {0x8888, 0x8888, 0x8888}, {0x7777, 0x7777, 0x7777}, {0x5555, 0x5555, 0x5555},
    {0x4444, 0x4444, 0x4444}, {0x2222, 0x2222, 0x2222}, {0x1111, 0x1111, 0x1111}, {0xFFFF, 0xBE00, 0x9D00},
    {0xFFFF, 0xE500, 0x1800}, {0xDDDD, 0x0000, 0x0000}, {0xFFFF, 0x9999, 0x9999}, {0x9C00, 0xB500, 0xFFFF},
    {0xFFFF, 0x8B00, 0xD700}, {0x6300, 0x9C00, 0x9C00}, {0xCE00, 0x8E00, 0x8E00}, {0x7000, 0x1C69, 0x4D6B},
    {0x8000, 0x3F6E, 0x394F}, {0x7657, 0x8DDD, 0x6C79}, {0x534F, 0x5900, 0x2AB8}, {0x5586, 0x8653, 0x9000},
    {0xD000, 0x8F22, 0x26B0}, {0x8E00, 0x6DBF, 0xCDDD}, {0xBDDD, 0xA37C, 0xB0C9}, {0x5EB3, 0xCDDD, 0xCDDD},
};

}  // namespace

QOR_BEGIN_C

void palette_getcolor(void*, short index, RGBColor* rgb)
{
    // out-of-range indices (outside input of older files) give black rather than reading past the table
    if (rgb)
        *rgb = index >= 0 && index < 48 ? k_palette[index] : k_palette[1];
}

// Reads the fixed palette, so changes made through boxcolor_setcolor don't show here.
void patcher_getcolor(void* x, short index, RGBColor* rgb)
{
    palette_getcolor(x, index, rgb);
}

// Needs all 16 bits of each component to match. A colour set through boxcolor_message has zero low
// bytes, so 0x9C00 is found there but 0x9C28 is not. With duplicate entries the lowest index wins.
short boxcolor_rgb2index(const RGBColor* rgb)
{
    if (!rgb)
        return -1;
    for (short i = 0; i < 16; ++i)
        if (s_boxcolors[i].red == rgb->red && s_boxcolors[i].green == rgb->green && s_boxcolors[i].blue == rgb->blue)
            return i;
    return -1;
}

void box_getcolor(void*, short index, RGBColor* rgb)
{
    bug("box_getcolor: we need a simple way to do this.");
    if (rgb)
        *rgb = index >= 0 && index < 16 ? s_boxcolors[index] : s_boxcolors[0];
}

void boxcolor_setcolor(short index, const RGBColor* rgb, long save)
{
    if (!rgb || index < 1 || index > 15)
        return;
    s_boxcolors[index] = *rgb;
    if (save)
        boxcolor_saveprefs();
}

void boxcolor_saveprefs(void)
{
    short folder = 0;
    // A nonzero result ends the save before the text buffer is opened, so there is nothing to
    // close.
    if (preferences_path(nullptr, 1, &folder))
        return;
    void* b = textpreferences_open();
    if (!b)
        return;
    // Only the high byte of each component is written: 0x9C28 becomes 156, which boxcolor_message
    // turns into 0x9C00. The final 0 stands where that function takes its flag, and a zero flag
    // means no new save.
    for (int i = 0; i < 16; ++i)
        textpreferences_add(b, "slllll", gensym("boxcolor"), i, s_boxcolors[i].red >> 8, s_boxcolors[i].green >> 8,
                            s_boxcolors[i].blue >> 8, 0);
    textpreferences_close(b, "qorboxcolors.txt", folder);
}

void boxcolor_message(t_object*, long index, long red, long green, long blue, long flag)
{
    // Tested while index is still a long: 65537 cast to short would become 1 and pass the check in
    // boxcolor_setcolor.
    if (index < 1 || index > 15)
        return;
    // Clamps before shifting, so 300 gives 0xFF00 and -5 gives 0. Unclamped, 256 would shift to
    // 0x10000 and wrap to 0.
    auto c16 = [](long v) { return static_cast<unsigned short>((v < 0 ? 0 : v > 255 ? 255 : v) << 8); };
    RGBColor rgb = {c16(red), c16(green), c16(blue)};
    boxcolor_setcolor(static_cast<short>(index), &rgb, flag);
}

void boxcolor_init(void)
{
    // The defaults are already in the table, so an entry that no line sets keeps its own.
    textpreferences_read("qorboxcolors.txt", 0, 0);
}

QOR_END_C
