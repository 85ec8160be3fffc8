// Fuzz target for the colour swatches file of the preferences folder: any
// bytes read into the swatch store or are refused, never a crash; whatever was
// read writes back and reads again. Each input starts from the initial swatches.
#include <cstddef>
#include <cstdint>

#include "jpatcherlib/colour/ColourSupport.h"
#include "fuzz_input.h"
#include "kernel_boot.h"
#include "qor/qor.h"
#include "scratch_folder.h"

namespace {

const fuzzsupport::ScratchFolder& folder()
{
    // a function-static object: its folder is removed when the run ends
    static const fuzzsupport::ScratchFolder f = [] {
        qortest::bootKernel();
        return fuzzsupport::ScratchFolder("swatches");
    }();
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    const auto& dir = folder();
    swatches_reset(0);
    if (!dir.write("swatches.json", data, size))
        return 0;
    if (swatches_read("swatches.json", dir.path()) == QOR_ERR_NONE) {
        t_jrgba c {};
        for (long i = -1; i <= SWATCHES_COUNT; ++i)
            swatches_getcolor(i, &c);
        if (swatches_write("swatches-out.json", dir.path()) == QOR_ERR_NONE &&
            swatches_read("swatches-out.json", dir.path()) != QOR_ERR_NONE)
            __builtin_trap();   // what was written cannot be read back
    }
    swatches_reset(0);
    return 0;
}
