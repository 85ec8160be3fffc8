// XML documents and files: reading a document from a file found on the search
// path and writing it to a file. The text itself is parsed and written by the
// XML tree (xmltree_io.cpp); this layer only finds, opens and closes files.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/files/path_internal.h"
#include "core/values/xmltree_internal.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {


void file_write(void* context, const char* text, size_t n)
{
    t_ptr_uint count = n;
    sysfile_write(static_cast<t_filehandle>(context), &count, text);
}

qor::xml::Sink to_file(t_filehandle fh)
{
    return qor::xml::Sink{file_write, fh};
}

void text_write(void* context, const char* text, size_t n)
{
    static_cast<std::string*>(context)->append(text, n);
}

t_errorcode write_document(t_xmltree_document* x, long argc, t_atom* argv, bool refpage)
{
    if (!x)
        return QOR_ERR_NONE;
    // Without a name the user would choose one in a save dialog; this kernel
    // has none, which ends the write as a cancelled dialog does.
    if (argc < 1 || !argv || argv[0].a_type != A_SYM || !argv[0].a_w.w_sym)
        return QOR_ERR_NONE;
    const char* name = argv[0].a_w.w_sym->s_name;
    // the document is made whole in memory, then replaces the file at once
    std::string text;
    qor::xml::write_document_body(x, qor::xml::Sink{text_write, &text}, refpage);
    if (path_writefileatomic(0, name, text.data(), text.size()) != 0) {
        // the old file, if any, is left whole; the caller learns the save failed
        qor_error("xmltree_document_write: could not open file %s: %s", name, path_lasterrortext());
        return QOR_ERR_GENERIC;
    }
    x->filename = argv[0].a_w.w_sym;
    x->path = 0;
    return QOR_ERR_NONE;
}

}  // namespace

QOR_BEGIN_C

t_errorcode xmltree_document_read(t_xmltree_document* x, t_symbol*, long argc, t_atom* argv)
{
    if (!x)
        return QOR_ERR_GENERIC;
    // Without a name the user would choose a file in an open dialog; this
    // kernel has none, which ends the read as a cancelled dialog does.
    if (argc < 1 || !argv || argv[0].a_type != A_SYM || !argv[0].a_w.w_sym)
        return QOR_ERR_GENERIC;
    char name[MAX_PATH_CHARS];
    const char* given = argv[0].a_w.w_sym->s_name;
    if (std::strlen(given) >= sizeof name)
        return QOR_ERR_GENERIC;   // longer than any name the search path can hold
    std::strcpy(name, given);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0)
        return QOR_ERR_GENERIC;
    t_filehandle fh = nullptr;
    if (path_opensysfile(name, path, &fh, READ_PERM) != 0 || !fh)
        return QOR_ERR_GENERIC;
    x->filename = gensym(name);
    x->path = path;
    char fullpath[MAX_PATH_CHARS];
    if (path_topathname(path, name, fullpath) != 0)
        std::snprintf(fullpath, sizeof fullpath, "%s", name);
    xmltree_node_removeallchildren(&x->d_node);
    t_handle h = sysmem_newhandle(0);
    if (!h) {
        qor_error("xmltree_document: could not allocate buffer for reading file");
        sysfile_close(fh);
        return QOR_ERR_GENERIC;
    }
    t_errorcode result = QOR_ERR_GENERIC;
    if (sysfile_readtextfile(fh, h, 0, TEXT_LB_UNIX | TEXT_ENCODING_USE_FILE) == 0) {
        const t_atom_long length = static_cast<t_atom_long>(sysmem_handlesize(h));
        if (sysmem_nullterminatehandle(h) == 0)
            result = xmltree_document_parse(x, *h, length, fullpath);
        else
            qor_error("xmltree_document: could not allocate buffer for reading file");
    }
    sysfile_close(fh);
    sysmem_freehandle(h);
    return result;
}

// ---------------------------------------------------------------------------
// Writing

t_errorcode xmltree_document_write(t_xmltree_document* x, t_symbol*, long argc, t_atom* argv)
{
    return write_document(x, argc, argv, false);
}

t_errorcode xmltree_document_write_refpage(t_xmltree_document* x, t_symbol*, long argc, t_atom* argv)
{
    return write_document(x, argc, argv, true);
}

void xmltree_node_write(t_xmltree_node* x, t_filehandle fh, long depth)
{
    if (x && fh)
        qor::xml::write_node_to(x, to_file(fh), depth, false);
}

void xmltree_node_write_refpage(t_xmltree_node* x, t_filehandle fh, long depth)
{
    if (x && fh)
        qor::xml::write_node_to(x, to_file(fh), depth, true);
}

QOR_END_C
