// The data view object: display settings, its views (one DataViewComponent
// per patcher view), the notices it sends them and the questions it asks its
// client. Main thread, except jdataview_redrawrow and jdataview_redrawcell,
// which reach the views through a queue element or the main queue.
#include "jpatcherlib/dataview/jdataview_internal.h"
#include "core/object/class_methods.h"
#include "core/object/plugin_call.h"

#include <climits>
#include <cstring>

#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "core/object/objectlayer.h"
#include "jpatcherlib/dataview/DataViewComponent.h"
#include "jpatcherlib/dataview/dataview_hooks.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_builtins.h"
#include "qor/qor_class.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"
#include "qor/qor_systhread.h"
#include "qor/qor_sysmem.h"

namespace {

// Keeps the display settings and the list of views, and stands between those views and the client.
// Changes flow outwards: a setter stores its field and in many cases sends a named notice to each
// view. Questions about texts, colours or menus go to the client as messages, some of them named
// by the column. Callers know rows by id and columns by symbol, and jdataview_celldesc turns these
// into the indexes used in notices. jdataview_patchervis adds a view, and jdataview_patcherinvis
// or jdataview_free lets it go without deleting it.
t_class* s_jdataview_class = nullptr;

// The data pointer is often the address of a caller's local descriptor, so it holds only for the
// duration of the call.
void notify(t_jdataview* x, const char* notice, void* data = nullptr)
{
    jdataview_notifycomponents(reinterpret_cast<t_object*>(x), gensym(notice), data);
}

// Run by the fullredraw queue element: requests made before it runs merge into one, so a burst of
// calls costs one "cellschanged".
void fullredraw_run(t_jdataview* x)
{
    notify(x, "cellschanged");
}

// Runs on the main thread: atoms are column id (-1 for a row), row index and section.
void deferred_notice(t_jdataview* x, t_symbol* notice, short argc, t_atom* argv)
{
    if (argc < 2)
        return;
    // The atoms come column first, while the descriptor starts with the row, so the first two
    // change places.
    _celldesc d{static_cast<long>(atom_getlong(argv + 1)), static_cast<long>(atom_getlong(argv)),
                argc > 2 ? static_cast<t_jsection*>(atom_getobj(argv + 2)) : nullptr, 0};
    // A row that wasn't found widens the notice to a full redraw, and so does an unknown column
    // when one cell is meant. A negative column is normal for "rowchanged", where it stands for
    // the whole row: row 4 with column -1 passes through as it is.
    if (d.row < 0 || (notice == gensym("1cellchanged") && d.column < 0))
        notify(x, "cellschanged");
    else
        jdataview_notifycomponents(reinterpret_cast<t_object*>(x), notice, &d);
}

// Any thread: jdataview_row2id walks the sections under the list lock.
void hand_to_main(t_jdataview* x, const char* notice, long column, void* row)
{
    t_jsection* section = nullptr;
    long index = jdataview_row2id(reinterpret_cast<t_object*>(x), row, &section);
    t_atom av[3];
    atom_setlong(av, column);
    atom_setlong(av + 1, index);
    atom_setobj(av + 2, section);
    // defer copies the atoms, so the local array may go out of scope before the notice runs.
    defer(x, qor::as_method(deferred_notice), gensym(notice), 3, av);
}

void deferred_editcell(t_jdataview* x, t_symbol* colname, short argc, t_atom* argv)
{
    if (argc < 1)
        return;
    _celldesc d{};
    // The row is looked up now rather than when the edit was asked for, so a row that has gone in
    // the meantime gives a negative index and the edit is dropped.
    jdataview_celldesc(reinterpret_cast<t_object*>(x), colname, atom_getobj(argv), &d);
    if (d.row >= 0)
        notify(x, "editcell", &d);
}

void jdataview_free(t_jdataview* x)
{
    // An edit is still open, so the views are told while they are still in the list and the object
    // is whole.
    if (x->inchange)
        notify(x, "wantfree");
    // The views outlive this object, so each must let go of it before its memory is freed.
    for (DataViewComponent* c : *x->views)
        c->detach();                             // the patcher views still own them
    qor::members_free(x->views);
    {
        // The lookup maps go before the columns they lead to, and under the lock, because lookups
        // may come from other threads.
        t_jdataview_listguard guard(*x->listlock);
        qor::members_free(x->byname, x->byid);
    }
    for (t_jcolumn* c : *x->columns)
        object_free(c);
    qor::members_free(x->columns);
    // Cancels a redraw still queued, which would otherwise run on a freed object.
    qelem_free(x->fullredraw);
    {
        // The inner block ends the guard before the lock itself is freed below. A section's row
        // map is freed first, since its pointer is in the section.
        t_jdataview_listguard guard(*x->listlock);
        for (t_jsection* s : *x->sections) {
            indexmap_free(s->rows);
            delete s;
        }
        qor::members_free(x->sections);
    }
    qor::members_free(x->listlock, x->navcache, x->enabledstate);
}

void jdataview_showhidden(t_jdataview* x)
{
    notify(x, "showallcolumns");
}

void jdataview_notifycomponents_m(t_jdataview* x, t_symbol* notice, void* data)
{
    jdataview_notifycomponents(reinterpret_cast<t_object*>(x), notice, data);
}

long jdataview_getheight_m(t_jdataview* x)
{
    return static_cast<long>(x->rowheight);
}

} // namespace

void jdataview_initclass()
{
    if (s_jdataview_class)
        return;
    jcolumn_initclass();
    t_class* c = class_new("jdataview", nullptr, qor::as_method(jdataview_free), sizeof(t_jdataview), nullptr, 0);
    qor::add_messages(c, {
        {"showhidden", qor::as_method(jdataview_showhidden), {A_CANT}},
        {"notifycomponents", qor::as_method(jdataview_notifycomponents_m), {A_CANT}},
        {"getheight", qor::as_method(jdataview_getheight_m), {A_CANT}},
    });
    class_register(gensym("nobox"), c);
    s_jdataview_class = c;
}

bool jdataview_clienthas(t_object* client, t_symbol* sel)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!client)
        return false;
    // The lookup may answer with method_false instead of null, and both count as missing. Callers
    // can then fetch the method and call it directly.
    method m = object_getmethod(client, sel);
    return m && m != qor::as_method(method_false);
}

void* jdataview_new(void)
{
    QOR_ASSERT_MAIN_THREAD();
    jdataview_initclass();
    auto* x = static_cast<t_jdataview*>(object_alloc(s_jdataview_class));
    if (!x)
        return nullptr;
    qor::members_new(x->listlock, x->views, x->byname, x->byid, x->columns, x->enabledstate);
    x->rowheight = 18;
    x->autoheight = 1;
    x->rowcolor1 = {1, 1, 1, 1};
    x->rowcolor2 = {0.95, 0.95, 0.95, 1};
    x->selectcolor = {0, 0, 0, 0};
    x->bordercolor = {0, 0, 0, 0};
    // An unset or empty preference falls back to a fixed font, so the view starts with a usable
    // name.
    t_symbol* font = preferences_getsym("system_fontname");
    x->fontname = font && font != gensym("") ? font : gensym("Lucida Grande");
    x->fontsize = 14;
    x->fullredraw = qelem_new(x, qor::as_method(fullredraw_run));
    x->columnheaderheight = 22;
    x->drawgrid = 1;
    x->keyfocusable = 1;
    x->hscrollvisible = 1;
    x->vscrollvisible = 1;
    x->usesystemfont = 1;
    qor::members_new(x->sections);
    // Goes after the section list exists. This first section also lets jdataview_scrolltotop take
    // the front of the list without a check.
    jdataview_newsection(reinterpret_cast<t_object*>(x), const_cast<char*>("default"), nullptr, nullptr, 1, 0);
    return x;
}

void jdataview_setclient(t_object* dv, t_object* client)
{
    QOR_ASSERT_MAIN_THREAD();
    jdv(dv)->client = client;
}

t_object* jdataview_getclient(t_object* dv)
{
    QOR_ASSERT_MAIN_THREAD();
    return jdv(dv)->client;
}

DataViewComponent* jdataview_firstview(t_jdataview* x)
{
    QOR_ASSERT_MAIN_THREAD();
    return x->views->empty() ? nullptr : x->views->front();
}

DataViewComponent* jdataview_viewforpatcherview(t_jdataview* x, t_object* pv)
{
    QOR_ASSERT_MAIN_THREAD();
    // A null patcher view means no preference and gives the first view; one that isn't known gives
    // null.
    if (!pv)
        return jdataview_firstview(x);
    for (DataViewComponent* c : *x->views)
        if (c->getPatcherView() == pv)
            return c;
    return nullptr;
}

void jdataview_patchervis(t_object* dv, t_object* pv, t_object* box)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jdataview* x = jdv(dv);
    auto* c = new DataViewComponent(dv);
    // Sent before patchervis, so the view has been told the font mode when it is set up for the
    // patcher view.
    if (x->usecharheightfont)
        c->handleNotification(dv, gensym("usecharheight"), nullptr);
    c->patchervis(pv);
    if (pv)
        object_method(pv, gensym("setcontainedcomponent"), box, c);
    // Brings the new view up to date with settings changed before it existed. It isn't in the list
    // yet, so notices sent to all views at this point pass it by.
    for (const char* n : {"rowheightchanged", "fontnamechanged", "fontsizechanged", "canselectchanged", "update",
                          "keyfocuschanged", "borderchanged"})
        c->handleNotification(dv, gensym(n), nullptr);
    x->views->push_back(c);
    if (x->scrollbarsset)
        if (juce::Viewport* vp = c->getViewport())
            vp->setScrollBarsShown(x->vscrollvisible, x->hscrollvisible);
    // A sort request kept for a coming view goes to the first one that appears and is then
    // dropped, so later views don't get it.
    if (x->pendingsortcolumn) {
        c->handleNotification(dv, gensym("sortcolumn"), x->pendingsortcolumn);
        x->pendingsortcolumn = nullptr;
    }
    c->scheduleDeferredInit();
}

void jdataview_patcherinvis(t_object* dv, t_object* pv)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jdataview* x = jdv(dv);
    for (auto it = x->views->begin(); it != x->views->end(); ++it)
        if ((*it)->getPatcherView() == pv) {
            // The pointer is taken before erase invalidates the iterator, and the view leaves the
            // list before it is shut down, so no notice reaches it halfway. Returning at once is
            // needed, because the iterator can't be advanced any more. The component isn't deleted
            // here.
            DataViewComponent* c = *it;
            x->views->erase(it);
            c->patcherinvis(pv);
            c->detach();
            return;
        }
}

void jdataview_notifycomponents(t_object* dv, t_symbol* msg, void* data)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jdataview* x = jdv(dv);
    // A view may be removed while notices run; walk a copy.
    std::vector<DataViewComponent*> views = *x->views;
    for (DataViewComponent* c : views)
        c->handleNotification(dv, msg, data);
}

// Settings: each stores its value and sends its notice to every view.
#define DV_FLAG(name, field, notice)                                      \
    void jdataview_set##name(t_object* dv, long way)                      \
    {                                                                     \
        jdv(dv)->field = way ? 1 : 0;                                     \
        if (notice[0])                                                    \
            notify(jdv(dv), notice);                                      \
    }
// Keeps the low byte as given instead of reducing it to 0 or 1, so 2 stays 2 but 256 is stored as
// 0. No notice is sent.
#define DV_LOWBYTE(name, field)                                           \
    void jdataview_set##name(t_object* dv, long way)                      \
    {                                                                     \
        jdv(dv)->field = static_cast<char>(way);                          \
    }                                                                     \
    long jdataview_get##name(t_object* dv) { return jdv(dv)->field; }
#define DV_FLAG_GET(name, field, type) \
    type jdataview_get##name(t_object* dv) { return jdv(dv)->field; }

// An empty third argument means that shown views aren't told. usecharheightfont, for one, is read
// by jdataview_patchervis when a view is made, so a change affects the views made after it.
DV_FLAG(autoheight, autoheight, "autoheightchanged")
DV_FLAG_GET(autoheight, autoheight, int)
DV_FLAG(canselectmultiple, canselectmultiple, "canselectchanged")
DV_FLAG_GET(canselectmultiple, canselectmultiple, int)
DV_FLAG(cancopy, cancopy, "cancopychanged")
DV_FLAG_GET(cancopy, cancopy, int)
DV_FLAG(canpaste, canpaste, "canpastechanged")
DV_FLAG_GET(canpaste, canpaste, int)
DV_FLAG(keyfocusable, keyfocusable, "keyfocuschanged")
DV_FLAG_GET(keyfocusable, keyfocusable, long)
DV_FLAG(autosizeright, autosizeright, "")
DV_FLAG_GET(autosizeright, autosizeright, long)
DV_FLAG(autosizebottom, autosizebottom, "")
DV_FLAG_GET(autosizebottom, autosizebottom, long)
DV_FLAG(autosizerightcolumn, autosizerightcolumn, "")
DV_FLAG_GET(autosizerightcolumn, autosizerightcolumn, long)
DV_FLAG(enabledeletekey, enabledeletekey, "")
DV_FLAG_GET(enabledeletekey, enabledeletekey, long)
DV_FLAG(usegradient, usegradient, "")
DV_FLAG_GET(usegradient, usegradient, long)
DV_FLAG(usecharheightfont, usecharheightfont, "")
DV_FLAG(dragenabled, dragenabled, "")
DV_FLAG_GET(dragenabled, dragenabled, long)
DV_FLAG(usesystemfont, usesystemfont, "")
DV_FLAG_GET(usesystemfont, usesystemfont, long)
DV_FLAG(overridefocus, overridefocus, "")
DV_FLAG_GET(overridefocus, overridefocus, long)
DV_LOWBYTE(drawgrid, drawgrid)
DV_LOWBYTE(customselectcolor, customselectcolor)
DV_LOWBYTE(paintcellseparator, paintcellseparator)

void jdataview_setheight(t_object* dv, long height)
{
    QOR_ASSERT_MAIN_THREAD();
    jdv(dv)->rowheight = static_cast<double>(height);
    notify(jdv(dv), "rowheightchanged");
}
long jdataview_getheight(t_object* dv) { return static_cast<long>(jdv(dv)->rowheight); }
void jdataview_setcolumnheaderheight(t_object* dv, double h) { jdv(dv)->columnheaderheight = h; }
double jdataview_getcolumnheaderheight(t_object* dv) { return jdv(dv)->columnheaderheight; }

// A null colour changes nothing but still sends the notice, and so can serve to refresh the rows.
// The selection colour uses the same notice as the two row colours.
#define DV_COLOR(name, field)                                                         \
    void jdataview_set##name(t_object* dv, t_jrgba* c)                                \
    {                                                                                 \
        if (c)                                                                        \
            jdv(dv)->field = *c;                                                      \
        notify(jdv(dv), "rowcolorchanged");                                           \
    }                                                                                 \
    void jdataview_get##name(t_object* dv, t_jrgba* c) { if (c) *c = jdv(dv)->field; }
DV_COLOR(rowcolor1, rowcolor1)
DV_COLOR(rowcolor2, rowcolor2)
DV_COLOR(selectcolor, selectcolor)

void jdataview_setbordercolor(t_object* dv, t_jrgba* c)
{
    QOR_ASSERT_MAIN_THREAD();
    if (c) {
        jdv(dv)->bordercolor = *c;
        jdv(dv)->hasbordercolor = 1;
    }
    notify(jdv(dv), "borderchanged");
}

long jdataview_getbordercolor(t_object* dv, t_jrgba* c)
{
    QOR_ASSERT_MAIN_THREAD();
    // Until a colour has been set the answer is 0 and c keeps what it held.
    if (!jdv(dv)->hasbordercolor || !c)
        return 0;
    *c = jdv(dv)->bordercolor;
    return 1;
}

void jdataview_setborderthickness(t_object* dv, long val)
{
    QOR_ASSERT_MAIN_THREAD();
    jdv(dv)->borderthickness = val;
    notify(jdv(dv), "borderchanged");
}
long jdataview_getborderthickness(t_object* dv) { return jdv(dv)->borderthickness; }

void jdataview_setfontname(t_object* dv, t_symbol* fontname)
{
    QOR_ASSERT_MAIN_THREAD();
    if (fontname)
        jdv(dv)->fontname = fontname;
    notify(jdv(dv), "fontnamechanged");
}
t_symbol* jdataview_getfontname(t_object* dv) { return jdv(dv)->fontname; }

void jdataview_setfontsize(t_object* dv, double fsize)
{
    QOR_ASSERT_MAIN_THREAD();
    jdv(dv)->fontsize = fsize;
    notify(jdv(dv), "fontsizechanged");
}
double jdataview_getfontsize(t_object* dv) { return jdv(dv)->fontsize; }
void jdataview_setinset(t_object* dv, long inset) { jdv(dv)->inset = inset; }
long jdataview_getinset(t_object* dv) { return jdv(dv)->inset; }
void jdataview_setcolumnheadercluemsg(t_object* dv, t_symbol* msg) { jdv(dv)->columnheadercluemsg = msg; }
t_symbol* jdataview_getcolumnheadercluemsg(t_object* dv) { return jdv(dv)->columnheadercluemsg; }

void jdataview_setrowinset(t_object* dv, long top, long bottom)
{
    QOR_ASSERT_MAIN_THREAD();
    jdv(dv)->rowinsettop = top;
    jdv(dv)->rowinsetbottom = bottom;
}

void jdataview_getrowinset(t_object* dv, long* top, long* bottom)
{
    QOR_ASSERT_MAIN_THREAD();
    if (top)
        *top = jdv(dv)->rowinsettop;
    if (bottom)
        *bottom = jdv(dv)->rowinsetbottom;
}

// This and the return key column are bare pointers; the columns list owns the columns and frees
// them.
void jdataview_setsearchcolumn(t_object* dv, t_jcolumn* col) { jdv(dv)->searchcolumn = col; }
t_jcolumn* jdataview_getsearchcolumn(t_object* dv) { return jdv(dv)->searchcolumn; }
void jdataview_setreturnkeycolumn(t_object* dv, t_jcolumn* col) { jdv(dv)->returnkeycolumn = col; }
t_jcolumn* jdataview_getreturnkeycolumn(t_object* dv) { return jdv(dv)->returnkeycolumn; }
// While this is set, jdataview_free sends "wantfree" to the views before letting them go.
void jdataview_setinchange(t_object* dv, long way) { jdv(dv)->inchange = way ? 1 : 0; }

// Scrolling.
void jdataview_setscrollvisible(t_object* dv, long vbar, long hbar)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jdataview* x = jdv(dv);
    x->vscrollvisible = vbar ? 1 : 0;
    x->hscrollvisible = hbar ? 1 : 0;
    // Remembered so that views made later get the same bars in jdataview_patchervis.
    x->scrollbarsset = 1;
    for (DataViewComponent* c : *x->views)
        if (juce::Viewport* vp = c->getViewport())
            vp->setScrollBarsShown(x->vscrollvisible, x->hscrollvisible);
}

static void setScrollValues(t_jdataview* x, bool vertical, double start, double size)
{
    for (DataViewComponent* c : *x->views)
        if (juce::Viewport* vp = c->getViewport()) {
            // Starts from the current position so that the other axis stays where it is. Fractions
            // are cut off: a start of 40.9 scrolls to 40.
            juce::Point<int> pos = vp->getViewPosition();
            if (vertical)
                pos.y = static_cast<int>(start);
            else
                pos.x = static_cast<int>(start);
            vp->setViewPosition(pos);
            juce::ignoreUnused(size);         // the visible size follows the view's own size
        }
}

void jdataview_setvertscrollvalues(t_object* dv, double start, double size) { setScrollValues(jdv(dv), true, start, size); }
void jdataview_sethorizscrollvalues(t_object* dv, double start, double size) { setScrollValues(jdv(dv), false, start, size); }

// Returns 0 with all four outputs written, or -1 with none. For a view 200 high at 300 in content
// 1000 high it gives 0, 1000, 300 and 200.
static long getScrollValues(juce::ScrollBar* bar, double* min, double* max, double* start, double* size)
{
    if (!bar)
        return -1;
    juce::Range<double> total = bar->getRangeLimit(), shown = bar->getCurrentRange();
    *min = total.getStart();
    *max = total.getEnd();
    *start = shown.getStart();
    *size = shown.getLength();
    return 0;
}

long jdataview_getvertscrollvalues(t_object* dv, double* min, double* max, double* start, double* size)
{
    QOR_ASSERT_MAIN_THREAD();
    DataViewComponent* c = jdataview_firstview(jdv(dv));
    return c ? getScrollValues(c->getVertScrollBar(), min, max, start, size) : -1;
}

long jdataview_gethorizscrollvalues(t_object* dv, double* min, double* max, double* start, double* size)
{
    QOR_ASSERT_MAIN_THREAD();
    DataViewComponent* c = jdataview_firstview(jdv(dv));
    return c ? getScrollValues(c->getHorizScrollBar(), min, max, start, size) : -1;
}

void jdataview_scrolltosection(t_object* dv, t_jsection* section)
{
    QOR_ASSERT_MAIN_THREAD();
    for (DataViewComponent* c : *jdv(dv)->views)
        c->scrollToSection(section);
}

void jdataview_scrolltotop(t_object* dv)
{
    QOR_ASSERT_MAIN_THREAD();
    jdataview_scrolltosection(dv, jdv(dv)->sections->front());
}

// Redrawing and view notices.
void jdataview_redrawrow(t_object* dv, void* rowid)
{
    // Without a row id the whole view is redrawn through the queue element, so repeated calls
    // merge; a given row is sent on by itself.
    if (!rowid)
        qelem_set(jdv(dv)->fullredraw);
    else
        hand_to_main(jdv(dv), "rowchanged", -1, rowid);
}

void jdataview_redrawcell(t_object* dv, t_symbol* colname, void* rowid)
{
    if (!colname || colname == gensym("") || !rowid) {
        qelem_set(jdv(dv)->fullredraw);
        return;
    }
    // The column id isn't checked here; if it is negative, deferred_notice redraws everything.
    hand_to_main(jdv(dv), "1cellchanged", jdataview_colname2id(dv, colname), rowid);
}

void jdataview_resort(t_object* dv) { notify(jdv(dv), "resort"); }
// Here the data is the row id itself, not a descriptor, so a view must read it according to the
// notice.
void jdataview_showrow(t_object* dv, void* rowid) { notify(jdv(dv), "showrow", rowid); }

// A missing name gives column -1, which the row notices use for the whole row. The row is negative
// if the id isn't found, and callers test for that. enabled is always 0 on return, so a caller
// that needs it sets it afterwards.
void jdataview_celldesc(t_object* dv, t_symbol* colname, void* rowid, _celldesc* desc)
{
    QOR_ASSERT_MAIN_THREAD();
    desc->column = colname ? jdataview_colname2id(dv, colname) : -1;
    desc->row = jdataview_row2id(dv, rowid, &desc->section);
    desc->enabled = 0;
}

long jdataview_getcellenabled(t_object* dv, long columnid, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    const auto& state = *jdv(dv)->enabledstate;
    // The cell's own state wins, then the row's, kept under column -1, and with neither the cell
    // is enabled. If row r is disabled and then its column 3 is enabled, {r, 3} gives 1, while
    // column 4 finds nothing of its own and takes 0 from {r, -1}.
    auto cell = state.find({rowid, columnid});
    if (cell != state.end())
        return cell->second;
    auto row = state.find({rowid, -1});
    return row != state.end() ? row->second : 1;
}

void jdataview_forgetenabled(t_object* dv, long count, void** rowids)
{
    QOR_ASSERT_MAIN_THREAD();
    auto& state = *jdv(dv)->enabledstate;
    // Keys are ordered by row id and then by column, so the bounds from LONG_MIN to LONG_MAX take
    // in every column of the row and its own entry at -1. A null array erases nothing.
    for (long i = 0; rowids && i < count; ++i)
        state.erase(state.lower_bound({rowids[i], LONG_MIN}), state.upper_bound({rowids[i], LONG_MAX}));
}

void jdataview_enablerow(t_object* dv, void* rowid, long enabled)
{
    QOR_ASSERT_MAIN_THREAD();
    jdataview_forgetenabled(dv, 1, &rowid);   // the row's state replaces its cells'
    (*jdv(dv)->enabledstate)[{rowid, -1}] = enabled ? 1 : 0;
    // The state is stored before the notices, so a view that redraws in answer reads the new
    // value. The map holds 0 or 1, while the descriptor carries the number as given.
    _celldesc d{};
    jdataview_celldesc(dv, nullptr, rowid, &d);
    d.enabled = enabled;
    notify(jdv(dv), "rowenabled", &d);
    notify(jdv(dv), "rowchanged", &d);
}

void jdataview_enablecell(t_object* dv, t_symbol* colname, void* rowid, long enabled)
{
    QOR_ASSERT_MAIN_THREAD();
    // Without this check a null name would store the state under column -1, the key of the whole
    // row.
    if (!jdataview_getnamedcolumn(dv, colname))
        return;
    _celldesc d{};
    jdataview_celldesc(dv, colname, rowid, &d);
    d.enabled = enabled;
    (*jdv(dv)->enabledstate)[{rowid, d.column}] = enabled ? 1 : 0;
    notify(jdv(dv), "cellenabled", &d);
    notify(jdv(dv), "1cellchanged", &d);
}

long jdataview_selectcell(t_object* dv, t_symbol* colname, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    _celldesc d{};
    jdataview_celldesc(dv, colname, rowid, &d);
    notify(jdv(dv), "selectcell", &d);
    // The notice has been handled by now, so the client is asked about the selection after the
    // change; a client without "selected" gives 0.
    return jdataview_selected(dv, colname, rowid);
}

void jdataview_forcecellvisible(t_object* dv, t_symbol* colname, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    _celldesc d{};
    jdataview_celldesc(dv, colname, rowid, &d);
    if (d.row < 0)
        return;
    for (DataViewComponent* c : *jdv(dv)->views) {
        c->scrollRowIntoView(d.section, d.row);
        // Without a name the column is -1, and only the row is scrolled into view.
        if (d.column > 0)
            c->getTable().scrollToEnsureColumnIsOnscreen(static_cast<int>(d.column));
    }
}

void jdataview_editcell(t_object* dv, t_symbol* colname, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    t_atom a;
    atom_setobj(&a, rowid);
    // Waits 300 milliseconds, with the column name travelling as the message symbol and the row id
    // as the one atom. Only the id is kept, so deferred_editcell finds the row's place afresh.
    schedule_defer(dv, qor::as_method(deferred_editcell), 300, colname, 1, &a);
}

void jdataview_show_hidden_columns(t_object* dv) { notify(jdv(dv), "showallcolumns"); }

// Client queries. Outputs are preset before the client is asked, so a
// client without the method leaves a defined answer.
long jdataview_getcelltext(t_object* dv, t_symbol* colname, void* rowid, char* text, long maxlen)
{
    QOR_ASSERT_MAIN_THREAD();
    if (text && maxlen > 0)
        text[0] = 0;
    t_object* client = jdv(dv)->client;
    if (!client || !colname || !rowid || !text || maxlen <= 0)
        return -1;
    // A result of 0 means that the client was asked, not that it answered; the text may still be
    // the empty one set above.
    object_method(client, gensym("getcelltext"), colname, rowid, text, maxlen);
    text[maxlen - 1] = 0;                     // a client that fills the whole buffer still gives a C text
    return 0;
}

long jdataview_getcellvalue(t_object* dv, t_symbol* colname, void* rowid, long* argc, t_atom* argv)
{
    QOR_ASSERT_MAIN_THREAD();
    t_object* client = jdv(dv)->client;
    if (!client || !colname || !rowid)
        return -1;
    // Nothing is preset here: argc and argv reach the client as the caller left them.
    object_method(client, gensym("getcellvalue"), colname, rowid, argc, argv);
    return 0;
}

void jdataview_setcellvalue(t_object* dv, t_symbol* colname, void* rowid, long argc, t_atom* argv)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcolumn* col = jdataview_getnamedcolumn(dv, colname);
    t_object* client = jdv(dv)->client;
    if (!col || !col->valuemsg || !client || !rowid)
        return;
    object_method(client, col->valuemsg, colname, rowid, argc, argv);
}

void jdataview_begincellchange(t_object* dv, t_symbol* colname, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcolumn* col = jdataview_getnamedcolumn(dv, colname);
    if (!col || !col->beginchangemsg || !jdv(dv)->client)
        return;
    object_method(jdv(dv)->client, col->beginchangemsg, colname, rowid);
    // Set only after the client has been told, while jdataview_endcellchange clears it before
    // telling the client. If the client frees the view from its end handler, jdataview_free
    // therefore finds no open edit and sends no "wantfree".
    jdv(dv)->inchange = 1;
}

void jdataview_endcellchange(t_object* dv, t_symbol* colname, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcolumn* col = jdataview_getnamedcolumn(dv, colname);
    if (!col || !col->endchangemsg || !jdv(dv)->client)
        return;
    jdv(dv)->inchange = 0;
    object_method(jdv(dv)->client, col->endchangemsg, colname, rowid);
}

long jdataview_getcelltooltip(t_object* dv, t_symbol* colname, void* rowid, t_rect* cellrect, char* text, long maxlen)
{
    QOR_ASSERT_MAIN_THREAD();
    if (text && maxlen > 0)
        text[0] = 0;
    t_object* client = jdv(dv)->client;
    if (!client || !colname || !rowid || !text || maxlen <= 0)
        return -1;
    object_method(client, gensym("getcelltooltip"), colname, rowid, cellrect, text, maxlen);
    text[maxlen - 1] = 0;
    return 0;
}

long jdataview_getcellmenu(t_object* dv, t_symbol* colname, void* rowid, long* argc, t_atom* argv, char** enabled,
                           long* currentitemindex)
{
    t_object* client = jdv(dv)->client;
    if (!client || !colname || !rowid)
        return -1;
    object_method(client, gensym("getcellmenu"), colname, rowid, argc, argv, enabled, currentitemindex);
    return 0;
}

QOR_CALLS_PLUGIN long jdataview_getcelleditable(t_object* dv, t_symbol* colname, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    t_object* client = jdv(dv)->client;
    // A client that doesn't implement the question leaves every cell editable, and a missing row
    // id counts as editable too.
    if (!rowid || !jdataview_clienthas(client, gensym("getcelleditable")))
        return 1;
    using fn = long (*)(t_object*, t_symbol*, void*);
    return qor::fn_cast<fn>(object_getmethod(client, gensym("getcelleditable")))(client, colname, rowid);
}

int jdataview_getcellcomponent(t_object* dv, t_symbol* colname, void* rowid, long* options)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcolumn* col = jdataview_getnamedcolumn(dv, colname);
    t_object* client = jdv(dv)->client;
    long type = 0;
    if (options)
        *options = 0;
    if (!col || !col->rowcomponentmsg || !client || !rowid)
        return 0;
    object_method(client, col->rowcomponentmsg, colname, rowid, &type, options);
    return static_cast<int>(type);
}

void jdataview_getcelltextcolor(t_object* dv, t_symbol* colname, void* rowid, t_jrgba* color)
{
    QOR_ASSERT_MAIN_THREAD();
    *color = {0, 0, 0, 1};
    t_jcolumn* col = jdataview_getnamedcolumn(dv, colname);
    // The message name comes from the column, so columns of one view can be coloured by different
    // client methods. Without one the text stays opaque black.
    if (col && col->celltextcolormsg && rowid && jdataview_clienthas(jdv(dv)->client, col->celltextcolormsg))
        object_method(jdv(dv)->client, col->celltextcolormsg, colname, rowid, color);
}

void jdataview_getcelltextstyle(t_object* dv, t_symbol* colname, void* rowid, long* style, long* align)
{
    QOR_ASSERT_MAIN_THREAD();
    *style = 0;
    *align = 0;
    t_jcolumn* col = jdataview_getnamedcolumn(dv, colname);
    if (col && col->celltextstylemsg && rowid && jdataview_clienthas(jdv(dv)->client, col->celltextstylemsg))
        object_method(jdv(dv)->client, col->celltextstylemsg, colname, rowid, style, align);
}

long jdataview_colorbycell(t_object* dv)
{
    QOR_ASSERT_MAIN_THREAD();
    // Tells a caller whether the client can answer jdataview_getcellcolor, which doesn't preset
    // the colour.
    return jdataview_clienthas(jdv(dv)->client, gensym("getcellcolor")) ? 1 : 0;
}

void jdataview_getcellcolor(t_object* dv, t_symbol* colname, void* rowid, long odd, t_jrgba* c)
{
    QOR_ASSERT_MAIN_THREAD();
    if (jdv(dv)->client && colname && rowid)
        object_method(jdv(dv)->client, gensym("getcellcolor"), colname, rowid, odd, c);
}

void jdataview_getrowcolor(t_object* dv, void* rowid, long odd, t_jrgba* c)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jdataview* x = jdv(dv);
    // A client that has the method must fill in the colour, as the stripes below are not used as a
    // preset. Without it, odd rows take rowcolor2 and the others rowcolor1.
    if (rowid && jdataview_clienthas(x->client, gensym("getrowcolor")))
        object_method(x->client, gensym("getrowcolor"), rowid, odd, c);
    else
        *c = odd ? x->rowcolor2 : x->rowcolor1;
}

void* jdataview_getrowobject(t_object* dv, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    t_object* client = jdv(dv)->client;
    return client && rowid ? object_method(client, gensym("getrowobject"), rowid) : nullptr;
}

void jdataview_contextualclick(t_object* dv, t_symbol* colname, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    if (colname && rowid && jdataview_clienthas(jdv(dv)->client, gensym("contextualclick")))
        object_method(jdv(dv)->client, gensym("contextualclick"), colname, rowid);
}

void jdataview_doubleclick(t_object* dv, t_symbol* colname, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    if (colname && rowid && jdataview_clienthas(jdv(dv)->client, gensym("doubleclick")))
        object_method(jdv(dv)->client, gensym("doubleclick"), colname, rowid);
}

void jdataview_selectedrow(t_object* dv, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    if (rowid && jdataview_clienthas(jdv(dv)->client, gensym("selectedrow")))
        object_method(jdv(dv)->client, gensym("selectedrow"), rowid);
}

long jdataview_selected(t_object* dv, t_symbol* colname, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    bool has = jdataview_clienthas(jdv(dv)->client, gensym("selected"));
    // Without a column or row this only tells whether the client keeps a selection: 1 if it has
    // the method, 0 if not.
    if (!has || !colname || !rowid)
        return has ? 1 : 0;
    return reinterpret_cast<long>(object_method(jdv(dv)->client, gensym("selected"), colname, rowid));
}

QOR_CALLS_PLUGIN long jdataview_containersize(t_object* dv, t_object* client, double* width, double* height, double newwidth,
                             double newheight)
{
    t_jdataview* x = jdv(dv);
    if (!x->autosizeright && !x->autosizebottom)
        return 0;
    // The client passed in is asked, not the stored one. The new sizes are doubles passed by
    // value, so the method is called through its real signature instead of object_method.
    if (client && jdataview_clienthas(client, gensym("containersizechange"))) {
        using fn = long (*)(t_object*, double*, double*, long, long, double, double);
        auto f = qor::fn_cast<fn>(object_getmethod(client, gensym("containersizechange")));
        return f(client, width, height, x->autosizeright, x->autosizebottom, newwidth, newheight);
    }
    if (x->autosizeright && width)
        *width = newwidth;
    if (x->autosizebottom && height)
        *height = newheight;
    return 1;
}

long jdataview_containersizechange(t_object* box, double* width, double* height, long autosizeright,
                                   long autosizebottom, double newwidth, double newheight)
{
    long ac = 0;
    t_atom* av = nullptr;
    double r[4] = {0, 0, 0, 0};
    // With av null the attribute call allocates the array, which is freed here after copying at
    // most four numbers.
    if (object_attr_getvalueof(box, gensym("patching_rect"), &ac, &av) == 0 && av) {
        for (long i = 0; i < ac && i < 4; ++i)
            r[i] = atom_getfloat(av + i);
        sysmem_freeptr(av);
    }
    // patching_rect holds left, top, width and height. With 20, 30, 200, 100 in a container of 500
    // by 400 and only autosizeright on, w is 500 - 20 = 480 and h stays 100.
    double w = autosizeright ? newwidth - r[0] : r[2];
    double h = autosizebottom ? newheight - r[1] : r[3];
    if (autosizeright && width)
        *width = w;
    if (autosizebottom && height)
        *height = h;
    t_atom size[2];
    atom_setfloat(size, w);
    atom_setfloat(size + 1, h);
    object_attr_setvalueof(box, gensym("patching_size"), 2, size);
    return 1;
}

void jdataview_updatefontpanelforclient(t_object* dv, long show)
{
    QOR_ASSERT_MAIN_THREAD();
    t_object* client = dv ? jdv(dv)->client : nullptr;
    if (!client || !jdataview_clienthas(client, gensym("getfonttarget")))
        return;
    long count = 0;
    t_object** targets = nullptr;
    t_object* view = nullptr;
    object_method(client, gensym("getfonttarget"), &count, &targets, &view);
    if (count > 0 && targets) {
        // the panel takes its targets as object atoms
        std::vector<t_atom> atoms(static_cast<size_t>(count));
        for (long i = 0; i < count; ++i)
            atom_setobj(&atoms[static_cast<size_t>(i)], targets[i]);
        if (t_object* panel = dataviewhook_fontpanelgetinstance()) {
            object_method(panel, gensym("set"), count, atoms.data(), view);
            if (show)
                object_method(panel, gensym("show"));
        }
    }
    // The client allocates the array and this function frees it; the objects in it are left alone.
    sysmem_freeptr(targets);
}
