// The data view's cell questions that only the system's own views and cell
// editors ask (text length, units, icons, descriptions, filters, file types,
// indents, custom painting), the clue calls and the clipboard calls that
// reach the first view's open cell editor. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "jpatcherlib/dataview/jdataview_internal.h"
#include "qor/qor_fileformat.h"

// Where the clue texts of cells and column headers go: set by the clue
// window when it is built; unset, clues are dropped.
struct t_jdataview_cluesink {
    void (*writemessage)(const char* headline, const char* text);
    void (*writetext)(long usertext, const char* headline, const char* text);
    void (*clear)();
};
void jdataview_setcluesink(const t_jdataview_cluesink* sink);

QOR_BEGIN_C
// The length the client gives for a cell's text (its "getcelltextlength");
// length is 0 first. Answers 0 when the client answered, -1 when it has no
// such method.
QOR_INTERNAL long jdataview_getcelltextlength(t_object* dv, t_symbol* colname, void* rowid, long* length);
QOR_END_C
long jdataview_getcellunits(t_object* dv, t_symbol* colname, void* rowid, char* text, long maxlen);
long jdataview_getcellunitsyms(t_object* dv, t_symbol* colname, void* rowid, long* argc, t_atom** argv);
long jdataview_setcellunits(t_object* dv, t_symbol* colname, void* rowid, t_symbol* units);
void jdataview_getcellicon(t_object* dv, t_symbol* colname, void* rowid, t_jsurface** surface);
long jdataview_getcelldescription(t_object* dv, t_symbol* colname, void* rowid, char* text);
void* jdataview_getcellfilterval(t_object* dv, t_symbol* colname, void* rowid);
long jdataview_getcellfiletypes(t_object* dv, t_symbol* colname, void* rowid, long* count, t_fourcc** types,
                                char* mustfree);
// The client's indent level times the column's indent spacing, in pixels.
long jdataview_getcellindent(t_object* dv, t_symbol* colname, void* rowid);
// Lets the client draw a cell through the column's custom-paint message.
void jdataview_clientpaintcell(t_object* dv, t_symbol* msg, t_object* pv, t_symbol* colname, void* rowid,
                               double width, double height, long selected);
void jdataview_entermodalstate(t_object* dv, long way);

void jdataview_cellenter(t_object* dv, t_symbol* colname, void* rowid);
void jdataview_cellexit(t_object* dv);
// kind: 0 enter, 1 move, 2 exit.
void jdataview_columnheadermouse(t_object* dv, t_jcolumn* col, long kind);
void jdataview_getcolumnmenuforcell(t_object* dv, t_symbol* colname, void* rowid, long* argc, t_atom** argv,
                                    char** enabled);
void jdataview_cellcolumnmenuresult(t_object* dv, t_symbol* colname, void* rowid, long result);

void jdataview_cellcut(t_object* dv);
void jdataview_cellcopy(t_object* dv);
void jdataview_cellpaste(t_object* dv);
void jdataview_cellclear(t_object* dv);
// Whether the first view has a cell text editor open (forpaste 1) that also
// has highlighted text (forpaste 0).
long jdataview_iscelltextselected(t_object* dv, char forpaste);
