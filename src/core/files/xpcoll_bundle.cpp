// Plug-in bundles in collectives: stored as an archive of the whole folder
// (when the outside class "qorzlib" exists) and as their separate parts, and
// rebuilt as a folder on disk where the loader looks for code: the bundle's
// Contents/Linux-x86_64 folder. Main thread.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/files/classproperty.h"
#include "core/files/loader.h"
#include "core/files/path_internal.h"
#include "core/files/xpcoll.h"
#include "core/object/prelude.h"
#include "core/files/xpcoll_private.h"
#include "system/files/bundle.h"
#include "qor/qor_create.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Packs four characters into one 32-bit number, first character highest: "iLaX" (bytes 69 4C 61
// 58) becomes 0x694C6158. The array reference of five accepts only a four-letter literal plus its
// terminator.
constexpr t_fourcc fourcc(const char (&s)[5])
{
    // Going through uint8_t keeps a character above 0x7F from being sign-extended into the bytes
    // above it.
    return (t_fourcc(uint8_t(s[0])) << 24) | (t_fourcc(uint8_t(s[1])) << 16) | (t_fourcc(uint8_t(s[2])) << 8) |
           t_fourcc(uint8_t(s[3]));
}

// Type of the entry that stands for a whole bundle; xpcoll_extload looks bundles up by it, and
// stem_of strips the suffix belonging to it.
constexpr t_fourcc k_ilax = fourcc("iLaX");
constexpr t_fourcc k_xdll = fourcc("xdll");
constexpr t_fourcc k_qz64 = fourcc("qz64");
// The folder of a bundle's code, below its Contents folder (the loader's own).
constexpr const char* k_execfolder = "Linux-x86_64";

// Gives the part of a bundle's name that prefixes the names of its stored parts. Writer and
// rebuilder both go through it, so the entry names agree. The name is copied first because the
// suffix is cut off in place; null gives an empty stem.
std::string stem_of(const char* name)
{
    char s[MAX_PATH_CHARS];
    strncpy_zero(s, name ? name : "", MAX_PATH_CHARS);
    t_fourcc t = k_ilax;
    fileformat_stripsuffix(s, &t, 1);
    return s;
}

// Full path of a name in a folder, or of the folder itself when the name is empty. Failure gives
// an empty string, which callers must test for before using the result as a path.
std::string path_text(short path, const char* name)
{
    char full[MAX_PATH_CHARS];
    if (path_topathname(path, name ? name : "", full) != 0)
        return "";
    return full;
}

// Copies an entry into a new file of a folder; 0 or -1.
short copy_entry_to(t_xpcoll* x, t_xpcentry* e, short folder, const char* name)
{
    t_filehandle in = nullptr;
    if (xpcoll_openentry(x, e, &in) != 0)
        return -1;
    t_handle h = nullptr;
    // A read that reports success but leaves no handle counts as a failure, so the dereference of
    // h below is reached only with data.
    short err = sysfile_readtohandle(in, &h) == 0 && h ? 0 : -1;
    sysfile_close(in);
    if (!err)
        err = path_writefileatomic(folder, name, *h, static_cast<size_t>(sysmem_handlesize(h)));
    // Freed on the failure path too, since a failed read may still have left a handle.
    if (h)
        sysmem_freehandle(h);
    return err;
}

// Null when the archive class cannot be made. Callers then answer 0 and the bundle is handled
// through its separate parts. The caller frees the object.
t_object* make_zlib()
{
    return static_cast<t_object*>(object_new(gensym("nobox"), gensym("qorzlib")));
}

}  // namespace

QOR_BEGIN_C

short xpcoll_addmachoextern(t_xpcoll* x, const char* name, short path, t_uint64 moddate, t_int64 flags)
{
    if (!x || !name)
        return -1;
    // The bundle's own entry is only a marker of four zero bytes. It carries the name and type
    // that xpcoll_extload searches for, while the code lies in the entries added after it.
    t_handle four = sysmem_newhandleclear(4);
    if (!four)
        return -1;
    xpcoll_addhandle(x, four, gensym(name), k_ilax, 0, 0, flags, moddate);
    sysmem_freehandle(four);
    // The result is not needed: the parts below are stored whether or not an archive was made, so
    // a rebuild also works where the archive class is absent.
    xpcoll_zipmachoextern(x, name, path, moddate, flags);
    const std::string s = stem_of(name);
    char part[MAX_PATH_CHARS];
    short partpath = 0;
    // Each path_getbundle... call fills part and partpath anew, so the part must be added before
    // the next call. For a stem "foo" the entry is "foo/executable", the name writemachoextern
    // asks for.
    if (path_getbundleexecutable(name, path, part, &partpath) == 0)
        xpcoll_addfile(x, part, (s + "/executable").c_str(), partpath, 0, moddate, flags);
    if (path_getbundleplist(name, path, part, &partpath) == 0)
        xpcoll_addfile(x, part, (s + "/plist").c_str(), partpath, 0, moddate, flags);
    // no resource files ("/resource") on this platform; named resource files are
    // the files of the bundle's Resources folder
    t_symbol** names = nullptr;
    long count = 0;
    if (path_getbundlenamedresfiles(name, path, &names, &count, &partpath) == 0 && names) {
        for (long i = 0; i < count; ++i)
            if (names[i])
                xpcoll_addfile(x, names[i]->s_name, (s + "/resfile/" + names[i]->s_name).c_str(), partpath, 0,
                               moddate, flags);
        // Only the array is released; the names in it are symbols.
        sysmem_freeptr(names);
    }
    return 0;
}

// Answers 1 only when the archive was made and added to the collective, and 0 in every other case.
long xpcoll_zipmachoextern(t_xpcoll* x, const char* name, short path, t_uint64 moddate, t_int64 flags)
{
    if (!x || !name)
        return 0;
    const std::string from = path_text(path, name);
    const short temp = path_tempfolder();
    const std::string zipname = std::string(name) + ".zip";
    // Without a temporary folder the target stays empty, and the test below ends the attempt
    // before an archive object is made.
    const std::string to = temp ? path_text(temp, zipname.c_str()) : std::string();
    if (from.empty() || to.empty())
        return 0;
    t_object* z = make_zlib();
    if (!z)
        return 0;   // no archive class: the parts alone are stored
    // The method's reply is a number carried in a pointer-sized result; 0 means success.
    const auto r = reinterpret_cast<t_atom_long>(object_method(z, gensym("zip"), gensym(from.c_str()), gensym(to.c_str())));
    object_free(z);
    if (r != 0)
        return 0;
    const short err = xpcoll_addfile(x, zipname.c_str(), (stem_of(name) + "/zipfile").c_str(), temp, 0, moddate, flags);
    // The archive on disk is only an intermediate, so it is removed whether or not adding it
    // succeeded.
    path_deletefile(zipname.c_str(), temp);
    return err == 0;
}

void xpcoll_addwinextern(t_xpcoll* x, const char* stem, t_int64 flags, t_fourcc kind)
{
    if (!x || !stem || (kind != k_qz64 && kind != k_xdll))
        return;
    char name[MAX_PATH_CHARS];
    // The kind picks the suffix: stem "foo" is looked for as "foo.qze64" for qz64 and as "foo.qze"
    // for xdll.
    std::snprintf(name, sizeof name, kind == k_qz64 ? "%s.qze64" : "%s.qze", stem);
    short path = 0;
    t_fourcc type = 0;
    // A positive path is the volume id of an open collective, so a hit there is not a file on disk
    // and is passed over.
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0 || path > 0)
        return;
    const t_uint64 date = path_getfilemoddate(name, path);
    post("adding Windows %s external %s to collective", kind == k_qz64 ? "x64" : "x86", stem);
    xpcoll_addfile(x, name, name, path, kind, date, flags);
}

short xpcoll_copymachoextern(t_xpcoll*, t_xpcentry* e, short dst)
{
    // Works from the bundle on disk, not from the entry's bytes: e_diskpath must hold a folder id,
    // and those are negative.
    if (!e || !e->e_name || e->e_diskpath >= 0)
        return -1;
    short bundle = 0;
    // Turns the bundle's name inside that folder into a path id of its own, because the copy takes
    // a folder and not a name.
    if (path_getpath(static_cast<short>(e->e_diskpath), e->e_name->s_name, &bundle) != 0 || !bundle)
        return -1;
    short made = 0;
    return path_copyfolder(bundle, dst, e->e_name->s_name, 1, &made) == 0 ? 0 : -1;
}

long xpcentry_ismachosubfile(t_xpcentry* e)
{
    if (!e || !e->e_name)
        return 0;
    const char* n = e->e_name->s_name;
    // The marker may stand anywhere in the name, so "foo/resfile/a.txt" matches through
    // "/resfile", while the bundle's own entry "foo" does not.
    for (const char* part : {"/zipfile", "/plist", "/resfile", "/resource", "/executable"})
        if (std::strstr(n, part))
            return 1;
    return 0;
}

// Answers 1 when the stored archive was unpacked into dst. A 0 is no final failure:
// writemachoextern then rebuilds the bundle from its parts.
long xpcoll_unzipmachoextern(t_xpcoll* x, const char* name, short dst)
{
    if (!x || !name)
        return 0;
    t_xpcentry* e = xpcoll_getnamedentry(x, gensym((stem_of(name) + "/zipfile").c_str()));
    if (!e)
        return 0;
    t_object* z = make_zlib();
    if (!z)
        return 0;
    const short temp = path_tempfolder();
    const std::string zipname = std::string(name) + ".zip";
    long ok = 0;
    // The archive object takes path names, so the entry has to become a real file before it can be
    // unpacked.
    if (temp && copy_entry_to(x, e, temp, zipname.c_str()) == 0) {
        const std::string zip = path_text(temp, zipname.c_str());
        const std::string to = path_text(dst, "");
        // The order of the tests keeps the unzip method from being called with an empty path.
        ok = !zip.empty() && !to.empty() &&
             reinterpret_cast<t_atom_long>(object_method(z, gensym("unzip"), gensym(zip.c_str()), gensym(to.c_str()))) == 0;
        path_deletefile(zipname.c_str(), temp);
    } else {
        cpost("error creating file '%s' in temporary folder '%s'\n", zipname.c_str(), path_text(temp, "").c_str());
    }
    object_free(z);
    return ok;
}

static short writemachoextern(t_xpcoll* x, t_xpcentry* e, const char* srcname, const char* dstname, short dst,
                              long setdate);

short xpcoll_writemachoextern(t_xpcoll* x, t_xpcentry* e, const char* srcname, const char* dstname, short dst,
                              long setdate)
{
    if (!x || !e || !srcname || !dstname)
        return -1;
    xpcoll_busy(x);   // its entries are opened and closed while it is rebuilt
    // The work sits in a separate function because it returns early in many places; from here
    // every xpcoll_busy meets its xpcoll_idle.
    const short r = writemachoextern(x, e, srcname, dstname, dst, setdate);
    xpcoll_idle(x);
    return r;
}

static short writemachoextern(t_xpcoll* x, t_xpcentry* e, const char* srcname, const char* dstname, short dst,
                              long setdate)
{
    // the bundle entry itself must be readable
    {
        // The contents are read and dropped; only the error matters, and it is passed to the
        // caller unchanged.
        t_filehandle fh = nullptr;
        if (xpcoll_openentry(x, e, &fh) != 0)
            return -1;
        t_handle h = nullptr;
        const t_errorcode err = sysfile_readtohandle(fh, &h);
        if (h)
            sysmem_freehandle(h);
        sysfile_close(fh);
        if (err)
            return static_cast<short>(err);
    }
    if (xpcoll_unzipmachoextern(x, dstname, dst))
        return 0;
    // Entries are looked up under the source's stem, while files on disk are named after the
    // destination's, so a bundle can be rebuilt under another name.
    const std::string s = stem_of(srcname);
    const std::string d = stem_of(dstname);
    t_xpcentry* plist = xpcoll_getnamedentry(x, gensym((s + "/plist").c_str()));
    t_xpcentry* exec = xpcoll_getnamedentry(x, gensym((s + "/executable").c_str()));
    t_xpcentry* res = xpcoll_getnamedentry(x, gensym((s + "/resource").c_str()));
    // Only the executable is required; a missing information list or resource entry just leaves
    // that file out.
    if (!exec)
        return -1;
    {
        // Opened once as a trial before path_createnewfolder, so an unreadable executable does not
        // leave a half-built folder behind.
        t_filehandle probe = nullptr;
        if (xpcoll_openentry(x, exec, &probe) != 0)
            return -1;
        sysfile_close(probe);
    }
    std::string prefix = s + "/resfile/";
    // The prefix is compared with e_key, which is in lower case: stem "Foo" must become
    // "foo/resfile/" to match.
    for (char& c : prefix)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    short bundle = 0, contents = 0, code = 0, resources = 0;
    if (path_createnewfolder(dst, dstname, &bundle) != 0 || !bundle)
        return -1;
    if (path_createfolder(bundle, "Contents", &contents) != 0 || !contents)
        return -1;
    const std::string folder = path_text(contents, "");
    bool plistok = false;
    if (plist) {
        if (copy_entry_to(x, plist, contents, "Info.plist") != 0) {
            object_error(nullptr, "%s: error opening Info.plist in collective", dstname);
        } else {
            plistok = true;
            path_writefileatomic(contents, "PkgInfo", "iLaX????", 8);
        }
    }
    if (path_createfolder(contents, k_execfolder, &code) == 0 && code) {
        // named as the loader will look for it: the executable the stored
        // information list declares, else the stem with ".so"
        std::string execname = d + ".so";
        char sys[MAX_PATH_CHARS];
        // Reading the declared name needs Info.plist on disk, so this must follow its copy above
        // and is skipped if that copy failed.
        if (plistok && path_sysname(bundle, "", sys, sizeof sys)) {
            if (t_bundle* b = bundle_create(sys)) {
                const char* declared = bundle_getinfostring(b, "CFBundleExecutable");
                // A declared name with a "/" would point outside the code folder, so the stem name
                // stays. The accepted text is copied into execname before the bundle is released.
                if (declared && *declared && !std::strchr(declared, '/'))
                    execname = declared;
                bundle_release(b);
            }
        }
        if (copy_entry_to(x, exec, code, execname.c_str()) != 0)
            cpost("error creating file '%s' in temporary folder '%s'\n", e->e_name->s_name, folder.c_str());
        else
            path_setpermissions(code, execname.c_str(), 0755);
    }
    // A first pass, stopped at the first match, decides whether a Resources folder is needed, so a
    // bundle without resources gets no empty one.
    bool anyres = res != nullptr;
    for (t_atom_long i = 0, n = xpcoll_entrycount(x); i < n && !anyres; ++i) {
        t_xpcentry* p = xpcoll_entryat(x, i);
        anyres = p->e_key && std::strstr(p->e_key->s_name, prefix.c_str());
    }
    if (anyres && path_createfolder(contents, "Resources", &resources) == 0 && resources) {
        if (res && copy_entry_to(x, res, resources, (d + ".rsrc").c_str()) != 0)
            object_error(nullptr, "%s: error opening Resource file in collective", dstname);
        for (t_atom_long i = 0, n = xpcoll_entrycount(x); i < n; ++i) {
            t_xpcentry* p = xpcoll_entryat(x, i);
            const char* at = p->e_key ? std::strstr(p->e_key->s_name, prefix.c_str()) : nullptr;
            if (!at || !p->e_name)
                continue;
            // The match is found in the lower-case key, but the file should keep its case, so the
            // same offset is applied to e_name. Key "foo/resfile/a.txt" matches at 0 and the
            // prefix has 12 characters, so "Foo/resfile/A.txt" gives "A.txt".
            const char* leaf = p->e_name->s_name + (at - p->e_key->s_name) + prefix.size();
            if (!*leaf || std::strchr(leaf, '/') || std::strcmp(leaf, "..") == 0)
                continue;   // a part name must not leave the folder
            if (copy_entry_to(x, p, resources, leaf) != 0)
                cpost("error creating file '%s' in temporary folder '%s'\n", e->e_name->s_name,
                      path_text(resources, "").c_str());
        }
    }
    // Done last, since creating Contents inside the folder changes the folder's own date. An entry
    // date of 0 means none is known.
    if (setdate && e->e_moddate)
        path_setfilemoddate(dstname, dst, static_cast<t_uint64>(e->e_moddate));
    return 0;
}

long xpcoll_machoload(t_xpcoll* x, t_xpcentry* e, t_symbol*, const char* filename, t_symbol* classname)
{
    // The collective's own temporary folder is preferred and the shared one is the fallback. A
    // null collective also gets the shared folder here, but is then refused by
    // xpcoll_writemachoextern.
    const short temp = x && xpcoll_gettemppath_forinstance(x) ? x->x_temppath : xpcoll_temppath();
    if (!temp || xpcoll_writemachoextern(x, e, filename, filename, temp, 0) != 0)
        return -1;
    // a copy that fails the version check loses to a passing copy on disk
    if (classfilename_verify_version(filename, temp, classname ? classname->s_name : filename, 0) == -1) {
        char name[MAX_PATH_CHARS];
        // The search gets a copy because it takes a writable name; filename must stay as it is for
        // the final load.
        strncpy_zero(name, filename, MAX_PATH_CHARS);
        t_fourcc types[TYPELIST_MAX];
        short n = 0;
        typelist_make(types, 2, &n);
        short path = 0;
        t_fourcc type = 0;
        // Three things must hold for the disk copy to win: it is found outside collectives, its
        // path is a folder (negative), and it passes the version check itself. Otherwise the
        // rebuilt copy is loaded after all.
        if (locatefile_extended_flags(name, &path, &type, types, n, LOCATEFILE_NOCOLLECTIVES) == 0 && path < 0 &&
            classfilename_verify_version(name, path, classname ? classname->s_name : name, 0) != -1)
            return external_bundleload(nullptr, name, classname, path);
    }
    return external_bundleload(nullptr, filename, classname, temp);
}

long xpcoll_extload(const char* filename, t_symbol* classname, short path)
{
    // Only volume ids are handled here; a negative path is a folder on disk and is left to the
    // caller.
    if (path < 0 || !filename)
        return -1;
    t_xpcoll* x = xpcoll_fromvolid(path);
    // Asking for the type as well as the name makes sure the entry found is a bundle's marker and
    // not some other entry of that name.
    t_xpcentry* e = x ? xpcoll_gettypenamedentry(x, gensym(filename), k_ilax) : nullptr;
    if (!e)
        return -1;
    return xpcoll_machoload(x, e, e->e_key, filename, classname);
}

QOR_END_C
