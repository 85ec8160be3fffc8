// The plug-in's entry point.
#include "workspace.h"

QOR_BEGIN_C
__attribute__((visibility("default"))) int ext_main(void)
{
    workspace_class_init();
    return 0;
}
QOR_END_C
