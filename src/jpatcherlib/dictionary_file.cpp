// Dictionaries as JSON files: dictionary_read and dictionary_write by file name
// and path id, through the reader and writer classes and the file layer.
// Main thread (the file layer's last error is process-wide).
#include <cstring>

#include "qor/qor_atom.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_json.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_sysfile.h"
#include "qor/qor_sysmem.h"

namespace {

// The four characters packed with the first in the highest byte, which gives 0x4A534F4E.
// dictionary_write hands it to path_createsysfile as the new file's type.
constexpr t_fourcc kTypeJSON = ('J' << 24) | ('S' << 16) | ('O' << 8) | 'N';

}  // namespace

QOR_BEGIN_C

t_errorcode dictionary_read(const char* filename, short path, t_dictionary** d)
{
    if (!d)
        return QOR_ERR_GENERIC;
    *d = nullptr;
    t_filehandle fh = nullptr;
    short err = path_opensysfile(filename, path, &fh, READ_PERM);
    if (err)
        return err;
    // The read below needs a handle to fill, so an empty one is made first. From here on each
    // early return has to release whatever is already open or allocated.
    t_handle h = sysmem_newhandle(0);
    if (!h) {
        sysfile_close(fh);
        return QOR_ERR_OUT_OF_MEM;
    }
    t_errorcode rerr = sysfile_readtextfile(fh, h, 0, TEXT_LB_UNIX);
    sysfile_close(fh);
    if (rerr) {
        sysmem_freehandle(h);
        return rerr;
    }
    t_jsonreader* r = jsonreader_new();
    if (!r) {
        sysmem_freehandle(h);
        return QOR_ERR_OUT_OF_MEM;
    }
    t_atom result = {};
    const t_ptr_int size = sysmem_handlesize(h);
    // An empty file gives size 0, and then *h is not read: the parser gets an empty string with
    // length 0 instead.
    t_errorcode perr = jsonreader_parse_len(r, size ? *h : "", size, &result);
    // On a parse error *d stays null, and the error is both posted and returned.
    if (perr) {
        char text[400];
        jsonreader_errorstring(r, size ? *h : "", text);
        cpost("dictionary_read error in %s:\n", filename ? filename : "");
        cpost("%s\n", text);
    } else if (atomisdictionary(&result)) {
        *d = static_cast<t_dictionary*>(atom_getobj(&result));
    } else if (void* o = atom_getobj(&result)) {
        // Valid JSON whose top level is another kind of object is released here. The return value
        // is then still no error, so a caller has to test *d as well.
        object_free(o);
    }
    object_free(r);
    sysmem_freehandle(h);
    return perr;
}

t_errorcode dictionary_write(t_dictionary* d, const char* filename, short path)
{
    t_filehandle fh = nullptr;
    short err = path_createsysfile(filename, path, kTypeJSON, &fh);
    if (err) {
        qor_error("error %d writing %s", static_cast<int>(err), filename ? filename : "");
        return err;
    }
    t_jsonwriter* w = jsonwriter_new();
    if (!w) {
        sysfile_close(fh);
        return QOR_ERR_OUT_OF_MEM;
    }
    t_errorcode result = jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    // The output is fetched and written even when writing the dictionary reported an error. That
    // first error is the one returned, and a file error counts only if there was none before it.
    jsonwriter_getoutput(w, &h);
    if (h) {
        t_errorcode werr = sysfile_writetextfile(fh, h, TEXT_LB_UNIX);
        if (!result)
            result = werr;
    }
    sysfile_close(fh);
    // The writer is freed last, after the text it handed out has gone to the file.
    object_free(w);
    return result;
}

QOR_END_C
