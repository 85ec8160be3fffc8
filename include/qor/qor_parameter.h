// Parameters: typed values of objects linked to a host's automation.
#pragma once

#include "qor/qor_types.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_geometry.h"

QOR_BEGIN_C

// A parameter change as object_parameter_notify reports it: the info code
// (-1: none) and the setting's value as atoms the caller frees.
typedef struct _param_change {
    t_int32 code;
    t_atom_long count;
    t_atom* atoms;
} t_param_change;

// Info codes of object_parameter_getinfo, object_parameter_setinfo and
// object_parameter_notify (the attribute each names).
enum {
    PARAM_INFO_MVAL = 0, PARAM_INFO_TYPE = 1, PARAM_INFO_TYPE_ENABLE = 2, PARAM_INFO_ORDER = 3,
    PARAM_INFO_LONGNAME = 4, PARAM_INFO_SHORTNAME = 5, PARAM_INFO_MIN = 6, PARAM_INFO_MAX = 7,
    PARAM_INFO_ENUM = 8, PARAM_INFO_MODMODE = 9, PARAM_INFO_MODMIN = 10, PARAM_INFO_MODMAX = 11,
    PARAM_INFO_INITIAL_ENABLE = 12, PARAM_INFO_INITIAL = 13, PARAM_INFO_INITIAL_EDITABLE = 14,
    PARAM_INFO_UNITSTYLE = 15, PARAM_INFO_EXPONENT = 16, PARAM_INFO_STEPS = 17, PARAM_INFO_SPEEDLIM = 18,
    PARAM_INFO_UNITS = 20, PARAM_INFO_INFO = 21, PARAM_INFO_FOCUS = 22, PARAM_INFO_INVISIBLE = 23,
    PARAM_INFO_AUTOMATION_VALUE = 24, PARAM_INFO_AUTOMATION_STATE = 25, PARAM_INFO_MODULATION_VALUE = 26,
    PARAM_INFO_DIRTY = 27, PARAM_INFO_ASSIGNMENT_TEXT_MIDI = 28, PARAM_INFO_ASSIGNMENT_TEXT_KEY = 29,
    PARAM_INFO_ASSIGNMENT_TEXT_MACRO = 30, PARAM_INFO_LEARNING_MODE = 31, PARAM_INFO_FILEREF_PATH = 32,
    PARAM_INFO_FILEREF_DISPLAYPATH = 33, PARAM_INFO_FILEREF_DISPLAYNAME = 34, PARAM_INFO_DEVICESTATE = 35,
    PARAM_INFO_DEFER = 36, PARAM_INFO_MAPPING_INDEX = 37,
};

// Flags of class_parameter_addmethod.
enum {
    PARAM_METHOD_PRE = 0x1,         // a pre-method follows
    PARAM_METHOD_POST = 0x2,        // a post-method follows
    PARAM_METHOD_OVERRIDE = 0x4,    // an override handler follows
    PARAM_METHOD_PLAIN = 0x8000,    // the function itself, no parameter handling
};

// Adds the parameter attributes and methods to a box class whose objects have a
// value ("getvalueof" and "setvalueof"); the caller then sets the parameter flag.
QOR_API t_errorcode class_parameter_init(t_class* c);

// Prepares a new object's parameter settings from the box it is made from
// (classes that call class_parameter_init themselves call it from their
// constructor); `type` is the parameter type it starts with. 0; -1 without an
// extension store.
QOR_API t_errorcode object_parameter_init(t_object* x, long type);
// Applies a dictionary of attribute settings to the object. 0.
QOR_API t_errorcode object_parameter_dictionary_process(t_object* x, t_dictionary* d);
// Leaves parameter mode's per-object state (from the class's free function). 0.
QOR_API t_errorcode object_parameter_free(t_object* x);
// 1 when the object is in parameter mode and its parameter is loaded.
QOR_API long object_parameter_is_initialized(t_object* x);

// Display text of a linear value in the parameter's unit style, into a new
// 256-byte buffer stored through `outstr` (the caller frees it with
// sysmem_freeptr). 0; -1 when the object's "parameter_enable" is 0.
QOR_API t_errorcode object_parameter_string_get(t_object* x, char** outstr, double lval);
// Typed text (a number with an optional unit) to a value in the parameter's
// unit style. 0; -1 when the object's "parameter_enable" is 0.
QOR_API t_errorcode object_parameter_stringtovalue(t_object* x, double* value, const char* str);

// Values of an object in parameter mode (its owner). Modes of
// object_parameter_value_set: 0 from the normalised value, 1 from the real
// value, 2 read both, 3 and 4 as 0 and 1 without telling the owner. Both
// pointed-to doubles carry the input and receive the value reached.
QOR_API t_errorcode object_parameter_value_set(t_object* x, t_int32 mode, double* normalized, double* real,
                                               t_uint8 blob_notify);
// Source 1: the automation value; 2: nothing written; else the linear value.
// Form 0 normalised, 2 real, else linear. 0 is written without a parameter.
QOR_API t_errorcode object_parameter_value_get(t_object* x, t_int32 source, t_int32 form, double* value);
// Copies the owner's current value into its initial value (one float for the
// number types, the owner's atoms otherwise). 0, also with nothing done when
// the owner is null or has no value; -1 when its "parameter_enable" is 0.
QOR_API t_errorcode object_parameter_current_to_initial(t_object* x);
QOR_API t_errorcode object_parameter_value_getvalueof(t_object* x, long* ac, t_atom** av);
QOR_API t_errorcode object_parameter_value_setvalueof(t_object* x, long ac, t_atom* av, t_uint8 blob_notify);
QOR_API t_errorcode object_parameter_value_setvalueof_nonotify(t_object* x, long ac, t_atom* av,
                                                               t_uint8 blob_notify);
// The owner reports that its own value changed.
QOR_API t_errorcode object_parameter_value_changed(t_object* x, t_uint8 blob_notify);
QOR_API t_errorcode object_parameter_value_changed_nonotify(t_object* x, t_uint8 blob_notify);

// Adds a parameter-aware message: after `flags`, the pre-, post- or override
// function as the flags say, then the argument type codes ended by 0. -2 for
// a null class, else 0.
QOR_API t_errorcode class_parameter_addmethod(t_class* c, method m, const char* name, long flags, ...);
// The default handlers bound by class_parameter_addmethod (the class's own
// function runs between the pre- and post-steps; with parameter mode on and
// no post-method the value is stored as the object's "valueof").
QOR_API t_errorcode parameter_default_int(t_object* x, t_atom_long n);
QOR_API t_errorcode parameter_default_float(t_object* x, double f);
QOR_API t_errorcode parameter_default_anything(t_object* x, t_symbol* s, long ac, t_atom* av);
// Turns a notice from the object's companion into an info code and its value
// (change->atoms the caller frees): 1 for a parameter change, else 0.
QOR_API t_atom_long object_parameter_notify(t_object* x, t_symbol* s, t_symbol* msg, void* sender, void* data,
                                            t_param_change* change);
// One setting by info code: 0, or -1 when the object is not in parameter mode
// or the code names nothing.
QOR_API t_errorcode object_parameter_getinfo(t_object* x, long code, long* ac, t_atom** av);
// Sets one setting by info code: the attribute layer's result, 0 for a
// read-only setting, -1 when it cannot.
QOR_API t_errorcode object_parameter_setinfo(t_object* x, long code, long ac, t_atom* av);

// Host links of an object in parameter mode: 1 when its top-level patcher
// runs inside a host (a device is stored there); 1 when it is an automated
// parameter (Float, Int or Enum, numbered, Automated and Stored); asks its
// hub to give it the focus (0; -1 without parameter mode, hub or companion).
QOR_API long object_parameter_is_plugged(t_object* x);
QOR_API long object_parameter_is_automated(t_object* x);
QOR_API t_errorcode object_parameter_wants_focus(t_object* x);

// Named colours of the host's scheme (surface_bg, control_bg, control_fg ...):
// 0 with the host's colour, else the built-in one; -1 for an unknown name
// (alpha then 1). The object is not used.
QOR_API t_errorcode object_parameter_color_get(t_object* x, t_symbol* name, t_jrgba* out);
// Makes a class attribute's default follow a named colour of the scheme. 0.
QOR_API t_errorcode class_parameter_register_default_color(t_class* c, t_symbol* attrname, t_symbol* colorname);

QOR_END_C

#ifdef __cplusplus
static_assert(sizeof(t_param_change) == 24 && offsetof(t_param_change, count) == 8 &&
              offsetof(t_param_change, atoms) == 16);
#endif
