// See the header.
#include "jpatcherlib/drawing/jgraphics_textbox.h"

QOR_BEGIN_C

double jgraphics_textbox(t_jgraphics* g, const char* text, t_rect rect, const t_jrgba* colour, long justification,
                         const char* fontname, double inset, double smallest, double largest, long slant, long weight)
{
    // A size of zero or below would make the countdown pointless, so it is refused along with a
    // reversed range, before a font is made.
    if (!g || !text || !colour || smallest <= 0 || largest < smallest)
        return 0;
    // The inset moves only the left and top edges: width 100 with inset 0.1 gives an area 90 wide
    // starting 10 in, ending at the rectangle's right edge.
    const double areaw = rect.width * (1. - inset), areah = rect.height * (1. - inset);
    if (areaw <= 0 || areah <= 0)
        return 0;
    const char* family = fontname && fontname[0] ? fontname : "Sans";
    const auto sl = static_cast<t_jgraphics_font_slant>(slant);
    const auto wt = static_cast<t_jgraphics_font_weight>(weight);
    // Sizes step down by one from largest, so 12.5 to 10 tries 12.5, 11.5 and 10.5. Each pass owns
    // one font and must destroy it on either way out.
    for (double size = largest; size >= smallest; size -= 1.) {
        t_jfont* f = jfont_create(family, sl, wt, size);
        if (!f)
            return 0;
        double w = 0, h = 0;
        jfont_text_measure(f, text, &w, &h);
        if (w < areaw && h < areah) {
            t_jtextlayout* l = jtextlayout_create();
            if (l) {
                jtextlayout_set(l, text, f, rect.x + rect.width * inset, rect.y + rect.height * inset, areaw, areah,
                                static_cast<t_jgraphics_text_justification>(justification),
                                JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
                jtextlayout_settextcolor(l, colour);
                jtextlayout_draw(l, g);
                jtextlayout_destroy(l);
            }
            jfont_destroy(f);
            return l ? size : 0;
        }
        jfont_destroy(f);
    }
    return 0;
}

QOR_END_C
