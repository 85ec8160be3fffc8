// A staged application tree in a temporary folder for the tests of the path
// layer: Qor.app beside the support folder "Yutbek", a "patchers" folder, a
// package root, and per-user folders (HOME, XDG_CONFIG_HOME and the documents
// folder point into the tree). The path layer's start-up steps run once per
// test program, on this tree.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/files/path_internal.h"
#include "core/files/pathcache.h"
#include "qor/qor.h"

namespace pathtree {

namespace fs = std::filesystem;

inline void write(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Tree {
    fs::path root;   // the application folder
    fs::path home;

    Tree()
    {
        char tmpl[] = "/tmp/qor_pathtree_XXXXXX";
        fs::path base = ::mkdtemp(tmpl);
        root = base / "app";
        home = base / "home";
        fs::create_directories(home / "Documents");
        fs::create_directories(home / ".config");
        write(root / "Qor.app/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist><dict><key>CFBundleIdentifier</key><string>com.yutbek.qor</string>"
              "<key>CFBundleExecutable</key><string>Qor</string></dict></plist>");
        fs::create_directories(root / "Qor.app/Contents/Resources");
        fs::create_directories(root / "Qor.app/Contents/support");
        write(root / "Yutbek/init/start.txt", "qor;\n");
        write(root / "Yutbek/help/thing.qorhelp", "{}");
        write(root / "Yutbek/docs/skipped.txt", "docs are skipped");
        write(root / "Yutbek/externals/plug.qzo/Contents/Info.plist", "<plist/>");
        write(root / "Yutbek/interfaces/fileicons/patcher_icon.png", "png");
        write(root / "patchers/song.qorpat", "{ \"patcher\" : {} }");
        write(root / "patchers/.hidden.txt", "hidden");
        write(root / "patchers/.git/config", "git");
        write(root / "packages/pkgA/help/pkghelp.qorhelp", "{}");
        write(root / "packages/pkgA/package-info.json", "{ \"name\" : \"pkgA\", \"version\" : \"1.0\" }");
        write(root / "packages/pkgB/patchers/pkgpatch.qorpat", "{}");
        write(root / "extra_root/pkgC/misc/c.txt", "c");
        write(root / "packages.txt", (root / "extra_root").string() + ";\n/nonexistent/folder;\n" +
                                         (root / "patchers").string());
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
        ::setenv("QOR_APP_BUNDLE", (root / "Qor.app").c_str(), 1);
    }
};

// The tree and the path layer's start-up, once per program.
inline Tree& boot()
{
    static Tree* tree = [] {
        auto* t = new Tree;
        path_getappfileref();
        path_init();
        path_initprefs();
        path_buildcache();
        return t;
    }();
    return *tree;
}

inline short idOf(const fs::path& folder)
{
    short id = 0;
    char name[MAX_FILENAME_CHARS];
    if (path_frompathname(folder.c_str(), &id, name) != 0 || name[0])
        return 0;
    return id;
}

inline bool listed(const t_pathlink* list, short id)
{
    for (const t_pathlink* l = list; l; l = l->l_next)
        if (l->l_path == id)
            return true;
    return false;
}

constexpr t_fourcc fourcc(const char (&s)[5])
{
    return QOR_FOURCC(s[0], s[1], s[2], s[3]);
}

}  // namespace pathtree
