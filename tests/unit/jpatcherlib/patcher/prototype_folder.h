// A folder of object prototypes on the search path for one test: class
// folders under "object-prototypes" holding ".qorproto" files. The folder and
// the prototype table go again when the helper does.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/app/prototype.h"
#include "core/files/path_internal.h"
#include "qor/qor.h"

namespace ptest {

class PrototypeFolder {
public:
    PrototypeFolder()
        : root(std::filesystem::temp_directory_path() / ("qor_pfolder_" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(root / "object-prototypes");
    }
    ~PrototypeFolder()
    {
        short id = 0;
        if (path_frompathname(root.c_str(), &id, nullptr) == 0)
            path_removepath(id);
        std::filesystem::remove_all(root);
        prototype_rescan();   // no prototype folder: no table
    }
    // Writes the prototype file of the class.
    void add(const char* classname, const char* name, const std::string& json)
    {
        const auto dir = root / "object-prototypes" / classname;
        std::filesystem::create_directories(dir);
        std::ofstream(dir / (std::string(name) + ".qorproto")) << json;
    }
    // Puts the folder on the search path and gathers the prototypes.
    void scan()
    {
        t_atom av[2];
        atom_setlong(av, 7);
        atom_setsym(av + 1, gensym(root.c_str()));
        path_setsearchpath(nullptr, gensym("setsearchpath"), 2, av);
        prototype_rescan();
    }

private:
    std::filesystem::path root;
};

}  // namespace ptest
