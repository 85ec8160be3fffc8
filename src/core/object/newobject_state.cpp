// Object creation state (see newobject_state.h). The legacy creator's header
// words are those of a live object; its list (entry 0 without a class, then
// the creators, then a null selector) holds no creators until the built-in
// objects add theirs.
#include "core/object/newobject_state.h"

namespace {

t_messlist s_creators[2] = {};   // entry 0, then the terminating entry
t_object s_qnewobj = {&s_creators[1], OBJECT_MAGIC, nullptr, nullptr};

}  // namespace

QOR_BEGIN_C

t_object* g_qor_qnewobj = &s_qnewobj;

QOR_END_C

thread_local constinit void* g_qor_newest = nullptr;
thread_local constinit char g_jnewobj_fresh_poundb = 0;
