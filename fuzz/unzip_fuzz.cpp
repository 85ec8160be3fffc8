// Unpacking an archive of arbitrary bytes with "qorzlib": whatever it holds,
// nothing is written outside the destination folder (a folder inside a
// sandbox, removed at exit; anything that lands beside it aborts the run).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_input.h"
#include "kernel_boot.h"
#include "qorzlib.h"
#include "qor/qor.h"
#include "scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    namespace fs = std::filesystem;
    // a function-static object: destroyed (the folder removed) when the run ends
    static const fuzzsupport::ScratchFolder box = [] {
        qortest::bootKernel();
        qorzlib_class_init();
        return fuzzsupport::ScratchFolder("unzip");
    }();
    if (box.root().empty() || !box.write("in.zip", data, size))
        return 0;
    const fs::path sandbox = box.root();
    const fs::path archive = sandbox / "in.zip";
    const fs::path dest = sandbox / "a/b/dest";
    qorzlib_unzipto(archive.c_str(), dest.c_str());
    // only the archive and the destination's own folders may exist in the sandbox
    for (auto it = fs::recursive_directory_iterator(sandbox); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path p = it->path();
        if (p == archive || p == sandbox / "a" || p == sandbox / "a/b" || p == dest)
            continue;
        const auto rel = p.lexically_relative(dest);
        if (rel.empty() || *rel.begin() == "..")
            std::abort();   // something landed outside the destination
    }
    std::error_code ec;
    fs::remove_all(sandbox / "a", ec);
    return 0;
}
