// Data views: the model behind every table (columns, sections, the order of
// rows) and the calls a client makes on it. Cell contents are never stored:
// the data view asks its client object for each cell by message.
// Main thread, except jdataview_redrawrow and jdataview_redrawcell.
#pragma once

#include "qor/qor_export.h"
#include "qor/qor_types.h"
#include "qor/qor_geometry.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_jgraphics.h"

QOR_BEGIN_C

typedef struct _jdataview t_jdataview;
// Only declared here, so code outside the kernel can hold a pointer but not read fields or take
// the size. Everything goes through the jcolumn_ calls, which lets the record change without
// rebuilding its clients.
typedef struct _jcolumn t_jcolumn;
// Opaque like a column, but the calls on a section take the data view as well as the section,
// while the jcolumn_ calls take the column alone.
typedef struct _jsection t_jsection;

// The record a client's "sortdata" method receives while a custom sort runs.
typedef struct _jdataview_sortrec {
    // Tells a sort method shared by several columns which one is being sorted; read it with
    // jcolumn_getname or jcolumn_getreference.
    t_jcolumn* p_col;
    // Direction of the sort, held as a char although the sort calls take it as a long. Test it for
    // zero or non-zero.
    char p_fwd;
    t_object* p_client;
    // Typed as a plain object, so it can be passed straight to the jdataview_ calls.
    t_object* p_dv;
} t_jdataview_sortrec;

// The object and its views.
QOR_API void* jdataview_new(void);
// jdataview_new takes no arguments, so the client has to be given here. Do it before rows are
// shown, because the client is where the cell contents come from.
QOR_API void jdataview_setclient(t_object* dv, t_object* client);
QOR_API t_object* jdataview_getclient(t_object* dv);
// The patcher view passed here is also what jdataview_patcherinvis and the "forview" calls take to
// pick out one view among several.
QOR_API void jdataview_patchervis(t_object* dv, t_object* pv, t_object* box);
QOR_API void jdataview_patcherinvis(t_object* dv, t_object* pv);
// Nothing describes the type or size of data, so sender and receiver have to agree on it for each
// message.
QOR_API void jdataview_notifycomponents(t_object* dv, t_symbol* msg, void* data);

// Settings.
QOR_API void jdataview_setheight(t_object* dv, long height);
QOR_API long jdataview_getheight(t_object* dv);
QOR_API void jdataview_setautoheight(t_object* dv, long way);
QOR_API int jdataview_getautoheight(t_object* dv);
QOR_API void jdataview_setcolumnheaderheight(t_object* dv, double h);
QOR_API double jdataview_getcolumnheaderheight(t_object* dv);
QOR_API void jdataview_setrowcolor1(t_object* dv, t_jrgba* c);
// The colour comes back only through c, so the caller must supply a whole t_jrgba; the same holds
// for the other colour getters.
QOR_API void jdataview_getrowcolor1(t_object* dv, t_jrgba* c);
QOR_API void jdataview_setrowcolor2(t_object* dv, t_jrgba* c);
QOR_API void jdataview_getrowcolor2(t_object* dv, t_jrgba* c);
QOR_API void jdataview_setselectcolor(t_object* dv, t_jrgba* c);
QOR_API void jdataview_getselectcolor(t_object* dv, t_jrgba* c);
QOR_API void jdataview_setbordercolor(t_object* dv, t_jrgba* c);
QOR_API long jdataview_getbordercolor(t_object* dv, t_jrgba* c);
QOR_API void jdataview_setborderthickness(t_object* dv, long val);
QOR_API long jdataview_getborderthickness(t_object* dv);
QOR_API void jdataview_setcanselectmultiple(t_object* dv, long way);
QOR_API int jdataview_getcanselectmultiple(t_object* dv);
QOR_API void jdataview_setcancopy(t_object* dv, long way);
QOR_API int jdataview_getcancopy(t_object* dv);
QOR_API void jdataview_setcanpaste(t_object* dv, long way);
QOR_API int jdataview_getcanpaste(t_object* dv);
QOR_API void jdataview_setkeyfocusable(t_object* dv, long val);
QOR_API long jdataview_getkeyfocusable(t_object* dv);
QOR_API void jdataview_setfontname(t_object* dv, t_symbol* fontname);
QOR_API t_symbol* jdataview_getfontname(t_object* dv);
QOR_API void jdataview_setfontsize(t_object* dv, double fsize);
QOR_API double jdataview_getfontsize(t_object* dv);
QOR_API void jdataview_setinset(t_object* dv, long inset);
QOR_API long jdataview_getinset(t_object* dv);
QOR_API void jdataview_setautosizeright(t_object* dv, long way);
QOR_API long jdataview_getautosizeright(t_object* dv);
QOR_API void jdataview_setautosizebottom(t_object* dv, long way);
QOR_API long jdataview_getautosizebottom(t_object* dv);
QOR_API void jdataview_setautosizerightcolumn(t_object* dv, long way);
QOR_API long jdataview_getautosizerightcolumn(t_object* dv);
QOR_API void jdataview_setenabledeletekey(t_object* dv, long way);
QOR_API long jdataview_getenabledeletekey(t_object* dv);
QOR_API void jdataview_setusegradient(t_object* dv, long way);
QOR_API long jdataview_getusegradient(t_object* dv);
QOR_API void jdataview_setcolumnheadercluemsg(t_object* dv, t_symbol* msg);
QOR_API t_symbol* jdataview_getcolumnheadercluemsg(t_object* dv);
// Can only be written through this interface: a caller that needs the value again must keep its
// own copy.
QOR_API void jdataview_setusecharheightfont(t_object* dv, long way);
QOR_API void jdataview_setdrawgrid(t_object* dv, long way);
QOR_API long jdataview_getdrawgrid(t_object* dv);
QOR_API void jdataview_setrowinset(t_object* dv, long top, long bottom);
// Pass the addresses of real long variables. On 64-bit Windows a long is 4 bytes while t_atom_long
// is 8, so a cast pointer would leave half of the variable unwritten.
QOR_API void jdataview_getrowinset(t_object* dv, long* top, long* bottom);
QOR_API void jdataview_setdragenabled(t_object* dv, long way);
QOR_API long jdataview_getdragenabled(t_object* dv);
QOR_API void jdataview_setcustomselectcolor(t_object* dv, long way);
QOR_API long jdataview_getcustomselectcolor(t_object* dv);
QOR_API void jdataview_setpaintcellseparator(t_object* dv, long way);
QOR_API long jdataview_getpaintcellseparator(t_object* dv);
QOR_API void jdataview_setusesystemfont(t_object* dv, long way);
QOR_API long jdataview_getusesystemfont(t_object* dv);
// Takes a column handle, not a name; a name is turned into a handle with jdataview_getnamedcolumn.
QOR_API void jdataview_setsearchcolumn(t_object* dv, t_jcolumn* col);
QOR_API t_jcolumn* jdataview_getsearchcolumn(t_object* dv);
QOR_API void jdataview_setreturnkeycolumn(t_object* dv, t_jcolumn* col);
QOR_API t_jcolumn* jdataview_getreturnkeycolumn(t_object* dv);
QOR_API void jdataview_setoverridefocus(t_object* dv, long way);
QOR_API long jdataview_getoverridefocus(t_object* dv);

// Scrolling.
QOR_API void jdataview_setscrollvisible(t_object* dv, long vbar, long hbar);
QOR_API void jdataview_setvertscrollvalues(t_object* dv, double start, double size);
QOR_API void jdataview_sethorizscrollvalues(t_object* dv, double start, double size);
// Reads the range (min, max) as well as the visible part (start, size). The setters above take
// only start and size, so the range cannot be changed through them.
QOR_API long jdataview_getvertscrollvalues(t_object* dv, double* min, double* max, double* start, double* size);
QOR_API long jdataview_gethorizscrollvalues(t_object* dv, double* min, double* max, double* start, double* size);
QOR_API void jdataview_scrolltosection(t_object* dv, t_jsection* section);
QOR_API void jdataview_scrolltotop(t_object* dv);

// Redrawing and view notices.
QOR_API void jdataview_redrawrow(t_object* dv, void* rowid);
// Since no cell contents are kept, a client that changes a value calls this so that the cell is
// asked for again. The column name comes before the row id; in C, swapping the two compiles
// silently because the row id is a void pointer.
QOR_API void jdataview_redrawcell(t_object* dv, t_symbol* colname, void* rowid);
// Takes neither column nor direction, so both have to come from the sort state the data view
// already holds.
QOR_API void jdataview_resort(t_object* dv);
QOR_API void jdataview_showrow(t_object* dv, void* rowid);
QOR_API void jdataview_enablerow(t_object* dv, void* rowid, long enabled);
QOR_API void jdataview_enablecell(t_object* dv, t_symbol* colname, void* rowid, long enabled);
QOR_API long jdataview_selectcell(t_object* dv, t_symbol* colname, void* rowid);
QOR_API void jdataview_forcecellvisible(t_object* dv, t_symbol* colname, void* rowid);
QOR_API void jdataview_editcell(t_object* dv, t_symbol* colname, void* rowid);
QOR_API void jdataview_show_hidden_columns(t_object* dv);

// Client queries (the views ask these).
QOR_API long jdataview_getcelltext(t_object* dv, t_symbol* colname, void* rowid, char* text, long maxlen);
// argv is a single pointer, so the atoms go into storage the caller provides. A call that hands
// back its own array needs a t_atom**, as itm_format has.
QOR_API long jdataview_getcellvalue(t_object* dv, t_symbol* colname, void* rowid, long* argc, t_atom* argv);
QOR_API void jdataview_setcellvalue(t_object* dv, t_symbol* colname, void* rowid, long argc, t_atom* argv);
// Carries no value: it marks the start of an edit, jdataview_setcellvalue carries the values, and
// jdataview_endcellchange marks the end. Keep the two marks paired for the same column and row.
QOR_API void jdataview_begincellchange(t_object* dv, t_symbol* colname, void* rowid);
QOR_API void jdataview_endcellchange(t_object* dv, t_symbol* colname, void* rowid);
// maxlen is all the callee knows about the size of text. Pass the size of the array itself: for
// char buf[256] that is 256, whereas sizeof on a char pointer gives 8 on a 64-bit system.
QOR_API long jdataview_getcelltooltip(t_object* dv, t_symbol* colname, void* rowid, t_rect* cellrect, char* text, long maxlen);
// The items go into the caller's argv, but enabled is a pointer to a pointer, so that array is
// supplied by the callee. Set it to null beforehand if the code after the call tests it.
QOR_API long jdataview_getcellmenu(t_object* dv, t_symbol* colname, void* rowid, long* argc, t_atom* argv, char** enabled, long* currentitemindex);
QOR_API long jdataview_getcelleditable(t_object* dv, t_symbol* colname, void* rowid);
// Asks about a single cell; jcolumn_getcomponent answers for the column as a whole.
QOR_API int jdataview_getcellcomponent(t_object* dv, t_symbol* colname, void* rowid, long* options);
QOR_API void jdataview_getcelltextcolor(t_object* dv, t_symbol* colname, void* rowid, t_jrgba* color);
QOR_API void jdataview_getcelltextstyle(t_object* dv, t_symbol* colname, void* rowid, long* style, long* align);
// Names no column or row, so one answer covers the whole table.
QOR_API long jdataview_colorbycell(t_object* dv);
// A row id says nothing about where its row is drawn, so the caller passes the parity: for row
// index 3, index & 1 gives 1, and for index 4 it gives 0.
QOR_API void jdataview_getcellcolor(t_object* dv, t_symbol* colname, void* rowid, long odd, t_jrgba* c);
QOR_API void jdataview_getrowcolor(t_object* dv, void* rowid, long odd, t_jrgba* c);
QOR_API void* jdataview_getrowobject(t_object* dv, void* rowid);
QOR_API void jdataview_contextualclick(t_object* dv, t_symbol* colname, void* rowid);
QOR_API void jdataview_doubleclick(t_object* dv, t_symbol* colname, void* rowid);
QOR_API void jdataview_selectedrow(t_object* dv, void* rowid);
// Easily confused with jdataview_selectedrow, which names only a row and answers nothing; this one
// names a cell and returns a result.
QOR_API long jdataview_selected(t_object* dv, t_symbol* colname, void* rowid);
QOR_API long jdataview_containersize(t_object* dv, t_object* client, double* width, double* height, double newwidth, double newheight);
// Takes the two autosize settings as arguments and has no client parameter. A caller with a data
// view can pass jdataview_getautosizeright and jdataview_getautosizebottom.
QOR_API long jdataview_containersizechange(t_object* x, double* width, double* height, long autosizeright, long autosizebottom, double newwidth, double newheight);

// Columns.
QOR_API t_jcolumn* jdataview_addcolumn(t_object* dv, t_symbol* name, t_symbol* before, short unused);
// The neighbour is given by name, not by handle. The last parameter must still be passed: removing
// it would change the exported signature that built plug-ins call.
QOR_API t_jcolumn* jdataview_addcolumn_hidden(t_object* dv, t_symbol* name, t_symbol* before, short unused);
QOR_API t_jcolumn* jdataview_addcolumnfromdictionary(t_object* dv, t_dictionary* d);
// Drop any copies of the handle when calling this, including one given to
// jdataview_setsearchcolumn or jdataview_setreturnkeycolumn.
QOR_API void jdataview_deletecolumn(t_object* dv, t_jcolumn* col);
QOR_API void jdataview_colname_delete(t_object* dv, t_symbol* name);
QOR_API t_jcolumn* jdataview_getnamedcolumn(t_object* dv, t_symbol* name);
// An id is not a position: ids and indices have separate lookups (jdataview_colname2id and
// jdataview_colname2index), so never pass an id to jdataview_getnthcolumn.
QOR_API t_jcolumn* jdataview_id2column(t_object* dv, int id);
QOR_API t_symbol* jdataview_id2colname(t_object* dv, int id);
QOR_API int jdataview_colname2id(t_object* dv, t_symbol* name);
QOR_API int jdataview_column2id(t_object* dv, t_jcolumn* col);
QOR_API int jdataview_colname2index(t_object* dv, t_symbol* name);
QOR_API t_jcolumn* jdataview_getnthcolumn(t_object* dv, long index);
QOR_API int jdataview_getnumcolumns(t_object* dv);
QOR_API void jdataview_sortcolumn(t_object* dv, t_symbol* name, long fwd);
// Hands a dictionary back through d, so pass the address of a t_dictionary pointer;
// jdataview_restorecolumnwidths then takes that pointer itself.
QOR_API long jdataview_savecolumnwidths(t_object* dv, t_dictionary** d);
QOR_API void jdataview_restorecolumnwidths(t_object* dv, t_dictionary* d);

QOR_API t_symbol* jcolumn_getname(t_jcolumn* col);
QOR_API void jcolumn_setname(t_jcolumn* col, t_symbol* name);
QOR_API long jcolumn_getid(t_jcolumn* col);
QOR_API void jcolumn_setlabel(t_jcolumn* col, t_symbol* label);
QOR_API t_symbol* jcolumn_getlabel(t_jcolumn* col);
QOR_API void jcolumn_setwidth(t_jcolumn* col, long width);
QOR_API int jcolumn_getwidth(t_jcolumn* col);
// Width and limits are set by separate calls, so do not assume that a width set earlier has been
// fitted to a limit set later.
QOR_API void jcolumn_setminwidth(t_jcolumn* col, long width);
QOR_API int jcolumn_getminwidth(t_jcolumn* col);
QOR_API void jcolumn_setmaxwidth(t_jcolumn* col, long width);
QOR_API int jcolumn_getmaxwidth(t_jcolumn* col);
QOR_API void jcolumn_setvisible(t_jcolumn* col, long way);
QOR_API long jcolumn_getvisible(t_jcolumn* col);
QOR_API void jcolumn_sethideable(t_jcolumn* col, long way);
QOR_API long jcolumn_gethideable(t_jcolumn* col);
QOR_API void jcolumn_setdraggable(t_jcolumn* col, long way);
QOR_API long jcolumn_getdraggable(t_jcolumn* col);
QOR_API void jcolumn_setsortable(t_jcolumn* col, long way);
QOR_API long jcolumn_getsortable(t_jcolumn* col);
QOR_API void jcolumn_setnumeric(t_jcolumn* col, long way);
QOR_API long jcolumn_getnumeric(t_jcolumn* col);
QOR_API void jcolumn_setcasesensitive(t_jcolumn* col, long way);
QOR_API long jcolumn_getcasesensitive(t_jcolumn* col);
QOR_API void jcolumn_setinitiallysorted(t_jcolumn* col, long way);
QOR_API int jcolumn_getinitiallysorted(t_jcolumn* col);
// Takes the name of a message, not a function; the sort record declared above is what a client's
// sort method works from.
QOR_API void jcolumn_setcustomsort(t_jcolumn* col, t_symbol* msg);
QOR_API t_symbol* jcolumn_getcustomsort(t_jcolumn* col);
// The value is a char, so only its low 8 bits arrive: passing 256 stores 0. Reduce a wider flag to
// 0 or 1 first.
QOR_API void jcolumn_setoverridesort(t_jcolumn* col, char val);
QOR_API char jcolumn_getoverridesort(t_jcolumn* col);
QOR_API void jcolumn_setcustompaint(t_jcolumn* col, t_symbol* msg);
QOR_API t_symbol* jcolumn_getcustompaint(t_jcolumn* col);
// Sets all three messages at once. To change just one, read the other two with their getters and
// pass them again.
QOR_API void jcolumn_setvaluemsg(t_jcolumn* col, t_symbol* msg, t_symbol* beginmsg, t_symbol* endmsg);
QOR_API t_symbol* jcolumn_getvaluemsg(t_jcolumn* col);
QOR_API t_symbol* jcolumn_getbeginchangemsg(t_jcolumn* col);
QOR_API t_symbol* jcolumn_getendchangemsg(t_jcolumn* col);
QOR_API void jcolumn_setrowcomponentmsg(t_jcolumn* col, t_symbol* msg);
QOR_API t_symbol* jcolumn_getrowcomponentmsg(t_jcolumn* col);
QOR_API int jcolumn_getcomponent(t_jcolumn* col);
QOR_API void jcolumn_setcheckbox(t_jcolumn* col, t_symbol* msg);
// The pointer comes back untyped, so the reader must cast it to the type that was stored. No free
// function goes with it, so the caller stays responsible for what it points to.
QOR_API void jcolumn_setreference(t_jcolumn* col, void* ref);
QOR_API void* jcolumn_getreference(t_jcolumn* col);
QOR_API void jcolumn_setindentspacing(t_jcolumn* col, double spacing);
QOR_API double jcolumn_getindentspacing(t_jcolumn* col);
QOR_API void jcolumn_setcellcluemsg(t_jcolumn* col, t_symbol* msg);
QOR_API t_symbol* jcolumn_getcellcluemsg(t_jcolumn* col);
// Names the message for a whole column; jdataview_getcelltextcolor is the query for one cell.
QOR_API void jcolumn_setcelltextcolormsg(t_jcolumn* col, t_symbol* msg);
QOR_API t_symbol* jcolumn_getcelltextcolormsg(t_jcolumn* col);
QOR_API void jcolumn_setcelltextstylemsg(t_jcolumn* col, t_symbol* msg);
QOR_API t_symbol* jcolumn_getcelltextstylemsg(t_jcolumn* col);
// Keeps the neighbour as a name, so it can refer to a column that has not been added yet, which a
// handle could not.
QOR_API void jcolumn_setinsertbefore(t_jcolumn* col, t_symbol* before);
QOR_API t_symbol* jcolumn_getinsertbefore(t_jcolumn* col);
QOR_API void jcolumn_update(t_jcolumn* col, t_symbol* msg);

// Sections and rows.
QOR_API t_jsection* jdataview_newsection(t_object* dv, char* name, void* assoc, t_jsurface* icon, char initiallyopen, char headervisible);
QOR_API int jdataview_numsections(t_object* dv);
QOR_API t_jsection* jdataview_getnthsection(t_object* dv, long index);
QOR_API t_symbol* jdataview_section_getname(t_object* dv, t_jsection* section);
QOR_API int jdataview_section_isopen(t_object* dv, t_jsection* section);
QOR_API void jdataview_section_setopen(t_object* dv, t_jsection* section, long way);
QOR_API int jdataview_section_headervisible(t_object* dv, t_jsection* section);
QOR_API void jdataview_section_setheadervisible(t_object* dv, t_jsection* section, long way);
QOR_API long jdataview_section_getnumrows(t_object* dv, t_jsection* section);
// The row id is the client's own value and comes back in the cell queries, so the client must be
// able to find its data from it. Keep whatever it points to alive while the row is present, and
// keep ids distinct, since jdataview_row2id searches by id alone.
QOR_API void jdataview_addrow(t_object* dv, void* rowid);
QOR_API void jdataview_addrows(t_object* dv, long count, void** rowids);
QOR_API void jdataview_addrowtosection(t_object* dv, t_jsection* section, void* rowid);
QOR_API void jdataview_addrowstosection(t_object* dv, t_jsection* section, long count, void** rowids);
QOR_API void jdataview_deleterow(t_object* dv, void* rowid);
QOR_API void jdataview_deleterows(t_object* dv, long count, void** rowids);
// Names the section as well as the row; jdataview_deleterow has only the id to go by.
QOR_API void jdataview_deleterowfromsection(t_object* dv, t_jsection* section, void* rowid);
QOR_API void jdataview_deleterowsfromsection(t_object* dv, t_jsection* section, long count, void** rowids);
QOR_API void jdataview_clear(t_object* dv);
QOR_API int jdataview_getnumrows(t_object* dv);
QOR_API void* jdataview_id2row(t_object* dv, t_jsection* section, long index);
// The reverse of jdataview_id2row. The index counts within a section, so it means nothing without
// the section handed back beside it: with sections of 3 and 2 rows, index 1 occurs in both.
QOR_API long jdataview_row2id(t_object* dv, void* rowid, t_jsection** section);
// The result carries no length; jdataview_getnumrows gives it, provided no row is added or removed
// between the two calls. The section variant below returns its count directly.
QOR_API void** jdataview_getallrows(t_object* dv);
QOR_API void** jdataview_section_getallrows(t_object* dv, t_jsection* section, long* count);

// Selection (the first view, or the view of a patcher view).
QOR_API void jdataview_selectnone(t_object* dv);
QOR_API void jdataview_selectall(t_object* dv);
QOR_API void** jdataview_getselectedrows(t_object* dv);
QOR_API int jdataview_selectedrowcount(t_object* dv);
// Needed when one table is shown in several patcher views, since the calls without a view act on
// the first one only.
QOR_API void jdataview_selectnoneforview(t_object* dv, t_object* pv);
QOR_API void jdataview_selectallforview(t_object* dv, t_object* pv);
QOR_API void** jdataview_getselectedrowsforview(t_object* dv, t_object* pv);
QOR_API int jdataview_selectedrowcountforview(t_object* dv, t_object* pv);
QOR_API void jdataview_selectcellinview(t_object* dv, t_object* pv, t_symbol* colname, void* rowid);
// A client that must release its own records should fetch the ids with jdataview_getselectedrows
// before this call.
QOR_API void jdataview_deleteselectedrows(t_object* dv);
QOR_API void jdataview_deleteselectedrowsforview(t_object* dv, t_object* pv);
// No count is passed, so the end must be recognisable from the array itself: the first 3 entries
// of a 10-entry array cannot be passed as they stand.
QOR_API void jdataview_applytorows(t_object* dv, t_symbol* msg, long allcols, void** rows);
QOR_API void jdataview_applytoselectedrows(t_object* dv, t_symbol* msg, long allcols);
// Unlike jdataview_getcelltext there is no maxlen; text is a pointer to a pointer, so the callee
// supplies the buffer, whose length depends on the rows.
QOR_API void jdataview_gettextinrows(t_object* dv, void** rows, char* sep, char** text);

// Taking the user to objects: a view of the object's patcher (opened when
// asked), the inspector on the objects' boxes, their boxes shown and tinged.
QOR_API t_object* object_reveal(t_object* x, long open);
QOR_API void object_inspect(long count, t_object** objects);
// count covers objects only. Nothing gives the number of atoms in data, so caller and callee have
// to agree on it.
QOR_API void object_show(long count, t_object** objects, t_atom* data);

// Sorting and type-to-select.
QOR_API void jdataview_sort(t_object* dv, t_symbol* colname, long fwd);
QOR_API int jdataview_getsortcolumn(t_object* dv);
// No length is passed, so buffer must be zero-terminated.
QOR_API void jdataview_keynavigate(t_object* dv, char* buffer);

QOR_END_C
