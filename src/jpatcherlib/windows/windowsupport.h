// Small helpers the window classes share: asking an owner by message and by
// attribute, and the qor object's window attributes. Main thread.
#pragma once

#include "qor/qor_attr.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"

namespace qor::windows {

inline t_symbol* sym (const char* name)
{
    return gensym (name);
}

// True when the object has a method of its own for the selector.
inline bool hasMethod (void* x, const char* selector)
{
    return x != nullptr && zgetfn (x, gensym (selector)) != nullptr;
}

// The object's answer to a message of no arguments, as an integer; 0 when
// it has no such method.
inline t_atom_long askLong (void* x, const char* selector)
{
    if (! hasMethod (x, selector))
        return 0;
    return reinterpret_cast<t_atom_long> (object_method (x, gensym (selector)));
}

// A symbol attribute, null when missing; empty symbols count as missing
// when emptyIsMissing is set.
inline t_symbol* attrSymbol (void* x, const char* name, bool emptyIsMissing = true)
{
    if (x == nullptr)
        return nullptr;
    t_symbol* s = object_attr_getsym (x, gensym (name));
    if (s != nullptr && emptyIsMissing && s->s_name[0] == 0)
        return nullptr;
    return s;
}

inline void* qorObject()
{
    return gensym ("qor")->s_thing;
}

inline t_object* qorWindowAttr (const char* name)
{
    void* q = qorObject();
    return q != nullptr ? object_attr_getobj (q, gensym (name)) : nullptr;
}

inline void setQorWindowAttr (const char* name, void* value)
{
    if (void* q = qorObject())
        object_attr_setobj (q, gensym (name), static_cast<t_object*> (value));
}

}  // namespace qor::windows
