// Fuzz target for the inspector's recent-attribute file of the preferences
// folder (the attributes changed lately, per class and for boxes): any bytes
// read into the lists or are refused; no list grows past its size, every name
// read is a non-empty symbol, and the lists write back. Each input starts from
// empty lists.
#include <cstddef>
#include <cstdint>

#include "jpatcherlib/inspector/jinspector_views.h"
#include "fuzz_input.h"
#include "kernel_boot.h"
#include "qor/qor.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_object.h"
#include "qor/qor_sysmem.h"
#include "scratch_folder.h"

namespace {

const fuzzsupport::ScratchFolder& folder()
{
    // a function-static object: its folder is removed when the run ends
    static const fuzzsupport::ScratchFolder f = [] {
        qortest::bootKernel();
        return fuzzsupport::ScratchFolder("recentattrs");
    }();
    return f;
}

void checkList(t_symbol* cls, long limit)
{
    long n = 0;
    t_symbol** names = nullptr;
    jinspector_recentnames(cls, &n, &names);
    if (n > limit || n < 0)
        __builtin_trap();   // a list past its size
    for (long i = 0; i < n; ++i)
        if (!names[i] || !names[i]->s_name[0])
            __builtin_trap();   // an empty name kept
    sysmem_freeptr(names);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    const auto& dir = folder();
    jinspector_recent_clear();
    if (!dir.write("inspector_recent.qorpref", data, size))
        return 0;
    jinspector_recent_read(dir.path());
    checkList(nullptr, JINSPECTOR_RECENT_BOX);
    // every list the file names
    t_dictionary* d = nullptr;
    if (dictionary_read("inspector_recent.qorpref", dir.path(), &d) == QOR_ERR_NONE && d) {
        long nk = 0;
        t_symbol** keys = nullptr;
        dictionary_getkeys(d, &nk, &keys);
        for (long k = 0; k < nk; ++k)
            if (keys[k] != gensym("jboxattr"))
                checkList(keys[k], JINSPECTOR_RECENT_CLASS);
        if (keys)
            dictionary_freekeys(d, nk, keys);
        object_free(d);
    }
    (void) jinspector_isrecent(gensym("newobj"), gensym("patching_rect"), 0);
    (void) jinspector_isrecent(nullptr, gensym("fontsize"), 1);
    dir.remove("inspector_recent.qorpref");
    jinspector_recent_write(dir.path());
    jinspector_recent_clear();
    return 0;
}
