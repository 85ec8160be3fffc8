// What the project tests share: writing and reading files, a folder's path
// id, a folder's whole contents, a small project folder to work on, the
// console's posts, the names inside a zip archive and scripted dialog
// answers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "jpatcherlib/patcher/project.h"
#include "qor/qor.h"
#include "qor/qor_path.h"

namespace projecttest {

namespace fs = std::filesystem;

inline void write(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A new temporary folder named from `prefix` holding the project folder
// "Demo" (its "patchers/main.qorpat" and "data/notes.txt") and an empty
// folder "outside" beside it. The temporary folder, or empty when it could
// not be made.
inline fs::path makeDemo(const std::string& prefix)
{
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return {};
    const fs::path root = tmpl;
    const fs::path dir = root / "Demo";
    for (const char* d : {"patchers", "data"})
        fs::create_directories(dir / d);
    fs::create_directories(root / "outside");
    std::ofstream(dir / "patchers/main.qorpat") << "{\"patcher\":{}}";
    std::ofstream(dir / "data/notes.txt") << "notes";
    return root;
}

// The path id of a folder, or 0.
inline short folderOf(const fs::path& p)
{
    short parent = 0;
    char name[MAX_FILENAME_CHARS] = "";
    if (path_frompathname(p.c_str(), &parent, name) != 0)
        return 0;
    short sub = parent;
    if (name[0] && path_getpath(parent, name, &sub) != 0)
        return 0;
    return sub;
}

// What a scripted file dialog answers: a name in a folder with a type, or a
// cancel.
struct DialogAnswer {
    bool cancel = false;
    std::string name;
    fs::path folder;
    t_fourcc type = 0;
};

// Fills a file dialog's results from the answer and returns what the dialog
// would: 1 when cancelled, else 0.
inline short answerDialog(const DialogAnswer& a, char* name, short* path, t_fourcc* type)
{
    if (a.cancel)
        return 1;
    std::snprintf(name, MAX_PATH_CHARS, "%s", a.name.c_str());
    *path = folderOf(a.folder);
    if (type)
        *type = a.type;
    return 0;
}

// The projects a test made, freed at its end unless already gone (a test
// that frees one itself clears made).
struct MadeProjects {
    std::vector<t_project*> made;

    t_project* keep(t_project* p)
    {
        if (p)
            made.push_back(p);
        return p;
    }
    void freeMade()
    {
        for (t_project* p : made)
            if (project_isalive(p))
                object_free(p);
        made.clear();
    }
};

// Every file under the folder, as relative paths, with the contents.
inline std::set<std::string> tree(const fs::path& root)
{
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            out.insert(fs::relative(e.path(), root).string() + "=" + s.str());
        }
    return out;
}

inline bool posted(const qortest::ConsoleCapture& capture, const std::string& fragment)
{
    for (const std::string& t : capture.texts())
        if (t.find(fragment) != std::string::npos)
            return true;
    return false;
}

// Every entry inside a zip archive (folders too), in order, as python's
// zipfile module lists them.
inline std::vector<std::string> zipEntries(const fs::path& zip)
{
    const std::string cmd =
        "python3 -c \"import zipfile,sys; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))\" '" +
        zip.string() + "'";
    std::vector<std::string> out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char line[4096];
        while (fgets(line, sizeof line, f)) {
            std::string s = line;
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
                s.pop_back();
            if (!s.empty())
                out.push_back(s);
        }
        pclose(f);
    }
    return out;
}

}  // namespace projecttest
