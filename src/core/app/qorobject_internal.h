// Internals shared by the qor object's files: the instance record, the replies
// to named receivers and the registration of each group of messages.
#pragma once

#include "qor/qor_types.h"
#include "core/object/prelude.h"

namespace qor::qorobj {

using qor::as_method;

// t_qor: the instance record, fields in the order of the attribute table.
struct t_qor {
    t_object ob;
    t_object* activewindow;
    t_object* activenonfloatingwindow;
    t_atom_long eventinterval;
    t_symbol* fontpanelfontname;
    float fontpanelfontsize;
    double mixerlatency;
    double mixerramptime;
    double fontpanelfontcolor[4];
    char fontpanelfontface;
    char mixerparallel;
    char mixerasyncmode;
    char mixergbitmode;
    char usedynamicdocs;
    char openqorzip;
    char scrollbarmode;
    char quitting;
    char resolvealias;
    char isruntime;
};

// The object bound to the symbol, or null (a getter then sends nothing).
inline void* bound(t_symbol* s)
{
    return s ? s->s_thing : nullptr;
}
void reply_long(t_symbol* to, t_atom_long v);
void reply_float(t_symbol* to, double v);
void reply_bare(t_symbol* to, t_symbol* selector);

// Hands a message to the application's command hook, when there is one.
void command_forward(t_object* x, t_symbol* s, long ac, t_atom* av, t_atom* rv);

// The message groups, registered while "undocumented" 1 is sticky.
void sched_addmethods(t_class* c);
void files_addmethods(t_class* c);

// Resets the module state of the groups to the start values (tests and
// start-up).
void sched_reset(void);
void files_reset(void);

}  // namespace qor::qorobj
