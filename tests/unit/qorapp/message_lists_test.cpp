// The messages of the interface classes of the view, console, commands, data
// view and patcher folders, after the application's whole start-up: each
// message's name, argument types, which other message of the class shares its
// method, and the method's attributes, compared with the list kept in
// fixtures/interface_messages.txt. A message lost, added, retyped or bound to
// another message's method shows as a line of difference.
// QOR_WRITE_MESSAGE_LIST=1 writes the list afresh (after a deliberate change).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app_boot.h"
#include "qor/qor.h"

namespace {

// The classes made by those folders and registered in a namespace (the file
// watchers' manager and client, the patcher tab's class, the path search's
// classes and the preset slot's are never registered, so no name reaches them).
constexpr const char* k_classes[] = {
    // view
    "boxlayer", "module_helper", "bpatcher_holder", "patcherview",
    // console
    "jqorwindow", "postrow", "qorviewer", "qorviewerbox", "tapdisplay", "tapviewer", "tapcontroller",
    // commands
    "command", "menu", "jmenubar", "jenum", "jmenu_pathwatcher", "menu_proxy", "toolbar", "toolbaritem", "menubar",
    "mbreceiver",
    // dataview
    "jcolumn", "jdatatree", "jdatatreeitem", "jdatatreetest", "jdataview",
    // patcher
    "bpatcher", "clipboard", "dependency", "dependencylist", "inlet", "outlet", "jbogus",
    "juibogus", "jdrag", "colordrag", "newobj", "jpatcher", "jpatcher_classfactory", "jpatchercontroller",
    "jpatchline", "vpreset", "preset", "jundo_command", "jundo_commandgroup", "jundo", "#N", "textfield",
    "history", "wiretap"};

std::string types_text(const char* types)
{
    static const char* const names[] = {"nothing", "long",   "float", "sym",   "obj",   "deflong",  "deffloat", "defsym",
                                        "gimme",   "cant",   "semi",  "comma", "dollar", "dollsym", "gimmeback"};
    std::string out;
    for (int i = 0; i < 8 && types[i]; ++i) {
        const int t = static_cast<unsigned char>(types[i]);
        if (!out.empty())
            out += ",";
        out += t < 15 ? names[t] : std::to_string(t);
    }
    return out.empty() ? "none" : out;
}

// The method object's attributes as "name=value" texts, sorted.
std::string attributes_text(t_object* mo)
{
    long n = 0;
    t_symbol** names = nullptr;
    if (!mo || object_attr_getnames(mo, &n, &names) != 0 || !names)
        return "";
    std::vector<std::string> parts;
    for (long i = 0; i < n; ++i) {
        long ac = 0;
        t_atom* av = nullptr;
        std::string value;
        if (object_attr_getvalueof(mo, names[i], &ac, &av) == 0 && ac && av) {
            long size = 0;
            char* text = nullptr;
            if (atom_gettext(ac, av, &size, &text, 0) == 0 && text) {
                value = text;
                sysmem_freeptr(text);
            }
            sysmem_freeptr(av);
        }
        parts.push_back(std::string(names[i]->s_name) + "=" + value);
    }
    sysmem_freeptr(names);
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const std::string& p : parts)
        out += " " + p;
    return out;
}

// One line per message of the class, sorted by name.
std::vector<std::string> class_lines(const char* ns, t_class* c)
{
    std::vector<std::string> out;
    std::vector<t_symbol*> selectors;
    // the class's method table holds every message, also those added after registration
    t_object* table = nullptr;
    if (c->c_extra && hashtab_lookup(c->c_extra, gensym("methods"), &table) == 0 && table) {
        long kc = 0;
        t_symbol** kv = nullptr;
        hashtab_getkeys(reinterpret_cast<t_hashtab*>(table), &kc, &kv);
        if (kv)
            selectors.assign(kv, kv + kc);
        sysmem_freeptr(kv);
    }
    std::sort(selectors.begin(), selectors.end(),
              [](t_symbol* a, t_symbol* b) { return std::string(a->s_name) < std::string(b->s_name); });
    std::map<method, std::string> first_of;   // a method -> the first message (by name) bound to it
    for (t_symbol* s : selectors) {
        t_messlist* m = class_mess(c, s);
        if (!m)
            continue;
        std::string line = std::string(ns) + " " + c->c_sym->s_name + " " + s->s_name + " " + types_text(m->m_type);
        auto [it, fresh] = first_of.emplace(m->m_fun, s->s_name);
        if (!fresh)
            line += " same-as:" + it->second;
        line += attributes_text(class_getmethod_object(c, s));
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> all_lines(std::vector<std::string>* missing)
{
    std::vector<std::string> out;
    for (const char* name : k_classes) {
        bool found = false;
        for (const char* ns : {"box", "nobox"}) {
            t_class* c = class_findbyname(gensym(ns), gensym(name));
            if (!c || (c->c_flags & CLASS_FLAG_ALIAS) || c->c_sym != gensym(name))
                continue;
            found = true;
            std::vector<std::string> lines = class_lines(ns, c);
            out.insert(out.end(), lines.begin(), lines.end());
        }
        if (!found)
            missing->push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string list_path()
{
    // a relative source path is relative to the build folder, the parent of the test program's folder
    std::string dir = __FILE__;
    if (dir[0] != '/') {
        char exe[4096] = {0};
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string build = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(".");
        build = build.substr(0, build.rfind('/'));
        build = build.substr(0, build.rfind('/'));
        dir = build + "/" + dir;
    }
    return dir.substr(0, dir.rfind('/')) + "/fixtures/interface_messages.txt";
}

TEST(InterfaceMessageLists, EveryClassKeepsItsMessagesTypesAndSharedMethods)
{
    std::vector<std::string> missing;
    const std::vector<std::string> now = all_lines(&missing);
    for (const std::string& name : missing)
        ADD_FAILURE() << name << " is not registered";
    ASSERT_GT(now.size(), 300u);
    const std::string path = list_path();
    if (const char* w = std::getenv("QOR_WRITE_MESSAGE_LIST"); w && *w == '1') {
        std::ofstream out(path, std::ios::binary);
        for (const std::string& l : now)
            out << l << "\n";
        GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << "no list at " << path;
    std::vector<std::string> kept;
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            kept.push_back(l);
    std::vector<std::string> lost, added;
    std::set_difference(kept.begin(), kept.end(), now.begin(), now.end(), std::back_inserter(lost));
    std::set_difference(now.begin(), now.end(), kept.begin(), kept.end(), std::back_inserter(added));
    std::ostringstream why;
    for (const std::string& l : lost)
        why << "- " << l << "\n";
    for (const std::string& l : added)
        why << "+ " << l << "\n";
    EXPECT_TRUE(lost.empty() && added.empty())
        << why.str() << "(QOR_WRITE_MESSAGE_LIST=1 writes the list afresh after a deliberate change)";
}

}  // namespace
