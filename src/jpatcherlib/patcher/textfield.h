// The editable text of a box (class "textfield"): the text in a growable
// buffer, its colour, margins and editing flags, the cached measurement, and
// the notices its changes send to the box's views. Measuring, laying out and
// painting need fonts: the drawing layer lends those calls at its start-up
// (drawing/textfield_layout.cpp). Main thread.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jpatcher.h"

typedef struct _textfield {
    t_object t_ob;
    t_object* owner;
    char* text;
    long capacity;
    t_jrgba textcolor;
    double textmargins[4];           // left, top, right, bottom
    double emwidth, emheight;
    t_symbol* emptytext;
    t_object* editview;
    void* cachedfont;                // t_jfont of the last measurement, or null
    t_symbol* cachedfontname;        // what cachedfont was made from: the box's
    double cachedfontsize;           // font name, size and face (+4: underlined)
    long cachedfontgeneration;       // and the drawing layer's family resolution then
    long cachedflag;
    double cachedwrapwidth;
    double cachedwidth, cachedheight;
    long cachedlines;
    double cachedemwidth, cachedemheight;
    char editwhenunlocked;
    char editonclick;
    char selectallonedit;
    char noactivate;
    char readonly;
    char wordwrap;
    char useellipsis;
    char autoscroll;
    char wantsreturn;
    char wantstab;
    char autofixwidth;
    char isediting;
    char underline;
    char dontsave;
    char visible;
    char ready;
    char justification;
    char cachedfontface;
    char cachedmeasured;             // the cached measurement is valid
    char heldinputs;                 // the text and font of the cached measurement
                                     // stand for the next ones (see textfield_holdinputs)
    long holdcount;                  // textfield_holdinputs nesting
    // the field's own text on one line in the cached font (kept with the
    // cached measurement and emptied with it): its measurement, which every
    // wrap width that holds the line answers, and what decides which do
    char onelineknown;
    char onelineflag;                // the whitespace flag it was measured with
    char onelineanybreak;
    float onelinestart, onelinereach;
    double onelinewidth, onelineheight;   // as measured, without the margins
    void* keptlayout;                // the drawing layer's text laid out for the last
                                     // paint and what it was laid out from (from its
                                     // second paint on), or null
} t_textfield;

// What the drawing layer lends the text field: measuring, laying out and
// painting with fonts. Until it is set (a process without the interface
// library) the text field holds and tells its text but measures nothing.
typedef struct _textfield_drawing {
    void (*font_destroy)(void* font);   // releases the cached font
    void* (*createfont)(t_textfield* x);
    void (*getlayoutinfo)(t_textfield* x, void* flag, double* width, double* height, long* lines, double* minwidth,
                          double* minheight);
    t_atom_long (*newtextlayout)(t_textfield* x, t_object* view, void** layout);
    void (*paint)(t_textfield* x, t_object* view);
    void (*keptlayout_destroy)(void* kept);   // releases what keptlayout holds
    long (*fitsoneline)(t_textfield* x, double width);   // see textfield_fitsoneline
} t_textfield_drawing;

QOR_BEGIN_C

// The patcher library's start-up step: the class "textfield" in "nobox", made
// and registered once, whether or not the interface library is there. Its
// "createfont", "getlayoutinfo", "newtextlayout" and "paint" call what
// textfield_setdrawing lent, and do nothing before.
QOR_INTERNAL void textfield_model_initclass(void);
// Lends the drawing calls (copied); before or after the class is made.
QOR_INTERNAL void textfield_setdrawing(const t_textfield_drawing* drawing);
// 1 once the drawing calls are lent (text fields can measure and draw).
QOR_INTERNAL long textfield_candraw(void);
// 1 when the text field can measure its text: one of this class once the
// drawing calls are lent, or an object of another class that answers
// "getlayoutinfo".
QOR_INTERNAL long textfield_canmeasure(t_object* x);
// The class with its text, attribute, notice and drawing methods, made on
// first call (registered by textfield_model_initclass).
QOR_INTERNAL t_class* textfield_makeclass(void);
QOR_INTERNAL void textfield_emptycache(t_textfield* x);
// The object as a text field of this class, or null: a box's text field may
// be an object of another class (a stand-in of the same name), whose memory
// must not be written as a text field's.
QOR_INTERNAL t_textfield* textfield_checked(t_object* x);
// While held (nested, on then off), the box promises that its text and font
// stay as they are: measurements after the first reuse the text and font it
// read instead of asking the box again (a box's text is laid out at several
// widths in a row while it is fitted to its line count). Nothing for an
// object of another class.
QOR_INTERNAL void textfield_holdinputs(t_object* x, long hold);
// While the field's inputs are held and its text was measured on one line:
// 1 when laid out at the box width it stays on one line (and measures as it
// did on one line), 0 when it takes more; -1 when the field cannot tell
// without laying the text out (another class, inputs not held, not measured).
QOR_INTERNAL long textfield_fitsoneline(t_object* x, double width);
// Set by the box when it is ready.
QOR_INTERNAL void textfield_setready(t_object* x, long ready);
QOR_API t_errorcode textfield_settext(t_textfield* x, const char* text);
QOR_API const char* textfield_getptr(t_textfield* x);

QOR_END_C
