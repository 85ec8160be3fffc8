// Start-up of the object layer: the built-in message entries, the class
// namespace table and the kernel's core classes, made once on the thread that
// starts the kernel; the quit-time release; and the binding of the outside
// matrix/video extension's entry points on first need.
#include <atomic>

#include "core/object/globalsymbol_internal.h"
#include "core/values/hashtab_internal.h"
#include "core/values/linklist_internal.h"
#include "core/object/obex_init.h"
#include "core/object/objectlayer.h"
#include "core/values/quickmap.h"
#include "core/object/kernel_hooks.h"
#include "core/object/registry_internal.h"
#include "core/sched/sched_internal.h"
#include "core/object/attr_internal.h"
#include "core/values/xmltree_internal.h"
#include "patcherdomain/multigraph_internal.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_post.h"
#include "qor/qor_random.h"
#include "qor/qor_string.h"
#include "qor/qor_symbol.h"

using namespace qor::objectlayer;

namespace qor::objectlayer {

zob_method_fn g_zob_object_method = nullptr;
zob_getmethod_fn g_zob_object_getmethod = nullptr;

}  // namespace qor::objectlayer

namespace {

std::atomic<bool> s_obex_started{false};
std::atomic<t_obex_classinit> s_sketch_init{nullptr};

// The extension's entry points, in the order of their selectors below.
constexpr const char* k_zob_selectors[] = {
    "exp_zob_object_method",
    "exp_zob_object_getmethod",
    "exp_zob_object_findregistered",
    "exp_qor_zob_obex_zobob_get",
    "exp_qor_zob_method_is_attr",
    "exp_qor_zob_method_is_undocumented",
    "exp_qor_zob_method_is_groupreference",
    "exp_qor_zob_obex_attrlist_get",
    "exp_zob_mop_ioproc_tosym",
    "exp_qor_zob_classex_get",
    "exp_qor_defer_method",
    "exp_qor_zob_usurp_method",
};
constexpr size_t k_zob_count = sizeof(k_zob_selectors) / sizeof(k_zob_selectors[0]);
method s_zob_entry[k_zob_count] = {};
std::atomic<bool> s_zob_bound{false};

void register_nobox(t_class* c)
{
    if (c)
        class_register(syms().nobox, c);
}

}  // namespace

QOR_BEGIN_C

// Built-in entries, filled at start-up.
t_messlist _mess_nonmethod = {};
t_messlist _mess_freemethod = {};
t_messlist g_mess_attr_getdump = {};
t_messlist g_mess_attr_set = {};

long obex_started(void)
{
    return s_obex_started.load(std::memory_order_acquire) ? 1 : 0;
}

t_errorcode obex_init(void)
{
    if (s_obex_started.exchange(true, std::memory_order_acq_rel))
        return QOR_ERR_NONE;
    rand_setseed(0);
    rerand();

    syms_make();
    const Symbols& s = syms();
    _mess_nonmethod = {s.nonmethod, fn_cast<method>(method_false), {}};
    _mess_freemethod = {s.free, fn_cast<method>(object_free), {}};
    g_mess_attr_getdump = {s.attr_getdump, fn_cast<method>(object_attr_getdump), {A_GIMME}};
    g_mess_attr_set = {s.attr_setvalueof, fn_cast<method>(object_attr_setvalueof), {A_GIMME}};

    linklist_initclass();
    hashtab_initclass();
    if (class_namespace_init() != QOR_ERR_NONE) {
        qor_error("couldn't make class namespace");
        return QOR_ERR_GENERIC;
    }
    register_nobox(linklist_getclass());
    register_nobox(hashtab_getclass());
    register_nobox(hashtab_entry_getclass());

    // the remaining core classes, in this order
    method_object_initclass();
    atomarray_init();
    attr_init();
    scheduler_init();
    reg_object_init();
    object_reference_init();
    obex_container_init();
    string_initclass();
    dictionary_initclass();
    obex_tester_init();
    if (t_obex_classinit sketch_init = s_sketch_init.load(std::memory_order_acquire))
        sketch_init();
    quickmap_initclass();
    symobject_initclass();
    xmltree_init();
    multigraph_init();
    // the classes of higher layers (files, reference pages, parameters, the
    // dict box, projects), as they registered at start-up
    qor::kernelhooks::run_classinits();
    return QOR_ERR_NONE;
}

void obex_setsketchinit(t_obex_classinit fn)
{
    s_sketch_init.store(fn, std::memory_order_release);
}

t_errorcode obex_shutdown(void)
{
    return qor::kernelhooks::run_shutdowns();
}

long obex_zob_init(void)
{
    if (s_zob_bound.load(std::memory_order_acquire))
        return 1;
    void* zob = syms().zobrin->s_thing;
    if (!is_object(zob))
        return 0;
    method found[k_zob_count];
    for (size_t i = 0; i < k_zob_count; ++i) {
        found[i] = zgetfn(zob, gensym(k_zob_selectors[i]));
        if (!found[i])
            return 0;
    }
    for (size_t i = 0; i < k_zob_count; ++i)
        s_zob_entry[i] = found[i];
    g_zob_object_method = fn_cast<zob_method_fn>(s_zob_entry[0]);
    g_zob_object_getmethod = fn_cast<zob_getmethod_fn>(s_zob_entry[1]);
    s_zob_bound.store(true, std::memory_order_release);
    return 1;
}

QOR_END_C
