// The data view classes at start-up. Main thread, once. The row map is no
// kernel class here, so it has no step of its own.
#include "jpatcherlib/dataview/dataview_startup.h"

#include "jpatcherlib/testboxes/jdatatest.h"
#include "jpatcherlib/dataview/jdatatree.h"
#include "jpatcherlib/dataview/jdataview_internal.h"
#include "qor/qor_post.h"

QOR_BEGIN_C

void dataview_initclasses(void)
{
    struct Step { const char* name; void (*fn)(); };
    for (const Step& s : {Step{"jdatatest_initclass", jdatatest_initclass},
                          Step{"jdataview_initclass", jdataview_initclass},
                          Step{"jdatatree_initclass", jdatatree_initclass}}) {
        cpost("startup call: %s\n", s.name);
        s.fn();
    }
}

QOR_END_C
