// jpatcherlib/view/patcherview_export.cpp: see the header. Rendering sets the
// requested zoom through the view's "zoomfactor" (so its zoom rules and
// refusals apply) and always sets the saved zoom back; the snapshot shows
// every box unselected and the selection is given back afterwards.
// Main thread only.
#include "jpatcherlib/view/patcherview_export.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/object/class_methods.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/patcher/jpatcher_geometry.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/PatcherViewport.h"
#include "jpatcherlib/view/patcherview.h"
#include "qor/qor.h"
#include "qor/qor_filedialog.h"

namespace {

constexpr t_fourcc k_png = 0x504e4720;    // 'PNG '
constexpr t_fourcc k_expi = 0x65787069;   // 'expi'
constexpr long k_lowestdpi = 72;

t_symbol* zoomSym()
{
    return gensym ("zoomfactor");
}

// Sets the view's zoom back on leaving a scope, whatever came out.
struct KeepZoom {
    t_object* view;
    double saved;
    explicit KeepZoom (t_object* v) : view (v), saved (patcherview_get_zoomfactor (v)) {}
    ~KeepZoom() { object_attr_setfloat (view, zoomSym(), saved); }
};

// The view's selected boxes, taken off for a snapshot and given back after it.
struct HideSelection {
    PatcherComponent* c;
    long n = 0;
    t_atom* boxes = nullptr;
    explicit HideSelection (PatcherComponent* pc) : c (pc)
    {
        c->getSelectedBoxes (&n, &boxes);
        c->deselectAll();
    }
    ~HideSelection()
    {
        c->setSelectedBoxes (n, boxes);
        if (boxes != nullptr)
            sysmem_freeptr (boxes);
    }
};

t_jsurface* toSurface (juce::Image image)
{
    if (! image.isValid())
        return nullptr;
    return jgraphics_image_surface_create_from_juce_image (image);
}

bool setZoom (t_object* view, double zoom)
{
    return object_attr_setfloat (view, zoomSym(), zoom) == QOR_ERR_NONE
           && std::abs (patcherview_get_zoomfactor (view) - zoom) < 1e-9;
}

// "getimage" (rectangle or null), "getzoomedimage" (rectangle, pointer to the zoom), "getboximage" (box, rectangle).
t_jsurface* patcherview_export_getimage (t_object* view, const t_rect* r)
{
    return patcherview_renderimage (view, r, 1.0);
}

// The zoom comes by pointer: a message's arguments are pointer-sized words.
t_jsurface* getzoomedimage (t_object* view, const t_rect* r, const double* zoom)
{
    return patcherview_renderimage (view, r, zoom != nullptr ? *zoom : 1.0);
}

t_jsurface* getboximage (t_object* view, t_object* box, const t_rect* r)
{
    return patcherview_boximage (view, box, r);
}

// "doexportimage" (file name symbol, dpi, x, y, width, height), as the qor object sends it.
void doexportimage (t_object* view, t_symbol*, long ac, t_atom* av)
{
    t_symbol* name = ac > 0 && atom_gettype (av) == A_SYM ? atom_getsym (av) : nullptr;
    const long dpi = ac > 1 ? static_cast<long> (atom_getlong (av + 1)) : 0;
    t_rect r {};
    if (ac > 5)
        r = { atom_getfloat (av + 2), atom_getfloat (av + 3), atom_getfloat (av + 4), atom_getfloat (av + 5) };
    patcherview_doexportimage (view, name, dpi, r);
}

// The file to write: the full path given, or the one the save dialog gives.
bool chooseFile (t_jpatcher* p, t_symbol* filename, char* name, short* path)
{
    if (filename != nullptr && filename->s_name[0] != 0)
    {
        name[0] = 0;
        return path_frompotentialpathname (filename->s_name, path, name) == 0 && name[0] != 0;
    }
    t_symbol* pname = jpatcher_get_name (&p->p_ob);
    std::snprintf (name, MAX_FILENAME_CHARS, "%s.png", pname != nullptr && pname->s_name[0] ? pname->s_name : "Untitled");
    t_fourcc types[1] = { k_png };
    t_fourcc chosen = k_png;
    *path = p->p_vol;
    saveasdialog_pathset (p->p_vol, 1);
    dialog_setkey (k_expi);
    return saveasdialog_extended (name, path, &chosen, types, 1) == 0;
}

}  // namespace

QOR_BEGIN_C

void patcherview_addexportmethods (t_class* c)
{
    qor::add_messages (c, {
        { "getimage", qor::as_method (patcherview_export_getimage), { A_CANT } },
        { "getzoomedimage", qor::as_method (getzoomedimage), { A_CANT } },
        { "getboximage", qor::as_method (getboximage), { A_CANT } },
        { "doexportimage", qor::as_method (doexportimage), { A_GIMME } },
    });
}

t_jsurface* patcherview_renderimage (t_object* view, const t_rect* r, double zoom)
{
    QOR_ASSERT_MAIN_THREAD();
    PatcherComponent* c = patcherview_get_component (view);
    if (c == nullptr)
        return nullptr;
    KeepZoom keep (view);
    if (! setZoom (view, zoom))
        return nullptr;
    return toSurface (c->createPatcherSnapshot (r));
}

t_jsurface* patcherview_boximage (t_object* view, t_object* box, const t_rect* r)
{
    QOR_ASSERT_MAIN_THREAD();
    PatcherComponent* c = patcherview_get_component (view);
    if (c == nullptr || r == nullptr)
        return nullptr;
    PatcherViewport* vp = c->getViewport();
    const int vx = vp->getViewPositionX(), vy = vp->getViewPositionY();
    juce::Image image;
    {
        KeepZoom keep (view);
        constexpr double scale = 4.0;
        BoxComponent* bc = setZoom (view, scale) ? c->boxComponentFromBox (box) : nullptr;
        if (bc != nullptr)
        {
            const int inset = static_cast<int> (std::lround (BoxComponent::getMargin() * scale));
            const juce::Rectangle<int> area (inset, inset, static_cast<int> (std::lround (r->width * scale)),
                                             static_cast<int> (std::lround (r->height * scale)));
            HideSelection hidden (c);
            if (! area.isEmpty())
                image = bc->createComponentSnapshot (area, false, 1.0f);
        }
    }
    vp->setViewPosition (vx, vy);
    return toSurface (image);
}

t_errorcode patcherview_doexportimage (t_object* view, t_symbol* filename, long dpi, t_rect rect)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jpatcher* p = patcherview_get_patcher (view);
    if (p == nullptr)
        return QOR_ERR_GENERIC;
    if (dpi <= 0)
        dpi = static_cast<long> (preferences_getlong ("export_dpi"));
    if (dpi <= 0)
        dpi = k_lowestdpi;   // the preference's own default
    if (jpatcher_get_firstobject (&p->p_ob) == nullptr)
    {
        post ("export image: nothing to do since patcher is empty");
        return QOR_ERR_GENERIC;
    }
    if (dpi < k_lowestdpi)
    {
        // Below 72 dpi the zoom would be 0: an image of no pixels.
        qor_error ("export image: %ld dpi is below the lowest resolution (%ld dpi)", dpi, k_lowestdpi);
        return QOR_ERR_GENERIC;
    }
    const double zoom = static_cast<double> (dpi / k_lowestdpi);
    PatcherComponent* c = patcherview_get_component (view);
    if ((rect.width <= 0 || rect.height <= 0) && c != nullptr)
    {
        long n = 0;
        t_atom* boxes = nullptr;
        c->getSelectedBoxes (&n, &boxes);
        t_rect span {};
        if (n > 0 && jpatcher_boxspan (p, view, n, boxes, &span) == QOR_ERR_NONE)
            rect = span;
        if (boxes != nullptr)
            sysmem_freeptr (boxes);
    }
    t_jsurface* s = patcherview_renderimage (view, &rect, zoom);
    if (s == nullptr)
        return QOR_ERR_GENERIC;
    char name[MAX_PATH_CHARS] = { 0 };
    short path = 0;
    t_errorcode err = QOR_ERR_GENERIC;
    if (chooseFile (p, filename, name, &path))
        err = jgraphics_image_surface_writepng (s, name, path, dpi);
    jgraphics_surface_destroy (s);
    return err;
}

QOR_END_C
