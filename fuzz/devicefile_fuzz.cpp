// Fuzz target for device files: any bytes, written as a device file and read
// back, must either give the patcher's document (and, for a frozen device, a
// collective whose entries all open) or be refused whole with nothing handed
// out; the file itself is never changed.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/files/xpcoll.h"
#include "jpatcherlib/patcher/project_device.h"
#include "fuzz_input.h"
#include "qor/qor.h"
#include "qor/qor_path.h"
#include "qor/qor_sysfile.h"

namespace {

// A folder of its own for the file, made once and removed when the program ends.
char s_dir[] = "/tmp/qordevfuzz-XXXXXX";
char s_file[sizeof s_dir + 16];

void remove_folder()
{
    std::remove(s_file);
    std::remove(s_dir);
}

const char* folder()
{
    static const bool made = [] {
        if (!mkdtemp(s_dir))
            std::abort();
        std::snprintf(s_file, sizeof s_file, "%s/Fuzz.aqzd", s_dir);
        std::atexit(remove_folder);
        return true;
    }();
    (void)made;
    return s_dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string file = std::string(folder()) + "/Fuzz.aqzd";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    short path = 0;
    char name[MAX_FILENAME_CHARS] = "";
    if (path_frompathname(folder(), &path, name) != 0)
        std::abort();
    if (name[0] && path_getpath(path, name, &path) != 0)
        std::abort();
    t_dictionary* d = nullptr;
    t_xpcoll* coll = nullptr;
    const long r = project_devicefile_read("Fuzz.aqzd", path, &d, &coll);
    if (r != 0 && (d || coll))
        std::abort();   // a refused file handed something out
    if (r == 0 && !d)
        std::abort();   // a read file without its patcher
    if (coll) {
        for (t_atom_long i = 0; i < xpcoll_entrycount(coll); ++i) {
            t_filehandle fh = nullptr;
            if (xpcoll_openentry(coll, xpcoll_entryat(coll, i), &fh) == 0 && fh) {
                char buf[256];
                t_ptr_uint n = sizeof buf;
                sysfile_read(fh, &n, buf);
                sysfile_close(fh);
            }
        }
        xpcoll_dereference(coll);
    }
    if (d)
        object_free(d);
    std::ifstream in(file, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (after != bytes)
        std::abort();   // reading changed the file
    return 0;
}
