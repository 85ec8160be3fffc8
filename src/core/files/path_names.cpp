// Path texts and their conversions: the volume form "Linux:/a/b" used inside
// the system, the system form "/a/b", colon and backslash styles, texts
// relative to the application folder and texts that begin with a well-known
// folder ("YBK", "Desktop", "~", "Tempfolder"). Linux has one volume: the root
// of the file system, named by the fixed boot-volume name; other volume names
// map to "/Volumes/<name>" as texts. All texts fit 2048-byte buffers (2047
// bytes and the zero); longer results fail rather than being cut.
// Any thread for the pure text calls; the ones that ask the folder table are
// as safe as the table.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/object/prelude.h"
#include "core/files/path_internal.h"
#include "qor/qor_charset.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "system/files/fsref.h"

namespace {

constexpr const char* k_bootname = "Linux";
// Longest text without its final zero; the length checks compare with this, so a copy of size + 1
// bytes just fits a MAX_PATH_CHARS buffer.
constexpr size_t k_max = MAX_PATH_CHARS - 1;

bool is_sep(char c)
{
    return c == '/' || c == ':' || c == '\\';
}

// What the beginning of a text refers to. read_text decides it once, and produce and to_absolute
// choose the conversion by it instead of looking at the text again.
enum class Kind { relative, root, support, desktop, home, temp, volume };

// The fixed pieces from which a text of one style is built. In slash style they are '/', "./",
// ":/", "/" and "Linux:/".
struct Style {
    char sep;
    std::string rel;       // relative prefix
    std::string volsuffix; // what follows a volume name ("%s:" ...)
    std::string root;
    std::string boot;
};

Style style_of(long style)
{
    switch (style) {
    // The root is "^:" here because a leading colon already marks a relative text in this style.
    case pathstyle_colon: return {':', ":", ":", "^:", std::string(k_bootname) + ":"};
    case pathstyle_backslash: return {'\\', ".\\", ":\\", "\\", std::string(k_bootname) + ":\\"};
    default: return {'/', "./", ":/", "/", std::string(k_bootname) + ":/"};
    }
}

// Only the first letter ignores case: "desktop" matches "Desktop", "DESKTOP" does not.
bool word_is(const std::string& w, const char* word)
{
    if (w.size() != std::strlen(word) || w.empty())
        return false;
    if (std::tolower(static_cast<unsigned char>(w[0])) != std::tolower(static_cast<unsigned char>(word[0])))
        return false;
    return w.compare(1, std::string::npos, word + 1) == 0;
}

bool starts_with(const std::string& s, const std::string& p)
{
    return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

// The text of a well-known folder in the style, conformed (type 0), with a
// final separator. False when the folder is not known.
bool folder_text(short path, const Style& st, long style, std::string& out)
{
    if (!path)
        return false;
    char vol[MAX_PATH_CHARS];
    if (path_topotentialname(path, nullptr, vol, 0) != 0)
        return false;
    char conf[MAX_PATH_CHARS];
    // pathtype_keep takes the default case of produce, which does not ask for a folder text, so
    // this call cannot recurse back into folder_text.
    if (path_nameconform(vol, conf, style, pathtype_keep) != 0)
        return false;
    out = conf;
    // The root folder "Linux:/" already ends in a separator and must not get a second one; below
    // relies on the text ending in one.
    if (out.empty() || !is_sep(out.back()))
        out += st.sep;
    return true;
}

// Reading: normalises src into W and classifies it.
bool read_text(const char* src, const Style& st, Kind& kind, std::string& w)
{
    std::string text(src);
    // "../a" becomes "./../a", so the test for relative texts below catches it.
    if (text.size() >= 3 && text[0] == '.' && text[1] == '.' && is_sep(text[2]))
        text = "./" + text;
    // Turns the system form of another volume into the volume form: "/Volumes/Disk/a" has its
    // volume name at index 9 and becomes "Disk:/a". Without this it would be read as a folder
    // below the root.
    if (text.size() > 8 && text.compare(1, 7, "Volumes") == 0) {
        size_t i = 9;
        size_t j = i;
        while (j < text.size() && !is_sep(text[j]))
            ++j;
        std::string vol = text.substr(i, j - i);
        while (j < text.size() && is_sep(text[j]))
            ++j;
        text = vol + ":/" + text.substr(j);
    }
    size_t rest = 0;
    if (starts_with(text, "./") || starts_with(text, ".\\") || (!text.empty() && text[0] == ':')) {
        kind = Kind::relative;
        w = st.rel;
        // rest is the index where the tail begins: one character for a leading ":", two for "./".
        rest = text[0] == ':' ? 1 : 2;
    } else if (!text.empty() && (text[0] == '/' || text[0] == '\\' || text[0] == '^')) {
        kind = Kind::root;
        w = st.root;
        // In "^:a" the separator after the mark belongs to the prefix; the same step makes "//a"
        // read like "/a".
        rest = (text.size() > 1 && is_sep(text[1])) ? 2 : 1;
    } else {
        size_t j = 0;
        while (j < text.size() && !is_sep(text[j]))
            ++j;
        if (j > k_max)
            return false;
        std::string first = text.substr(0, j);
        // Up to two separators are skipped after the first word, so "Linux:a" and "Linux:/a" both
        // become "Linux:/a" in slash style.
        if (j < text.size() && is_sep(text[j]))
            ++j;
        if (j < text.size() && is_sep(text[j]))
            ++j;
        rest = j;
        w = first + st.volsuffix;
        if (word_is(first, "YBK"))
            kind = Kind::support;
        else if (word_is(first, "Desktop"))
            kind = Kind::desktop;
        else if (first == "~")
            kind = Kind::home;
        else if (word_is(first, "Tempfolder"))
            kind = Kind::temp;
        else
            kind = Kind::volume;
    }
    // Separators in the tail are translated one for one: "Linux:a:b" in slash style ends as
    // "Linux:/a/b". Runs of separators are not merged here.
    for (size_t i = rest; i < text.size(); ++i)
        w += is_sep(text[i]) ? st.sep : text[i];
    return w.size() <= k_max;
}

// Gives 0 for kinds that have no folder of their own; folder_text refuses that id, so the
// conversion fails instead of using a wrong folder.
short named_folder(Kind kind)
{
    switch (kind) {
    case Kind::support: return path_getsupportpath();
    case Kind::desktop: return path_desktopfolder();
    case Kind::home: return path_userfolder();
    case Kind::temp: return path_tempfolder();
    default: return 0;
    }
}

const char* word_of(Kind kind)
{
    switch (kind) {
    case Kind::support: return "YBK";
    case Kind::desktop: return "Desktop";
    case Kind::home: return "~";
    case Kind::temp: return "Tempfolder";
    default: return "";
    }
}

// W's part after its leading word and volume pattern.
std::string after_word(const std::string& w, const Style& st)
{
    // In slash style "Desktop:/a/b" has the word end at 7, the pattern ":/" follows, and "a/b" is
    // left. If the pattern does not match, the whole run of separators is skipped.
    size_t i = 0;
    while (i < w.size() && !is_sep(w[i]))
        ++i;
    std::string pattern = st.volsuffix;
    if (w.compare(i, pattern.size(), pattern) == 0)
        return w.substr(i + pattern.size());
    while (i < w.size() && is_sep(w[i]))
        ++i;
    return w.substr(i);
}

// "W begins with folder text" (the text ends with a separator, so a sibling
// with a longer name never matches); the part after it, one separator skipped.
bool below(const std::string& w, const std::string& folder, std::string& rest)
{
    std::string bare = folder;
    if (!bare.empty() && is_sep(bare.back()))
        bare.pop_back();
    // The folder itself may come without its final separator: "Linux:/app" against "Linux:/app/"
    // counts as below it, with an empty rest.
    if (w == bare) {
        rest.clear();
        return true;
    }
    if (!starts_with(w, folder))
        return false;
    rest = w.substr(folder.size());
    if (!rest.empty() && is_sep(rest[0]))
        rest.erase(0, 1);
    return true;
}

// Makes a text that begins with a volume name. "/a" becomes "Linux:/a", "./a" goes below the
// application folder, and the named kinds below their folders. It fails when the folder needed is
// not known.
bool to_absolute(Kind kind, const std::string& w, const Style& st, long style, std::string& out)
{
    switch (kind) {
    case Kind::relative: {
        std::string app;
        if (!folder_text(path_getapppath(), st, style, app))
            return false;
        // The min keeps substr from being asked to start past the end, which would throw.
        out = app + w.substr(std::min(w.size(), st.rel.size()));
        return true;
    }
    case Kind::root: out = st.boot + w.substr(std::min(w.size(), st.root.size())); return true;
    case Kind::support:
    case Kind::desktop:
    case Kind::home:
    case Kind::temp: {
        std::string folder;
        if (!folder_text(named_folder(kind), st, style, folder))
            return false;
        out = folder + after_word(w, st);
        return true;
    }
    case Kind::volume: out = w; return true;
    }
    return false;
}

// Converts w from its kind to the wanted type. A text that already has the form is returned as it
// is. Otherwise it is first made to begin with a volume name, because the folder texts it is
// compared with begin that way, and then the folder part is exchanged for the short prefix.
// Returning false means that the text cannot be expressed in the type.
bool produce(Kind kind, std::string w, const Style& st, long style, long type, std::string& out)
{
    if (type == pathtype_system)
        type = pathtype_boot;
    switch (type) {
    case pathtype_absolute: return to_absolute(kind, w, st, style, out);
    case pathtype_relative: {
        if (kind == Kind::relative) {
            out = w;
            return true;
        }
        if (kind != Kind::root && kind != Kind::volume)
            return false;
        // w is both input and output here. That works because to_absolute builds the complete new
        // text before it assigns it.
        if (kind == Kind::root && !to_absolute(kind, w, st, style, w))
            return false;
        std::string app;
        std::string rest;
        // With the application in /app, "/app/a" becomes "Linux:/app/a", leaves "a" and comes out
        // as "./a"; a text outside /app has no relative form.
        if (!folder_text(path_getapppath(), st, style, app) || !below(w, app, rest))
            return false;
        out = st.rel + rest;
        return true;
    }
    case pathtype_boot: {
        if (kind == Kind::root) {
            out = w;
            return true;
        }
        if (kind != Kind::volume && !to_absolute(kind, w, st, style, w))
            return false;
        // comparison stops where either text ends
        size_t n = std::min(w.size(), st.boot.size());
        // On the boot volume the prefix is dropped: "Linux:/a/b" becomes "/a/b".
        if (w.compare(0, n, st.boot, 0, n) == 0) {
            std::string rest = w.size() > st.boot.size() ? w.substr(st.boot.size()) : std::string();
            if (!rest.empty() && is_sep(rest[0]))
                rest.erase(0, 1);
            out = st.root + rest;
            return true;
        }
        size_t i = 0;
        while (i < w.size() && !is_sep(w[i]))
            ++i;
        std::string vol = w.substr(0, i);
        while (i < w.size() && is_sep(w[i]))
            ++i;
        // For "Disk:/a" the name is "Disk" and the rest "a", which gives "/Volumes/Disk/a".
        out = st.root + "Volumes" + st.sep + vol + st.sep + w.substr(i);
        return true;
    }
    case pathtype_support: {
        if (kind == Kind::support) {
            out = w;
            return true;
        }
        if (kind == Kind::relative)
            return false;
        // Unlike the three cases below, this one also accepts desktop, home and temp texts, by
        // making them absolute first.
        if (kind != Kind::volume && !to_absolute(kind, w, st, style, w))
            return false;
        std::string folder;
        std::string rest;
        if (!folder_text(path_getsupportpath(), st, style, folder) || !below(w, folder, rest))
            return false;
        out = std::string("YBK") + st.volsuffix + rest;
        return true;
    }
    case pathtype_desktop:
    case pathtype_home:
    case pathtype_tempfolder: {
        Kind want = type == pathtype_desktop ? Kind::desktop : type == pathtype_home ? Kind::home : Kind::temp;
        if (kind == want) {
            out = w;
            return true;
        }
        // Only root and volume texts are converted; one named folder is not re-expressed through
        // another.
        if (kind == Kind::relative || kind == Kind::support || kind == Kind::desktop || kind == Kind::home ||
            kind == Kind::temp)
            return false;
        if (kind == Kind::root && !to_absolute(kind, w, st, style, w))
            return false;
        std::string folder;
        std::string rest;
        if (!folder_text(named_folder(want), st, style, folder) || !below(w, folder, rest))
            return false;
        out = std::string(word_of(want)) + st.volsuffix + rest;
        return true;
    }
    default: out = w; return true;
    }
}

// dst must hold MAX_PATH_CHARS bytes. A text that is too long leaves an empty string and false, so
// a caller never goes on with a shortened path.
bool copy_out(const std::string& s, char* dst)
{
    if (s.size() > k_max) {
        dst[0] = 0;
        return false;
    }
    std::memcpy(dst, s.c_str(), s.size() + 1);
    return true;
}

// RFC 3986 unreserved characters and the path separator stay; every other byte
// becomes %XX.
void percent_encode(const char* src, std::string& out)
{
    static const char* hex = "0123456789ABCDEF";
    // Read as unsigned because isalnum takes no negative values and the shift must give an index
    // from 0 to 15. A space, 0x20, gives digits 2 and 0 and becomes "%20".
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src); *p; ++p) {
        unsigned char c = *p;
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

}  // namespace

QOR_BEGIN_C

const char* path_bootvolumename(void)
{
    return k_bootname;
}

// Reads src in one style and writes it in another: read_text classifies, produce converts,
// copy_out checks the length. dst is written only at the end, so it may be the same buffer as src;
// on failure it is left empty.
short path_nameconform(const char* src, char* dst, long style, long type)
{
    if (!src || !dst)
        return -1;
    // A system path asked for as a system path is copied byte for byte. Going through read_text
    // would turn a colon or backslash inside a file name into a separator. memmove allows dst to
    // be src.
    if (src[0] == '/' && style == pathstyle_native && type == pathtype_system) {
        size_t n = std::strlen(src);
        if (n > k_max) {
            dst[0] = 0;
            return -1;
        }
        std::memmove(dst, src, n + 1);
        return 0;
    }
    Style st = style_of(style);
    // Styles without a case of their own are treated as slash, as style_of does, so folder texts
    // made further down use the same separators as st.
    long effective = (style == pathstyle_colon || style == pathstyle_backslash) ? style : static_cast<long>(pathstyle_slash);
    Kind kind;
    std::string w;
    std::string out;
    if (!read_text(src, st, kind, w) || !produce(kind, w, st, effective, type, out) || !copy_out(out, dst)) {
        dst[0] = 0;
        return -1;
    }
    return 0;
}

// Builds the "/a/b" text for a folder id and a name. Ids above 0 are refused, and id 0 with a path
// text takes the text alone as the place. On false, out is empty if it has any room.
bool path_sysname(short path, const char* name, char* out, size_t size)
{
    if (!out || size == 0)
        return false;
    out[0] = 0;
    if (path > 0)
        return false;
    if (path == 0 && name && path_namehasseparators(name, nullptr)) {
        char sys[MAX_PATH_CHARS];
        if (path_nameconform(name, sys, pathstyle_native, pathtype_system) != 0)
            return false;
        if (sys[0] != '/')
            return false;
        size_t n = std::strlen(sys);
        if (n + 1 > size)
            return false;
        std::memcpy(out, sys, n + 1);
        return true;
    }
    const char* base = path_syspath(path);
    if (!base)
        return false;
    int n;
    if (!name || !*name)
        n = std::snprintf(out, size, "%s", base);
    else
        n = std::snprintf(out, size, "%s%s%s", base, base[1] ? "/" : "", name);
    // snprintf returns the length it needed, so n >= size means that the text was cut; a cut path
    // could name another file and is dropped.
    if (n < 0 || static_cast<size_t>(n) >= size || static_cast<size_t>(n) > k_max) {
        out[0] = 0;
        return false;
    }
    return true;
}

short path_statname(short path, const char* name, struct stat* st)
{
    char sys[MAX_PATH_CHARS];
    if (!path_sysname(path, name, sys, sizeof sys))
        return -43;
    // stat follows symbolic links, so a link whose target is gone counts as missing. errno has to
    // be read before another call can change it.
    if (::stat(sys, st) != 0)
        return fsref_oserr(errno);
    return 0;
}

short pathobject_topotentialname(const t_pathobject* p, const char* name, char* out, short check)
{
    if (!out)
        return -1;
    out[0] = 0;
    if (!p || !p->p_ref.r_path)
        return -1;
    // r_path is absolute, so adding the name and a colon gives the volume form directly: "/a"
    // becomes "Linux:/a".
    std::string folder = std::string(k_bootname) + ":" + p->p_ref.r_path;
    if (!name || !*name)
        return copy_out(folder, out) ? 0 : -1;
    // With check set, the name must yield a file reference; without it, the result may be the path
    // of a file still to be created.
    if (check) {
        t_fileref f;
        if (pathobject_getfileref_name(p, &f, name) != 0)
            return -1;
    }
    char joined[MAX_PATH_CHARS * 2];
    path_concat(joined, folder.c_str(), name, '/');
    if (std::strlen(joined) > k_max)
        return -1;
    return path_nameconform(joined, out, pathstyle_default, pathtype_absolute);
}

short path_topotentialname(short path, const char* name, char* out, short check)
{
    if (out)
        out[0] = 0;
    if (path > 0)
        return -1;
    if (path == 0 && name && path_namehasseparators(name, nullptr)) {
        // id 0 with a path text: the text names the item itself
        if (check) {
            struct stat st;
            if (path_statname(0, name, &st) != 0)
                return -1;
        }
        return path_nameconform(name, out, pathstyle_default, pathtype_absolute);
    }
    t_pathobject* p = path_indexlookup(path);
    if (!p)
        return -1;
    return pathobject_topotentialname(p, name, out, check);
}

short path_topathname(short path, const char* name, char* out)
{
    return path_topotentialname(path, name, out, 1);
}

short pathobject_tostring(const t_pathobject* p, char* out)
{
    return pathobject_topotentialname(p, nullptr, out, 0);
}

short fileref_tostring(const t_fileref* f, char* out)
{
    if (!out)
        return -1;
    out[0] = 0;
    if (!f || !f->f_ref.r_path)
        return -1;
    return copy_out(std::string(k_bootname) + ":" + f->f_ref.r_path, out) ? 0 : -1;
}

// Splits an existing place into a folder and a name. A plain folder fills p and leaves name empty,
// which callers use to tell folders from files. A file, or a folder that counts as a package,
// gives its parent and its own name: "/a/b.txt" gives /a and "b.txt".
short pathobject_parse(const char* text, t_pathobject* p, char* name, long)
{
    if (name)
        name[0] = 0;
    if (!text || !p)
        return -1;
    char sys[MAX_PATH_CHARS];
    if (path_nameconform(text, sys, pathstyle_native, pathtype_system) != 0 || sys[0] != '/')
        return -1;
    t_qor_fsref ref;
    struct stat st;
    if (fsref_make(sys, &ref, &st) != 0)
        return -1;
    if (S_ISDIR(st.st_mode) && !fileformat_ispackage(ref.r_path, nullptr, nullptr)) {
        p->p_path = 0;
        p->p_ref = ref;
        return 0;
    }
    const char* full = ref.r_path;
    const char* slash = std::strrchr(full, '/');
    if (!slash)
        return -1;
    // For an item in the root the only slash is at index 0; a length of 1 keeps "/" as the parent
    // where the plain difference would give an empty text.
    std::string parent(full, slash == full ? 1 : static_cast<size_t>(slash - full));
    t_qor_fsref pref;
    if (fsref_make(parent.c_str(), &pref, nullptr) != 0)
        return -1;
    p->p_path = 0;
    p->p_ref = pref;
    if (name)
        strncpy_zero(name, slash + 1, MAX_FILENAME_CHARS);
    return 0;
}

// Outputs are cleared first, so a failure leaves 0 and an empty name. Success with an empty name
// means that the text named a folder.
short path_frompathname(const char* text, short* path, char* name)
{
    if (path)
        *path = 0;
    if (name)
        name[0] = 0;
    t_pathobject p;
    char n[MAX_FILENAME_CHARS];
    if (pathobject_parse(text, &p, n, 0) != 0)
        return -1;
    short id = pathobject_genpath_dir(&p);
    if (!id)
        return -1;
    if (path)
        *path = id;
    if (name)
        strncpy_zero(name, n, MAX_FILENAME_CHARS);
    return 0;
}

// Like path_frompathname, but the last item need not exist. The whole text is tried first, so
// existing items give the same answer through both calls.
short path_frompotentialpathname(const char* text, short* path, char* name)
{
    if (path_frompathname(text, path, name) == 0)
        return 0;
    if (!text)
        return -1;
    char folder[MAX_PATH_CHARS];
    char last[MAX_PATH_CHARS];
    path_splitnames(text, folder, last);
    short id = 0;
    char dummy[MAX_FILENAME_CHARS];
    // A filled dummy means that the part before the last separator names a file or package, in
    // which nothing can be placed.
    if (!folder[0] || path_frompathname(folder, &id, dummy) != 0 || dummy[0])
        return -1;
    if (path)
        *path = id;
    if (name)
        strncpy_zero(name, last, MAX_FILENAME_CHARS);
    return 0;
}

short path_fromunicodepathname(const t_uint16* text, short* path, char* name, long check)
{
    if (!text)
        return -1;
    long size = 0;
    char* utf8 = charset_unicodetoutf8(text, 0, &size);
    if (!utf8)
        return -1;
    // check decides whether the item itself must exist or only its folder. The converted text is
    // freed after either call, before the result is returned.
    short r = check ? path_frompathname(utf8, path, name) : path_frompotentialpathname(utf8, path, name);
    sysmem_freeptr(utf8);
    return r;
}

short path_topotentialunicodename(short path, const char* name, t_uint16** out, long* outlen)
{
    if (out)
        *out = nullptr;
    if (outlen)
        *outlen = 0;
    char vol[MAX_PATH_CHARS];
    char sys[MAX_PATH_CHARS];
    if (path_topathname(path, name, vol) != 0 || path_nameconform(vol, sys, pathstyle_native, pathtype_system) != 0)
        return -1;
    long len = 0;
    t_uint16* u = charset_utf8tounicode(sys, &len);
    if (!u)
        return -1;
    // With out given, the buffer passes to the caller; without it nobody else holds the block, so
    // it is freed here.
    if (out)
        *out = u;
    else
        sysmem_freeptr(u);
    if (outlen)
        *outlen = len;
    return 0;
}

// On Linux the boot volume is the root of the file system, so its texts map to
// "/..." (a "/Volumes/<boot>" path would not exist); other volumes keep the
// "/Volumes/%s" form.
short path_toabsolutesystempath(short path, const char* name, char* out)
{
    if (!out)
        return -1;
    out[0] = 0;
    char vol[MAX_PATH_CHARS];
    if (path_topotentialname(path, name, vol, 0) != 0)
        return -1;
    const char* colon = std::strchr(vol, ':');
    if (!colon) {
        strncpy_zero(out, vol, 512);
        return std::strlen(vol) < 512 ? 0 : -1;
    }
    // The volume name ends at the first colon and the rest begins with its slash: "Linux:/a" gives
    // "/a", and "Disk:/a" gives "/Volumes/Disk/a".
    std::string volume(vol, static_cast<size_t>(colon - vol));
    int n;
    if (volume == k_bootname)
        n = std::snprintf(out, 512, "%s", colon + 1);
    else
        n = std::snprintf(out, 512, "/Volumes/%s%s", volume.c_str(), colon + 1);
    // Results are limited to 511 bytes here, well below the other calls; a longer one is emptied
    // and fails.
    if (n < 0 || n >= 512) {
        out[0] = 0;
        return -1;
    }
    return 0;
}

// A path name in any style as an absolute system path (sys, MAX_PATH_CHARS)
// and its reference; -1 when it names no absolute place that exists.
static short absolute_ref(const char* text, char* sys, t_qor_fsref* ref, struct stat* st)
{
    if (!text)
        return -1;
    if (path_nameconform(text, sys, pathstyle_native, pathtype_system) != 0 || sys[0] != '/')
        return -1;
    return fsref_make(sys, ref, st) != 0 ? -1 : 0;
}

short fileref_fromstring(t_fileref* f, const char* text)
{
    char sys[MAX_PATH_CHARS];
    t_qor_fsref ref;
    if (!f || absolute_ref(text, sys, &ref, nullptr) != 0)
        return -1;
    if (fileref_fromfsref(f, &ref) != 0)
        return -1;
    char last[MAX_PATH_CHARS];
    path_lastname(sys, last);
    // The name is set from the converted text once the reference has succeeded, so f_name is the
    // last name of the path that was asked for.
    f->f_name = gensym(last);
    return 0;
}

// Accepts every directory, packages too, whereas pathobject_parse splits a package into parent and
// name. p is changed only on success.
short pathobject_fromstring(t_pathobject* p, const char* text)
{
    char sys[MAX_PATH_CHARS];
    t_qor_fsref ref;
    struct stat st;
    if (!p || absolute_ref(text, sys, &ref, &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    p->p_path = 0;
    p->p_ref = ref;
    return 0;
}

t_pathobject* pathobject_newfromstring(const char* text)
{
    // Parsed into a local first, so a text that names no folder allocates nothing. The block
    // returned belongs to the caller.
    t_pathobject p;
    if (pathobject_fromstring(&p, text) != 0)
        return nullptr;
    auto* copy = reinterpret_cast<t_pathobject*>(sysmem_newptr(sizeof(t_pathobject)));
    if (copy)
        *copy = p;
    return copy;
}

short path_fsreftopath(const t_qor_fsref* ref, char* name, short* path)
{
    if (!ref || !ref->r_path)
        return -1;
    return path_frompathname(ref->r_path, path, name);
}

// Cuts a text at its last inner separator without asking the disk. "/a/b/" gives "/a" and "b".
// Both outputs are cleared before text is read, so neither may share its buffer, and each needs
// MAX_PATH_CHARS bytes.
short path_splitnames(const char* text, char* folder, char* name)
{
    if (folder)
        folder[0] = 0;
    if (name)
        name[0] = 0;
    if (!text)
        return -1;
    std::string t(text);
    if (t.size() > k_max)
        t.resize(k_max);
    // the last separator that is not the final character
    long at = -1;
    // Starts at the last character but one, so a final separator does not count. The index is
    // signed because a text of 0 or 1 characters starts below zero and skips the loop.
    for (long i = static_cast<long>(t.size()) - 2; i >= 0; --i) {
        if (is_sep(t[static_cast<size_t>(i)])) {
            at = i;
            break;
        }
    }
    // Without an inner separator the whole text is the folder and the name stays empty: "Linux:"
    // gives "Linux". path_lastname would treat such a text as the name.
    if (at < 0) {
        std::string f = t;
        if (!f.empty() && is_sep(f.back()))
            f.pop_back();
        if (folder)
            std::memcpy(folder, f.c_str(), f.size() + 1);
        return 0;
    }
    std::string f = t.substr(0, static_cast<size_t>(at));
    std::string n = t.substr(static_cast<size_t>(at) + 1);
    if (!n.empty() && is_sep(n.back()))
        n.pop_back();
    if (folder)
        std::memcpy(folder, f.c_str(), f.size() + 1);
    if (name)
        std::memcpy(name, n.c_str(), n.size() + 1);
    return 0;
}

// Drops one final separator and takes what follows the last one left: "/a/b/" gives "b", "foo"
// gives "foo". name is cleared before text is read, so they must be different buffers.
short path_lastname(const char* text, char* name)
{
    if (!name)
        return -1;
    name[0] = 0;
    if (!text)
        return -1;
    std::string t(text);
    if (t.size() > k_max)
        t.resize(k_max);
    if (!t.empty() && is_sep(t.back()))
        t.pop_back();
    size_t i = t.size();
    while (i > 0 && !is_sep(t[i - 1]))
        --i;
    std::string n = t.substr(i);
    std::memcpy(name, n.c_str(), n.size() + 1);
    return 0;
}

// Unlike path_lastname, a final separator is kept in account, so "/a/b/" gives an empty name, and
// a separator at the first character does not count, so "/foo" stays "/foo".
short path_namefrompathname(const char* text, char* name)
{
    if (!name)
        return -1;
    name[0] = 0;
    if (!text)
        return -1;
    const char* last = nullptr;
    for (const char* p = text + (text[0] ? 1 : 0); *p; ++p)
        if (is_sep(*p))
            last = p;
    strncpy_zero(name, last ? last + 1 : text, MAX_PATH_CHARS);
    return 0;
}

void path_finalseparator(char* text, long style)
{
    if (!text)
        return;
    size_t n = std::strlen(text);
    if (n && is_sep(text[n - 1]))
        return;
    // The separator and the zero must both fit: 2046 characters can still take one, 2047 are left
    // unchanged.
    if (n + 1 > k_max)
        return;
    text[n] = style == pathstyle_colon ? ':' : style == pathstyle_backslash ? '\\' : '/';
    text[n + 1] = 0;
}

// dst must hold MAX_PATH_CHARS bytes and must not overlap the inputs, since snprintf reads them
// while it writes. An ending separator of the folder is kept whatever sep says; an empty folder
// still gets one, so the result begins with sep.
void path_concat(char* dst, const char* folder, const char* name, char sep)
{
    if (!dst)
        return;
    const char* f = folder ? folder : "";
    const char* n = name ? name : "";
    size_t fl = std::strlen(f);
    if (fl && is_sep(f[fl - 1]))
        std::snprintf(dst, MAX_PATH_CHARS, "%s%s", f, n);
    else
        std::snprintf(dst, MAX_PATH_CHARS, "%s%c%s", f, sep, n);
}

short path_getstyle(const char* text)
{
    if (!text)
        return -1;
    for (const char* p = text; *p; ++p) {
        if (*p == '/')
            return pathstyle_slash;
        if (*p == ':') {
            // The character after the colon decides: "Linux:/a" is slash style, "Linux:\a"
            // backslash and "Linux:a" colon.
            if (p[1] == '/')
                return pathstyle_slash;
            if (p[1] == '\\')
                return pathstyle_backslash;
            return pathstyle_colon;
        }
    }
    return -1;
}

char path_getseparator(const char* text)
{
    if (!text)
        return 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '/')
            return '/';
        if (*p == ':')
            return p[1] == '/' ? '/' : ':';
        if (*p == '\\')
            return '\\';
    }
    return 0;
}

// form tells the two spellings apart: 2 for a leading "./" or ".\", 1 for a leading colon, 0 when
// the text is not relative.
short path_nameisrelative(const char* text, short* form)
{
    if (form)
        *form = 0;
    if (!text)
        return 0;
    if ((text[0] == '.' && (text[1] == '/' || text[1] == '\\'))) {
        if (form)
            *form = 2;
        return 1;
    }
    if (text[0] == ':') {
        if (form)
            *form = 1;
        return 1;
    }
    return 0;
}

// The return value says only that a separator occurs; flag tells a rooted or marked text from a
// plain subfolder text. "a/b" returns 1 with flag 0, while "/a", "./a" and "Linux:/a" set the
// flag.
short path_namehasseparators(const char* name, short* flag)
{
    if (flag)
        *flag = 0;
    if (!name)
        return 0;
    const char* first = std::strpbrk(name, ":/\\");
    if (!first)
        return 0;
    if (flag) {
        bool set = name[0] == ':' || (name[0] == '.' && (name[1] == '/' || name[1] == '\\')) || first == name ||
                   *first == ':' || *first == '\\';
        *flag = set ? 1 : 0;
    }
    return 1;
}

// Escapes spaces only, so a text that already holds other escapes keeps them; percent_encode is
// the full form. dst is cleared before src is read, so the two must be different buffers.
void add_percent_escapes(const char* src, char* dst)
{
    if (!dst)
        return;
    dst[0] = 0;
    if (!src)
        return;
    std::string out;
    for (const char* p = src; *p; ++p) {
        if (*p == ' ')
            out += "%20";
        else
            out += *p;
    }
    strncpy_zero(dst, out.c_str(), MAX_PATH_CHARS);
}

short path_tourl(const char* name, char* dst)
{
    if (!dst)
        return -1;
    dst[0] = 0;
    if (!name)
        return -1;
    std::string n(name);
    // The part from '#', or from '?' when there is no '#', is not in the file's name. It is taken
    // off before the lookup and put back unescaped: "page.html#top" is looked up as "page.html".
    size_t cut = n.find('#');
    if (cut == std::string::npos)
        cut = n.find('?');
    std::string suffix = cut == std::string::npos ? std::string() : n.substr(cut);
    std::string bare = n.substr(0, cut);
    char buf[MAX_PATH_CHARS];
    strncpy_zero(buf, bare.c_str(), sizeof buf);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(buf, &path, &type, nullptr, -1) != 0)
        return -1;
    char vol[MAX_PATH_CHARS];
    char sys[MAX_PATH_CHARS];
    if (path_topathname(path, buf, vol) != 0 || path_nameconform(vol, sys, pathstyle_slash, pathtype_boot) != 0)
        return -1;
    std::string url = "file://";
    percent_encode(sys, url);
    url += suffix;
    return copy_out(url, dst) ? 0 : -1;
}

// Tries the name as a file, then as a folder through nameinpath, then as a path text. Returns 0
// with the path, 1 when nothing matches and -1 on an error; out holds the empty symbol unless a
// path was found.
short path_absolutepath(t_symbol** out, t_symbol* name, const t_fourcc* types, short ntypes)
{
    if (!out || !name)
        return -1;
    *out = QOR_CSYM(empty);
    char buf[MAX_PATH_CHARS];
    // The lookup rewrites its buffer, and s_name belongs to the symbol, so it gets a copy.
    strncpy_zero(buf, name->s_name, sizeof buf);
    short path = 0;
    t_fourcc type = 0;
    char text[MAX_PATH_CHARS];
    if (locatefile_extended(buf, &path, &type, types, ntypes) == 0) {
        if (path_topathname(path, buf, text) != 0)
            return -1;
        *out = gensym(text);
        return 0;
    }
    short folder = 0;
    if (nameinpath(name->s_name, &folder) == 0 && path_topathname(folder, nullptr, text) == 0) {
        *out = gensym(text);
        return 0;
    }
    char n[MAX_FILENAME_CHARS];
    // This step asks for existence only, so a path text that failed the type test in the first
    // lookup can still be answered here.
    if (path_frompathname(name->s_name, &folder, n) == 0 &&
        path_nameconform(name->s_name, text, pathstyle_default, pathtype_absolute) == 0) {
        *out = gensym(text);
        return 0;
    }
    return 1;
}

QOR_END_C
