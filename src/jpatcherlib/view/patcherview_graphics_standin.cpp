// Which drawing context a patcher view paints into now, for code that runs
// before the patcher view object exists in this build: weak definitions that
// the patcher view's own (strong) ones replace at link time. Main thread.
#include <unordered_map>

#include "qor/qor_jgraphics.h"
#include "qor/qor_object.h"

namespace {
std::unordered_map<t_object*, t_jgraphics*>& contexts()
{
    static auto* m = new std::unordered_map<t_object*, t_jgraphics*>;
    return *m;
}
}  // namespace

extern "C" __attribute__((weak)) t_jgraphics* patcherview_get_jgraphics(t_object* view)
{
    auto it = contexts().find(view);
    return it != contexts().end() ? it->second : nullptr;
}

extern "C" __attribute__((weak)) void patcherview_set_jgraphics(t_object* view, t_jgraphics* g)
{
    if (g)
        contexts()[view] = g;
    else
        contexts().erase(view);
}
