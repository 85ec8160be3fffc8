// The box class "onecopy": only the object header, a constructor and an empty
// free function, no methods. Main thread.
#include "core/onecopy.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "core/prelude.h"


namespace {

t_class* s_onecopy_class = nullptr;

using qor::as_method;

}  // namespace

QOR_BEGIN_C

void onecopy_init(void)
{
    if (s_onecopy_class)
        return;
    t_class* c = class_new("onecopy", as_method(onecopy_new), as_method(onecopy_free), sizeof(t_object), nullptr, 0);
    if (!c)
        return;
    class_register(QOR_CSYM(box), c);
    s_onecopy_class = c;
}

void* onecopy_new(void)
{
    onecopy_init();
    return s_onecopy_class ? object_alloc(s_onecopy_class) : nullptr;
}

void onecopy_free(void*) {}

QOR_END_C
