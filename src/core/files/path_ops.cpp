// File and folder operations by (name, path id): opening and creating file
// handles, information, dates and sizes, copying, moving, renaming, deleting,
// the standard folders (home, Documents, desktop, "Qor" in Documents, the
// application's temporary folder "temp64-%s"), plug-in bundles, and the
// temporary files deleted at quit. Main thread. A failed open or create leaves
// no handle behind; errors are platform file errors (path_getlasterror).
#include <juce_core/juce_core.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/files/path_internal.h"
#include "core/files/xpcoll.h"
#include "core/files/sysfile_internal.h"
#include "qor/qor_post.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "system/files/fsref.h"

namespace {

// One entry of the list that path_appendtempfile fills and path_deletetempfiles walks. The name is
// copied into the entry, so the caller's string may go away after the call; the path id stands
// beside it because deletion resolves the pair again later.
struct TempFile {
    char name[256];
    short path;
};

// Allocated by the first path_appendtempfile and kept afterwards. A null pointer and an empty list
// both mean that nothing waits for deletion.
std::vector<TempFile>* s_path_tempfiles = nullptr;
// Shared by all threads, unlike s_lastcause: a failure on another thread can replace this code
// before the caller reads it.
std::atomic<short> s_lasterror{0};
thread_local int s_lastcause = 0;   // the system's error number behind this thread's last failure
// An empty string means that no file is remembered. path_setexistingfile sets the name and path
// together, and path_createsysfile applies them to each file it newly makes until they are
// cleared.
char s_existing_name[MAX_FILENAME_CHARS];
short s_existing_path = 0;
short s_tempfolder = 0;        // made anew once per run
bool s_tempfolder_made = false;
// Stays -1 until the lock file has been opened. The descriptor is kept open on purpose: closing it
// would drop the lock, and another run starting up could then empty the folder under this one.
int s_templock = -1;           // this run's shared lock on the temporary folder

// A signal can interrupt a waiting flock with EINTR before the lock is held, so the call is
// repeated. Any other failure returns with errno still set. This matters most for the blocking
// LOCK_SH request in path_tempfolder.
int flock_retry(int fd, int op)
{
    int r;
    do
        r = ::flock(fd, op);
    while (r != 0 && errno == EINTR);
    return r;
}

// True for a folder holding nothing (also when it cannot be read: then it is
// not taken as empty).
bool folder_is_empty(const char* dir)
{
    DIR* d = ::opendir(dir);
    if (!d)
        return false;
    // Even an empty folder lists "." and "..", so the first other name settles the answer. Hidden
    // files count as contents.
    bool empty = true;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    ::closedir(d);
    return empty;
}

// Common exit for failures. It keeps the system's number for path_lasterrortext, publishes the
// platform code for path_getlasterror, and returns -1 so that callers can write "return
// fail(errno)". A zero is turned into EIO, so a failure is not recorded as error number 0.
short fail(int err)
{
    s_lastcause = err ? err : EIO;
    path_setlasterror(fsref_oserr(s_lastcause));
    return -1;
}

// Writes *fh only on success; both callers set it to null beforehand. The descriptor belongs to
// this function until sysfile_fromfd has wrapped it, so each failing path after the open closes
// it.
short open_handle(const char* sys, int mode, t_filehandle* fh)
{
    // The 0666 matters only with O_CREAT and is reduced by the umask: under 022 a new file gets
    // 0644. O_CLOEXEC keeps the descriptor out of programs started later.
    int fd = ::open(sys, mode | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(errno);
    struct stat st;
    // Opening a folder read-only succeeds on this platform, so folders have to be turned away
    // here. Asking the descriptor rather than the path means the answer is about the very item
    // that was opened.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(EISDIR);
    }
    t_filehandle f = sysfile_fromfd(fd);
    if (!f) {
        ::close(fd);
        return fail(ENOMEM);
    }
    *fh = f;
    return 0;
}

std::string home_folder()
{
    const char* h = std::getenv("HOME");
    if (h && *h)
        return h;
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName().toStdString();
}

// The preferences folder: ${XDG_CONFIG_HOME:-~/.config}/Yutbek, made when missing.
std::string preferences_folder()
{
    const char* x = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, since the result would depend on the current folder.
    // With HOME=/home/u and no override the result is /home/u/.config/Yutbek. Only these last two
    // levels are made, and the mkdir results are not examined because "already there" is the usual
    // one.
    std::string base = (x && *x && x[0] == '/') ? std::string(x) : home_folder() + "/.config";
    std::string p = base + "/Yutbek";
    ::mkdir(base.c_str(), 0755);
    ::mkdir(p.c_str(), 0755);
    return p;
}

// One string value of an XML property list (CFBundleIdentifier and the like).
bool plist_string(const std::string& plist, const char* key, std::string& out)
{
    juce::File f(plist);
    // This is a plain text search, not an XML parser. Files above 1048576 bytes are refused before
    // they are loaded into memory.
    if (!f.existsAsFile() || f.getSize() > (1 << 20))
        return false;
    std::string text = f.loadFileAsString().toStdString();
    std::string k = std::string("<key>") + key + "</key>";
    size_t at = text.find(k);
    if (at == std::string::npos)
        return false;
    size_t open = text.find("<string>", at + k.size());
    // The value must belong to this key. If another <key> comes before the next <string>, this key
    // holds something else, such as <true/>, and taking the string would return a later key's
    // value.
    size_t next = text.find("<key>", at + k.size());
    if (open == std::string::npos || (next != std::string::npos && next < open))
        return false;
    size_t close = text.find("</string>", open);
    if (close == std::string::npos)
        return false;
    // 8 is the length of "<string>". For "<string>a.b.Tool</string>" with open at 100, close is at
    // 116, so 116 - 100 - 8 = 8 characters are taken from 108 on: "a.b.Tool". Entities such as
    // &amp; are not decoded.
    out = text.substr(open + 8, close - open - 8);
    return true;
}

// Shared by folder creation and folder copying. With fresh false an existing folder is kept with
// its contents; with fresh true it is deleted and made again. A plain file of that name is an
// error in both cases. *newpath is 0 unless the call succeeds.
short make_folder(short path, const char* name, short* newpath, bool fresh)
{
    if (newpath)
        *newpath = 0;
    char sys[MAX_PATH_CHARS];
    if (!name || !*name || !path_sysname(path, name, sys, sizeof sys))
        return -1;
    struct stat st;
    if (::stat(sys, &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            return fail(EEXIST);
        // The stat above follows a symbolic link but path_removeitem does not: for a link to a
        // folder only the link goes, and a real folder takes its place. A real folder is deleted
        // with everything in it.
        if (fresh && path_removeitem(sys) != 0)
            return -1;
    }
    // EEXIST is the normal answer when an existing folder is being kept, so it does not count as a
    // failure.
    if (::mkdir(sys, 0777) != 0 && errno != EEXIST)
        return fail(errno);
    short id = path_fromsyspath(sys);
    if (!id)
        return -1;
    if (newpath)
        *newpath = id;
    return 0;
}

// Copies the contents of srcpath into a folder called name inside dstpath. With merge the existing
// folder there is kept and filled up, otherwise it is deleted first. The first failing entry ends
// the copy, and what was copied until then stays.
short copy_folder(short srcpath, short dstpath, const char* name, long recursive, short* newpath, bool merge)
{
    if (newpath)
        *newpath = 0;
    short dst = 0;
    if (make_folder(dstpath, name, &dst, !merge) != 0)
        return -1;
    t_folderiter* it = path_openfolder(srcpath);
    if (!it)
        return -1;
    char entry[MAX_PATH_CHARS];
    t_fourcc type = 0;
    short err = 0;
    while (!err && path_foldernextfile(it, &type, entry, PATH_REPORTPACKAGEASFOLDER | PATH_NOALIASRESOLUTION)) {
        if (recursive && type == QOR_FOURCC('f', 'o', 'l', 'd')) {
            short sub = 0;
            // The recursion works on path ids, so a subfolder needs its own id before it can be
            // opened. The same merge choice applies at each level.
            if (path_getpath(srcpath, entry, &sub) != 0)
                err = -1;
            else
                err = copy_folder(sub, dst, entry, recursive, nullptr, merge);
        } else {
            err = path_copyfile(srcpath, entry, dst, entry);
        }
    }
    // The iterator is closed before the error is looked at, so a failed copy releases it too. The
    // new folder's id is handed out only when the whole copy succeeded.
    path_closefolder(it);
    if (err)
        return err;
    if (newpath)
        *newpath = dst;
    return 0;
}

// Writes all of `data` into a device or a pipe that stays in place. The open
// does not wait: a pipe without a reader refuses at once.
short write_into_node(const std::string& target, const char* data, size_t size)
{
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal of the process.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    // From here on waiting is wanted. With O_NONBLOCK left on, a full pipe would answer EAGAIN and
    // the loop would stop with only part of the data written.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int err = 0;
    for (size_t done = 0; done < size && !err;) {
        // A write may take less than it was offered: of 10000 bytes with 4096 taken, the next
        // round offers the remaining 5904. EINTR matches no branch below, so the same range is
        // tried again. A result of 0 becomes EIO, as the loop would otherwise make no progress.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno != EINTR)
            err = errno;
        else if (n == 0)
            err = EIO;
        else if (n > 0)
            done += static_cast<size_t>(n);
    }
    // close can report a write error that was held back. It is used only when nothing failed
    // earlier, so the first cause is the one reported.
    if (::close(fd) != 0 && !err)
        err = errno;
    return err ? fail(err) : 0;
}

}  // namespace

QOR_BEGIN_C

short path_getlasterror(void)
{
    return s_lasterror.load(std::memory_order_relaxed);
}

void path_setlasterror(short err)
{
    // Sets the platform code alone. The text from path_lasterrortext still describes the last
    // fail() on the calling thread.
    s_lasterror.store(err, std::memory_order_relaxed);
}

// The answer may lie in a buffer owned by the calling thread, so it holds until that thread's next
// call and must not be freed. A cause of 0 means that fail() has not yet run on this thread.
const char* path_lasterrortext(void)
{
    thread_local char text[128];
    if (!s_lastcause)
        return "unknown error";
    // the GNU form answers a pointer that may not be the buffer
    const char* said = strerror_r(s_lastcause, text, sizeof text);
    return said ? said : "unknown error";
}

// Removes a file, a symbolic link or a whole folder tree. lstat looks at the link itself, so a
// link to a folder is unlinked and its target is left alone. An item that is not there is an error
// (ENOENT); callers that accept its absence test for it first, as path_copyitem does.
short path_removeitem(const char* sys)
{
    struct stat st;
    if (::lstat(sys, &st) != 0)
        return fail(errno);
    if (S_ISDIR(st.st_mode)) {
        std::error_code ec;
        // Errors come back through ec instead of as exceptions. A failure midway leaves the folder
        // partly deleted.
        std::filesystem::remove_all(sys, ec);
        if (ec)
            return fail(ec.value());
        return 0;
    }
    if (::unlink(sys) != 0)
        return fail(errno);
    return 0;
}

short path_copyitem(const char* from, const char* to)
{
    std::error_code ec;
    struct stat st;
    // The source is examined before the destination is touched, so a missing source costs nothing.
    // stat follows a symbolic link, so what gets copied is the item it points to.
    if (::stat(from, &st) != 0)
        return fail(errno);
    struct stat dst;
    // The destination is removed rather than written over. Otherwise a folder copy would mix with
    // the old contents, and copying onto a symbolic link would change the file behind it. If the
    // copy then fails, the old destination is already gone.
    if (::lstat(to, &dst) == 0 && path_removeitem(to) != 0)
        return -1;
    if (S_ISDIR(st.st_mode))
        std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
    else
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        return fail(ec.value());
    return 0;
}

// Writes the data to a temporary file beside the target and renames it into place, so other
// programs see either the old contents or the new ones, not a half-written file. Null data is
// accepted only with size 0, which produces an empty file.
short path_writefileatomic(short path, const char* name, const char* data, size_t size)
{
    char sys[MAX_PATH_CHARS];
    if (!name || !*name || (!data && size) || !path_sysname(path, name, sys, sizeof sys))
        return fail(ENOENT);
    std::string target = sys;
    // a file reached through a symbolic link is replaced where it lies: the link stays
    struct stat link;
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    // The folder part is needed because the temporary file must lie beside the target: rename
    // works only within one file system. A target ending in "/" has no file name and is refused.
    const size_t slash = target.rfind('/');
    if (slash == std::string::npos || slash + 1 >= target.size())
        return fail(ENOENT);
    const std::string folder = slash == 0 ? std::string("/") : target.substr(0, slash);
    // ".<name>.XXXXXX", the name cut so that the temporary name stays
    // within the folder's limit for a name the target itself may reach
    std::string base = target.substr(slash + 1);
    // With at most 200 bytes kept, the temporary name is 1 + 200 + 7 = 208 bytes, below the 255
    // that common Linux file systems allow.
    if (base.size() > 200) {
        size_t cut = 200;
        // base[cut] is the first byte to be dropped. If it is a continuation byte (binary
        // 10xxxxxx), the cut would split a character, so it moves back to that character's first
        // byte: a two-byte character at 199 and 200 gives a cut of 199 and is dropped whole.
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;   // not inside a UTF-8 sequence
        base.resize(cut);
    }
    std::string temp = target.substr(0, slash + 1) + "." + base + ".XXXXXX";
    // Used for a new file. It is set with fchmod further down, so the umask has no effect on it;
    // mkstemp by itself would leave 0600.
    mode_t mode = 0644;
    struct stat old;
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing) {
        if (S_ISDIR(old.st_mode))
            return fail(EISDIR);
        // a device or a pipe is written into, never replaced by a plain file
        // (which would take its place for every program, the device's node
        // gone); any other kind of node is refused
        if (S_ISCHR(old.st_mode) || S_ISFIFO(old.st_mode))
            return write_into_node(target, data, size);
        if (!S_ISREG(old.st_mode))
            return fail(EINVAL);
        // 07777 keeps the permission bits together with setuid, setgid and sticky, and drops the
        // bits that tell the kind of file.
        mode = old.st_mode & 07777;
    }
    // mkstemp replaces the X's inside the string itself, so from here on temp holds the real name
    // that rename and unlink need.
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail(errno);
    int err = 0;
    for (size_t done = 0; done < size && !err;) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno != EINTR)
            err = errno;
        else if (n > 0)
            done += static_cast<size_t>(n);
    }
    // The owner is set before the mode because a change of owner can clear the setuid and setgid
    // bits, which fchmod then puts back. A refusal is ignored, since ordinary users cannot give
    // files away.
    if (!err && replacing)
        (void)!::fchown(fd, old.st_uid, old.st_gid);   // the old file's owner, where allowed
    if (!err && ::fchmod(fd, mode) != 0)
        err = errno;
    // The contents must reach the disk before the name points to them. Otherwise a power loss
    // after the rename could leave an empty or short file under the target's name.
    if (!err && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(temp.c_str(), target.c_str()) != 0)
        err = errno;
    // The rename is the last step that can set err, so the target is still as it was here and only
    // the temporary file has to go.
    if (err) {
        ::unlink(temp.c_str());
        return fail(err);
    }
    // the rename itself reaches the disk with the folder
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so a folder that cannot be opened or synced does not turn
    // the result into a failure.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

short path_opensysfile(const char* name, short path, t_filehandle* fh, short perm)
{
    if (fh)
        *fh = nullptr;
    // A positive path id stands for a collective, not a folder, so no system path is built. Each
    // failure there is reported as ENOENT.
    if (path > 0 && fh)
        return xpcoll_openfile(name, path, fh, perm) == 0 ? 0 : fail(ENOENT);   // an entry of a collective
    char sys[MAX_PATH_CHARS];
    if (!fh || !name || !path_sysname(path, name, sys, sizeof sys))
        return fail(ENOENT);
    // The low two bits of perm choose the access, and a value other than WRITE_PERM or RW_PERM
    // opens for reading. No mode creates or truncates the file.
    int mode = O_RDONLY;
    if ((perm & 3) == WRITE_PERM)
        mode = O_WRONLY;
    else if ((perm & 3) == RW_PERM)
        mode = O_RDWR;
    return open_handle(sys, mode, fh);
}

short path_createsysfile(const char* name, short path, t_fourcc, t_filehandle* fh)
{
    if (fh)
        *fh = nullptr;
    char sys[MAX_PATH_CHARS];
    if (!fh || !name || !*name || !path_sysname(path, name, sys, sizeof sys))
        return fail(ENOENT);
    struct stat st;
    // This has to be learned before the open: O_CREAT makes the file, and afterwards a new one and
    // an old one look alike. Only a new file may take over remembered dates and permissions.
    bool existed = ::stat(sys, &st) == 0;
    short err = open_handle(sys, O_RDWR | O_CREAT, fh);   // an existing file is opened as it is
    if (err || existed)
        return err;
    // A new file that replaces a remembered one takes over its dates (access
    // and modification; the platform keeps no settable creation date) and
    // its permission bits, so a private file does not become readable by
    // others when it is saved through a new file.
    if (s_existing_name[0]) {
        struct stat old;
        // If the remembered file no longer exists, the new file keeps its own dates and mode, and
        // the call still succeeds.
        if (path_statname(s_existing_path, s_existing_name, &old) == 0) {
            const struct timespec times[2] = {old.st_atim, old.st_mtim};
            ::futimens((*fh)->f_refnum, times);
            ::fchmod((*fh)->f_refnum, old.st_mode & 07777);
        }
    }
    return 0;
}

short path_createressysfile(const char*, short, t_fourcc, t_filehandle* fh)
{
    if (fh)
        *fh = nullptr;
    return -1;   // no resource forks on this platform
}

short path_openressysfile(const char*, short path, t_filehandle* fh, short)
{
    if (fh)
        *fh = nullptr;
    if (path > 0 && fh) {
        auto* f = static_cast<t_filehandle>(std::calloc(1, sizeof(t_filestruct)));
        if (!f)
            return -1;
        // This handle has no file descriptor: f_refnum carries the collective's path id, and
        // SYSFILE_COLLRESOURCE marks it so. Code that uses f_refnum has to look at the flag first.
        // The name is not used or checked.
        f->f_refnum = path;
        f->f_flags = SYSFILE_COLLRESOURCE;
        *fh = f;
        return 0;
    }
    return -1;
}

void path_setexistingfile(const char* name, short path)
{
    // A null or empty name ends the remembering. A caller that set a file has to clear it, or
    // later new files take over its dates and mode as well.
    if (!name || !*name) {
        s_existing_name[0] = 0;
        s_existing_path = 0;
        return;
    }
    strncpy_zero(s_existing_name, name, sizeof s_existing_name);
    s_existing_path = path;
}

// Puts the contents of src over dst, both in the same folder. src itself is not removed. Failures
// after the null check are also posted with object_error.
short path_overwritefile(const char* src, short path, const char* dst, t_fourcc type)
{
    if (!src || !dst)
        return -1;
    // Equal names succeed at once, without a check that the file exists.
    if (std::strcmp(src, dst) == 0)
        return 0;
    t_filehandle in = nullptr;
    if (path_opensysfile(src, path, &in, READ_PERM) != 0) {
        short code = path_getlasterror();
        object_error(nullptr, "%s: error %d renaming file", src, code);
        return code;
    }
    (void)type;
    // the source's bytes replace the destination at once: a failure leaves
    // the old destination whole
    t_uint64 size = 0;
    // The whole source is held in memory and its handle closed before the destination is touched,
    // so a read error cannot damage dst.
    std::string bytes;
    t_errorcode err = sysfile_geteof_64(in, &size);
    if (!err) {
        bytes.resize(static_cast<size_t>(size));
        // n goes in as the number of bytes wanted and comes back as the number read. A short read
        // counts as a failure, so a truncated copy does not replace dst. An empty source skips the
        // read.
        t_uint64 n = size;
        err = size ? sysfile_read_64(in, &n, bytes.data()) : 0;
        if (!err && n != size)
            err = -1;
    }
    sysfile_close(in);
    if (err) {
        object_error(nullptr, "%s: error %d renaming file", src, -1);
        return -1;
    }
    if (path_writefileatomic(path, dst, bytes.data(), bytes.size()) != 0) {
        short code = path_getlasterror();
        if (code == QOR_FERR_READONLY)
            object_error(nullptr, "%s: file is read-only", dst);
        else
            object_error(nullptr, "%s: error %d creating file: %s", dst, code, path_lasterrortext());
        return code;
    }
    t_fileinfo info;
    // The result is that of looking up the finished file, so a failed lookup is reported even
    // though the contents were written.
    return path_fileinfo(dst, path, &info);
}

short path_extendedfileinfo(const char* name, short path, t_fileinfo* info, const t_fourcc* types, short ntypes,
                            short sniff)
{
    if (!info)
        return -1;
    // Cleared before any lookup, so a failed call leaves zeros and not the caller's old values.
    std::memset(info, 0, sizeof *info);
    if (path > 0) {
        // an entry of an open collective: its stored type
        t_fourcc t = 0;
        if (xpcoll_gettype(name, path, nullptr, 0, &t) != 0)
            return -1;
        info->type = t;
        return 0;
    }
    struct stat st;
    if (path_statname(path, name, &st) != 0)
        return -1;
    char base[MAX_PATH_CHARS];
    path_namefrompathname(name, base);
    // Only a folder can be a package; a plain file whose name looks like one is treated as a file.
    bool package = S_ISDIR(st.st_mode) && fileformat_ispackage(base, nullptr, nullptr);
    if (S_ISDIR(st.st_mode))
        info->flags = PATH_FILEINFO_FOLDER;
    if (package)
        info->flags |= PATH_FILEINFO_PACKAGE;
    t_fourcc t = 0;
    if (types && ntypes > 0) {
        // the registry's choice among the list for this name and folder
        // examining the contents when asked, so that a ".pat" file of text is
        // TEXT and not the suffix's first type
        t_fourcc quick = 0;
        // The choice runs in three steps. The registry's answer counts only if it is in the
        // caller's list; otherwise the contents are examined when sniff is set and the item is no
        // folder; otherwise the name is matched against the list. If nothing fits, the type stays
        // 0 and the call still succeeds, so callers must test info->type.
        fileformat_filetype_foldertest(name, path, &quick, types, ntypes, sniff, 1);
        if (typelist_included(quick, types, ntypes))
            t = quick;
        else if (sniff && !S_ISDIR(st.st_mode))
            fileformat_sniff(name, path, &t, types, ntypes);
        else if (fileformat_match(base, types, ntypes, nullptr, &quick))
            t = quick;
    } else {
        fileformat_filetype_foldertest(name, path, &t, nullptr, 0, sniff, 1);
        // A folder without a type of its own is reported as 'fold'. A package is left out, and
        // PATH_FILEINFO_PACKAGE tells it apart.
        if (!t && S_ISDIR(st.st_mode) && !package)
            t = QOR_FOURCC('f', 'o', 'l', 'd');
    }
    info->type = t;
    return 0;
}

short path_fileinfo(const char* name, short path, t_fileinfo* info)
{
    return path_extendedfileinfo(name, path, info, nullptr, 0, 0);
}

short path_getqorfiletype(const char* name, short path, t_fourcc* type)
{
    const t_fourcc types[] = {QOR_FOURCC('q', 'o', 'r', 'b'), QOR_FOURCC('T', 'E', 'X', 'T'),
                              QOR_FOURCC('F', 'y', 'x', 'X')};
    t_fileinfo info;
    // Success together with a type of 0 means that the item exists but is none of the three types.
    // A failed lookup also gives 0, so the return value is what separates the two.
    short r = path_extendedfileinfo(name, path, &info, types, 3, 1);
    if (type)
        *type = r == 0 ? info.type : 0;
    return r;
}

short path_setfileinfo(const char* name, short path, const t_fileinfo*)
{
    // no Finder information here: the item must exist, nothing is stored
    struct stat st;
    return path_statname(path, name, &st) == 0 ? 0 : -1;
}

long path_namesfolder(short path, const char* name, long skippackages)
{
    struct stat st;
    if (path_statname(path, name, &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    char base[MAX_PATH_CHARS];
    path_namefrompathname(name, base);
    // With skippackages a package counts as a single item, so the answer is 0 although it is a
    // folder on disk.
    if (skippackages && fileformat_ispackage(base, nullptr, nullptr))
        return 0;
    return 1;
}

long pathobject_isfolder(const t_pathobject* p)
{
    struct stat st;
    return p && fsref_stat(&p->p_ref, &st) == 0 && S_ISDIR(st.st_mode);
}

t_uint64 path_getfilemoddate(const char* name, short path)
{
    struct stat st;
    // 0 doubles as the failure answer, so a caller cannot tell a missing file from a date that is
    // itself 0.
    if (path_statname(path, name, &st) != 0)
        return 0;
    return fsref_to1904(st.st_mtim.tv_sec);
}

short path_setfilemoddate(const char* name, short path, t_uint64 date)
{
    char sys[MAX_PATH_CHARS];
    if (!path_sysname(path, name, sys, sizeof sys))
        return -1;
    struct timespec ts[2];
    // UTIME_OMIT leaves the access time untouched and makes utimensat ignore the seconds in ts[0].
    // Only the modification time is set, in whole seconds.
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = fsref_from1904(date);
    ts[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, sys, ts, 0) == 0 ? 0 : fail(errno);
}

short path_getfilecreationdate(const char* name, short path, t_uint64* date)
{
    return path_getfiledatesandsize(name, path, date, nullptr, nullptr, nullptr);
}

short path_getfiledatesandsize(const char* name, short path, t_uint64* crdate, t_uint64* moddate, t_uint64* accdate,
                               t_uint64* size)
{
    // Each output may be null. They are cleared before the lookup, so a failure does not leave old
    // values behind.
    for (t_uint64* p : {crdate, moddate, accdate, size})
        if (p)
            *p = 0;
    t_fileref f;
    if (fileref_frompath(&f, path, name) != 0)
        return -1;
    // The order differs from this function's own: the creation date comes third here and first
    // above. All are pointers of one type, so the compiler would not notice a mix-up.
    return fileref_getdatesandsize(&f, moddate, accdate, crdate, size);
}

short path_getfilesize(const char* name, short path, t_uint64* size)
{
    return path_getfiledatesandsize(name, path, nullptr, nullptr, nullptr, size);
}

short path_copyfile(short srcpath, const char* name, short dstpath, const char* newname)
{
    char from[MAX_PATH_CHARS];
    char to[MAX_PATH_CHARS];
    if (!name || !newname || !*newname || !path_sysname(srcpath, name, from, sizeof from) ||
        !path_sysname(dstpath, newname, to, sizeof to))
        return -1;
    // path_copyitem removes the destination first. With equal paths that would delete the source,
    // so this case ends here as a success.
    if (std::strcmp(from, to) == 0)
        return 0;
    return path_copyitem(from, to);
}

short path_movefile(short srcpath, const char* name, short dstpath, const char* newname)
{
    return path_movefile_flags(srcpath, name, dstpath, newname, 0);
}

short path_movefile_flags(short srcpath, const char* name, short dstpath, const char* newname, long flags)
{
    char from[MAX_PATH_CHARS];
    char to[MAX_PATH_CHARS];
    if (!name || !newname || !*newname || !path_sysname(srcpath, name, from, sizeof from) ||
        !path_sysname(dstpath, newname, to, sizeof to))
        return -1;
    if (std::strcmp(from, to) == 0)
        return 0;
    struct stat st;
    if (::stat(from, &st) != 0)
        return fail(errno);
    // A file at the destination is replaced. A folder is not: one with
    // contents never (moving onto it would destroy them), an empty one only
    // when the caller asks for it.
    struct stat there;
    // lstat does not follow links, so a symbolic link to a folder counts as a plain item at the
    // destination and may be replaced.
    const bool folder_there = ::lstat(to, &there) == 0 && S_ISDIR(there.st_mode);
    // A folder that cannot be read is not taken as empty and is refused here too, even when
    // PATH_MOVE_REPLACEEMPTYFOLDER is set.
    if (folder_there && !folder_is_empty(to)) {
        object_error(nullptr, "path_movefile: cannot move %s to %s: a folder with contents is in the way; nothing moved",
                     from, to);
        return fail(ENOTEMPTY);
    }
    if (folder_there && !(flags & PATH_MOVE_REPLACEEMPTYFOLDER)) {
        object_error(nullptr, "path_movefile: cannot move %s to %s: a folder is in the way; nothing moved", from, to);
        return fail(EEXIST);
    }
    // a folder keeps its ids where it goes: they answer its new place
    const bool folder = S_ISDIR(st.st_mode);
    if (::rename(from, to) == 0) {
        if (folder)
            path_foldermoved(from, to);
        return 0;
    }
    // What stands in the way goes by itself only: an empty folder with rmdir
    // (which fails should something have been put in it meanwhile), a file with unlink.
    auto clear_destination = [&]() -> bool {
        struct stat now;
        // Nothing at the destination counts as cleared. Any other lstat failure does not, because
        // it is then unknown what stands there.
        if (::lstat(to, &now) != 0)
            return errno == ENOENT;
        return S_ISDIR(now.st_mode) ? ::rmdir(to) == 0 : ::unlink(to) == 0;
    };
    // These are refusals over what stands at the destination. Moving a file onto an empty folder
    // gives EISDIR, and a folder onto a file gives ENOTDIR. The item is cleared away and the
    // rename tried once more.
    if (errno == EEXIST || errno == ENOTEMPTY || errno == EISDIR || errno == ENOTDIR) {
        if (!clear_destination()) {
            object_error(nullptr, "path_movefile: cannot move %s to %s: %s; nothing moved", from, to,
                         std::strerror(errno));
            return fail(errno);
        }
        if (::rename(from, to) == 0) {
            if (folder)
                path_foldermoved(from, to);
            return 0;
        }
    }
    // errno comes from the last rename tried, either the first or the one after clearing. Only
    // EXDEV leads on to copying.
    if (errno != EXDEV)
        return fail(errno);
    // another file system: copy, then remove the original only when the copy is whole
    if (!clear_destination())
        return fail(errno);
    // The destination was cleared with rmdir or unlink before this, because path_copyitem would
    // remove a folder there with all its contents. A failed copy returns here, so the original is
    // still in place.
    if (path_copyitem(from, to) != 0)
        return -1;
    // If the original cannot be removed, the move reports a failure although the copy is complete,
    // and both then exist.
    return path_removeitem(from);
}

short path_renamefile(const char* name, short path, const char* newname)
{
    // A "/" in the new name would turn the rename into a move to another folder, so it is refused.
    if (!newname || !*newname || std::strpbrk(newname, "/"))
        return -1;
    return path_movefile(path, name, path, newname);
}

short path_deletefile(const char* name, short path)
{
    char sys[MAX_PATH_CHARS];
    if (!name || !path_sysname(path, name, sys, sizeof sys))
        return fail(ENOENT);
    struct stat st;
    if (::lstat(sys, &st) != 0)
        return fail(errno);
    // rmdir takes only an empty folder, so one with contents fails here. path_deletefolder is the
    // call that deletes the contents as well.
    if (S_ISDIR(st.st_mode))
        return ::rmdir(sys) == 0 ? 0 : fail(errno);
    return ::unlink(sys) == 0 ? 0 : fail(errno);
}

short path_deletefolder(short path, const char* name)
{
    char sys[MAX_PATH_CHARS];
    if (!path_sysname(path, name, sys, sizeof sys))
        return -1;
    struct stat st;
    // A symbolic link to a folder passes this test, but path_removeitem then removes only the
    // link.
    if (::stat(sys, &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    return path_removeitem(sys);
}

short path_createfolder(short path, const char* name, short* newpath)
{
    return make_folder(path, name, newpath, false);
}

short path_createnewfolder(short path, const char* name, short* newpath)
{
    // An existing folder of that name is deleted with its contents first; path_createfolder keeps
    // it.
    return make_folder(path, name, newpath, true);
}

short path_copyfolder(short srcpath, short dstpath, const char* name, long recursive, short* newpath)
{
    // An existing destination folder is deleted before the copy; path_mergefolder keeps it and
    // replaces only entries with the same names.
    return copy_folder(srcpath, dstpath, name, recursive, newpath, false);
}

short path_mergefolder(short srcpath, short dstpath, const char* name, long recursive, short* newpath)
{
    return copy_folder(srcpath, dstpath, name, recursive, newpath, true);
}

short path_setpermissions(short path, const char* name, long mode)
{
    char sys[MAX_PATH_CHARS];
    if (!path_sysname(path, name, sys, sizeof sys))
        return -1;
    return ::chmod(sys, static_cast<mode_t>(mode)) == 0 ? 0 : fail(errno);
}

short path_userfolder(void)
{
    return path_fromsyspath(home_folder().c_str());
}

short path_desktopfolder(void)
{
    std::string d = juce::File::getSpecialLocation(juce::File::userDesktopDirectory).getFullPathName().toStdString();
    if (d.empty())
        d = home_folder() + "/Desktop";
    ::mkdir(d.c_str(), 0755);
    return path_fromsyspath(d.c_str());
}

short path_userdocfolder(void)
{
    // An absolute XDG_DOCUMENTS_DIR comes first, then JUCE's answer, then "Documents" in the home
    // folder. The folder is made when it is not there, and a failure to do so is left to
    // path_fromsyspath.
    const char* x = std::getenv("XDG_DOCUMENTS_DIR");
    std::string d = (x && x[0] == '/')
                        ? std::string(x)
                        : juce::File::getSpecialLocation(juce::File::userDocumentsDirectory).getFullPathName().toStdString();
    if (d.empty())
        d = home_folder() + "/Documents";
    ::mkdir(d.c_str(), 0755);
    return path_fromsyspath(d.c_str());
}

short path_userqorfolder(void)
{
    short docs = path_userdocfolder();
    if (!docs) {
        object_error(nullptr, "could not create 'Qor' folder in the documents folder (%i)", -43);
        return 0;
    }
    short id = 0;
    if (path_getpath(docs, "Qor", &id) == 0)
        return id;
    if (path_createfolder(docs, "Qor", &id) != 0) {
        object_error(nullptr, "could not create 'Qor' folder in the documents folder (%i)",
                     static_cast<int>(path_getlasterror()));
        return 0;
    }
    return id;
}

short path_tempfolder(void)
{
    // The folder may have been deleted while the program runs. The code below then makes it again,
    // but since s_tempfolder_made is still true it skips the clearing of earlier runs' files.
    if (s_tempfolder_made && s_tempfolder) {
        // reuse it while it is there
        const char* sys = path_syspath(s_tempfolder);
        struct stat st;
        if (sys && ::stat(sys, &st) == 0 && S_ISDIR(st.st_mode))
            return s_tempfolder;
    }
    std::string ident = "Tazzwick";
    t_fileref app;
    if (fileref_fromapp(&app) == 0) {
        std::string id;
        if (plist_string(std::string(app.f_ref.r_path) + "/Contents/Info.plist", "CFBundleIdentifier", id) &&
            !id.empty()) {
            // Only the part after the last dot is used: "org.example.Tool" gives "Tool" and a
            // folder called "temp64-Tool". An identifier without a dot is used whole.
            size_t dot = id.rfind('.');
            ident = dot == std::string::npos ? id : id.substr(dot + 1);
        }
    }
    if (ident.size() > 20)
        ident.resize(19);
    // A "/" would make the name point into a subfolder that does not exist.
    for (auto& c : ident)
        if (c == '/')
            c = '_';
    const std::string folder = preferences_folder() + "/temp64-" + ident;
    struct stat st;
    // lstat also turns away a symbolic link, even one that leads to a folder, so the clearing
    // below does not run in some other place.
    if (::lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return 0;   // a file of that name where the folder should be
    // 0700 gives access to this user alone. EEXIST is the usual answer from the second run on.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return 0;
    if (!s_tempfolder_made) {
        // Every running copy of the program shares the folder, and each holds
        // a shared lock on a file in it for its whole run. Only a run that can
        // lock it alone deletes what earlier runs left: the files of a run
        // still going are its own. Without a lock the folder is emptied.
        const std::string lockname = ".qorrun.lock";
        // The lock belongs to the open file, so without O_CLOEXEC a program started from here
        // could go on holding it after this run has ended. An already open descriptor is used
        // again if the setup is repeated.
        if (s_templock < 0)
            s_templock = ::open((folder + "/" + lockname).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (s_templock < 0 || flock_retry(s_templock, LOCK_EX | LOCK_NB) == 0) {
            if (DIR* d = ::opendir(folder.c_str())) {
                // Names are collected first and deleted after closedir, because changing a folder
                // while it is being read can upset the listing. The lock file is spared: if it
                // were deleted, the next run would lock a new file of that name and the two locks
                // would not meet.
                std::vector<std::string> left;
                while (const dirent* e = ::readdir(d))
                    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
                        (s_templock < 0 || lockname != e->d_name))
                        left.push_back(folder + "/" + e->d_name);
                ::closedir(d);
                for (const std::string& item : left)
                    path_removeitem(item.c_str());
            }
        }
        // turns the lone lock into a shared one, or waits while a run starting
        // at this moment empties the folder
        if (s_templock >= 0)
            flock_retry(s_templock, LOCK_SH);
    }
    s_tempfolder = path_fromsyspath(folder.c_str());
    // If no id could be made, the flag stays false and the next call goes through the whole setup
    // again.
    s_tempfolder_made = s_tempfolder != 0;
    return s_tempfolder;
}

short path_getappresourcespath(short* path)
{
    if (path)
        *path = 0;
    t_fileref app;
    if (fileref_fromapp(&app) != 0)
        return -1;
    std::string res = std::string(app.f_ref.r_path) + "/Contents/Resources";
    short id = path_fromsyspath(res.c_str());
    if (!id)
        return -1;
    if (path)
        *path = id;
    return 0;
}

short path_getbundleplist(const char* name, short path, char* outname, short* outpath)
{
    char sys[MAX_PATH_CHARS];
    if (!path_sysname(path, name, sys, sizeof sys))
        return -1;
    std::string contents = std::string(sys) + "/Contents";
    struct stat st;
    // The property list must exist. The id handed out is that of "Contents", so outname and
    // outpath together name the file. On failure the outputs are left untouched.
    if (::stat((contents + "/Info.plist").c_str(), &st) != 0)
        return -1;
    short id = path_fromsyspath(contents.c_str());
    if (!id)
        return -1;
    if (outname)
        strncpy_zero(outname, "Info.plist", MAX_FILENAME_CHARS);
    if (outpath)
        *outpath = id;
    return 0;
}

short path_getbundleexecutable(const char* name, short path, char* outname, short* outpath)
{
    char sys[MAX_PATH_CHARS];
    if (!name || !path_sysname(path, name, sys, sizeof sys))
        return -1;
    std::string folder = std::string(sys) + "/Contents/Linux-x86_64";
    std::string exec;
    // The property list names the executable. If it gives none, the bundle's own name without its
    // suffix is used.
    if (!plist_string(std::string(sys) + "/Contents/Info.plist", "CFBundleExecutable", exec) || exec.empty()) {
        char base[MAX_PATH_CHARS];
        char suffix[MAX_FILENAME_CHARS];
        char last[MAX_PATH_CHARS];
        path_lastname(sys, last);
        fileformat_divide(last, suffix, base);
        exec = base;
    }
    struct stat st;
    std::string file = exec;
    // Two names are tried in turn: for "Tool" first "Tool", then "Tool.so". Only a regular file
    // counts, so a folder called "Tool" does not stop the second try.
    if (::stat((folder + "/" + file).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        file = exec + ".so";
        if (::stat((folder + "/" + file).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return -1;
    }
    short id = path_fromsyspath(folder.c_str());
    if (!id)
        return -1;
    if (outname)
        strncpy_zero(outname, file.c_str(), MAX_FILENAME_CHARS);
    if (outpath)
        *outpath = id;
    return 0;
}

short path_getbundlenamedresfiles(const char* name, short path, t_symbol*** names, long* count, short* outpath)
{
    if (names)
        *names = nullptr;
    if (count)
        *count = 0;
    char sys[MAX_PATH_CHARS];
    if (!name || !path_sysname(path, name, sys, sizeof sys))
        return -1;
    short res = path_fromsyspath((std::string(sys) + "/Contents/Resources").c_str());
    if (!res)
        return -1;
    std::vector<t_symbol*> found;
    if (t_folderiter* it = path_openfolder(res)) {
        char entry[MAX_PATH_CHARS];
        t_fourcc type = 0;
        while (path_foldernextfile(it, &type, entry, PATH_REPORTPACKAGEASFOLDER))
            if (type != QOR_FOURCC('f', 'o', 'l', 'd'))
                found.push_back(gensym(entry));
        path_closefolder(it);
    }
    if (outpath)
        *outpath = res;
    // No files is a success, with *names null and *count 0 from the start, so there is no array to
    // free.
    if (found.empty())
        return 0;
    // The array passes to the caller, who frees it with sysmem_freeptr. If the caller gave no
    // place for it, it is freed below and only the count is reported.
    auto** arr = reinterpret_cast<t_symbol**>(sysmem_newptr(static_cast<t_ptr_int>(found.size() * sizeof(t_symbol*))));
    if (!arr)
        return -1;
    for (size_t i = 0; i < found.size(); ++i)
        arr[i] = found[i];
    if (names)
        *names = arr;
    else
        sysmem_freeptr(arr);
    if (count)
        *count = static_cast<long>(found.size());
    return 0;
}

short path_tempfilename(const char* suffix, char* name, short* path)
{
    if (name)
        name[0] = 0;
    short folder = path_tempfolder();
    if (path)
        *path = folder;
    if (!folder)
        return -1;
    // Leading dots are dropped because the format adds its own: ".wav" and "wav" give the same
    // ending. Only a name is produced; the file is neither created nor put on the list for
    // deletion.
    const char* s = suffix ? suffix : "";
    while (*s == '.')
        ++s;
    if (name)
        std::snprintf(name, MAX_FILENAME_CHARS, "%s.%s", symbol_unique()->s_name, s);
    return 0;
}

short path_appendtempfile(short path, const char* name)
{
    if (!name)
        return -1;
    if (!s_path_tempfiles)
        s_path_tempfiles = new std::vector<TempFile>;
    TempFile t{};
    strncpy_zero(t.name, name, sizeof t.name);
    t.path = path;
    s_path_tempfiles->push_back(t);
    return 0;
}

short path_copytotempfile(short path, const char* name, short* outpath, char* outname)
{
    char suffix[MAX_FILENAME_CHARS];
    fileformat_suffix(name, suffix);
    // The name is kept in a local buffer because outname may be null and the file still has to be
    // created. Both outputs are filled before the copy starts, so they can be set even when the
    // call fails.
    char tmp[MAX_FILENAME_CHARS];
    short folder = 0;
    if (path_tempfilename(suffix, tmp, &folder) != 0)
        return -1;
    if (outpath)
        *outpath = folder;
    if (outname)
        strncpy_zero(outname, tmp, MAX_FILENAME_CHARS);
    t_filehandle in = nullptr;
    t_filehandle out = nullptr;
    if (path_opensysfile(name, path, &in, READ_PERM) != 0)
        return -1;
    if (path_createsysfile(tmp, folder, 0, &out) != 0) {
        sysfile_close(in);
        return -1;
    }
    t_errorcode err = sysfile_spoolcopy(in, out, 0);
    sysfile_close(in);
    sysfile_close(out);
    // Put on the list even when the copy failed, so that a partial file is deleted at quit as
    // well.
    path_appendtempfile(folder, tmp);
    return err ? -1 : 0;
}

void path_deletetempfiles(void)
{
    if (!s_path_tempfiles)
        return;
    // Results are ignored: a file that is already gone must not keep the others from being
    // deleted. The list is cleared afterwards, so a second call does nothing.
    for (const auto& t : *s_path_tempfiles)
        path_deletefile(t.name, t.path);
    s_path_tempfiles->clear();
}

QOR_END_C

// ---------------------------------------------------------------------------
// Twins taking a folder record. A record not yet registered is registered
// (records are never freed, so the id stays good); the path-id forms do the
// work. A record that names no folder fails as an unknown path id does.

namespace {

short record_path(const t_pathobject* p)
{
    if (!p)
        return 0;
    // Works on a copy, since the caller's record is const and its id may have to be cleared. An id
    // that is still known is used directly. Otherwise the id is set to 0 and the record
    // registered, but only if it names an existing folder. The answer is 0 when no id can be had.
    t_pathobject copy = *p;
    if (copy.p_path && path_indexlookup(copy.p_path))
        return copy.p_path;
    copy.p_path = 0;
    if (!pathobject_isfolder(&copy))
        return 0;
    return pathobject_genpath_dir(&copy);
}

}  // namespace

QOR_BEGIN_C

short pathobject_movefile(const t_pathobject* src, const char* name, const t_pathobject* dst, const char* newname)
{
    short s = record_path(src);
    short d = record_path(dst);
    // Both records must resolve before anything is moved; if either fails, both places stay as
    // they are.
    return s && d ? path_movefile(s, name, d, newname) : fail(ENOENT);
}

short pathobject_copyfile(const t_pathobject* src, const char* name, const t_pathobject* dst, const char* newname)
{
    short s = record_path(src);
    short d = record_path(dst);
    return s && d ? path_copyfile(s, name, d, newname) : fail(ENOENT);
}

short pathobject_deletefile(const t_pathobject* p, const char* name)
{
    short id = record_path(p);
    return id ? path_deletefile(name, id) : fail(ENOENT);
}

short pathobject_renamefile(const t_pathobject* p, const char* name, const char* newname)
{
    short id = record_path(p);
    return id ? path_renamefile(name, id, newname) : fail(ENOENT);
}

short pathobject_getfilesize(const t_pathobject* p, const char* name, t_uint64* size)
{
    // Cleared here as well, because a record that does not resolve returns before path_getfilesize
    // could do it.
    if (size)
        *size = 0;
    short id = record_path(p);
    return id ? path_getfilesize(name, id, size) : -1;
}

short pathobject_getfilecreationdate(const t_pathobject* p, const char* name, t_uint64* date)
{
    if (date)
        *date = 0;
    short id = record_path(p);
    return id ? path_getfilecreationdate(name, id, date) : -1;
}

t_uint64 pathobject_getfilemoddate(const t_pathobject* p, const char* name)
{
    short id = record_path(p);
    return id ? path_getfilemoddate(name, id) : 0;
}

short pathobject_setfilemoddate(const t_pathobject* p, const char* name, t_uint64 date)
{
    short id = record_path(p);
    return id ? path_setfilemoddate(name, id, date) : -1;
}

short pathobject_getfiledatesandsize(const t_pathobject* p, const char* name, t_uint64* crdate, t_uint64* moddate,
                                     t_uint64* accdate, t_uint64* size)
{
    short id = record_path(p);
    // The outputs are cleared here because path_getfiledatesandsize, which otherwise does it, is
    // not reached.
    if (!id) {
        for (t_uint64* out : {crdate, moddate, accdate, size})
            if (out)
                *out = 0;
        return -1;
    }
    return path_getfiledatesandsize(name, id, crdate, moddate, accdate, size);
}

short pathobject_setfileinfo(const t_pathobject* p, const char* name, const t_fileinfo* info)
{
    short id = record_path(p);
    return id ? path_setfileinfo(name, id, info) : -1;
}

short pathobject_getfileinfo(const t_pathobject* p, const char* name, t_fileinfo* info, const t_fourcc* types,
                             short ntypes, short examine)
{
    short id = record_path(p);
    if (!id) {
        if (info)
            *info = t_fileinfo{};
        return -1;
    }
    return path_extendedfileinfo(name, id, info, types, ntypes, examine);
}

short pathobject_createfolder(const t_pathobject* p, const char* name, short* newpath)
{
    if (newpath)
        *newpath = 0;
    short id = record_path(p);
    return id ? path_createfolder(id, name, newpath) : -1;
}

short pathobject_createfile_mac(const t_pathobject* p, const char* name, t_fourcc type, t_filehandle* fh,
                                long resfork)
{
    if (fh)
        *fh = nullptr;
    // Refused before the record is resolved, so a resource request registers no folder and creates
    // no file.
    if (resfork)
        return -1;   // no resource forks on this platform
    short id = record_path(p);
    return id ? path_createsysfile(name, id, type, fh) : fail(ENOENT);
}

short pathobject_createfile_imp(const t_pathobject* p, const char* name, t_fourcc type, t_filehandle* fh)
{
    // The data file calls all end up in pathobject_createfile_mac with resfork 0. The resource
    // calls arrive there with 1 and therefore fail.
    return pathobject_createfile_mac(p, name, type, fh, 0);
}

short pathobject_createfile(const t_pathobject* p, const char* name, t_fourcc type, t_filehandle* fh)
{
    return pathobject_createfile_imp(p, name, type, fh);
}

short pathobject_openfile(const t_pathobject* p, const char* name, t_filehandle* fh, short perm)
{
    if (fh)
        *fh = nullptr;
    short id = record_path(p);
    return id ? path_opensysfile(name, id, fh, perm) : fail(ENOENT);
}

short pathobject_createresfile_imp(const t_pathobject* p, const char* name, t_fourcc type, t_filehandle* fh)
{
    return pathobject_createfile_mac(p, name, type, fh, 1);
}

short pathobject_createresfile(const t_pathobject* p, const char* name, t_fourcc type, t_filehandle* fh)
{
    return pathobject_createresfile_imp(p, name, type, fh);
}

short pathobject_openresfile(const t_pathobject*, const char*, t_filehandle* fh, short)
{
    if (fh)
        *fh = nullptr;
    return -1;   // no resource forks on this platform
}

short pathobject_setfilealias(const t_pathobject* p, const char* name, long)
{
    // Nothing is an alias here: the item must exist, no flag is stored.
    short id = record_path(p);
    struct stat st;
    // The condition covers both parts: the result is 0 only if the record resolved and the item
    // exists.
    return id && path_statname(id, name, &st) == 0 ? 0 : -1;
}

short path_openresfile(const char*, short, t_filehandle fh, short)
{
    (void)fh;
    return -1;   // no resource forks: the caller's handle is left as it was
}

short path_opendataforkresfile(short, const char*, short* refnum)
{
    if (refnum)
        *refnum = -1;
    return -1;   // no resource maps on this platform
}

short path_fileisresource(const char* name, short path)
{
    // Only an entry of a collective, which has a positive path id, can be a resource; for anything
    // else the answer is 0 without a lookup.
    return path > 0 ? static_cast<short>(xpcoll_sourcetype(name, path) != 0) : 0;
}

short path_getbundleresfile(const char* name, short path, char* outname, short* outpath)
{
    if (outname)
        *outname = 0;
    if (outpath)
        *outpath = 0;
    char sys[MAX_PATH_CHARS];
    if (!name || !path_sysname(path, name, sys, sizeof sys))
        return -1;
    char last[MAX_PATH_CHARS];
    char suffix[MAX_FILENAME_CHARS];
    char base[MAX_PATH_CHARS];
    path_lastname(sys, last);
    t_fourcc type = 0;
    fileformat_ispackage(last, nullptr, &type);
    // The type decides how the file name is formed. For a bundle "Tool.ext" of type 'iLaX' the
    // suffix is dropped and "Tool.rsrc" is looked for; any other type keeps the whole name and
    // gives "Tool.ext.rsrc".
    if (type == QOR_FOURCC('i', 'L', 'a', 'X'))
        fileformat_divide(last, suffix, base);
    else
        strncpy_zero(base, last, sizeof base);
    std::string res = std::string(sys) + "/Contents/Resources";
    std::string file = std::string(base) + ".rsrc";
    struct stat st;
    // The file must be there as a regular file before a path id is made. The outputs were cleared
    // at the start and stay so on failure.
    if (::stat((res + "/" + file).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    short id = path_fromsyspath(res.c_str());
    if (!id)
        return -1;
    if (outname)
        strncpy_zero(outname, file.c_str(), MAX_FILENAME_CHARS);
    if (outpath)
        *outpath = id;
    return 0;
}

QOR_END_C
