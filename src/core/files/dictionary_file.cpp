// Dictionaries as JSON files: dictionary_read and dictionary_write by file name
// and path id, through the reader and writer classes and the file layer.
// Main thread (the file layer's last error is process-wide).
#include <cstring>
#include <string>

#include "core/files/path_internal.h"

#include "qor/qor_atom.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_json.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_sysfile.h"
#include "qor/qor_sysmem.h"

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
    t_errorcode perr = jsonreader_parse_len(r, size ? *h : "", size, &result);
    if (perr) {
        char text[400];
        jsonreader_errorstring(r, size ? *h : "", text);
        cpost("dictionary_read error in %s:\n", filename ? filename : "");
        cpost("%s\n", text);
    } else if (atomisdictionary(&result)) {
        *d = static_cast<t_dictionary*>(atom_getobj(&result));
    } else if (void* o = atom_getobj(&result)) {
        object_free(o);
    }
    object_free(r);
    sysmem_freehandle(h);
    return perr;
}

t_errorcode dictionary_write(t_dictionary* d, const char* filename, short path)
{
    t_jsonwriter* w = jsonwriter_new();
    if (!w)
        return QOR_ERR_OUT_OF_MEM;
    t_errorcode result = jsonwriter_writedictionary(w, d);
    t_handle h = nullptr;
    jsonwriter_getoutput(w, &h);
    // the text with Unix line breaks, without a terminating zero
    std::string text;
    if (h && *h) {
        const t_ptr_int size = sysmem_handlesize(h);
        const char* p = *h;
        const size_t len = size > 0 ? strnlen(p, static_cast<size_t>(size)) : 0;
        text.reserve(len);
        for (size_t i = 0; i < len; ++i) {
            if (p[i] == '\r') {
                text += '\n';
                if (i + 1 < len && p[i + 1] == '\n')
                    ++i;
            } else {
                text += p[i];
            }
        }
    }
    object_free(w);
    if (result)
        return result;
    // the whole file is replaced at once: a write cut short leaves the old file
    short err = path_writefileatomic(path, filename, text.data(), text.size());
    if (err) {
        qor_error("error %d writing %s: %s (the file is left as it was)", static_cast<int>(err), filename ? filename : "",
                  path_lasterrortext());
        return err;
    }
    return QOR_ERR_NONE;
}

QOR_END_C
