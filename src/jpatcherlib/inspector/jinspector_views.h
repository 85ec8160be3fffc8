// What an inspector shows of its rows: the views of its tab row ("Basic", a
// common tab, "Recent", "All ▼") and single categories, each narrowed by the
// search text; one data-view section per category, rows ordered by their
// "order" and label; the basic rows guessed for objects that mark few; the
// tab remembered per class and per object; the recently changed attributes,
// kept for the whole run and in "inspector_recent.qorpref". Main thread only.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_jdataview.h"
#include "qor/qor_types.h"

struct t_jinspector;
struct t_attreditor;
struct t_objectlist;

// A view's filter: 1 when the row may be shown.
typedef long (*t_jinspector_filter)(struct t_jinspector* x, struct t_attreditor* row);

enum {
    JINSPECTOR_VIEW_BASIC = 0,
    JINSPECTOR_VIEW_COMMON = 1,
    JINSPECTOR_VIEW_RECENT = 2,
    JINSPECTOR_VIEW_ALL = 3,
    JINSPECTOR_VIEW_CATEGORY = 4,
};

// Sizes of the recent lists.
enum { JINSPECTOR_RECENT_BOX = 4, JINSPECTOR_RECENT_CLASS = 10 };

QOR_BEGIN_C

// The symbol naming the "All ▼" tab.
QOR_INTERNAL t_symbol* jinspector_allsym(void);
// The name of a view: "Basic", the controller's common tab, "Recent", "All ▼"; empty from 4 on.
QOR_INTERNAL t_symbol* jinspector_viewname(struct t_jinspector* x, long index);

// Filters.
QOR_INTERNAL long jinspector_basic_filter(struct t_jinspector* x, struct t_attreditor* row);
QOR_INTERNAL long jinspector_common_filter(struct t_jinspector* x, struct t_attreditor* row);
QOR_INTERNAL long jinspector_color_filter(struct t_jinspector* x, struct t_attreditor* row);
QOR_INTERNAL long jinspector_recent_filter(struct t_jinspector* x, struct t_attreditor* row);
QOR_INTERNAL long jinspector_all_filter(struct t_jinspector* x, struct t_attreditor* row);
QOR_INTERNAL long jinspector_category_filter(struct t_jinspector* x, struct t_attreditor* row);
QOR_INTERNAL long jinspector_textfilter(struct t_jinspector* x, struct t_attreditor* row);

// Shows a view (0 to 4): empties the data view and fills it with one section
// per category of the rows that pass.
QOR_INTERNAL void jinspector_selectview(struct t_jinspector* x, long index);
// A tab or category by name.
QOR_INTERNAL void jinspector_selectcategory(struct t_jinspector* x, t_symbol* name);
// Row order within a section: negative when a comes first (forwards sort).
QOR_INTERNAL long attreditor_sort(struct t_attreditor* a, struct t_attreditor* b, const t_jdataview_sortrec* rec);
// The custom sort of the two name columns (the record of the last "sortdata").
QOR_INTERNAL long jinspector_name_sort(void* a, void* b);
QOR_INTERNAL void jinspector_sortdata(struct t_jinspector* x, t_symbol* col, t_jdataview_sortrec* rec);

// Once after the rows are built.
QOR_INTERNAL void jinspector_analyzeattributes(struct t_jinspector* x);
QOR_INTERNAL void jinspector_collectcategories(struct t_jinspector* x);
QOR_INTERNAL void jinspector_freecategories(struct t_jinspector* x);
// The category names of an inspector in byte order (a new array of symbols, sysmem_freeptr).
QOR_INTERNAL void jinspector_getcategories(struct t_jinspector* x, long* count, t_symbol*** names);
// The section shown for a category, or null.
QOR_INTERNAL t_jsection* jinspector_categorysection(struct t_jinspector* x, t_symbol* category);
// A section title: a name with ".svg" in it loses its last four characters.
QOR_INTERNAL t_symbol* jinspector_categorytitle(t_symbol* category);
// The icon of a ".svg" category (drawn once and kept), or null.
QOR_INTERNAL t_jsurface* jinspector_categoryicon(t_symbol* category);

// The "All ▼" tab's category menu. With a chosen category (item from 1) the
// chosen section is opened and the others closed (later, at low priority).
QOR_INTERNAL void jinspector_tabdrag(struct t_jinspector* x, t_object* tabbox, t_symbol* tab, double offset);
QOR_INTERNAL void jinspector_showcategory(struct t_jinspector* x, t_symbol* category);

// Remembered tabs.
QOR_INTERNAL void objectlist_savetabpreference(struct t_objectlist* x, t_symbol* tab);
QOR_INTERNAL t_symbol* jinspector_classtab(t_symbol* classname);
QOR_INTERNAL t_symbol* jinspector_objecttab(t_object* o);
QOR_INTERNAL void jinspector_symobj_initclass(void);

// Recent attributes.
QOR_INTERNAL void jinspector_recent_init(void);
QOR_INTERNAL void jinspector_addrecent(t_object* o, t_symbol* attrname, long boxattr);
// 1 when the name is in the box list (boxattr) or the class's list.
QOR_INTERNAL long jinspector_isrecent(t_symbol* classname, t_symbol* attrname, long boxattr);
// The names of a list, newest first (a new array, sysmem_freeptr); classname null: the box list.
QOR_INTERNAL void jinspector_recentnames(t_symbol* classname, long* count, t_symbol*** names);
QOR_INTERNAL t_errorcode jinspector_recent_write(short path);
QOR_INTERNAL void jinspector_recent_read(short path);
QOR_INTERNAL void jinspector_recent_clear(void);
// The preferences module's client: 1 after reading, 2 on saving.
QOR_INTERNAL void jinspector_recent_prefsclient(long reason, short path);

QOR_END_C
