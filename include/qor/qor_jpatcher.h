// The patcher model as plug-ins see it: geometry records, the box record that
// interface objects start their own record with, the box flags, and the box,
// patcher and patch cord functions (construction, inlets and outlets,
// geometry, hit testing, redraw, notices, and the attribute accessors).
//
// Main thread, except where a function says otherwise: notices and redraw
// requests may be raised from any thread and reach the views on the main one.
#pragma once

#include "qor/qor_types.h"

// Gives plug-ins the memory layout of a box and the calls that work on boxes, patchers, patch
// cords, views and text fields. An interface class embeds the box record at its start, while
// patchers and cords stay opaque pointers. A class is set up by jbox_initclass before its boxes go
// through jbox_new, and each box then points to its patcher through b_patcher. Changes travel as
// notices from the patcher to its attached views. Two families of calls run side by side: one
// takes typed box, patcher and cord pointers, the other takes t_object pointers and works through
// attributes.
QOR_BEGIN_C

struct dictionary;
// Tags declared at file scope let the prototypes below share one type in C. A struct tag first
// seen inside a parameter list would be local to that prototype, and pointers to it would not
// match from one function to the next.
struct linklist;

// ---------------------------------------------------------------------------
// Geometry records (patcher coordinates: points, unzoomed)

#include "qor/qor_geometry.h"

// What a box hands the painter (filled by jbox_getdrawparams).
typedef struct _jboxdrawparams {
    // The measurements are single floats, unlike the double coordinates passed to jbox_setrect.
    // Six of them fill bytes 0 to 23; one more before the colours would move both colours and trip
    // the size checks at the end.
    float d_inletheight;
    float d_inletoffset;
    float d_outletheight;
    float d_outletoffset;
    float d_cornerradius;
    float d_borderthickness;
    // The colours are 32 bytes each: this one starts at 24, the fill colour at 24 + 32 = 56, and
    // the record ends at 56 + 32 = 88.
    t_jrgba d_bordercolor;
    t_jrgba d_boxfillcolor;
} t_jboxdrawparams;

// Box flags: the flags argument of jbox_new and jbox_initclass.
enum {
    // Each flag is a single bit, so a set is built with |. For example BOXFLAG_DRAWFIRSTIN,
    // BOXFLAG_GROWBOTH and BOXFLAG_TEXTFIELD together give 1 + 64 + 2048 = 2113.
    BOXFLAG_DRAWFIRSTIN = 1,
    BOXFLAG_NOFRAME = 2,
    BOXFLAG_DRAWINLAST = 4,
    // The list has no name for 8, 1024 or 1048576. Because the values are written out, these gaps
    // do not shift the names after them; keep new entries explicit too.
    BOXFLAG_NOGROW = 16,
    // The three grow settings are separate bits and not one field with three values, so a mask can
    // carry more than one of them. The box record likewise has a separate byte for each: b_nogrow,
    // b_growy and b_growboth.
    BOXFLAG_GROWY = 32,
    BOXFLAG_GROWBOTH = 64,
    BOXFLAG_IGNORECLICK = 128,
    BOXFLAG_CANHILITE = 256,
    BOXFLAG_BACKGROUND = 512,
    BOXFLAG_TEXTFIELD = 2048,
    BOXFLAG_MOUSEDRAGDELTA = 4096,
    BOXFLAG_COLOR = 8192,
    // A different bit from BOXFLAG_TEXTFIELD (2048), so a mask with one of them does not contain
    // the other.
    BOXFLAG_TEXT = 16384,
    BOXFLAG_DRAWIOLOCKED = 32768,
    // From here on the bits lie above the low 16, so a mask kept in a 16-bit variable would lose
    // them. The highest, 2097152, is bit 21.
    BOXFLAG_FILLBOX = 65536,
    BOXFLAG_INSPECTBOX = 131072,
    BOXFLAG_FONTATTRS = 262144,
    BOXFLAG_FIXWIDTH = 524288,
    BOXFLAG_JUSTIFICATION = 2097152,
};

// Results of jbox_hittest.
enum {
    JBOX_HITTEST_NONE = 0,
    JBOX_HITTEST_BODY = 1,
    JBOX_HITTEST_INLET = 2,
    JBOX_HITTEST_OUTLET = 3,
};

// Only the names of the patcher and cord records are given. Plug-ins can hold and pass pointers to
// them but cannot take their size or reach a member, so these layouts may change without moving
// anything in a plug-in's own record.
struct _jpatcher;
typedef struct _jpatcher t_jpatcher;
struct _jpatchline;
typedef struct _jpatchline t_jpatchline;

// The box record. Interface classes start their own record with it; the box
// and the object are then one.
typedef struct _jbox {
    // Has to stay first: the address of a box is then also the address of its t_object, so one
    // pointer, cast as needed, serves both families of calls.
    t_object b_ob;
    // Sits at offset 32 in each record that begins with t_jbox, so interface classes can name the
    // same offset for their extension store.
    void* obex;                      // the extension store (class obex offset points here)
    t_jpatcher* b_patcher;
    // The two rectangles are stored apart, 32 bytes each at offsets 48 and 80, so a direct write
    // to one leaves the numbers of the other as they were.
    t_rect b_patching_rect;
    t_rect b_presentation_rect;
    // This name is what jpatcher_getnamedbox looks for, while jpatcher_getboxfromid takes b_id.
    // Both are t_symbol pointers, so the compiler does not notice when one is passed for the
    // other.
    t_symbol* b_name;                // scripting name ("varname")
    t_symbol* b_id;                  // "obj-N", unique in the patcher
    t_object* b_object;              // the object behind the inlets and outlets
    t_object* b_textfield;
    t_symbol* b_fontname;
    double b_fontsize;
    // A plain pointer store here would lose the old string, and storing a string that someone else
    // frees would leave the box with a dangling pointer. Use jbox_set_hintstring to change it.
    char* b_hint;                    // owned
    t_jrgba b_color;
    // The type behind the pointer is not defined in this header, so a plug-in can test or pass the
    // pointer but cannot read the atoms through it.
    struct atombuf* b_text;          // owned; box text as atoms
    // Test this with masks and not by equality: 1 asks for the contents, 2 for everything, and 3
    // has both kinds of bit set and so includes everything.
    char b_redrawmode;               // 0 none, bit 0 contents, other bits everything
    char b_hidden;
    char b_canhilite;
    char b_background;
    char b_ignoreclick;
    char b_bogus;
    char b_drawfirstin;
    char b_outline;                  // drawframe
    char b_growy;
    char b_growboth;
    char b_nogrow;
    char b_drawinlast;
    char b_paintoverchildren;
    char b_mousedragdelta;
    char b_presentation;
    char b_drawiolocked;
    char b_draghover;
    char b_fillbox;
    char b_hinttrack;
    // The one-byte fields run without a gap from b_redrawmode at 208 to this one at 227. Four
    // bytes of padding follow, because the next pointer has to start at a multiple of 8, here 232.
    char b_fontface;
    // Owned in the same way as b_hint; change it through jbox_set_annotation and not by storing a
    // pointer.
    char* b_annotation;              // owned
    char b_opaque;
    char b_useimagebuffer;
    char b_inspectbox;
    // Last of the four bytes that start at 240. Bytes 244 to 247 are padding before the pointer at
    // 248.
    char b_editactive;
    t_symbol* b_prototypename;
    char b_newobjtext;
    // A box that is ready but still waits for its first paint holds 3, so test readiness with & 1;
    // a comparison with 1 would miss that state.
    unsigned char b_readystate;      // bit 0 ready, bit 1 first paint pending
    char b_textjustification;
    // Last member: 264 + 8 gives the record size of 272. An interface class's own fields follow
    // from there, so growing t_jbox moves them all, and plug-ins built against the old size would
    // read the wrong bytes.
    t_object* b_dropview;
} t_jbox;

// ---------------------------------------------------------------------------
// Start-up

// Defines the patcher, patch cord and box support classes; a second call does
// nothing. Run once by the application's start-up.
QOR_API void jpatcher_api_init(void);
QOR_API void jpatcher_syms_init(void);

// ---------------------------------------------------------------------------
// Boxes

QOR_API void jbox_initclass(t_class* c, long flags);
// Takes a record that already exists and reports only an error code, so allocating the box is not
// its task. The class must have gone through jbox_initclass first, or jbox_isbox will not
// recognise the result as a box.
QOR_API t_errorcode jbox_new(t_jbox* b, long flags, long argc, t_atom* argv);
QOR_API void jbox_ready(t_jbox* b);
// The hint, the annotation and the text atoms belong to the box, so a class's own clean-up code
// must not free them as well.
QOR_API void jbox_free(t_jbox* b);
QOR_API t_errorcode jbox_notify(t_jbox* b, t_symbol* s, t_symbol* msg, void* sender, void* data);
// In an interface class the box and the object are one, so code must not assume that the result is
// a different object from b.
QOR_API t_object* jbox_getobject(t_jbox* b);
QOR_API t_symbol* jbox_getclassname(t_jbox* b);
QOR_API char jbox_get_bogus(t_jbox* b);
// 1 when the object is a box (its class was set up by jbox_initclass).
QOR_API long jbox_isbox(void* x);

// Inlets and outlets
QOR_API void jbox_io(t_jbox* b);
QOR_API void jbox_iosetup(t_jbox* b, t_object* o);
QOR_API void jbox_setinlet(t_jbox* b, t_object* o);
QOR_API long jbox_numinlets(t_jbox* b);
QOR_API long jbox_numoutlets(t_jbox* b);
QOR_API void* jbox_getinlet(t_jbox* b, long index);
QOR_API void* jbox_getoutlet(t_jbox* b, long index);
// The reverse of jbox_getinlet: pointer in, index out. Inlets and outlets both travel as void
// pointers, so the compiler cannot catch an outlet passed to the inlet lookup.
QOR_API long jbox_getinletindex(t_jbox* b, void* inlet);
QOR_API long jbox_getoutletindex(t_jbox* b, void* outlet);
QOR_API long jbox_isinlet(t_object* o);
// An index alone does not say which side of the box is meant; isoutlet decides whether it counts
// among the outlets or the inlets.
QOR_API t_errorcode jbox_ioplacement(t_jbox* b, t_object* view, long index, t_rect* r, double* corner, long isoutlet);
QOR_API double jbox_iowidth(t_jbox* b);
QOR_API void jbox_updateinletoutletxpos(t_jbox* b);
QOR_API void jbox_sort_outlet(t_jbox* b, struct outlet* o);
QOR_API void jbox_inlet_loc(t_jpatcher* p, void* receiver, double* x, double* y);
QOR_API long jbox_compare_inlets(t_jpatcher* p, void* a, void* b);
QOR_API void jbox_dynlet_begin(t_jbox* b);
QOR_API void jbox_dynlet_update(t_jbox* b);
QOR_API void jbox_dynlet_end(t_jbox* b);
// Mind the order: the box with the inlet comes first, but the outlet index comes before the inlet
// index. To ask about outlet index 1 of box A and inlet index 0 of box B, pass B, A, 1, 0.
QOR_API long jbox_outletcanconnecttoinlet(t_jbox* inbox, t_jbox* outbox, long outletindex, long inletindex);
QOR_API long jbox_outletcanconnect(t_jbox* inbox, t_jbox* outbox, long outletindex);
// Here the box with the outlet comes first, the opposite of the two calls above. Both are t_jbox
// pointers, so a swap compiles.
QOR_API long jbox_inletcanconnect(t_jbox* outbox, t_jbox* inbox, long inletindex);

// Geometry, drawing parameters, hit testing, redraw
QOR_API void jbox_getrect(t_jbox* b, t_symbol* which, t_rect* r);
// The last two numbers are a size and not a corner. A box reaching from (10, 20) to (110, 42) is
// passed as 10, 20, 100, 22.
QOR_API t_errorcode jbox_setrect(t_jbox* b, t_symbol* which, double x, double y, double width, double height);
QOR_API t_errorcode jbox_setrect_fromatoms(t_jbox* b, t_symbol* which, long argc, t_atom* argv);
// The rectangle goes in by a pointer that is not const, so pass a copy if the original numbers are
// still needed afterwards.
QOR_API void jbox_checksize(t_jbox* b, t_symbol* which, t_rect* r);
QOR_API void jbox_validaterects(t_jbox* b);
QOR_API void jbox_setpresentation(t_jbox* b, long on);
QOR_API long jbox_intersectspt(t_jbox* b, t_symbol* which, t_pt pt);
QOR_API long jbox_intersectsrect(t_jbox* b, t_symbol* which, t_rect r);
QOR_API long jbox_hiddenforview(t_jbox* b, t_object* view);
QOR_API t_errorcode jbox_getdrawparams(t_jbox* b, t_object* view, t_jboxdrawparams* params);
// Returns nothing itself; the answer is written through result, as one of the JBOX_HITTEST values,
// and through index. JBOX_HITTEST_NONE is 0, so a plain truth test on the result tells a hit from
// a miss.
QOR_API void jbox_hittest(t_jbox* b, t_object* view, long* result, long* index, double x, double y);
QOR_API void jbox_redraw(t_jbox* b);
QOR_API void jbox_redrawcontents(t_jbox* b);
QOR_API void jbox_redrawpeers(t_jbox* b);
// The value is a long but b_hidden is a single byte, which cannot hold every long; pass 0 or 1.
QOR_API void jbox_sethidden(t_jbox* b, long value);
QOR_API void jbox_setopaque(t_jbox* b, long value);
QOR_API void jbox_setuseimagebuffer(t_jbox* b, long value);
QOR_API void jbox_hide_caption(t_jbox* b);
QOR_API void jbox_show_caption(t_jbox* b);
QOR_API void jbox_boxnotifyredrawifspooled(t_jbox* b);

// ---------------------------------------------------------------------------
// Patchers

QOR_API t_jpatcher* jpatcher_getparentpatcher(t_jpatcher* p);
QOR_API t_jpatcher* jpatcher_gettoppatcher(t_jpatcher* p);
QOR_API t_symbol* jpatcher_getparentclass(t_jpatcher* p);
QOR_API long jpatcher_getcount(t_jpatcher* p);
QOR_API long jpatcher_getfgcount(t_jpatcher* p);
QOR_API long jpatcher_getbgcount(t_jpatcher* p);
// Takes no patcher, so the id alone has to pick one out. Box ids are different: they are unique
// only within their patcher.
QOR_API t_jpatcher* jpatcher_frompatcherid(t_symbol* id);
QOR_API t_symbol* jpatcher_getpatcherid(t_jpatcher* p);
QOR_API long jpatcher_hasvisibleview(t_jpatcher* p);
QOR_API t_jpatcher* jpatcher_subpatcher(t_jpatcher* p, long index);
QOR_API long jpatcher_is_patcher(void* x);
QOR_API t_jbox* jpatcher_getjboxfromobj(t_jpatcher* p, t_object* o);
// The patcher argument is essential, since an id such as "obj-3" can occur once in each of several
// patchers.
QOR_API t_jbox* jpatcher_getboxfromid(t_jpatcher* p, t_symbol* id);
// The object of the box at a path of box ids ("id" or "id1:id2:..." through subpatchers), or null.
QOR_API t_object* jpatcher_resolveobj_boxpath(t_jpatcher* p, t_symbol* path);
QOR_API t_jbox* jpatcher_getnamedbox(t_jpatcher* p, t_symbol* name);
QOR_API t_symbol* jpatcher_getnamechange(t_jpatcher* p, t_symbol* id);
QOR_API void jpatcher_appendnamechange(t_jpatcher* p, t_symbol* from, t_symbol* to);
QOR_API t_symbol* jpatcher_newobjid(t_jpatcher* p);
QOR_API void jpatcher_linkbox(t_jpatcher* p, t_jbox* b);
QOR_API void jpatcher_unlinkbox(t_jpatcher* p, t_jbox* b);
QOR_API void jpatcher_linkline(t_jpatcher* p, t_jpatchline* l);
QOR_API void jpatcher_unlinkline(t_jpatcher* p, t_jpatchline* l);
QOR_API void jpatcher_getoffset(t_jpatcher* p, double* x, double* y);
QOR_API void jpatcher_setoffset(t_jpatcher* p, double x, double y);
QOR_API void jpatcher_getdefaultcolor(t_jpatcher* p, t_jrgba* c);
// The array is passed as the address of its pointer, so the call can replace it. Read *atoms and
// *count again afterwards and drop element pointers taken before the call.
QOR_API long jpatcher_atomrealloc(long n, long* count, t_atom** atoms);
QOR_API void jpatcher_setdefaultgridsize(double x, double y);
QOR_API void jpatcher_getdefaultgridsize(double* x, double* y);

// Views: any object attached to the patcher that receives its notices
// ("boxnotify", "linenotify", "patchernotify" with a notice and the object).
QOR_API t_errorcode jpatcher_addview(t_jpatcher* p, t_object* view);
QOR_API t_errorcode jpatcher_removeview(t_jpatcher* p, t_object* view);

// Notices: any thread; delivered at once on the main thread, queued otherwise.
QOR_API void jpatcher_boxnotify(t_jpatcher* p, t_object* box, t_symbol* notice);
// Off the main thread these calls only queue the notice, so their return does not mean that the
// views have seen the change.
QOR_API void jpatcher_linenotify(t_jpatcher* p, t_object* cord, t_symbol* notice);
QOR_API void jpatcher_patchernotify(t_jpatcher* p, t_symbol* notice);
QOR_API void jpatcher_redraw(t_jpatcher* p);
QOR_API void jpatcher_redrawqfn(t_jpatcher* p);
QOR_API void jpatcher_redrawpendingnow(t_jpatcher* p);
// Goes with jpatcher_finishbulkupdate on the same patcher; an early return between the two would
// skip the closing call.
QOR_API void jpatcher_beginbulkupdate(t_jpatcher* p);
QOR_API void jpatcher_finishbulkupdate(t_jpatcher* p);
QOR_API void jpatcher_updatelines(t_jpatcher* p);
QOR_API void jpatcher_updateconnectedlines(t_jpatcher* p, t_jbox* b);
QOR_API void jpatcher_notifybegintransaction(t_jpatcher* p, t_object* view);
QOR_API void jpatcher_notifyendtransaction(t_jpatcher* p, t_object* view);
QOR_API void jpatcher_addboxlistener(t_jpatcher* p, t_object* listener);
QOR_API void jpatcher_removeboxlistener(t_jpatcher* p, t_object* listener);

// ---------------------------------------------------------------------------
// Patch cords

QOR_API t_errorcode jpatchline_plugin(t_jpatchline* l);
QOR_API void* jpatchline_unplug(t_jpatchline* l);
QOR_API void jpatchline_updateinletnum(t_jpatchline* l, long notify);
QOR_API void jpatchline_updateoutletnum(t_jpatchline* l, long notify);
QOR_API t_errorcode jpatchline_patchlineupdate(t_jpatchline* l, long kind);
QOR_API t_errorcode jpatchline_getstartpoint(t_jpatchline* l, double* x, double* y);
QOR_API t_errorcode jpatchline_getendpoint(t_jpatchline* l, double* x, double* y);
QOR_API void jpatchline_notifychanged(t_jpatchline* l);
QOR_API t_errorcode jpatchline_insertsegment(t_jpatchline* l, long index, double x, double y);
QOR_API t_errorcode jpatchline_removesegment(t_jpatchline* l, long index);
// The index counts among the middle points, whose number jpatchline_get_nummidpoints gives. The
// two ends of the cord have only getters here, no setters.
QOR_API t_errorcode jpatchline_setmidpoint(t_jpatchline* l, long index, double x, double y);
QOR_API void jpatchline_appendtodictionary(t_jpatchline* l, struct dictionary* d);

// ---------------------------------------------------------------------------
// Accessors: one call through the attribute of that name

QOR_API t_object* jbox_get_object(t_object* box);
// These accessors take any t_object, so the compiler no longer checks that the argument is a box;
// jbox_isbox can tell when the pointer's origin is uncertain.
QOR_API t_object* jbox_get_patcher(t_object* box);
QOR_API t_symbol* jbox_get_varname(t_object* box);
QOR_API t_errorcode jbox_set_varname(t_object* box, t_symbol* name);
QOR_API t_symbol* jbox_get_id(t_object* box);
// The ids of the box and of the boxes holding its patchers, outermost first, joined by "::".
QOR_API t_symbol* jbox_get_boxpath(t_object* box);
// The link is read through the box itself, so a loop that deletes boxes has to fetch the next one
// before freeing the current one.
QOR_API t_object* jbox_get_nextobject(t_object* box);
QOR_API t_object* jbox_get_prevobject(t_object* box);
QOR_API t_object* jbox_get_textfield(t_object* box);
QOR_API t_symbol* jbox_get_qorclass(t_object* box);
QOR_API char jbox_get_hidden(t_object* box);
QOR_API t_errorcode jbox_set_hidden(t_object* box, char c);
QOR_API char jbox_get_background(t_object* box);
QOR_API t_errorcode jbox_set_background(t_object* box, char c);
QOR_API char jbox_get_ignoreclick(t_object* box);
QOR_API t_errorcode jbox_set_ignoreclick(t_object* box, char c);
QOR_API char jbox_get_presentation(t_object* box);
QOR_API t_errorcode jbox_set_presentation(t_object* box, char c);
QOR_API char jbox_get_drawfirstin(t_object* box);
QOR_API char jbox_get_canhilite(t_object* box);
QOR_API t_errorcode jbox_get_patching_rect(t_object* box, t_rect* r);
// The new rectangle is passed by address although it is an input; the return value carries the
// status.
QOR_API t_errorcode jbox_set_patching_rect(t_object* box, t_rect* r);
QOR_API t_errorcode jbox_get_presentation_rect(t_object* box, t_rect* r);
QOR_API t_errorcode jbox_set_presentation_rect(t_object* box, t_rect* r);
// A rectangle at x 10, y 20 with width 100 and height 22 splits into the size 100 by 22 for these
// calls and the position (10, 20) for the ones below.
QOR_API t_errorcode jbox_get_patching_size(t_object* box, t_size* s);
QOR_API t_errorcode jbox_set_patching_size(t_object* box, t_size* s);
QOR_API t_errorcode jbox_get_presentation_size(t_object* box, t_size* s);
QOR_API t_errorcode jbox_set_presentation_size(t_object* box, t_size* s);
QOR_API t_errorcode jbox_get_patching_position(t_object* box, t_pt* pos);
QOR_API t_errorcode jbox_set_patching_position(t_object* box, t_pt* pos);
QOR_API t_errorcode jbox_get_presentation_position(t_object* box, t_pt* pos);
QOR_API t_errorcode jbox_set_presentation_position(t_object* box, t_pt* pos);
// This call and the next two name neither layout. To change one layout alone, use the patching or
// presentation form, or the forms that take a view or a symbol.
QOR_API t_errorcode jbox_set_rect(t_object* box, t_rect* r);
QOR_API t_errorcode jbox_set_size(t_object* box, t_size* s);
QOR_API t_errorcode jbox_set_position(t_object* box, t_pt* pos);
QOR_API t_errorcode jbox_get_rect_for_view(t_object* box, t_object* view, t_rect* r);
QOR_API t_errorcode jbox_set_rect_for_view(t_object* box, t_object* view, t_rect* r);
QOR_API t_errorcode jbox_get_rect_for_sym(t_object* box, t_symbol* which, t_rect* r);
QOR_API t_errorcode jbox_set_rect_for_sym(t_object* box, t_symbol* which, t_rect* r);
QOR_API t_errorcode jbox_get_color(t_object* box, t_jrgba* c);
QOR_API t_errorcode jbox_set_color(t_object* box, t_jrgba* c);
// The text belongs to the box: do not free it, and copy it if it has to outlive a later change of
// the hint.
QOR_API const char* jbox_get_hintstring(t_object* box);
// Returns no error code, unlike most setters here, so a caller cannot learn from it whether the
// text was taken. The setters for the annotation and the prototype name are the same.
QOR_API void jbox_set_hintstring(t_object* box, const char* s);
QOR_API const char* jbox_get_annotation(t_object* box);
QOR_API void jbox_set_annotation(t_object* box, const char* s);
QOR_API t_symbol* jbox_get_prototypename(t_object* box);
QOR_API void jbox_set_prototypename(t_object* box, t_symbol* name);
// Asks the box's patcher to give the box the keyboard focus.
QOR_API void jbox_grabfocus(t_jbox* b);
QOR_API t_symbol* jbox_get_fontname(t_object* box);
QOR_API t_errorcode jbox_set_fontname(t_object* box, t_symbol* s);
QOR_API double jbox_get_fontsize(t_object* box);
QOR_API t_errorcode jbox_set_fontsize(t_object* box, double size);
QOR_API char jbox_get_mousedragdelta(t_object* box);
QOR_API t_errorcode jbox_set_mousedragdelta(t_object* box, char c);
QOR_API char jbox_get_outline(t_object* box);
QOR_API t_errorcode jbox_set_outline(t_object* box, char c);
QOR_API char jbox_get_hinttrack(t_object* box);
QOR_API t_errorcode jbox_set_hinttrack(t_object* box, char c);
// This setting and the three after it have getters but no setters here. Bits of the same names
// exist among the flags for jbox_initclass and jbox_new.
QOR_API char jbox_get_drawinlast(t_object* box);
QOR_API char jbox_get_nogrow(t_object* box);
QOR_API char jbox_get_growboth(t_object* box);
QOR_API char jbox_get_growy(t_object* box);

QOR_API t_object* jpatcher_get_box(t_object* p);
// Starts a forward walk that goes on with jbox_get_nextobject; jpatcher_get_lastobject and
// jbox_get_prevobject go the other way. Cords have a chain of their own, from
// jpatcher_get_firstline through jpatchline_get_nextline.
QOR_API t_object* jpatcher_get_firstobject(t_object* p);
QOR_API t_object* jpatcher_get_lastobject(t_object* p);
QOR_API t_object* jpatcher_get_firstline(t_object* p);
QOR_API t_object* jpatcher_get_firstview(t_object* p);
QOR_API t_object* jpatcher_get_toppatcher(t_object* p);
QOR_API t_object* jpatcher_get_parentpatcher(t_object* p);
QOR_API t_object* jpatcher_get_controller(t_object* p);
QOR_API t_atom_long jpatcher_get_count(t_object* p);
QOR_API char jpatcher_get_locked(t_object* p);
QOR_API t_errorcode jpatcher_set_locked(t_object* p, char c);
QOR_API char jpatcher_get_presentation(t_object* p);
QOR_API char jpatcher_get_imprint(t_object* p);
QOR_API t_errorcode jpatcher_set_imprint(t_object* p, char c);
QOR_API char jpatcher_get_cansave(t_object* p);
QOR_API char jpatcher_get_noedit(t_object* p);
QOR_API t_atom_long jpatcher_get_fileversion(t_object* p);
// Takes no patcher, so it does not describe a particular one; jpatcher_get_fileversion gives the
// number for a given patcher.
QOR_API t_atom_long jpatcher_get_currentfileversion(void);
QOR_API t_symbol* jpatcher_get_name(t_object* p);
QOR_API t_symbol* jpatcher_get_title(t_object* p);
QOR_API t_errorcode jpatcher_set_title(t_object* p, t_symbol* title);
QOR_API t_symbol* jpatcher_get_qorclass(t_object* p);
QOR_API t_symbol* jpatcher_get_parentclass(t_object* p);
QOR_API t_symbol* jpatcher_get_default_fontname(t_object* p);
// Returns a float, while the font size of a box is a double. Widening is exact, but a double
// narrowed to match this may be rounded.
QOR_API float jpatcher_get_default_fontsize(t_object* p);
QOR_API t_atom_long jpatcher_get_default_fontface(t_object* p);
QOR_API t_errorcode jpatcher_get_rect(t_object* p, t_rect* r);
QOR_API t_errorcode jpatcher_set_rect(t_object* p, t_rect* r);
QOR_API t_errorcode jpatcher_get_defrect(t_object* p, t_rect* r);
QOR_API t_errorcode jpatcher_set_defrect(t_object* p, t_rect* r);
QOR_API t_errorcode jpatcher_get_bgcolor(t_object* p, t_jrgba* c);
QOR_API t_errorcode jpatcher_set_bgcolor(t_object* p, t_jrgba* c);
QOR_API t_errorcode jpatcher_get_gridsize(t_object* p, double* x, double* y);
// Takes addresses although it sets, unlike jpatcher_setdefaultgridsize. Literal numbers do not
// compile here; put them in two doubles and pass their addresses.
QOR_API t_errorcode jpatcher_set_gridsize(t_object* p, double* x, double* y);
QOR_API long jpatcher_is_box_namespace(t_object* p);
QOR_API t_symbol* jpatcher_get_filename(t_object* p);
QOR_API t_symbol* jpatcher_get_filepath(t_object* p);
QOR_API char jpatcher_get_dirty(t_object* p);
// Setting 0 marks the present state clean; 1 is ignored (the state is computed).
QOR_API t_errorcode jpatcher_set_dirty(t_object* p, char c);

// Text fields (a box's editable text)
QOR_API t_object* textfield_get_owner(t_object* tf);
QOR_API t_symbol* textfield_get_emptytext(t_object* tf);
QOR_API t_errorcode textfield_set_emptytext(t_object* tf, t_symbol* s);
QOR_API char textfield_get_autofixwidth(t_object* tf);
QOR_API t_errorcode textfield_set_autofixwidth(t_object* tf, char c);
QOR_API char textfield_get_justification(t_object* tf);
QOR_API t_errorcode textfield_set_justification(t_object* tf, char c);
QOR_API char textfield_get_underline(t_object* tf);
QOR_API t_errorcode textfield_set_underline(t_object* tf, char c);
QOR_API char textfield_get_wantstab(t_object* tf);
QOR_API t_errorcode textfield_set_wantstab(t_object* tf, char c);
QOR_API char textfield_get_wantsreturn(t_object* tf);
QOR_API t_errorcode textfield_set_wantsreturn(t_object* tf, char c);
QOR_API char textfield_get_autoscroll(t_object* tf);
QOR_API t_errorcode textfield_set_autoscroll(t_object* tf, char c);
QOR_API char textfield_get_useellipsis(t_object* tf);
QOR_API t_errorcode textfield_set_useellipsis(t_object* tf, char c);
QOR_API char textfield_get_wordwrap(t_object* tf);
QOR_API t_errorcode textfield_set_wordwrap(t_object* tf, char c);
QOR_API char textfield_get_readonly(t_object* tf);
QOR_API t_errorcode textfield_set_readonly(t_object* tf, char c);
QOR_API char textfield_get_noactivate(t_object* tf);
QOR_API t_errorcode textfield_set_noactivate(t_object* tf, char c);
QOR_API char textfield_get_selectallonedit(t_object* tf);
QOR_API t_errorcode textfield_set_selectallonedit(t_object* tf, char c);
QOR_API char textfield_get_editonclick(t_object* tf);
QOR_API t_errorcode textfield_set_editonclick(t_object* tf, char c);
QOR_API t_errorcode textfield_get_bgcolor(t_object* tf, t_jrgba* c);
QOR_API t_errorcode textfield_set_bgcolor(t_object* tf, t_jrgba* c);
QOR_API t_errorcode textfield_get_textcolor(t_object* tf, t_jrgba* c);
QOR_API t_errorcode textfield_set_textcolor(t_object* tf, t_jrgba* c);
// Left, top, right, bottom; reading fills only the places given.
QOR_API t_errorcode textfield_get_textmargins(t_object* tf, double* left, double* top, double* right, double* bottom);
// Sets all four margins at once, so changing one means reading the others first. With margins of
// 3, 3, 3, 3 and a new left of 8, pass 8, 3, 3, 3.
QOR_API t_errorcode textfield_set_textmargins(t_object* tf, double left, double top, double right, double bottom);

// Patcher views, through their attributes
QOR_API char patcherview_get_visible(t_object* view);
QOR_API t_errorcode patcherview_set_visible(t_object* view, char c);
// A view has a setter for this but no getter here; jpatcher_get_locked reads the state of a
// patcher, not of a view.
QOR_API t_errorcode patcherview_set_locked(t_object* view, char c);
QOR_API t_object* patcherview_get_topview(t_object* view);
QOR_API t_errorcode patcherview_get_rect(t_object* view, t_rect* r);
QOR_API t_errorcode patcherview_set_rect(t_object* view, t_rect* r);
// Canvas point to screen pixels, through the view's "canvastoscreen".
QOR_API void patcherview_canvas_to_screen(t_object* view, double cx, double cy, long* sx, long* sy);

QOR_API t_object* jpatchline_get_box1(t_object* l);
QOR_API t_object* jpatchline_get_box2(t_object* l);
QOR_API t_atom_long jpatchline_get_outletnum(t_object* l);
QOR_API t_atom_long jpatchline_get_inletnum(t_object* l);
QOR_API t_atom_long jpatchline_get_nummidpoints(t_object* l);
QOR_API t_object* jpatchline_get_nextline(t_object* l);
QOR_API char jpatchline_get_hidden(t_object* l);
QOR_API t_errorcode jpatchline_set_hidden(t_object* l, char c);
QOR_API char jpatchline_get_pending(t_object* l);
QOR_API char jpatchline_get_straightstart(t_object* l);
QOR_API t_errorcode jpatchline_set_straightstart(t_object* l, char c);
QOR_API char jpatchline_get_straightend(t_object* l);
QOR_API t_errorcode jpatchline_set_straightend(t_object* l, char c);
QOR_API double jpatchline_get_straightthresh(t_object* l);
QOR_API t_errorcode jpatchline_set_straightthresh(t_object* l, double v);
QOR_API t_errorcode jpatchline_get_color(t_object* l, t_jrgba* c);
QOR_API t_errorcode jpatchline_set_color(t_object* l, t_jrgba* c);
QOR_API t_errorcode jpatchline_get_startpoint(t_object* l, double* x, double* y);
QOR_API t_errorcode jpatchline_get_endpoint(t_object* l, double* x, double* y);

// Attribute helpers: writers round each value through single precision.
QOR_API t_errorcode object_attr_getpt(void* x, t_symbol* s, t_pt* pt);
// A number with no exact single precision form comes back changed: 0.1 reads as about
// 0.1000000015, while 100.5 survives intact. Compare with a tolerance after writing, not for
// equality.
QOR_API t_errorcode object_attr_setpt(void* x, t_symbol* s, t_pt* pt);
QOR_API t_errorcode object_attr_getsize(void* x, t_symbol* s, t_size* size);
QOR_API t_errorcode object_attr_setsize(void* x, t_symbol* s, t_size* size);
QOR_API t_errorcode object_attr_get_rect(void* x, t_symbol* s, t_rect* r);
QOR_API t_errorcode object_attr_set_rect(void* x, t_symbol* s, t_rect* r);
QOR_API t_errorcode object_attr_getjrgba(void* x, t_symbol* s, t_jrgba* c);
QOR_API t_errorcode object_attr_setjrgba(void* x, t_symbol* s, const t_jrgba* c);
QOR_API t_errorcode object_attr_getcolor(void* x, t_symbol* s, t_jrgba* c);
QOR_API t_errorcode object_attr_setcolor(void* x, t_symbol* s, t_jrgba* c);

// Colours and dictionaries
QOR_API void jrgbatoatoms(t_jrgba* c, t_atom* atoms);
// The count comes first here, but jrgbatoatoms takes none, so its caller must provide an array
// with room for the whole colour.
QOR_API void atomstojrgba(long argc, t_atom* argv, t_jrgba* c);
QOR_API t_errorcode jrgba_attr_set(t_jrgba* c, long argc, t_atom* argv);
// Both the count and the array pointer are passed by address, so the call can hand back an array
// with its length; the setter above takes the array itself.
QOR_API t_errorcode jrgba_attr_get(t_jrgba* c, long* argc, t_atom** argv);
QOR_API void set_jrgba_from_boxcolor_index(long index, t_jrgba* c);
// Box colours convert both ways, between index and colour; the palette below goes only from index
// to colour.
QOR_API long get_boxcolor_index_from_jrgba(t_jrgba* c);
// The index is a short here but a long for box colours. With a 16-bit short, 65537 would be
// narrowed to 1 and pick a different entry.
QOR_API void set_jrgba_from_palette_index(short index, t_jrgba* c);
QOR_API t_errorcode dictionary_appendtpt(struct dictionary* d, t_symbol* key, t_pt pt);
QOR_API t_errorcode dictionary_appendtrect(struct dictionary* d, t_symbol* key, t_rect r);
QOR_API t_errorcode dictionary_appendjrgba(struct dictionary* d, t_symbol* key, t_jrgba* c);
QOR_API t_errorcode dictionary_gettpt(struct dictionary* d, t_symbol* key, t_pt* pt);
QOR_API t_errorcode dictionary_gettrect(struct dictionary* d, t_symbol* key, t_rect* r);
// The result and the default have the same type, result first, so swapping them compiles and would
// aim the write at the default.
QOR_API t_errorcode dictionary_getdefjrgba(struct dictionary* d, t_symbol* key, t_jrgba* c, t_jrgba* def);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_rect) == 32 && sizeof(t_pt) == 16 && sizeof(t_jrgba) == 32);
// These checks run only when a C++ file includes the header; a C build gets no warning of a
// changed layout. A static_assert without a message also needs C++17 or later.
static_assert(sizeof(t_jboxdrawparams) == 88 && offsetof(t_jboxdrawparams, d_borderthickness) == 20 &&
              offsetof(t_jboxdrawparams, d_bordercolor) == 24 && offsetof(t_jboxdrawparams, d_boxfillcolor) == 56);
// The offsets assume 8-byte pointers: b_name at 112 puts b_id at 120, where 4-byte pointers would
// give 116 and stop the build. Whoever moves, adds or resizes a member must treat a failure here
// as a break with plug-ins already built, not just as numbers to update.
static_assert(offsetof(t_jbox, obex) == 32 && offsetof(t_jbox, b_patcher) == 40 &&
              offsetof(t_jbox, b_patching_rect) == 48 && offsetof(t_jbox, b_presentation_rect) == 80 &&
              offsetof(t_jbox, b_name) == 112 && offsetof(t_jbox, b_id) == 120 && offsetof(t_jbox, b_object) == 128 &&
              offsetof(t_jbox, b_textfield) == 136 && offsetof(t_jbox, b_fontname) == 144 &&
              offsetof(t_jbox, b_fontsize) == 152 && offsetof(t_jbox, b_hint) == 160 &&
              offsetof(t_jbox, b_color) == 168 && offsetof(t_jbox, b_text) == 200 &&
              offsetof(t_jbox, b_redrawmode) == 208 && offsetof(t_jbox, b_outline) == 215 &&
              offsetof(t_jbox, b_fontface) == 227 && offsetof(t_jbox, b_annotation) == 232 &&
              offsetof(t_jbox, b_opaque) == 240 && offsetof(t_jbox, b_editactive) == 243 &&
              offsetof(t_jbox, b_prototypename) == 248 && offsetof(t_jbox, b_newobjtext) == 256 &&
              offsetof(t_jbox, b_readystate) == 257 && offsetof(t_jbox, b_textjustification) == 258 &&
              offsetof(t_jbox, b_dropview) == 264 && sizeof(t_jbox) == 272);
#endif
