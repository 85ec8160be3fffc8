// Kernel internals for defining classes: functions as message-list methods,
// tables of private (A_CANT) methods added in one call, and the argument types
// of a method given as a zero-terminated list of variadic arguments.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <initializer_list>

#include "qor/qor_class.h"
#include "core/object/prelude.h"

namespace qor {

// A bit of a class's flags that belongs to its own record: a subclass keeps
// its own value of it instead of the superclass's. The box class set-up sets
// it beside the class's box marker, so asking whether an object is a box
// reads the flags instead of the class's extra table.
constexpr t_int64 k_class_flag_box_marked = t_int64(1) << 40;

struct MethodEntry {
    const char* name;
    method fn;
};

// Adds each entry to c as a private method, in order.
inline void add_private_methods(t_class* c, std::initializer_list<MethodEntry> entries)
{
    for (const MethodEntry& e : entries)
        class_addmethod(c, e.fn, e.name, A_CANT, 0);
}

// One message of a class's table: its name, method and argument types (up to
// 7, the list ends at the first 0). A class keeps its messages in one such
// table in its own file and adds them in one call.
struct MessageRow {
    const char* name;
    method fn;
    short types[7];
};

// Adds each row to c, in order. Each name belongs in a table once (a later
// row of a name would replace the earlier one's method).
inline void add_messages(t_class* c, std::initializer_list<MessageRow> rows)
{
    for (const MessageRow& r : rows)
        class_addmethod(c, r.fn, r.name, r.types[0], r.types[1], r.types[2], r.types[3], r.types[4], r.types[5],
                        r.types[6], 0);
}

// The same for a table kept as an array (a class whose table other code also
// reads, such as the patcher's and the box's).
inline void add_messages(t_class* c, const MessageRow* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        add_messages(c, {rows[i]});
}

// Reads up to 7 argument types (ints, the list ends at 0) into the entry.
inline void read_arg_types(t_messlist* entry, va_list ap)
{
    for (int i = 0; i < 7; ++i) {
        const int t = va_arg(ap, int);
        if (!t)
            break;
        entry->m_type[i] = static_cast<char>(t);
    }
}

}  // namespace qor
