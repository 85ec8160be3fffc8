// Unpacking an archive of arbitrary bytes with "qorzlib": whatever it holds,
// nothing is written outside the destination folder (a folder inside a
// sandbox; anything that lands beside it aborts the run).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "kernel_boot.h"
#include "qorzlib.h"
#include "qor/qor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace fs = std::filesystem;
    static const fs::path sandbox = [] {
        qortest::bootKernel();
        qorzlib_class_init();
        fs::path p = fs::temp_directory_path() / ("qor_unzip_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    const fs::path archive = sandbox / "in.zip";
    const fs::path dest = sandbox / "a/b/dest";
    if (FILE* f = std::fopen(archive.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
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
