// A folder of the fuzz program's own under /tmp, removed at exit, known to the
// path layer; the targets write each input there as the file their reader opens.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "qor/qor_path.h"

namespace fuzzsupport {

class ScratchFolder {
public:
    explicit ScratchFolder(const char* tag)
    {
        std::string tmpl = std::string("/tmp/qor_") + tag + "_fuzz_XXXXXX";
        if (mkdtemp(tmpl.data()))
            root_ = tmpl;
        char leaf[MAX_PATH_CHARS] = {0};
        if (!root_.empty())
            path_frompathname(root_.c_str(), &path_, leaf);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!root_.empty())
            std::filesystem::remove_all(root_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    short path() const { return path_; }
    const std::string& root() const { return root_; }

    // Writes the bytes as the named file of the folder; false when it cannot.
    bool write(const char* name, const uint8_t* data, size_t size) const
    {
        if (root_.empty())
            return false;
        FILE* f = std::fopen((root_ + "/" + name).c_str(), "wb");
        if (!f)
            return false;
        const bool ok = std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && ok;
    }
    void remove(const char* name) const
    {
        std::error_code ignored;
        std::filesystem::remove(root_ + "/" + name, ignored);
    }

private:
    std::string root_;
    short path_ = 0;
};

}  // namespace fuzzsupport
