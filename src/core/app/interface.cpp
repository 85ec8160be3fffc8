// The interface start-up step: finds the "interfaces" support folder and
// hands it to the menu layer, which reads the interface definition there.
// The menu layer sits above the application core and registers its loader
// at start-up; without one (a process with no window layer) nothing is read.
#include "core/app/appsteps.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"

namespace {

t_interface_loader s_loader = nullptr;

}  // namespace

QOR_BEGIN_C

void interface_setloader(t_interface_loader fn)
{
    s_loader = fn;
}

void interface_init(void)
{
    short path = 0;
    if (path_sysnameinpath("interfaces", &path) != 0 || path == 0) {
        cpost("no interfaces folder, you are in serious trouble!\n");
        path = 0;
    }
    if (s_loader)
        s_loader(path);
}

QOR_END_C
