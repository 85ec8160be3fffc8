// Fuzz target for the XML reader: any bytes must parse or fail cleanly; a tree
// that parsed must write (in both layouts) to files the reader takes back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "qor/qor.h"

namespace {

// Writes the document to a file of this process and reads it into a new one.
void round_trip(t_xmltree_document* d, bool refpage)
{
    static const std::string path = "/tmp/qor_xml_fuzz_" + std::to_string(getpid()) + ".xml";
    t_atom name;
    atom_setsym(&name, gensym(path.c_str()));
    if (refpage)
        xmltree_document_write_refpage(d, nullptr, 1, &name);
    else
        xmltree_document_write(d, nullptr, 1, &name);
    t_xmltree_document* back = xmltree_document_new(nullptr, 0, nullptr);
    if (xmltree_document_read(back, nullptr, 1, &name) != 0)
        std::abort();   // the writer wrote something the reader refuses
    object_free(back);
    unlink(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    // exact-size copy: a read past the end is caught by the sanitizer
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(text, data, size);
    t_xmltree_document* d = xmltree_document_new(nullptr, 0, nullptr);
    if (xmltree_document_read_frombuffer(d, text, static_cast<t_atom_long>(size)) == 0) {
        round_trip(d, false);
        round_trip(d, true);
        if (t_linklist* texts = xmltree_document_getelementsbytagname(d, gensym("text"))) {
            char buf[256];
            t_xmltree_textslurp acc{buf, sizeof buf - 1, 0};
            linklist_funall(texts, reinterpret_cast<method>(reinterpret_cast<void*>(xml_textslurp)), &acc);
            linklist_chuck(texts);
        }
        if (size < 2048)
            xmltree_document_print(d);
    }
    object_free(d);
    std::free(text);
    return 0;
}
