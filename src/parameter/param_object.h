// The parameter companion ("param_object"): the record every object in
// parameter mode owns under "_parameter", its value conversions, its value
// text and the unique naming within a top-level patcher.
#pragma once

#include <pthread.h>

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

// The companion record. The fields a host's restore reads and writes for each
// record in turn come first, in the record's first four cache lines: its
// passes over all records (the names, the clipping of the values) read the
// first two only; pushing a value into the owner reads the next two as well,
// the record's lock among them. The rest follows.
typedef struct _param_object {
    t_object p_ob;
    // first line: what every pass of a restore reads (the owner, the name,
    // the type and the flags)
    t_object* owner;
    t_symbol* parameter_longname;
    int32_t parameter_type;
    int32_t busy;   // changed atomically
    char enabled;
    char initialised;
    char visibility;
    char quiet;
    char restore_done;
    char parameter_initial_enable;
    char initial_consumed;
    char readonly;
    // second line: the range and steps a value is clipped to, and the value
    double parameter_mmin;
    double parameter_mmax;
    t_atom_long parameter_steps;
    t_atom_long enum_count;
    double parameter_exponent;
    double parameter_lval;
    double parameter_automation_value;
    double automation_step;
    // third and fourth: what a value pushed into the owner reads and writes
    t_critical lock;                // the record's own mutex below (null: none)
    t_atom_long parameter_index;
    t_object* valueof_attr;
    double pending_value;
    t_atom parameter_mval;
    void* obex;                     // the record's store, reached without a step through another block
    pthread_mutex_t lock_storage;   // `lock` names it once made
    double parameter_lmin;
    double parameter_lmax;
    int32_t parameter_unitstyle;
    int32_t parameter_modmode;
    double parameter_modulation_value;
    double parameter_modmin;
    double parameter_modmax;
    t_atom* enum_items;
    t_atomarray* initial_value;
    t_symbol* parameter_fileref_path;
    char type_enable;
    t_atom_long parameter_order;
    char parameter_linknames;
    t_symbol* parameter_shortname;
    t_atomarray* blob_value;
    double parameter_speedlim;
    char parameter_defer;
    t_symbol* parameter_units;
    t_symbol* parameter_info;
    t_object* patcher;
    t_symbol* table_name;
    t_qelem* load_qelem;
    char load_pending;
    int32_t parameter_bogus;
    char parameter_focus;
    t_symbol* parameter_annotation_name;
    char varname_guard;
    double automation_time, automation_left;
    double modulation_step, modulation_time, modulation_left;
    int32_t parameter_automation_state;
    char output_pending;
    char parameter_dirty;
    t_symbol* parameter_assignment_text_midi;
    t_symbol* parameter_assignment_text_key;
    t_symbol* parameter_assignment_text_macro;
    t_atom_long parameter_mapping_index;
    int32_t parameter_learning_mode;
    t_symbol* parameter_fileref_displaypath;
    t_symbol* parameter_fileref_displayname;
    t_symbol* bogus_boxpath;
    char blob_notify;
    double last_output;
    t_clock* speedlim_clock;
    t_qelem* defer_qelem;
    t_atom_long autoclient_count;
    int32_t defer_pending;   // changed atomically
    char value_text[256];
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
