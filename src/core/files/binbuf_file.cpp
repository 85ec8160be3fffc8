// Message buffers and files: reading and writing a buffer's text form (or,
// through binbuf_binary.cpp, its binary form) by file name and path, and the
// loading of an old-format patcher file's buffer (binbuf_binload). These use
// the search path, so they sit with the files, above the message buffers.
#include "core/values/binbuf.h"

#include "core/object/globals.h"
#include "core/object/kernel_hooks.h"
#include "core/files/loader.h"
#include "core/object/newobject_state.h"
#include "core/files/path_internal.h"
#include "qor/qor_binbuf.h"
#include "qor/qor_object.h"
#include "qor/qor_post.h"
#include "qor/qor_sysmem.h"

// Moves message buffers and text between files and memory. binbuf_read and binbuf_write hand
// binary requests on and otherwise work through a temporary text handle that they free on every
// path, while readtohandle gives its handle to the caller. binbuf_binload evaluates a buffer that
// is already in memory and consumes it; it shares the loader's global flags with any load already
// running.
QOR_BEGIN_C

short readtohandle(const char* name, short path, t_handle* h, t_ptr_int* size)
{
    // Outputs are reset first, so each failure leaves a null handle and size 0. On success the
    // caller must free the handle.
    if (h)
        *h = nullptr;
    if (size)
        *size = 0;
    if (!name || !h)
        return 1;
    t_filehandle fh = nullptr;
    if (path_opensysfile(name, path, &fh, READ_PERM) != 0 || !fh) {
        object_error(nullptr, "%s: can't open", name);
        return 1;
    }
    t_handle text = sysmem_newhandle(0);
    if (!text) {
        sysfile_close(fh);
        object_error(nullptr, "Not enough memory to open %s", name);
        return 1;
    }
    if (sysfile_readtextfile(fh, text, 0, TEXT_LB_NATIVE) != 0) {
        sysfile_close(fh);
        sysmem_freehandle(text);
        object_error(nullptr, "%s: read failed", name);
        return 1;
    }
    sysfile_close(fh);
    *h = text;
    if (size)
        *size = sysmem_handlesize(text);
    return 0;
}

short binbuf_read(void* x, const char* name, short path, short binary)
{
    if (!x || !name)
        return -1;
    if (binary)
        return binbuf_read_binary(x, name, path);
    // The buffer is emptied before the file is opened, so a missing file also loses the old
    // contents.
    binbuf_clear(x);
    t_filehandle fh = nullptr;
    short err = path_opensysfile(name, path, &fh, READ_PERM);
    if (err || !fh) {
        object_error(nullptr, "%s: can't load, error %d", name, err ? err : -1);
        return -1;
    }
    t_ptr_uint eof = 0;
    sysfile_geteof(fh, &eof);
    constexpr t_ptr_uint k_largest = 0x7FFFFFFF;
    if (eof > k_largest) {
        object_warn(nullptr, "%s: too large for binbuf to handle, truncating", name);
        eof = k_largest;
    }
    t_handle text = sysmem_newhandle(0);
    if (!text) {
        sysfile_close(fh);
        object_error(nullptr, "%s: can't load, out of memory", name);
        return -1;
    }
    // An empty file asks for 1 rather than 0, because 0 is what readtohandle passes to read
    // without a limit.
    if (sysfile_readtextfile(fh, text, eof ? eof : 1, TEXT_LB_NATIVE) != 0) {
        sysfile_close(fh);
        sysmem_freehandle(text);
        object_error(nullptr, "%s: can't load, error %d", name, path_getlasterror());
        return -1;
    }
    sysfile_close(fh);
    short r = binbuf_text(x, text, sysmem_handlesize(text));
    sysmem_freehandle(text);
    if (r) {
        object_error(nullptr, "%s: can't load, out of memory", name);
        return -1;
    }
    return 0;
}

short binbuf_write(void* x, const char* name, short path, short binary)
{
    if (!x || !name)
        return 1;
    if (binary)
        return binbuf_write_binary(x, name, path);
    t_handle text = sysmem_newhandle(0);
    t_ptr_int size = 0;
    if (!text || binbuf_totext(x, text, &size) != 0) {
        if (text)
            sysmem_freehandle(text);
        object_error(nullptr, "%s: out of memory before writing file", name);
        return 1;
    }
    // the whole text replaces the file at once: a failed write leaves the old file
    const short err = path_writetextfileatomic(path, name, text, TEXT_LB_NATIVE);
    sysmem_freehandle(text);
    if (err) {
        object_error(nullptr, "%s: error %d creating file: %s (the old file is kept)", name,
                     path_getlasterror() ? path_getlasterror() : -1, path_lasterrortext());
        return 1;
    }
    return 0;
}

// Frees x whether or not the load succeeds, so the caller must not use it afterwards. The result
// is the object made, or null.
void* binbuf_binload(void* x, const char* name, short argc, t_atom* argv)
{
    if (!x)
        return nullptr;
    g_qor_hidethisobject = 0;
    g_qor_memislow = 0;
    bool started = false;
    const t_kernel_patcher_hooks& hooks = qor::kernelhooks::patcher();
    // Only the outermost load owns the flag and the loadbang queue. A nested load leaves started
    // false and touches neither.
    if (!g_loader_inlowload) {
        if (hooks.loadbang_clearqueue)
            hooks.loadbang_clearqueue();
        g_loader_inlowload = 1;
        started = true;
    }
    newobject_reset();
    void* made = binbuf_loadeval(x, argc, argv, nullptr);
    // Copied right after the evaluation, so the decisions below do not depend on what freeing the
    // objects does to the global.
    const t_int16 low = g_qor_memislow;
    // Any nonzero value discards the object, but only 1 prints the message here.
    if (low && made) {
        if (low == 1)
            object_error(nullptr, "%s: can't load, out of memory", name ? name : "");
        object_free(made);
        made = nullptr;
    }
    object_free(x);
    if (started) {
        // The flag drops before the queue runs, so a load begun by a loadbang counts as an
        // outermost one. After a memory failure the queued loadbangs are dropped instead.
        g_loader_inlowload = 0;
        if (low) {
            if (hooks.loadbang_clearqueue)
                hooks.loadbang_clearqueue();
        } else if (hooks.loadbang_dequeue) {
            hooks.loadbang_dequeue();
        }
    }
    return made;
}

QOR_END_C
