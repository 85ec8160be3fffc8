// Hooks through which the kernel reaches the layers above it (see
// kernel_hooks.h). The slots are written at start-up, before any other thread
// runs kernel code, and only read afterwards.
#include "core/object/kernel_hooks.h"
#include "qor/qor_defaults.h"

#include <vector>

namespace {

t_kernel_patcher_hooks s_patcher = {};
t_kernel_parameter_hooks s_parameter = {};
t_kernel_file_hooks s_files = {};
t_kernel_defaults_hooks s_defaults = {};
t_kernel_boxclass_hook s_boxclass = nullptr;
std::vector<t_kernel_initstep> s_classinits;
std::vector<t_kernel_shutdownstep> s_shutdowns;

template <typename T>
void add_once(std::vector<T>& steps, T step)
{
    if (!step)
        return;
    for (T s : steps)
        if (s == step)
            return;
    steps.push_back(step);
}

}  // namespace

QOR_BEGIN_C

// The attribute of attributes whose default the defaults store keeps; set by the store.
t_symbol* ps_defaultname = nullptr;

void kernel_setpatcherhooks(const t_kernel_patcher_hooks* hooks)
{
    s_patcher = hooks ? *hooks : t_kernel_patcher_hooks{};
}

void kernel_setdefaultshooks(const t_kernel_defaults_hooks* hooks)
{
    s_defaults = hooks ? *hooks : t_kernel_defaults_hooks{};
}

void kernel_setparameterhooks(const t_kernel_parameter_hooks* hooks)
{
    s_parameter = hooks ? *hooks : t_kernel_parameter_hooks{};
}

void kernel_setfilehooks(const t_kernel_file_hooks* hooks)
{
    s_files = hooks ? *hooks : t_kernel_file_hooks{};
}

void kernel_setboxclasshook(t_kernel_boxclass_hook hook)
{
    s_boxclass = hook;
}

void kernel_addclassinit(t_kernel_initstep step)
{
    add_once(s_classinits, step);
}

void kernel_addshutdown(t_kernel_shutdownstep step)
{
    add_once(s_shutdowns, step);
}

QOR_END_C

namespace qor::kernelhooks {

const t_kernel_patcher_hooks& patcher()
{
    return s_patcher;
}

const t_kernel_defaults_hooks& defaults()
{
    return s_defaults;
}

const t_kernel_parameter_hooks& parameter()
{
    return s_parameter;
}

const t_kernel_file_hooks& files()
{
    return s_files;
}

t_kernel_boxclass_hook boxclass()
{
    return s_boxclass;
}

void run_classinits()
{
    for (t_kernel_initstep step : s_classinits)
        step();
}

t_errorcode run_shutdowns()
{
    t_errorcode result = QOR_ERR_NONE;
    for (t_kernel_shutdownstep step : s_shutdowns) {
        const t_errorcode e = step();
        if (result == QOR_ERR_NONE)
            result = e;
    }
    return result;
}

}  // namespace qor::kernelhooks
