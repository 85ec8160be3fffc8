// Single-copy loading: documents opened through here exist once; a file that
// a window already shows is only brought to view. Also the box class
// "onecopy": only the object header, a constructor and an empty free function,
// no methods. Main thread.
#include "core/app/onecopy.h"
#include "core/files/loader_patcher.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"
#include "core/object/prelude.h"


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

void* onecopy_fileload(const char* filename, short path)
{
    void* made = fileload_unique(filename, path, 0, 1);
    if (made)
        object_method(made, QOR_CSYM(vis));
    return made;
}

void* onecopy_stringload(const char* name)
{
    return stringload_unique(name, 1);
}

QOR_END_C
