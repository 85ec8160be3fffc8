// Class categories: named, case-blind sorted lists of class names, filled by
// the qor message "oblist" and read by the quick-reference menu and the
// reference pages. Arrays handed out are new (sysmem) and freed by the caller.
#pragma once

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

QOR_INTERNAL void finder_init(void);
// A new category, inserted in order.
QOR_INTERNAL void* findcat_new(t_symbol* name);
// "oblist" category class: the class is listed in the category (made when new).
QOR_INTERNAL void finder_symaddclass(void* x, t_symbol* category, t_symbol* classname);
// Every category name in order; count 0 and nothing made when there are none.
QOR_INTERNAL void finder_getcategories(long* count, t_symbol*** names);
// The classes of a category in order; count 0 for an unknown or empty one.
QOR_INTERNAL void finder_getclasses(t_symbol* category, long* count, t_symbol*** names);
// The categories that list a class, in order; -1 for null out pointers, -4
// when the array cannot be made, else 0.
QOR_INTERNAL long finder_getcategories_forclassname(t_symbol* classname, long* count, t_symbol*** names);
// "findertest": posts "cat: NAME" per category and " CLASS" per class.
QOR_INTERNAL void finder_test(void);

QOR_END_C
