// File-usage messages: each call appends one "#CX" message with its atoms
// typed as the collector expects; names are prepared (the last component
// with a folder given, the search path's answer without one).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/fileusage.h"
#include "path_tree_support.h"
#include "qor/qor_fileusage.h"

namespace {

using namespace pathtree;

// "s:name" for a symbol, "l:123" for a long.
std::vector<std::string> atomsOf(t_binbuf* b)
{
    // Turns the whole buffer into strings that compare and print easily. An atom of another type
    // becomes "?" and its type number, so it shows up in a failed comparison and is not dropped.
    std::vector<std::string> out;
    long tp = 0, vo = 0;
    t_atom a;
    // The two cursors hold the reading position between calls, so they start at zero and are left
    // alone inside the loop. A result other than 0 ends the reading.
    while (binbuf_getatom(b, &tp, &vo, &a) == 0) {
        if (a.a_type == A_SYM)
            out.push_back(std::string("s:") + a.a_w.w_sym->s_name);
        else if (a.a_type == A_LONG)
            out.push_back("l:" + std::to_string(atom_getlong(&a)));
        else if (a.a_type == A_SEMI)
            out.push_back(";");
        else
            out.push_back("?" + std::to_string(a.a_type));
    }
    return out;
}

struct UsageCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table can capture nothing. That is why the
    // folder, known only at run time, is passed as an argument.
    void (*call)(t_binbuf* b, short folder);
    std::vector<std::string> atoms;   // "@F" stands for the test folder's id
};

TEST(FileUsage, EachCallAppendsOneTypedMessage)
{
    Tree& tree = boot();
    fs::path dir = tree.root.parent_path() / "usage";
    write(dir / "sample.aif", "FORM");
    const short folder = idOf(dir);
    path_addpath(folder, 0, 0);   // "sample.aif" is on the search path

    const std::vector<UsageCase> cases = {
        {"makefolder", [](t_binbuf* b, short) { fileusage_makefolder(b, "media"); },
         {"s:#CX", "s:makefolder", "s:media", ";"}},
        {"copyfolder", [](t_binbuf* b, short) { fileusage_copyfolder(b, "media", 1); },
         {"s:#CX", "s:copyfolder", "s:media", "l:1", ";"}},
        {"addpathname", [](t_binbuf* b, short) { fileusage_addpathname(b, 0, "Linux:/a/b.txt"); },
         {"s:#CX", "s:addpathname", "l:0", "s:Linux:/a/b.txt", ";"}},
        {"addfilename ignored", [](t_binbuf* b, short) { fileusage_addfilename(b, 1, "x.txt"); },
         {"s:#CX", "s:addfilename", "l:1", "s:x.txt", ";"}},
        {"addfile with a folder: the last component only",
         [](t_binbuf* b, short f) { fileusage_addfile(b, 0, "Linux:/somewhere/else/sample.aif", f); },
         {"s:#CX", "s:addfile", "l:0", "s:sample.aif", "l:@F", ";"}},
        {"addfile without a folder: the search path's folder",
         [](t_binbuf* b, short) { fileusage_addfile(b, 0, "sample.aif", 0); },
         {"s:#CX", "s:addfile", "l:0", "s:sample.aif", "l:@F", ";"}},
        {"addfile of a missing file: folder 0, the name as given",
         [](t_binbuf* b, short) { fileusage_addfile(b, 0, "nowhere.aif", 0); },
         {"s:#CX", "s:addfile", "l:0", "s:nowhere.aif", "l:0", ";"}},
        {"addfiletype: the type as its four characters",
         [](t_binbuf* b, short f) { fileusage_addfiletype(b, 0, "sample.aif", f, QOR_FOURCC('A', 'I', 'F', 'F')); },
         {"s:#CX", "s:addfiletype", "l:0", "s:sample.aif", "l:@F", "s:AIFF", ";"}},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.what);
        t_binbuf* b = binbuf_new();
        c.call(b, folder);
        // The case is const, so the folder id is filled into a copy. With a folder id of 7, "l:@F"
        // becomes "l:7"; other strings stay as they are.
        std::vector<std::string> want = c.atoms;
        for (auto& w : want)
            if (w == "l:@F")
                w = "l:" + std::to_string(folder);
        EXPECT_EQ(atomsOf(b), want);
        object_free(b);
    }
    // no buffer: nothing happens
    fileusage_addfile(nullptr, 0, "sample.aif", 0);
    // The search path belongs to the process. The folder leaves it before its files are deleted,
    // so that later tests do not search a folder that is gone.
    path_removepath(folder);
    fs::remove_all(dir);
}

TEST(FileUsage, PreparedNamesAreCutToTheirBuffer)
{
    boot();
    // Longer than the output buffer: 511 of the 700 characters are kept, followed by the
    // terminator.
    const std::string longname(700, 'n');
    char out[FILEUSAGE_NAMECHARS];
    // A value the call would not give back, so the 0 expected below proves that the folder was
    // written.
    short where = 5;
    ASSERT_EQ(fileusage_preparefilename(longname.c_str(), 0, out, &where), 0);
    EXPECT_EQ(std::string(out), std::string(511, 'n'));
    EXPECT_EQ(where, 0);
    // A null name is refused with -1, while a name that is merely too long is cut and still
    // succeeds with 0.
    EXPECT_EQ(fileusage_preparefilename(nullptr, 0, out, &where), -1);
}

}  // namespace
