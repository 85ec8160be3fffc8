// The pen-and-port drawing calls: a "qd" state object carries a pen, a pen
// size, a foreground and a background colour and a recording mode, and each
// call draws with the drawing interface on the context the state holds.
// Rectangles come as 16-bit Rect or as t_rect, colours as 16-bit RGBColor or
// as t_jrgba, regions and polygons as paths. Main thread, inside the caller's
// drawing; the calls do not check their arguments.
#pragma once

#include <stdint.h>

#include "qor/qor_export.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_preferences.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// The 16-bit integer rectangle.
typedef struct Rect {
    short top;
    short left;
    short bottom;
    short right;
} Rect;

typedef struct _qd {
    t_object header;
    double penx, peny;
    t_jgraphics* context;     // not owned
    t_jrgba forecolor;
    t_jrgba backcolor;
    double penwidth, penheight;
    short recording;          // 0 none, 1 polygon, 2 region
    double reserved1, reserved2;
    int64_t reservedword;
    short reserved3[3];
    t_jrgba opcolor;
} t_qd;

// State
QOR_API t_qd* qd_new(t_jgraphics* g);
QOR_API void qd_initialize(t_qd* x, t_jgraphics* g);
QOR_API void qd_copystate(t_qd* dst, t_qd* src);
QOR_API void qd_PenNormal(t_qd* x);
QOR_API void qd_PenSize(t_qd* x, double width, double height);
QOR_API void qd_GetPenLoc(t_qd* x, double* px, double* py);

// Colours
QOR_API void qd_SetForeJColor(t_qd* x, const t_jrgba* c);
QOR_API void qd_RGBForeColor(t_qd* x, const RGBColor* c);
QOR_API void qd_White(t_qd* x);
QOR_API void qd_Black(t_qd* x);
QOR_API void qd_BoxcolorIndexForeColor(t_qd* x, long index);
QOR_API void qd_SetBackJColor(t_qd* x, const t_jrgba* c);
QOR_API void qd_RGBBackColor(t_qd* x, const RGBColor* c);
QOR_API void qd_GetForeJColor(t_qd* x, t_jrgba* c);
QOR_API void qd_GetBackJColor(t_qd* x, t_jrgba* c);
QOR_API void qd_GetForeColor(t_qd* x, RGBColor* c);
QOR_API void qd_GetBackColor(t_qd* x, RGBColor* c);
QOR_API void qd_SetOpJColor(t_qd* x, const t_jrgba* c);
QOR_API void qd_OpColor(t_qd* x, const RGBColor* c);
QOR_API void qd_GetOpJColor(t_qd* x, t_jrgba* c);
QOR_API void qd_GetPortOpColor(t_qd* x, RGBColor* c);
QOR_API void qd_JRGBAToRGBColor(const t_jrgba* in, RGBColor* out);
QOR_API void qd_RGBColorToJRGBA(const RGBColor* in, t_jrgba* out);

// Rectangles
QOR_API void qd_SetRect(Rect* r, short left, short top, short right, short bottom);
QOR_API void qd_InsetRect(Rect* r, short dh, short dv);
QOR_API void qd_OffsetRect(Rect* r, short dh, short dv);
QOR_API void qd_InsetTRect(t_rect* r, double dx, double dy);
QOR_API void qd_OffsetTRect(t_rect* r, double dx, double dy);
QOR_API long qd_EqualTRect(const t_rect* a, const t_rect* b);
QOR_API long qd_TPtInTRect(const t_rect* r, double x, double y);
QOR_API void qd_TRectToRect(const t_rect* in, Rect* out);
QOR_API void qd_RectToTRect(const Rect* in, t_rect* out);
QOR_API void qd_TRectToRectZero(const t_rect* in, Rect* out);

// Pen movement and lines
QOR_API void qd_MoveTo(t_qd* x, double h, double v);
QOR_API void qd_Move(t_qd* x, double dh, double dv);
QOR_API void qd_LineTo(t_qd* x, double h, double v);
QOR_API void qd_Line(t_qd* x, double dh, double dv);
QOR_API void qd_LineSegment(t_qd* x, double x1, double y1, double x2, double y2);

// Shapes
QOR_API void qd_FrameRect(t_qd* x, const Rect* r);
QOR_API void qd_PaintRect(t_qd* x, const Rect* r);
QOR_API void qd_EraseRect(t_qd* x, const Rect* r);
QOR_API void qd_FrameOval(t_qd* x, const Rect* r);
QOR_API void qd_PaintOval(t_qd* x, const Rect* r);
QOR_API void qd_FrameRoundRect(t_qd* x, const Rect* r, short ovalwidth, short ovalheight);
QOR_API void qd_PaintRoundRect(t_qd* x, const Rect* r, short ovalwidth, short ovalheight);
QOR_API void qd_FrameArc(t_qd* x, const Rect* r, short startangle, short arcangle);
QOR_API void qd_PaintArc(t_qd* x, const Rect* r, short startangle, short arcangle);
QOR_API void qd_PaintTRect(t_qd* x, const t_rect* r);

// Polygons and regions
QOR_API void qd_OpenPoly(t_qd* x);
QOR_API void qd_OpenRgn(t_qd* x);
QOR_API t_jpath* qd_ClosePoly(t_qd* x);
QOR_API t_jpath* qd_CloseRgn(t_qd* x);
QOR_API void qd_FramePoly(t_qd* x, t_jpath* p);
QOR_API void qd_FrameRgn(t_qd* x, t_jpath* p);
QOR_API void qd_PaintPoly(t_qd* x, t_jpath* p);
QOR_API void qd_PaintRgn(t_qd* x, t_jpath* p);
QOR_API void qd_KillPoly(t_qd* x, t_jpath* p);
QOR_API void qd_DisposeRgn(t_qd* x, t_jpath* p);

// Pixels
QOR_API void qd_GetCPixel(t_jsurface* s, RGBColor* c, double x, double y);
QOR_API void qd_SetCPixel(t_jsurface* s, double x, double y, const RGBColor* c);

QOR_END_C
