// The editable text of a box (class "textfield"): the text in a growable
// buffer, its colour, margins and editing flags, the cached measurement, and
// the notices its changes send to the box's views. Measuring, laying out and
// painting need fonts: the drawing layer adds those methods when it registers
// the class (drawing/textfield_layout.cpp). Main thread.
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
} t_textfield;

QOR_BEGIN_C

// The class with its text, attribute and notice methods, not yet registered;
// font_destroy releases the cached font when the cache is emptied.
QOR_INTERNAL t_class* textfield_makeclass(void (*font_destroy)(void* font));
QOR_INTERNAL void textfield_emptycache(t_textfield* x);
// The object as a text field of this class, or null: a box's text field may
// be an object of another class (a stand-in of the same name), whose memory
// must not be written as a text field's.
QOR_INTERNAL t_textfield* textfield_checked(t_object* x);
// Set by the box when it is ready.
QOR_INTERNAL void textfield_setready(t_object* x, long ready);
QOR_API t_errorcode textfield_settext(t_textfield* x, const char* text);
QOR_API const char* textfield_getptr(t_textfield* x);

QOR_END_C
