// The preferences folder and text preferences.
//
// The preferences folder lives in the user's application-support folder, here
// ${XDG_CONFIG_HOME:-$HOME/.config}; its name is "Yutbek" (the built-in name
// "Qor 6 Preferences" is always replaced by it). Text-preference files are
// message text, one message to "qor" a line, read back by evaluating them.
// Every file written here goes through prefs_writefile: a temporary file in
// the same folder, flushed, then renamed over the old one, so an interrupted
// write never leaves a cut file behind. Main thread.
#include "core/object/prelude.h"
#include "core/app/preferences.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/files/path_internal.h"
#include "qor/qor_atom.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_create.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

constexpr const char* k_builtin_name = "Qor 6 Preferences";
constexpr const char* k_folder_name = "Yutbek";

// The application-support folder: XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config. Empty when neither can be told.
std::string appsupport_folder()
{
    const char* x = std::getenv("XDG_CONFIG_HOME");
    if (x && x[0] == '/')
        return x;
    const char* h = std::getenv("HOME");
    if (h && h[0] == '/')
        return std::string(h) + "/.config";
    return {};
}

// Turns errno into the negative codes this file returns, so that 0 stays free for success. An
// errno without a case of its own gives -36.
short os_error(int e)
{
    switch (e) {
    case ENOENT: return -43;
    case EACCES: case EPERM: return -5000;
    case EEXIST: return -48;
    case ENOSPC: return -34;
    case EROFS: return -44;
    case EMFILE: case ENFILE: return -42;
    case ENAMETOOLONG: return -37;
    default: return -36;
    }
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool is_folder(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Looks a folder up inside a parent, making it when asked: 0 and its id, or an error.
short find_or_make(const std::string& parent, const char* name, bool create, short* path)
{
    std::string full = parent + "/" + name;
    if (!is_folder(full)) {
        if (!create)
            return -43;
        // The parent is made first because mkdir makes only one level; this covers a home without
        // a .config folder. EEXIST is accepted, as the parent is usually there already.
        if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST)
            return os_error(errno);
        if (::mkdir(full.c_str(), 0755) != 0 && errno != EEXIST)
            return os_error(errno);
        // EEXIST is also what mkdir gives when a plain file has the name, so the folder is tested
        // again before its path is used.
        if (!is_folder(full))
            return -48;
    }
    // An id of 0 means the path got no folder id. *path is written only on success.
    short id = path_fromsyspath(full.c_str());
    if (!id)
        return -43;
    *path = id;
    return 0;
}

// Builds one message from optional head symbols and one argument per format letter. With heads
// "qor" and "setoption", a format "sl" with the symbol x and 3 gives "qor setoption x 3". The
// letters must match the arguments in order and type: l reads an int, f a double, s a t_symbol*
// and o a t_object*.
void add_formatted(void* b, const char* head1, const char* head2, const char* fmt, va_list args)
{
    if (!b)
        return;
    t_atom atoms[64];
    long n = 0;
    if (head1)
        atom_setsym(&atoms[n++], gensym(head1));
    if (head2)
        atom_setsym(&atoms[n++], gensym(head2));
    // The heads count towards the 64 atoms, and letters past the limit are dropped. An unknown
    // letter is skipped without taking an argument.
    for (const char* p = fmt ? fmt : ""; *p && n < 64; ++p) {
        switch (*p) {
        case 'l': atom_setlong(&atoms[n++], va_arg(args, int)); break;
        case 'f': atom_setfloat(&atoms[n++], va_arg(args, double)); break;
        case 's': atom_setsym(&atoms[n++], va_arg(args, t_symbol*)); break;
        case 'o': atom_setobj(&atoms[n++], va_arg(args, t_object*)); break;
        default: break;
        }
    }
    if (n)
        binbuf_insert(b, nullptr, n, atoms);
}

}  // namespace

QOR_BEGIN_C

bool prefs_folderpath(short path, char* out, size_t size)
{
    const char* sys = path_syspath(path);
    // The closing zero needs room too: a path of 10 characters needs a size of 11. On false, out
    // is untouched.
    if (!sys || std::strlen(sys) + 1 > size)
        return false;
    std::memcpy(out, sys, std::strlen(sys) + 1);
    return true;
}

// A name with a slash is refused so that the file stays directly inside the folder. The folder
// text is fetched only to prove that the id has a path; the write itself takes the id.
short prefs_writefile(short path, const char* filename, const char* data, size_t size)
{
    char folder[MAX_PATH_CHARS];
    if (!filename || !*filename || std::strchr(filename, '/') || !prefs_folderpath(path, folder, sizeof folder))
        return -43;
    return path_writefileatomic(path, filename, data, size);
}

// Removes temporary files that an interrupted write left behind. A folder without a path, or one
// that cannot be opened, is silently left alone.
void prefs_removestale(short path)
{
    char folder[MAX_PATH_CHARS];
    if (!prefs_folderpath(path, folder, sizeof folder))
        return;
    DIR* dir = ::opendir(folder);
    if (!dir)
        return;
    while (const dirent* e = ::readdir(dir)) {
        // ".<file name>.XXXXXX", as prefs_writefile names its temporary files
        const char* n = e->d_name;
        const size_t len = std::strlen(n);
        // The shortest match has nine characters: a dot, one name character, a dot and six more.
        // For ".a.Xy12Zq" the second dot is at 9 - 7 = 2 and the suffix starts at 3. The length
        // test also keeps len - 7 from wrapping around.
        if (n[0] != '.' || len < 9 || n[len - 7] != '.' || e->d_type == DT_DIR)
            continue;
        bool suffix = true;
        for (size_t i = len - 6; i < len; ++i)
            suffix = suffix && std::isalnum(static_cast<unsigned char>(n[i]));
        // Removes the entry relative to the open folder, so no full path has to be built.
        if (suffix)
            ::unlinkat(::dirfd(dir), n, 0);
    }
    ::closedir(dir);
}

// Sets *path to 0 before anything can fail, so callers may test either the result or the id. A
// null or empty name means the standard folder.
short preferences_path(const char* name, short create, short* path)
{
    if (!path)
        return -1;
    *path = 0;
    std::string support = appsupport_folder();
    if (support.empty())
        return -43;
    const char* use = (name && *name) ? name : k_builtin_name;
    if (std::strcmp(use, k_builtin_name) == 0)
        use = k_folder_name;
    // The name must be a single folder name; a slash, "." or ".." would lead out of the
    // application-support folder.
    if (std::strchr(use, '/') || std::strcmp(use, ".") == 0 || std::strcmp(use, "..") == 0)
        return -37;
    short err = find_or_make(support, use, create != 0, path);
    // When another folder was asked for and could not be made, the standard one takes its place
    // and the call succeeds. If that fails too, the first error is returned, as it concerns the
    // folder the caller named.
    if (err && create && std::strcmp(use, k_folder_name) != 0) {
        short second = find_or_make(support, k_folder_name, true, path);
        return second ? err : 0;
    }
    return err;
}

short preferences_oldpath(const char* name, short* path)
{
    return preferences_path(name, 0, path);
}

// Bad arguments and a folder that is missing while create is 0 both give -1; errors from making
// the folder come through from find_or_make.
short preferences_subpath(const char* name, short path, short create, short* subpath)
{
    if (!subpath)
        return -1;
    *subpath = 0;
    char folder[MAX_PATH_CHARS];
    if (!name || !*name || std::strchr(name, '/') || !prefs_folderpath(path, folder, sizeof folder))
        return -1;
    // Tested here first because find_or_make would answer -43 for a missing folder, where this
    // call answers -1.
    if (!is_folder(std::string(folder) + "/" + name) && !create)
        return -1;
    return find_or_make(folder, name, create != 0, subpath);
}

void preferences_showprefsfolder(void)
{
    t_object* w = static_cast<t_object*>(object_new(QOR_CSYM(nobox), QOR_CSYM(workspace)));
    if (!w)
        return;
    // The folder id travels in a pointer-sized argument, since the method call is untyped. The
    // workspace object is made for this one call and freed whether or not the folder was found.
    short path = 0;
    if (preferences_path(nullptr, 1, &path) == 0)
        object_method(w, QOR_CSYM(revealinfinder), reinterpret_cast<void*>(static_cast<t_ptr_int>(path)), gensym(""));
    object_free(w);
}

// Begins a set of preferences: the textpreferences_add calls fill the buffer, then
// textpreferences_close or textpreferences_closetohandle ends it and frees it. The pointer must
// not be used after that.
void* textpreferences_open(void)
{
    return binbuf_new();
}

void textpreferences_add(void* b, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    add_formatted(b, "qor", nullptr, fmt, args);
    va_end(args);
}

// Adds the message without the leading "qor" that textpreferences_add puts in front.
void textpreferences_addraw(void* b, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    add_formatted(b, nullptr, nullptr, fmt, args);
    va_end(args);
}

void textpreferences_addoption(void* b, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    add_formatted(b, "qor", "setoption", fmt, args);
    va_end(args);
}

void textpreferences_addrect(void* b, const char* name, long left, long top, long right, long bottom)
{
    if (!b || !name)
        return;
    t_atom atoms[6];
    atom_setsym(&atoms[0], QOR_CSYM(qor));
    atom_setsym(&atoms[1], gensym(name));
    atom_setlong(&atoms[2], left);
    atom_setlong(&atoms[3], top);
    atom_setlong(&atoms[4], right);
    atom_setlong(&atoms[5], bottom);
    binbuf_insert(b, nullptr, 6, atoms);
}

// Frees b whether or not the conversion works. On success the caller owns *h and must free it;
// with a null h the text is dropped. On failure *h stays null and *size 0.
short textpreferences_closetohandle(void* b, t_handle* h, t_ptr_int* size)
{
    if (h)
        *h = nullptr;
    if (size)
        *size = 0;
    if (!b)
        return -1;
    t_handle text = sysmem_newhandle(0);
    t_ptr_int n = 0;
    short err = text ? binbuf_totext(b, text, &n) : -1;
    object_free(b);
    if (err) {
        if (text)
            sysmem_freehandle(text);
        return err;
    }
    if (h)
        *h = text;
    else
        sysmem_freehandle(text);
    if (size)
        *size = n;
    return 0;
}

short textpreferences_close(void* b, const char* filename, short path)
{
    t_handle h = nullptr;
    t_ptr_int size = 0;
    short err = textpreferences_closetohandle(b, &h, &size);
    if (err)
        return err;
    // one message a line
    std::string text(size ? *h : "", static_cast<size_t>(size));
    // The text has been copied into a string by now, so the handle can go before the file is
    // written.
    sysmem_freehandle(h);
    std::string lines;
    lines.reserve(text.size() + 16);
    // Starts a new line after each semicolon and drops the blanks and line ends that followed it:
    // "qor a 1; qor b 2;" becomes "qor a 1;" and "qor b 2;" on lines of their own.
    for (size_t i = 0; i < text.size(); ++i) {
        lines += text[i];
        if (text[i] == ';') {
            while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\n' || text[i + 1] == '\r'))
                ++i;
            lines += '\n';
        }
    }
    return prefs_writefile(path, filename, lines.data(), lines.size());
}

// Reads from the preferences folder only: a path other than 0 returns success without reading
// anything. flags adds a console message on some failures and turns a folder error into -1.
short textpreferences_read(const char* filename, short path, short flags)
{
    if (path != 0)
        return 0;
    short folder = 0;
    short err = preferences_path(nullptr, 1, &folder);
    if (err) {
        if (flags) {
            bug("textprefernces_default: not longer supported");
            return -1;
        }
        return err;
    }
    char name[257];
    std::snprintf(name, sizeof name, "%s", filename ? filename : "");
    // Looks for the file before reading, so a missing or empty name gives -1 and no buffer is
    // made.
    if (!name[0] || !path_exists(folder, name)) {
        if (flags)
            bug("textprefernces_default: not longer supported");
        return -1;
    }
    t_binbuf* b = binbuf_new();
    if (!b)
        return -1;
    short rerr = binbuf_read(b, name, folder, 0);
    // The messages run only after the whole file was read; a read error evaluates nothing and is
    // returned.
    if (!rerr)
        binbuf_eval(b, 0, nullptr, nullptr);
    object_free(b);
    return rerr ? rerr : 0;
}

short textpreferences_default(void)
{
    bug("textprefernces_default: not longer supported");
    return -1;
}

// text needs room for 512 bytes. The result tells whether the file could be opened, so an empty
// file answers 1 with an empty text.
long pluginlib_getlocation(char* text)
{
    if (!text)
        return 0;
    text[0] = 0;
    FILE* f = std::fopen("/YBKPlugInLibraryLocation.txt", "r");
    if (!f)
        return 0;
    if (!std::fgets(text, 512, f))
        text[0] = 0;
    std::fclose(f);
    // Cuts the line at its first carriage return or line feed; without either, strcspn gives the
    // length and the zero falls on the existing one.
    text[std::strcspn(text, "\r\n")] = 0;
    return 1;
}

QOR_END_C
