// The class "qorzlib": "zip" and "qorzip" (folder path, archive path) write
// an archive holding the folder; "unzip" (archive path, destination folder
// path) unpacks it below the destination; "unqorzip" (archive, destination,
// out project file name, out folder id) also finds the project file it
// holds. Each answers 0 on success. Main thread; one object per operation.
//
// Archives keep each file's permission bits (a plug-in's code stays
// executable). Unpacking trusts no name: an entry whose name is absolute,
// holds a ".." part or a backslash, or is a symbolic link refuses the whole
// archive before anything is written, so nothing lands outside the
// destination folder.
#include "qorzlib.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <unzip.h>
#include <zip.h>

#include "qor/qor.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned long k_madeByUnix = 3ul << 8;   // "version made by": Unix, so the mode bits are read back
t_class* s_qorzlib_class = nullptr;

struct ZipFile {
    zipFile z = nullptr;
    ~ZipFile() { if (z) zipClose(z, nullptr); }
};

struct UnzFile {
    unzFile u = nullptr;
    ~UnzFile() { if (u) unzClose(u); }
};

bool add_entry(zipFile z, const std::string& name, const fs::path& file, mode_t mode, bool folder)
{
    zip_fileinfo info{};
    info.external_fa = (static_cast<uLong>(mode) & 0xFFFF) << 16;
    if (zipOpenNewFileInZip4_64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, folder ? 0 : Z_DEFLATED,
                                folder ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0,
                                k_madeByUnix | 20, 0, 1) != ZIP_OK)
        return false;
    bool ok = true;
    if (!folder) {
        FILE* in = std::fopen(file.c_str(), "rb");
        if (!in)
            ok = false;
        char buf[65536];
        while (ok) {
            size_t n = std::fread(buf, 1, sizeof buf, in);
            if (n && zipWriteInFileInZip(z, buf, static_cast<unsigned>(n)) != ZIP_OK)
                ok = false;
            if (n < sizeof buf) {
                ok = ok && !std::ferror(in);
                break;
            }
        }
        if (in)
            std::fclose(in);
    }
    return zipCloseFileInZip(z) == ZIP_OK && ok;
}

// The entry's path below the destination, or false when its name may not be
// unpacked (absolute, empty parts, "..", a backslash or a drive letter).
bool safe_name(const std::string& name, fs::path& out)
{
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
        (name.size() > 1 && name[1] == ':'))
        return false;
    fs::path rel;
    size_t at = 0;
    while (at <= name.size()) {
        size_t slash = name.find('/', at);
        std::string part = name.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            rel /= part;
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    if (rel.empty())
        return false;
    out = rel;
    return true;
}

struct Entry {
    std::string name;
    fs::path rel;
    bool folder;
    mode_t mode;   // 0: none recorded
};

// Reads the directory and checks every name; false (error posted) when one refuses the archive.
bool list_entries(unzFile u, const char* archive, std::vector<Entry>& out)
{
    for (int r = unzGoToFirstFile(u); r == UNZ_OK; r = unzGoToNextFile(u)) {
        // the name's length first, then the whole name (the library adds no
        // NUL to a name that fills its buffer)
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(u, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            object_error(nullptr, "qorzlib: %s: damaged archive", archive);
            return false;
        }
        std::vector<char> buf(static_cast<size_t>(info.size_filename) + 1, 0);
        if (unzGetCurrentFileInfo64(u, &info, buf.data(), static_cast<uLong>(buf.size()), nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            object_error(nullptr, "qorzlib: %s: damaged archive", archive);
            return false;
        }
        Entry e;
        e.name.assign(buf.data(), static_cast<size_t>(info.size_filename));
        // named in messages by its first 120 bytes at most
        std::string shown = e.name.substr(0, e.name.find('\0'));
        if (shown.size() > 120)
            shown = shown.substr(0, 120) + "...";
        const char* name = shown.c_str();
        if (e.name.find('\0') != std::string::npos) {
            object_error(nullptr, "qorzlib: %s: entry %s holds a NUL in its name: archive refused", archive, name);
            return false;
        }
        e.folder = !e.name.empty() && e.name.back() == '/';
        const bool unixmode = (info.version >> 8) == 3;
        e.mode = unixmode ? static_cast<mode_t>(info.external_fa >> 16) : 0;
        if (unixmode && S_ISLNK(e.mode)) {
            object_error(nullptr, "qorzlib: %s: entry %s is a symbolic link: archive refused", archive, name);
            return false;
        }
        if (!safe_name(e.name, e.rel)) {
            object_error(nullptr, "qorzlib: %s: entry %s leaves the destination folder: archive refused", archive,
                         name);
            return false;
        }
        out.push_back(e);
    }
    return true;
}

bool extract_current(unzFile u, const fs::path& target)
{
    if (unzOpenCurrentFile(u) != UNZ_OK)
        return false;
    FILE* f = std::fopen(target.c_str(), "wb");
    bool ok = f != nullptr;
    char buf[65536];
    while (ok) {
        int n = unzReadCurrentFile(u, buf, sizeof buf);
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else if (std::fwrite(buf, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n))
            ok = false;
    }
    if (f && std::fclose(f) != 0)
        ok = false;
    return unzCloseCurrentFile(u) == UNZ_OK && ok;   // UNZ_CRCERROR for damaged data
}

t_atom_long m_zip(t_object*, t_symbol* folder, t_symbol* archive)
{
    return folder && archive ? qorzlib_zipfolder(folder->s_name, archive->s_name) : -1;
}

t_atom_long m_unzip(t_object*, t_symbol* archive, t_symbol* destination)
{
    return archive && destination ? qorzlib_unzipto(archive->s_name, destination->s_name) : -1;
}

// Unpacks a zipped project and finds its project file (a ".qorproj" file in
// the archive's top folder, else anywhere, the shallowest first).
t_atom_long m_unqorzip(t_object*, t_symbol* archive, t_symbol* destination, char* outname, short* outpath)
{
    if (outname)
        *outname = 0;
    if (outpath)
        *outpath = 0;
    if (!archive || !destination)
        return -1;
    if (qorzlib_unzipto(archive->s_name, destination->s_name) != 0)
        return -1;
    UnzFile u;
    u.u = unzOpen64(archive->s_name);
    std::vector<Entry> entries;
    if (!u.u || !list_entries(u.u, archive->s_name, entries))
        return -1;
    const Entry* best = nullptr;
    for (const Entry& e : entries)
        if (!e.folder && e.rel.extension() == ".qorproj" &&
            (!best || std::distance(e.rel.begin(), e.rel.end()) < std::distance(best->rel.begin(), best->rel.end())))
            best = &e;
    if (!best) {
        object_error(nullptr, "qorzlib: %s: no project file in the archive", archive->s_name);
        return -1;
    }
    const fs::path file = fs::path(destination->s_name) / best->rel;
    short folder = 0;
    char name[MAX_PATH_CHARS];
    if (path_frompathname(file.parent_path().c_str(), &folder, name) != 0 || name[0])
        return -1;
    if (outname)
        strncpy_zero(outname, file.filename().c_str(), MAX_PATH_CHARS);
    if (outpath)
        *outpath = folder;
    return 0;
}

void* qorzlib_new(t_symbol*, long, t_atom*)
{
    return object_alloc(s_qorzlib_class);
}

}  // namespace

QOR_BEGIN_C

long qorzlib_zipfolder(const char* folder, const char* archive)
{
    std::error_code ec;
    const fs::path root = fs::path(folder).lexically_normal();
    fs::path top = root.filename().empty() ? root.parent_path() : root;
    if (!fs::is_directory(top, ec)) {
        object_error(nullptr, "qorzlib: %s: no such folder", folder);
        return -1;
    }
    // written beside the archive, then renamed over it: never half an archive
    const std::string temp = std::string(archive) + ".part";
    bool ok = true;
    {
        ZipFile z;
        z.z = zipOpen64(temp.c_str(), APPEND_STATUS_CREATE);
        if (!z.z) {
            object_error(nullptr, "qorzlib: %s: can't create the archive (%s)", archive, std::strerror(errno));
            return -1;
        }
        const std::string base = top.filename().string();
        struct stat st;
        ok = ::stat(top.c_str(), &st) == 0 && add_entry(z.z, base + "/", top, st.st_mode, true);
        for (auto it = fs::recursive_directory_iterator(top, fs::directory_options::none, ec);
             ok && !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const fs::path p = it->path();
            if (::lstat(p.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
                continue;   // links are not archived: unpacking refuses them
            const std::string name = base + "/" + p.lexically_relative(top).string() + (S_ISDIR(st.st_mode) ? "/" : "");
            ok = add_entry(z.z, name, p, st.st_mode, S_ISDIR(st.st_mode));
        }
        ok = ok && !ec;
        if (zipClose(z.z, nullptr) != ZIP_OK)
            ok = false;
        z.z = nullptr;
    }
    if (!ok || std::rename(temp.c_str(), archive) != 0) {
        ::unlink(temp.c_str());
        object_error(nullptr, "qorzlib: %s: error writing the archive", archive);
        return -1;
    }
    return 0;
}

long qorzlib_unzipto(const char* archive, const char* destination)
{
    UnzFile u;
    u.u = unzOpen64(archive);
    if (!u.u) {
        object_error(nullptr, "qorzlib: %s: not a zip archive", archive);
        return -1;
    }
    std::vector<Entry> entries;
    if (!list_entries(u.u, archive, entries))
        return -1;
    std::error_code ec;
    const fs::path dest(destination);
    fs::create_directories(dest, ec);
    if (!fs::is_directory(dest)) {
        object_error(nullptr, "qorzlib: %s: can't make the destination folder", destination);
        return -1;
    }
    size_t i = 0;
    for (int r = unzGoToFirstFile(u.u); r == UNZ_OK && i < entries.size(); r = unzGoToNextFile(u.u), ++i) {
        const Entry& e = entries[i];
        const fs::path target = dest / e.rel;
        if (e.folder) {
            fs::create_directories(target, ec);
            if (ec) {
                object_error(nullptr, "qorzlib: %s: can't make %s", archive, e.name.c_str());
                return -1;
            }
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        if (fs::is_symlink(target, ec))
            fs::remove(target, ec);   // never write through a link that was already there
        if (!extract_current(u.u, target)) {
            object_error(nullptr, "qorzlib: %s: error unpacking %s", archive, e.name.c_str());
            return -1;
        }
        if (e.mode & 0777)
            ::chmod(target.c_str(), e.mode & 0777);   // permission bits only: no set-id bits
    }
    return 0;
}

void qorzlib_class_init(void)
{
    if (s_qorzlib_class)
        return;
    t_class* c = class_new("qorzlib", reinterpret_cast<method>(reinterpret_cast<void*>(qorzlib_new)), nullptr, sizeof(t_object), nullptr,
                           A_GIMME, 0);
    class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void*>(m_zip)), "zip", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void*>(m_zip)), "qorzip", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void*>(m_unzip)), "unzip", A_CANT, 0);
    class_addmethod(c, reinterpret_cast<method>(reinterpret_cast<void*>(m_unqorzip)), "unqorzip", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_qorzlib_class = c;
}

QOR_END_C
