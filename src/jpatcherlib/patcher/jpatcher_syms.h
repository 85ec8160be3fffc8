// Symbol constants of the patcher library, interned once by jpatcher_syms_init
// and read everywhere in the library instead of interning the names again.
#pragma once

#include "qor/qor_types.h"

// One list of names feeds the whole set of symbol constants: the macro takes another macro as X
// and applies it to each entry, and the declaration pass below turns the entries into extern
// pointers. Code that includes this header can then compare symbols by pointer, as the view
// notices do with ps_attr_modified, instead of comparing text. The pointers have to be filled
// first, which is why jpatcher_syms_init is the first step of the start-up order. C++ code also
// gets as_method, fn_cast and a cast helper for atoms that hold objects.
#define QOR_JPATCHER_SYMS(X)                                                                                       \
    X(object) X(patcher) X(jpatcher) X(jpatchline) X(patcherview) X(patchernotify) X(boxnotify) X(linenotify)     \
    X(rect) X(free) X(newobject) X(redraw) X(redrawcontents) X(inletoutlet) X(linechanged) X(box) X(count)         \
    X(locked) X(firstobject) X(lastobject) X(firstline) X(firstview) X(title) X(name) X(filename) X(dirty)         \
    X(showcaption) X(hidecaption) X(bgcolor) X(gridsize) X(controller) X(qorclass) X(parentclass)                 \
    X(parentpatcher) X(toppatcher) X(noedit) X(cansave) X(unlockedinteraction) X(presentation_rect)               \
    X(patching_rect) X(position) X(presentation_position) X(patching_position) X(size) X(presentation_size)       \
    X(patching_size) X(hint) X(hidden) X(nextobject) X(prevobject) X(varname) X(id) X(canhilite) X(zorder)        \
    X(color) X(background) X(ignoreclick) X(drawfirstin) X(textfield) X(opaque) X(useimagebuffer) X(startpoint)   \
    X(endpoint) X(pending) X(nummidpoints) X(midpoints) X(box1) X(outletnum) X(box2) X(inletnum)                 \
    X(straightthresh) X(straightstart) X(straightend) X(nextline) X(visible) X(presentation) X(snaptogrid)        \
    X(varname_set) X(varname_unset) X(annotation) X(straighten) X(pulsate) X(imbed) X(subpatcher) X(freebang)     \
    X(oksize) X(min) X(max) X(hittest) X(getdrawparams) X(connectionaccept) X(patchlineupdate) X(inlet)          \
    X(outlet) X(disabled) X(imprint) X(fileversion) X(defrect) X(default_fontname) X(default_fontsize)           \
    X(default_fontface) X(classnamespace) X(paint) X(attr_modified) X(begintransaction) X(endtransaction)        \
    X(source) X(destination) X(watchpoint_id) X(watchpoint_flags) X(jbogus) X(juibogus) X(nextfocus) X(qorfilename) \
    X(numinlets) X(numoutlets) X(outlettype) X(editactive) X(paintoverchildren) X(prototypename) X(hinttrack)     \
    X(mousedragdelta) X(growy) X(growboth) X(nogrow) X(drawinlast) X(description) X(droprole) X(allpoints)        \
    X(wiretap) X(defpaintmethod) X(boxes) X(lines) X(boxtextinfo) X(pclose) X(nobox) X(box_namespace)             \
    X(getname) X(parentpatcher_fn) X(fontname) X(fontsize) X(fontface) X(text) X(newobj)                    \
    X(outline) X(understands) X(filepath) X(bglocked) X(bghidden) X(fghidden) X(collective) X(editing_bgcolor)

// X(rect) becomes extern t_symbol* ps_rect. Because the entry is pasted onto ps_, it must consist
// of identifier characters. These lines only declare; the storage has to be defined once
// elsewhere.
QOR_BEGIN_C
#define QOR_JPATCHER_SYM_DECL(n) extern t_symbol* ps_##n;
QOR_JPATCHER_SYMS(QOR_JPATCHER_SYM_DECL)
#undef QOR_JPATCHER_SYM_DECL
extern t_symbol* ps_empty;
// Key under which jpatcher_getoverriddenprototype puts the patcher into a new prototype
// dictionary.
extern t_symbol* ps_poundP;
extern t_symbol* ps_poundB;
QOR_END_C

#ifdef __cplusplus
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"

using qor::as_method;
using qor::fn_cast;
#endif

#ifdef __cplusplus
#include "qor/qor_atom.h"
// Makes no check of its own, so the caller must know that the atom holds an object.
inline t_object* jp_obj(const t_atom* a)
{
    // The const is cast away only because atom_getobj takes a non-const atom.
    return static_cast<t_object*>(atom_getobj(const_cast<t_atom*>(a)));
}
#endif
