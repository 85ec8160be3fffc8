// Lookup of files by name and wanted types: a path text first, then the
// default list, then the search path through the fast cache (or folder by
// folder when slow-but-complete searching is on). Lookups answer 0 found,
// 1 not found, -1 error, and rewrite the caller's 2048-byte name buffer to the
// name found. The collective being loaded, then the open collectives, answer
// before the disk, unless their entry is low priority: such an entry is the
// answer only when the disk has no file of the name. While an event of a
// project runs, the project answers instead (through the hook the patcher
// library registers). Main thread.
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/files/path_internal.h"
#include "core/files/pathcache.h"
#include "core/files/xpcoll.h"
#include "qor/qor_charset.h"
#include "qor/qor_post.h"
#include "qor/qor_strings.h"
#include "qor/qor_sysmem.h"

namespace {

// Shared by the lookups below. Once set, the internal search swaps the default list, the cache and
// the search path for the support list, and locatefile, locatefiletype and locatefile_pathlist
// stop before their folder lists.
bool s_collective_exclusive = false;
// Both hooks stay null until path_setprojecthooks fills them, so the lookups test s_projectlocate
// before they call it.
t_path_projectlocate s_projectlocate = nullptr;
t_path_projectsearchpath s_projectsearchpath = nullptr;
bool s_slowsearch = false;

constexpr t_fourcc k_qorb = QOR_FOURCC('q', 'o', 'r', 'b');
constexpr t_fourcc k_text = QOR_FOURCC('T', 'E', 'X', 'T');

void copy_name(char* dst, const char* src)
{
    strncpy_zero(dst, src, MAX_PATH_CHARS);
}

}  // namespace

QOR_BEGIN_C

void path_setcollectiveexclusive(long on)
{
    s_collective_exclusive = on != 0;
}

void path_setslowsearching(long on)
{
    s_slowsearch = on != 0;
}

// Rewrites the caller's buffer in place, so it must hold MAX_PATH_CHARS bytes. The conformed text
// comes back in a block of its own, which is freed here after the copy; when the conversion does
// not report 1, the name stays as it was.
void locatefile_conformname(char* name)
{
    if (!name)
        return;
    size_t len = strnlen(name, MAX_PATH_CHARS - 1);
    char* out = nullptr;
    long size = 0;
    if (qorstring_conform(name, static_cast<long>(len), &out, &size) == 1 && out) {
        strncpy_zero(name, out, MAX_PATH_CHARS);
        sysmem_freeptr(out);
    }
}

// The folder-list searches all end in this test. Null types or an ntypes of 0 skips the type
// comparison and a creator of 0 skips the creator comparison. The outputs are written only after
// every test has passed, so a miss leaves them alone.
short path_findfile(const char* name, short path, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                    t_fourcc creator, short ntypes, long)
{
    t_fileinfo info;
    if (!name || !*name || path_extendedfileinfo(name, path, &info, types, ntypes, 1) != 0)
        return 1;
    if (ntypes > 0 && types && !typelist_included(info.type, types, ntypes))
        return 1;
    if (creator && creator != info.creator)
        return 1;
    if (outpath)
        *outpath = path;
    if (outtype)
        *outtype = info.type;
    return 0;
}

short path_searchfilelist(const t_pathlink* list, const char* name, short* outpath, t_fourcc* outtype,
                          const t_fourcc* types, t_fourcc creator, short ntypes, long resolve)
{
    // List order is priority: the first folder with an acceptable file wins, and an empty list is
    // simply a miss.
    for (const t_pathlink* l = list; l; l = l->l_next)
        if (path_findfile(name, l->l_path, outpath, outtype, types, creator, ntypes, resolve) == 0)
            return 0;
    return 1;
}

short path_searchanyfile(const t_pathlink* list, const char* name, short* outpath)
{
    t_fourcc type = 0;
    return path_searchfilelist(list, name, outpath, &type, nullptr, 0, 0, 1);
}

short path_searchqorfile(const t_pathlink* list, const char* name, short* outpath, short* binary)
{
    const t_fourcc types[] = {k_qorb, k_text};
    t_fourcc type = 0;
    // Both types are asked for in one pass, so a text file in an earlier folder wins over a binary
    // one in a later folder; the type found then sets binary, which is 0 on a miss too.
    short r = path_searchfilelist(list, name, outpath, &type, types, 0, 2, 0);
    if (binary)
        *binary = r == 0 && type == k_qorb;
    return r;
}

// Splits a path text into a folder id and an item. For "Linux:/a/b.txt" the caller gets the id of
// /a and the buffer becomes "b.txt"; the buffer changes only when the file has also passed the
// type test.
short path_searchpathname(char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types, t_fourcc creator,
                          short ntypes)
{
    if (!name || !path_namehasseparators(name, nullptr))
        return 1;
    short path = 0;
    char item[MAX_FILENAME_CHARS];
    // An empty item means that the text named a plain folder, which is no answer to a search for a
    // file.
    if (path_frompathname(name, &path, item) != 0 || !item[0])
        return 1;
    if (path_findfile(item, path, outpath, outtype, types, creator, ntypes, 1) != 0)
        return 1;
    copy_name(name, item);
    return 0;
}

short path_resolvefile_pack(char* name, short path, short* outpath, long)
{
    // No alias files here: an existing item resolves to itself.
    if (!name)
        return -1;
    struct stat st;
    if (path_statname(path, name, &st) != 0)
        return -1;
    if (outpath)
        *outpath = path;
    return 0;
}

short path_resolvefile(char* name, short path, short* outpath)
{
    return path_resolvefile_pack(name, path, outpath, 1);
}

// Tries the name with each suffix of each wanted type appended, walking the whole list for one
// variant before building the next. The order of types therefore counts more than the order of
// folders. The caller's name is replaced only on a hit.
short path_pathlistextendedsearch(const t_pathlink* list, char* name, short* outpath, t_fourcc* outtype,
                                  const t_fourcc* types, short ntypes)
{
    if (!name || !types || ntypes <= 0)
        return 1;
    char suffix[MAX_FILENAME_CHARS];
    fileformat_typesuffix(name, suffix, types, ntypes);
    if (suffix[0])
        return 1;   // the name already ends with a wanted suffix: no variants
    size_t len = std::strlen(name);
    for (short i = 0; i < ntypes; ++i) {
        t_symbol* suffixes[FILEFORMAT_MAXSUFFIXES];
        long n = 0;
        fileformat_typetosuffix(types[i], suffixes, &n);
        for (long k = 0; k < n; ++k) {
            if (!fileformat_subok(suffixes[k]))
                continue;
            size_t sl = std::strlen(suffixes[k]->s_name);
            // The final zero must fit as well: with 2048 bytes, a name of 2040 takes a suffix of 7
            // but not one of 8. Such variants are skipped, not cut.
            if (len + sl >= MAX_PATH_CHARS)
                continue;
            char longer[MAX_PATH_CHARS];
            std::memcpy(longer, name, len);
            std::memcpy(longer + len, suffixes[k]->s_name, sl + 1);
            // No types are passed because the suffix has already made the choice; outtype receives
            // the type the file itself reports.
            if (path_searchfilelist(list, longer, outpath, outtype, nullptr, 0, 0, 1) == 0) {
                copy_name(name, longer);
                return 0;
            }
        }
    }
    return 1;
}

// Works through the sources from most to least specific and returns at the first hit. Two things
// outlive the single steps: kept, the name to put back on a miss, and the low-priority collective
// hit, which waits until the disk has been asked.
short locatefile_extended_flags_internal(char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                                         short ntypes, long flags)
{
    if (!name)
        return 1;
    bool collonly = s_collective_exclusive || (flags & LOCATEFILE_COLLECTIVEONLY);
    std::string kept(name);
    short path = 0;
    t_fourcc type = 0;
    // Captures by reference, so it reports whatever path and type hold at the moment of the call,
    // and it tolerates null outputs.
    auto found = [&]() {
        if (outpath)
            *outpath = path;
        if (outtype)
            *outtype = type;
        return short(0);
    };
    if (path_searchpathname(name, &path, &type, types, 0, ntypes) == 0)
        return found();
    bool cut = false;
    // A relative text is not cut and goes on to the folder lists whole. An absolute "/x/foo" that
    // did not resolve becomes "foo" for the collectives and skips the disk below, so a file of
    // that name in another folder cannot answer for it.
    if (path_namehasseparators(name, nullptr) && !path_nameisrelative(name, nullptr)) {
        // a path text that names nothing: only the collectives are asked for its last name
        char last[MAX_PATH_CHARS];
        // A separate buffer is needed, since path_lastname clears its output before it reads the
        // text.
        path_lastname(name, last);
        copy_name(name, last);
        cut = true;
    }
    // the open collectives: exact name, then suffix variants; a low-priority
    // hit is kept and answers only when nothing else is found
    bool low = false;
    short lowpath = 0;
    t_fourcc lowtype = 0;
    std::string lowname;
    if (!(flags & LOCATEFILE_NOCOLLECTIVES)) {
        char lp = 0;
        if (xpcoll_filesearch(name, 0, &path, &type, types, ntypes, &lp) == 0) {
            if (!lp)
                return found();
            low = true;
            // Saved apart from path and type because the disk searches that follow are handed
            // those same two variables.
            lowpath = path;
            lowtype = type;
            lowname = name;
        }
        // Variants are not tried once the exact name has a low-priority hit: that hit already
        // holds the fallback place.
        if (!low && types && ntypes > 0) {
            char variant[MAX_PATH_CHARS];
            // The search works on a copy, so that after a low-priority variant the disk is still
            // asked for the name as the caller gave it.
            copy_name(variant, name);
            if (path_xpcollextendedsearch(variant, 0, &path, &type, types, ntypes, &lp) == 0) {
                if (!lp) {
                    copy_name(name, variant);
                    return found();
                }
                low = true;
                lowpath = path;
                lowtype = type;
                lowname = variant;
            }
        }
    }
    auto found_low = [&]() {
        copy_name(name, lowname.c_str());
        path = lowpath;
        type = lowtype;
        return found();
    };
    // For a cut name only the low-priority hit can still answer.
    if (!cut) {
        if (!collonly) {
            if (path_searchfilelist(g_path_pathlist_default, name, &path, &type, types, 0, ntypes, 1) == 0)
                return found();
            if (types && ntypes > 0 &&
                path_pathlistextendedsearch(g_path_pathlist_default, name, &path, &type, types, ntypes) == 0)
                return found();
            // path_getcache may return null; the search then goes on without the cache.
            if (t_pathcache_fast* c = path_getcache())
                if (pathcache_fast_locatefile(c, name, &path, &type, types, ntypes) == 0)
                    return found();
            if (s_slowsearch) {
                if (path_searchfilelist(g_path_pathlist_search, name, &path, &type, types, 0, ntypes, 1) == 0)
                    return found();
                if (types && ntypes > 0 &&
                    path_pathlistextendedsearch(g_path_pathlist_search, name, &path, &type, types, ntypes) == 0)
                    return found();
            }
        } else {
            if (g_path_pathlist_support) {
                if (path_searchfilelist(g_path_pathlist_support, name, &path, &type, types, 0, ntypes, 1) == 0)
                    return found();
                if (types && ntypes > 0 &&
                    path_pathlistextendedsearch(g_path_pathlist_support, name, &path, &type, types, ntypes) == 0)
                    return found();
            }
            // The kept hit must be tried before the error is posted, otherwise a lookup that
            // succeeds would also report a missing file.
            if (low)
                return found_low();
            object_error(nullptr, "%s: no such file in collective", name);
        }
    }
    if (low)
        return found_low();
    // Undoes the cut, so a caller that gets 1 still has the conformed text it asked for.
    copy_name(name, kept.c_str());
    return 1;
}

void path_setprojecthooks(t_path_projectlocate locate, t_path_projectsearchpath searchpath)
{
    s_projectlocate = locate;
    s_projectsearchpath = searchpath;
}

t_path_projectsearchpath path_getprojectsearchpathhook(void)
{
    return s_projectsearchpath;
}

// The name is conformed first, so that the hook, the collective being loaded and the general
// search all see the same text. A nonzero return from the hook means it has taken the question
// over: its result is final even when it says not found.
short locatefile_extended(char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types, short ntypes)
{
    locatefile_conformname(name);
    short result = 0;
    if (name && s_projectlocate && s_projectlocate(name, outpath, outtype, types, ntypes, 0, &result))
        return result;
    // while a patcher of a collective is being built, its collective first
    if (event_locatefile_collectiveload(name, outpath, outtype, types, ntypes) == 0)
        return 0;
    return locatefile_extended_flags_internal(name, outpath, outtype, types, ntypes, 0);
}

// Differs from locatefile_extended in that the collective being loaded is not asked, and
// LOCATEFILE_COLLECTIVEONLY also bypasses the project hook.
short locatefile_extended_flags(char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types, short ntypes,
                                long flags)
{
    locatefile_conformname(name);
    short result = 0;
    if (name && !(flags & LOCATEFILE_COLLECTIVEONLY) && s_projectlocate &&
        s_projectlocate(name, outpath, outtype, types, ntypes, flags, &result))
        return result;
    return locatefile_extended_flags_internal(name, outpath, outtype, types, ntypes, flags);
}

// The name is const, so no suffix variants are tried and no path text is split. Clearing binary
// first makes 0 the answer on each failing path.
short locatefile(const char* name, short* outpath, short* binary)
{
    if (binary)
        *binary = 0;
    t_fourcc ctype = 0;
    if (name && xpcoll_filesearch(name, 0, outpath, &ctype, nullptr, 0, nullptr) == 0) {
        if (binary)
            *binary = ctype == k_qorb;
        return 0;
    }
    if (s_collective_exclusive) {
        object_error(nullptr, "%s: can't find in collective", name ? name : "");
        return 1;
    }
    if (path_searchqorfile(g_path_pathlist_default, name, outpath, binary) == 0)
        return 0;
    return path_searchqorfile(g_path_pathlist_search, name, outpath, binary);
}

short locatefilelist(const char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types, short ntypes)
{
    if (path_searchfilelist(g_path_pathlist_default, name, outpath, outtype, types, 0, ntypes, 0) == 0)
        return 0;
    return path_searchfilelist(g_path_pathlist_search, name, outpath, outtype, types, 0, ntypes, 0);
}

short locatefiletype(const char* name, short* outpath, t_fourcc type, t_fourcc creator)
{
    t_fourcc out = 0;
    // The single type is passed as an array of one; a type of 0 gives a count of 0 and so asks for
    // any type.
    short n = type ? 1 : 0;
    char low = 0;
    short lowpath = 0;
    if (name && xpcoll_filesearch(name, 0, &lowpath, &out, &type, n, &low) == 0) {
        if (!low) {
            if (outpath)
                *outpath = lowpath;
            return 0;
        }
    } else {
        // The flag means something only after a hit. Clearing it keeps lowanswer from trusting a
        // value left by a failed search.
        low = 0;
    }
    auto lowanswer = [&]() {
        if (!low)
            return short(1);
        if (outpath)
            *outpath = lowpath;
        return short(0);
    };
    if (s_collective_exclusive)
        return lowanswer();
    // The creator is compared only here and in the next search; the collective lookup above takes
    // none.
    if (path_searchfilelist(g_path_pathlist_default, name, outpath, &out, &type, creator, n, 0) == 0)
        return 0;
    if (path_searchfilelist(g_path_pathlist_search, name, outpath, &out, &type, creator, n, 0) == 0)
        return 0;
    return lowanswer();
}

// Same order as the general search, but over the caller's own list and without suffix variants,
// cache or project hook. Only the path-text step can rewrite the name.
short locatefile_pathlist(const t_pathlink* list, char* name, short* outpath, t_fourcc* outtype,
                          const t_fourcc* types, short ntypes)
{
    if (path_searchpathname(name, outpath, outtype, types, 0, ntypes) == 0)
        return 0;
    char low = 0;
    short lowpath = 0;
    t_fourcc lowtype = 0;
    if (name && xpcoll_filesearch(name, 0, &lowpath, &lowtype, types, ntypes, &low) == 0) {
        if (!low) {
            if (outpath)
                *outpath = lowpath;
            if (outtype)
                *outtype = lowtype;
            return 0;
        }
    } else {
        low = 0;
    }
    auto lowanswer = [&]() {
        if (outpath)
            *outpath = lowpath;
        if (outtype)
            *outtype = lowtype;
        return short(0);
    };
    if (s_collective_exclusive) {
        // The low-priority hit goes first, so the error is posted only when there is no answer at
        // all.
        if (low)
            return lowanswer();
        object_error(nullptr, "%s: no such file in collective", name ? name : "");
        return 1;
    }
    if (path_searchfilelist(list, name, outpath, outtype, types, 0, ntypes, 1) == 0)
        return 0;
    return low ? lowanswer() : 1;
}

// An existing path text answers directly: "Linux:/a/b.txt" gives "b.txt" and the id of /a. If it
// names nothing, or names a folder, its last name is looked up in the lists instead. outname needs
// MAX_FILENAME_CHARS bytes and is filled even when that lookup fails.
short locateanyfile(const char* name, char* outname, short* outpath)
{
    if (!name)
        return 1;
    if (path_namehasseparators(name, nullptr)) {
        short path = 0;
        char item[MAX_FILENAME_CHARS];
        if (path_frompathname(name, &path, item) == 0 && item[0]) {
            if (outname)
                strncpy_zero(outname, item, MAX_FILENAME_CHARS);
            if (outpath)
                *outpath = path;
            return 0;
        }
    }
    char last[MAX_PATH_CHARS];
    path_lastname(name, last);
    if (outname)
        strncpy_zero(outname, last, MAX_FILENAME_CHARS);
    if (path_searchanyfile(g_path_pathlist_default, last, outpath) == 0)
        return 0;
    return path_searchanyfile(g_path_pathlist_search, last, outpath);
}

// A name without a suffix returns 0 with type cleared, and the wanted types are not consulted.
short path_extension(const char* name, t_fourcc* type, const t_fourcc* types, short ntypes)
{
    if (type)
        *type = 0;
    char suffix[MAX_FILENAME_CHARS];
    fileformat_suffix(name, suffix);
    if (!suffix[0])
        return 0;
    return static_cast<short>(fileformat_match(name, types, ntypes, nullptr, type));
}

QOR_END_C
