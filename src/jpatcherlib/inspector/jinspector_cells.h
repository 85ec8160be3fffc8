// What an inspector answers its data view for the cells of its three columns
// ("attrname", "name", "value"): texts, values, menus, units, file types,
// colours, styles and clues; how a changed value reaches the objects (as one
// undoable patcher step when the inspector targets boxes); and the row tools
// (revert, default, named default, frozen value, freeze, copy, instance
// attributes). Every cell takes the row (t_attreditor) and reads the first
// object of the row's list unless said otherwise. Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_jgraphics.h"
#include "qor/qor_types.h"

struct t_jinspector;
struct t_attreditor;

// Value cell components and their option bits, as the data view knows them.
enum {
    JINSPECTOR_COMPONENT_NONE = 0,
    JINSPECTOR_COMPONENT_CHECKBOX = 1,
    JINSPECTOR_COMPONENT_TEXT = 2,
    JINSPECTOR_COMPONENT_COLOR = 4,
    JINSPECTOR_COMPONENT_MENU = 5,
    JINSPECTOR_OPTION_DISABLED = 4096,
};

QOR_BEGIN_C

// Attribute facts the cells use.
QOR_INTERNAL t_symbol* object_attr_getlabel(t_object* o, t_symbol* attrname);
QOR_INTERNAL t_symbol* object_attr_geteditortype(t_object* o, t_symbol* attrname);
// 0 not a single number, 1 integer, 2 float.
QOR_INTERNAL long object_attr_numeric(t_object* o, t_symbol* attrname);
QOR_INTERNAL long object_attr_isparam(t_object* o, t_symbol* attrname);
// The frozen value as text (new memory, the caller frees it; empty without one).
QOR_INTERNAL t_errorcode object_attr_getfrozentext(t_object* o, t_symbol* attrname, long* textsize, char** text);

// Cells.
QOR_INTERNAL void jinspector_getcelltext(struct t_jinspector* x, t_symbol* col, struct t_attreditor* row, char* text,
                                         long maxlen);
QOR_INTERNAL void jinspector_getcelltextlength(struct t_jinspector* x, t_symbol* col, struct t_attreditor* row,
                                               long* length);
// count: in, how many atoms the array holds; out, how many were written.
QOR_INTERNAL void jinspector_getcellvalue(struct t_jinspector* x, t_symbol* col, struct t_attreditor* row,
                                          long* count, t_atom* atoms);
QOR_INTERNAL void jinspector_getcelldescription(struct t_jinspector* x, t_symbol* col, struct t_attreditor* row,
                                                char* text, long maxlen);
QOR_INTERNAL long jinspector_getcellindentlevel(struct t_jinspector* x, t_symbol* col, struct t_attreditor* row);
QOR_INTERNAL void jinspector_getcellcolor(struct t_jinspector* x, t_symbol* col, struct t_attreditor* row, long odd,
                                          t_jrgba* color);
// count: in, the array's size; out, items written. enabled: a new array of
// one byte per item when the attribute says which are enabled (the caller
// frees it), else null. selected: the chosen item or -1.
QOR_INTERNAL void jinspector_getcellmenu(struct t_jinspector* x, t_symbol* col, struct t_attreditor* row,
                                         long* count, t_atom* atoms, char** enabled, long* selected);
QOR_INTERNAL void jinspector_getcellunits(struct t_jinspector* x, t_symbol* col, struct t_attreditor* row, char* text,
                                          long maxlen);
QOR_INTERNAL void jinspector_getcellunitsyms(struct t_jinspector* x, t_symbol* col, struct t_attreditor* row,
                                             long* count, t_atom** atoms);
QOR_INTERNAL void jinspector_setcellunits(struct t_jinspector* x, t_symbol* col, struct t_attreditor* row,
                                          t_symbol* units);
QOR_INTERNAL void jinspector_getcellfiletypes(struct t_jinspector* x, t_symbol* col, struct t_attreditor* row,
                                              long* count, t_fourcc** types, char* flag);
QOR_INTERNAL void jinspector_value_rowcomponent(struct t_jinspector* x, struct t_attreditor* row, long* type,
                                                long* options);
QOR_INTERNAL void jinspector_name_rowcomponent(struct t_jinspector* x, struct t_attreditor* row, long* type,
                                               long* options);
// 1 when a colour was given.
QOR_INTERNAL long jinspector_name_textcolor(struct t_jinspector* x, struct t_attreditor* row, t_jrgba* color);
QOR_INTERNAL long jinspector_name_textstyle(struct t_jinspector* x, struct t_attreditor* row, long* style);

// A change: begin, one or more values, end.
QOR_INTERNAL void jinspector_value_beginchange(struct t_jinspector* x, struct t_attreditor* row);
QOR_INTERNAL void jinspector_value_setvalue(struct t_jinspector* x, struct t_attreditor* row, long ac, t_atom* av);
QOR_INTERNAL void jinspector_value_endchange(struct t_jinspector* x, struct t_attreditor* row);

// Row tools.
QOR_INTERNAL void jinspector_tool_revert(struct t_jinspector* x, struct t_attreditor* row);
QOR_INTERNAL void jinspector_tool_default(struct t_jinspector* x, struct t_attreditor* row);
QOR_INTERNAL void jinspector_tool_settonamedvalue(struct t_jinspector* x, struct t_attreditor* row);
QOR_INTERNAL void jinspector_tool_settofrozenvalue(struct t_jinspector* x, struct t_attreditor* row);
QOR_INTERNAL void jinspector_tool_freeze(struct t_jinspector* x, struct t_attreditor* row, long on);
QOR_INTERNAL struct t_attreditor* jinspector_tool_addinstance(struct t_jinspector* x);
QOR_INTERNAL void jinspector_name_setvalue(struct t_jinspector* x, struct t_attreditor* row, long ac, t_atom* av);
QOR_INTERNAL void jinspector_tool_removeinstance(struct t_jinspector* x, struct t_attreditor* row);

// Clues: headline and text are written into buffers of 256 and 1024 bytes.
QOR_INTERNAL void jinspector_cell_clue(struct t_jinspector* x, t_symbol* col, struct t_attreditor* row,
                                       char* headline, char* text, long* ismessage, long* extra);
QOR_INTERNAL void jinspector_columnheaderclue(struct t_jinspector* x, t_symbol* col, long kind, char* headline,
                                              char* text, long* ismessage);

QOR_END_C
