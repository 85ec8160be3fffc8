// File-usage reporting: each call appends one "#CX" message to the buffer an
// object's "fileusage" method was handed; the collector evaluates the buffer
// with "#CX" bound to itself. Main thread.
#include "core/files/fileusage.h"

#include <cstring>

#include "qor/qor_binbuf.h"
#include "qor/qor_fileusage.h"
#include "qor/qor_path.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"

namespace {

t_symbol* cx()
{
    static t_symbol* const s = gensym("#CX");
    return s;
}

// A null text becomes the empty symbol, so the message keeps its number of arguments.
t_symbol* sym(const char* text)
{
    return gensym(text ? text : "");
}

}  // namespace

QOR_BEGIN_C

short fileusage_preparefilename(const char* name, short path, char* out, short* outpath)
{
    // out holds FILEUSAGE_NAMECHARS bytes
    out[0] = 0;
    *outpath = path;
    if (!name)
        return -1;
    // With a folder id given nothing is searched for: the id goes back as it came and the name
    // loses its folders. If no last component comes out, the whole name is used.
    if (path) {
        char last[MAX_PATH_CHARS];
        if (path_lastname(name, last) != 0 || !last[0])
            strncpy_zero(last, name, sizeof last);
        strncpy_zero(out, last, FILEUSAGE_NAMECHARS);
        return 0;
    }
    char found[MAX_PATH_CHARS];
    strncpy_zero(found, name, FILEUSAGE_NAMECHARS);
    short where = 0;
    t_fourcc type = 0;
    // The search gets both the name buffer and the folder id to write to, so after a failure both
    // are set again. An unfound file still returns 0, with its name as given and folder 0.
    if (locatefile_extended(found, &where, &type, nullptr, 0) != 0) {
        where = 0;
        strncpy_zero(found, name, FILEUSAGE_NAMECHARS);
    }
    strncpy_zero(out, found, FILEUSAGE_NAMECHARS);
    *outpath = where;
    return 0;
}

void fileusage_makefolder(void* w, const char* foldername)
{
    if (w)
        binbuf_vinsert(w, "sss", cx(), gensym("makefolder"), sym(foldername));
}

void fileusage_copyfolder(void* w, const char* foldername, long recursive)
{
    // The format has one letter per argument, in order, and "l" is passed as an int, hence the
    // cast; change both together.
    if (w)
        binbuf_vinsert(w, "sssl", cx(), gensym("copyfolder"), sym(foldername), static_cast<int>(recursive));
}

void fileusage_addpathname(void* w, long flags, const char* name)
{
    if (w)
        binbuf_vinsert(w, "ssls", cx(), gensym("addpathname"), static_cast<int>(flags), sym(name));
}

// Unlike addfile, this sends the name as given, without a search or a folder id.
void fileusage_addfilename(void* w, long flags, const char* name)
{
    if (w)
        binbuf_vinsert(w, "ssls", cx(), gensym("addfilename"), static_cast<int>(flags), sym(name));
}

void fileusage_addfile(void* w, long flags, const char* name, short path)
{
    if (!w || !name)
        return;
    char prepared[FILEUSAGE_NAMECHARS];
    short where = 0;
    // The name is not null here, so this returns 0 and the result needs no check. For example,
    // flags 1, name "a/b.txt" and path -5 append "#CX addfile 1 b.txt -5".
    fileusage_preparefilename(name, path, prepared, &where);
    binbuf_vinsert(w, "sslsl", cx(), gensym("addfile"), static_cast<int>(flags), gensym(prepared), static_cast<int>(where));
}

void fileusage_addfiletype(void* w, long flags, const char* name, short path, t_fourcc type)
{
    if (!w || !name)
        return;
    char prepared[FILEUSAGE_NAMECHARS];
    short where = 0;
    fileusage_preparefilename(name, path, prepared, &where);
    // Starts as null so that a type that yields no symbol can be told below, where the empty
    // symbol takes its place.
    t_symbol* typesym = nullptr;
    fileformat_filetypetosym(type, &typesym);
    binbuf_vinsert(w, "sslsls", cx(), gensym("addfiletype"), static_cast<int>(flags), gensym(prepared), static_cast<int>(where),
                   typesym ? typesym : gensym(""));
}

QOR_END_C
