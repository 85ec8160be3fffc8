// Font maps: the load map substitutes one font name for another when patchers
// are read (one entry per font; a later "fontmap" changes the mapped name and
// keeps the entry's family flag), the save map when they are written (entries
// appended, the first match wins). Main thread.
#include <vector>

#include "core/app/appsteps.h"
#include "core/app/fontinfo.h"
#include "qor/qor_preferences.h"

namespace {

struct t_fontmaprec {
    t_symbol* font;
    t_symbol* mapped;
    long family;
};

std::vector<t_fontmaprec>* s_loadmap = nullptr;
std::vector<t_fontmaprec>* s_savemap = nullptr;

void make_lists()
{
    if (!s_loadmap) {
        s_loadmap = new std::vector<t_fontmaprec>;
        s_savemap = new std::vector<t_fontmaprec>;
    }
}

void load_entry(t_symbol* font, t_symbol* mapped, long family)
{
    if (!font || !mapped)
        return;
    make_lists();
    for (t_fontmaprec& r : *s_loadmap)
        if (r.font == font) {
            r.mapped = mapped;
            return;
        }
    s_loadmap->push_back({font, mapped, family});
}

void save_entry(t_symbol* font, t_symbol* mapped, long family)
{
    if (!font || !mapped)
        return;
    make_lists();
    s_savemap->push_back({font, mapped, family});
}

}  // namespace

QOR_BEGIN_C

void fontmap_init(void)
{
    make_lists();
}

void fontmap_add(void*, t_symbol* font, t_symbol* mapped)
{
    load_entry(font, mapped, 0);
}

void fontmap_addgeneric(void*, t_symbol* font, t_symbol* mapped)
{
    load_entry(font, mapped, 1);
}

void fontmap_addsave(void*, t_symbol* font, t_symbol* mapped)
{
    save_entry(font, mapped, 0);
}

void fontmap_addsavegeneric(void*, t_symbol* font, t_symbol* mapped)
{
    save_entry(font, mapped, 1);
}

t_symbol* fontmap_getmapping(t_symbol* from, char* mapped)
{
    if (s_loadmap)
        for (const t_fontmaprec& r : *s_loadmap)
            if (r.font == from) {
                if (mapped)
                    *mapped = 1;
                return r.mapped;
            }
    if (mapped)
        *mapped = 0;
    return from;
}

t_symbol* fontmap_getsavemapping(t_symbol* font)
{
    if (s_savemap)
        for (const t_fontmaprec& r : *s_savemap)
            if (r.font == font)
                return r.mapped;
    return font;
}

long fontmap_getfamilyflag(t_symbol* font)
{
    if (s_loadmap)
        for (const t_fontmaprec& r : *s_loadmap)
            if (r.font == font)
                return r.family;
    return -1;
}

QOR_END_C
