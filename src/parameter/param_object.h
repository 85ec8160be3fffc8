// The parameter companion ("param_object"): the record every object in
// parameter mode owns under "_parameter", its value conversions, its value
// text and the unique naming within a top-level patcher.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_sched.h"
#include "qor/qor_systhread.h"

// Parameter types, unit styles, modulation modes and visibility as stored.
enum {
    PARAM_TYPE_FLOAT = 0, PARAM_TYPE_INT = 1, PARAM_TYPE_ENUM = 2, PARAM_TYPE_BLOB = 3, PARAM_TYPE_FILE = 4,
};
enum {
    PARAM_UNIT_INT = 0, PARAM_UNIT_FLOAT, PARAM_UNIT_MS, PARAM_UNIT_HZ, PARAM_UNIT_DB, PARAM_UNIT_PERCENT,
    PARAM_UNIT_PAN, PARAM_UNIT_SEMITONES, PARAM_UNIT_MIDI, PARAM_UNIT_CUSTOM, PARAM_UNIT_NATIVE,
};
enum { PARAM_MOD_NONE = 0, PARAM_MOD_UNIPOLAR, PARAM_MOD_BIPOLAR, PARAM_MOD_ADDITIVE, PARAM_MOD_ABSOLUTE };

// The companion record, fields in their fixed order.
typedef struct _param_object {
    t_object p_ob;
    t_object* owner;
    char enabled;
    int32_t parameter_type;
    char type_enable;
    t_atom_long parameter_order;
    t_atom_long parameter_index;
    char parameter_linknames;
    t_symbol* parameter_longname;
    t_symbol* parameter_shortname;
    double parameter_mmin;
    double parameter_mmax;
    t_atom* enum_items;
    t_atom_long enum_count;
    t_atom parameter_mval;
    double parameter_lmin;
    double parameter_lmax;
    double parameter_lval;
    t_atomarray* blob_value;
    int32_t parameter_modmode;
    double parameter_modmin;
    double parameter_modmax;
    char parameter_initial_enable;
    t_atomarray* initial_value;
    char initial_consumed;
    int32_t parameter_unitstyle;
    double parameter_exponent;
    t_atom_long parameter_steps;
    double parameter_speedlim;
    char parameter_defer;
    t_symbol* parameter_units;
    t_symbol* parameter_info;
    t_object* patcher;
    t_symbol* table_name;
    t_qelem* load_qelem;
    char load_pending;
    int32_t parameter_bogus;
    char value_text[256];
    char initialised;
    char parameter_focus;
    t_symbol* parameter_annotation_name;
    char visibility;
    char quiet;
    double pending_value;
    int32_t busy;   // changed atomically
    char varname_guard;
    double parameter_automation_value;
    double automation_step, automation_time, automation_left;
    double parameter_modulation_value;
    double modulation_step, modulation_time, modulation_left;
    int32_t parameter_automation_state;
    char output_pending;
    char parameter_dirty;
    t_symbol* parameter_assignment_text_midi;
    t_symbol* parameter_assignment_text_key;
    t_symbol* parameter_assignment_text_macro;
    t_atom_long parameter_mapping_index;
    int32_t parameter_learning_mode;
    t_symbol* parameter_fileref_path;
    t_symbol* parameter_fileref_displaypath;
    t_symbol* parameter_fileref_displayname;
    t_symbol* bogus_boxpath;
    char readonly;
    char blob_notify;
    t_object* valueof_attr;
    double last_output;
    t_clock* speedlim_clock;
    t_qelem* defer_qelem;
    t_atom_long autoclient_count;
    char restore_done;
    t_critical lock;
    int32_t defer_pending;   // changed atomically
} t_param_object;

// Sets the fields to their starting values (no clocks, queue elements or lock).
QOR_INTERNAL void param_object_setdefaults(t_param_object* x);

// Value coordinates: real (the owner's), linear (evenly spaced) and normalised.
QOR_INTERNAL void param_object_range(const t_param_object* x, double* lo, double* hi);
QOR_INTERNAL double param_object_clip(double v, double lo, double hi);
QOR_INTERNAL double param_object_round(double v);
QOR_INTERNAL double param_object_linear2real(t_param_object* x, double v);
QOR_INTERNAL double param_object_real2linear(t_param_object* x, double v);
QOR_INTERNAL double param_object_distance2real(t_param_object* x, double d);
QOR_INTERNAL double param_object_real2distance(t_param_object* x, double r);
QOR_INTERNAL double param_object_clip_and_step(t_param_object* x, double v);
QOR_INTERNAL double param_object_parameter_do_lval_set(t_param_object* x, double v);

// Value text both ways.
QOR_INTERNAL t_errorcode param_object_parameter_valuetostring(t_param_object* x, char* buf, long size, double lval);
QOR_INTERNAL t_errorcode param_object_parameter_stringtovalue(t_param_object* x, double* value, const char* text);
QOR_INTERNAL void param_object_get_value_and_unit(char* text, double* value, char* unit);
// The same reader through the value pattern and the regular-expression object.
QOR_INTERNAL void param_object_get_value_and_unit_regex(char* text, double* value, char* unit);
QOR_INTERNAL int32_t param_object_parameter_note2num(const char* text);
QOR_INTERNAL void param_object_parameter_num2note(long note, char* buf, long size);
QOR_INTERNAL void param_object_parameter_cnote2str(long note, char* buf, long size, long shift);

// Unique naming: the free name for `candidate`, probing names "%s[%ld]" by the
// bisection that assumes the taken numbers run from 1. `lookup` answers the
// companion holding a name (null when free). The search ends on a free name, on
// a left-over (*leftover set), or on `self` holding the name (its own name is
// free to it). `probes`, when given, receives the numbers probed.
QOR_INTERNAL t_symbol* param_object_unique_name(t_param_object* self, t_symbol* candidate, long table_count,
                                                const std::function<t_param_object*(t_symbol*)>& lookup,
                                                t_param_object** leftover, std::vector<long>* probes);

// Frees the compiled value and note patterns (at quit).
QOR_INTERNAL void param_text_release(void);
