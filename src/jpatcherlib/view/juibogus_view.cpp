// See the header.
#include "jpatcherlib/view/juibogus_view.h"

#include <algorithm>
#include <string>

#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "jpatcherlib/drawing/jgraphics_textbox.h"
#include "jpatcherlib/patcher/jbogus.h"
#include "qor/qor_class.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"

QOR_BEGIN_C

void juibogus_paint(t_jbox* b, t_object* view)
{
    t_jgraphics* g = patcherview_get_jgraphics(view);
    if (!g || !b)
        return;
    t_rect r {};
    jbox_get_rect_for_view(&b->b_ob, view, &r);
    // The position in r goes unused: the drawing below starts from (0, 0) at the box's own corner.
    const double w = r.width, h = r.height;

    const t_jrgba frame {0.8, 0.8, 0.8, 1.};
    jgraphics_set_source_jrgba(g, &frame);
    jgraphics_set_line_width(g, 1.);
    jgraphics_rectangle(g, 0, 0, w, h);
    jgraphics_stroke(g);

    // diagonal lines x + y = k, 5 apart, cut to the box
    t_jrgba hatch {};
    jbox_get_boguscolor(b, &hatch);
    jgraphics_set_source_jrgba(g, &hatch);
    // With w = 20 and h = 10, k = 15 runs from (15, 0) to (5, 10), and k = 25 from (20, 5) to (15,
    // 10). The min calls move an end that would leave the box onto its right or bottom edge.
    for (double k = 5.; k < w + h; k += 5.) {
        const double x0 = std::min(k, w), y0 = k - x0;
        const double y1 = std::min(k, h), x1 = k - y1;
        jgraphics_move_to(g, x0, y0);
        jgraphics_line_to(g, x1, y1);
    }
    jgraphics_stroke(g);

    t_symbol* real = juibogus_getrealclass(b);
    // A missing or empty class name falls back to "juibogus", so the parentheses are not left
    // empty.
    const std::string text = "(" + std::string(real && real->s_name[0] ? real->s_name : "juibogus") + ")";
    const t_jrgba grey {0.6, 0.6, 0.6, 1.};
    t_symbol* font = preferences_getsym("system_fontname");
    jgraphics_textbox(g, text.c_str(), t_rect {0, 0, w, h}, &grey, 9, font ? font->s_name : nullptr, 0.1, 10., 24., 0,
                      1);
}

void juibogus_view_init(void)
{
    static t_class* done = nullptr;
    t_class* c = class_findbyname(gensym("box"), gensym("juibogus"));
    // The class last given its "paint" is remembered, so a second call adds nothing. When the
    // class does not exist yet, done stays as it was and a later call can still succeed.
    if (!c || c == done)
        return;
    done = c;
    qor::add_messages(c, {
        {"paint", qor::as_method(juibogus_paint), {A_CANT}},
    });
}

QOR_END_C
