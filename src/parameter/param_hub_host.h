// The hub's messages for a host sequencer and the host helpers of the
// parameter system (see param_hub_host.cpp).
#pragma once

#include "parameter/param_hub.h"

QOR_BEGIN_C
QOR_INTERNAL t_errorcode param_hub_get_param_name(t_param_hub* x, t_atom_long i, char** name);
QOR_INTERNAL t_errorcode param_hub_get_param_shortname(t_param_hub* x, t_atom_long i, char** name);
QOR_INTERNAL t_errorcode param_hub_get_param_type(t_param_hub* x, t_atom_long i, t_int32* type);
QOR_INTERNAL t_errorcode param_hub_get_param_value_range(t_param_hub* x, t_atom_long i, float* lo, float* hi);
QOR_INTERNAL t_errorcode param_hub_get_param_modmode(t_param_hub* x, t_atom_long i, t_int32* mode);
QOR_INTERNAL t_errorcode param_hub_get_param_modrange(t_param_hub* x, t_atom_long i, float* lo, float* hi);
QOR_INTERNAL t_errorcode param_hub_get_param_default(t_param_hub* x, t_atom_long i, float* value, t_int32* has);
QOR_INTERNAL t_errorcode param_hub_get_param_value_string(t_param_hub* x, t_atom_long i, char** text, double value);
QOR_INTERNAL t_errorcode param_hub_get_string_param_value(t_param_hub* x, t_atom_long i, float* value,
                                                          const char* text);
QOR_INTERNAL t_errorcode param_hub_get_param_value(t_param_hub* x, t_atom_long i, float* value);
QOR_INTERNAL t_errorcode param_hub_param_automation_state(t_param_hub* x, t_atom_long i, t_atom_long bits,
                                                          t_atom_long set);
QOR_INTERNAL t_errorcode param_hub_param_assignment_changed(t_param_hub* x, t_atom_long i, t_atom_long kind,
                                                            const char* text);
QOR_INTERNAL t_errorcode param_hub_device_state(t_param_hub* x, t_atom_long bits, t_atom_long set);
QOR_INTERNAL t_atom_long param_hub_get_device_state(t_param_hub* x);
QOR_INTERNAL t_errorcode param_hub_get_max_automapping_index(t_param_hub* x, long* max);
QOR_INTERNAL t_errorcode param_hub_get_automapping_indices(t_param_hub* x, t_atom_long first, t_atom_long n,
                                                           t_int32 fill, t_int32* out);
QOR_INTERNAL t_errorcode param_hub_automapping_index_exists(t_param_hub* x, t_atom_long index, long* exists);
// Values from the host: index, value (linear), time and ramp (ms), extra.
QOR_INTERNAL t_errorcode param_hub_set_automation_value(t_param_hub* x, t_atom_long i, double v, double t, double d,
                                                        double e);
QOR_INTERNAL t_errorcode param_hub_set_modulation_value(t_param_hub* x, t_atom_long i, double v, double t, double d,
                                                        double e);
QOR_INTERNAL void param_hub_param_gesture_begin(t_param_hub* x);
QOR_INTERNAL void param_hub_param_gesture_end(t_param_hub* x);
QOR_INTERNAL void param_hub_unselect_device(t_param_hub* x);
QOR_INTERNAL void param_hub_wants_focus(t_param_hub* x, t_param_object* r);
QOR_INTERNAL t_atom_long param_hub_box_clicked(t_param_hub* x, t_object* box);
QOR_INTERNAL t_errorcode param_hub_get_remote_count(t_param_hub* x, long* n);
QOR_INTERNAL t_errorcode param_hub_get_remote_index(t_param_hub* x, t_symbol* path, long* index);
QOR_INTERNAL void param_hub_resend_remotes(t_param_hub* x);
QOR_INTERNAL t_atom_long param_hub_is_in_endrestorepreset(t_param_hub* x);
// Registers the messages above on the hub's class.
QOR_INTERNAL void param_hub_host_addmethods(t_class* c);

// 1 when "##is_host_Live9##" is bound to 1.
QOR_INTERNAL long param_host_is_live9(void);
// The host device of an object's (or a companion's owner's) top-level patcher.
QOR_INTERNAL void object_parameter_getplugdevice(t_object* x, t_object** out);
// The host's context-menu items of an automated parameter's owner: `count`
// holds the room offered (at most PARAM_CONTEXTMENU_ROOM when 0 or less) and
// becomes the number of items; "---" is a separator, flags[i] ticks item i.
// Nothing without a host device. A chosen item (from 0) goes back to the
// device with the parameter's index.
enum { PARAM_CONTEXTMENU_ROOM = 256 };
QOR_INTERNAL void object_parameter_getcontextmenuitems(t_object* x, long* count, t_symbol** items, void* second,
                                                       char* flags);
QOR_INTERNAL void object_parameter_contextaction(t_object* x, long item);
QOR_INTERNAL void object_parameter_live_gesture_begin(t_object* device);
QOR_INTERNAL long object_parameter_is_in_endrestorepreset(t_object* x);
QOR_INTERNAL void param_object_get_automation_state(t_param_object* r);
QOR_END_C
