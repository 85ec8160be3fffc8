// The Explorer's filter: tags, text and the examples test. Main thread only.
#include "jpatcherlib/browser/explorer_filter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "core/files/path_internal.h"
#include "core/object/debug_check.h"
#include "jpatcherlib/browser/obc.h"
#include "qor/qor.h"
#include "qor/qor_path.h"

namespace {

// Decides which items the Explorer lists and which tags are on. explorer_filteritem runs the tags
// that are on through tagAccepts, then matches the search text. For the query tag it may also ask
// whether a patcher lies under the examples or docs folder; explorer_inexamples answers from one
// cache, created on first use and kept until explorer_resetexamples deletes it. explorer_tagclick
// changes the tag array that the filter reads, so a click takes effect at the next filtering.
enum : long { k_palette = 1, k_query = 2, k_audio = 8, k_video = 16 };

// Whether tag index accepts an item of these flags.
bool tagAccepts(const t_explorerfilter* f, long index, t_symbol* name, long flags)
{
    // Flags are tested as bits: 9 (8 + 1) passes tags 1 and 3 but fails tag 2, which needs the
    // audio, video and query bits all clear.
    switch (index) {
    case 0: return true;
    case 1: return (flags & k_palette) != 0;
    case 2: return (flags & (k_audio | k_video | k_query)) == 0;
    case 3: return (flags & k_audio) != 0;
    case 4: return (flags & k_video) != 0;
    case EXPLORER_QUERYTAG:
        if (!(flags & k_query))
            return false;
        if (f->listexamples)
            return true;
        return !(f->inexamples ? f->inexamples(name) : explorer_inexamples(name));
    default: return false;
    }
}

struct Examples {
    std::map<t_symbol*, long> known;   // name -> 1 under examples or docs, else 0
    std::string examples, docs;        // the folders' full path names, "" when not found
    bool folders = false;
};

Examples*& examples()
{
    static Examples* e = nullptr;
    return e;
}

std::string folderPath(const char* name)
{
    short path = 0;
    char full[MAX_PATH_CHARS] = {0};
    if (path_sysnameinpath(name, &path) != 0 || path == 0 || path_toabsolutesystempath(path, "", full) != 0)
        return {};
    // Trailing slashes go because under() expects the separator right after the folder's name; a
    // lone "/" stays.
    std::string s = full;
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

bool under(const std::string& file, const std::string& folder)
{
    // The character after the prefix must be a slash, so "/a/examples2/x" is not under
    // "/a/examples". An empty folder, meaning not found, contains nothing.
    return !folder.empty() && file.compare(0, folder.size(), folder) == 0 &&
           (file.size() == folder.size() || file[folder.size()] == '/');
}

}  // namespace

QOR_BEGIN_C

void explorerfilter_init(t_explorerfilter* f)
{
    std::memset(f, 0, sizeof *f);
    f->tags[0] = 1;
}

long explorer_filteritem(void* data, t_symbol* name, t_symbol* digest, long flags, t_symbol*)
{
    auto* f = static_cast<t_explorerfilter*>(data);
    if (!f || !name)
        return 0;
    bool accepted = false;
    for (long i = 0; i < EXPLORER_NUMTAGS && !accepted; ++i)
        accepted = f->tags[i] && tagAccepts(f, i, name, flags);
    if (!accepted)
        return 0;
    if (!f->search || !f->search->s_name[0])
        return 1;
    if (obc_searchtext(name->s_name, f->search->s_name, 0))
        return 1;
    return digest && obc_searchtext(digest->s_name, f->search->s_name, 1) ? 1 : 0;
}

void explorer_tagclick(t_explorerfilter* f, long index, long shift)
{
    if (!f || index < 0 || index >= EXPLORER_NUMTAGS)
        return;
    // A click never turns its own tag off, so at least one tag stays on.
    f->tags[index] = 1;
    if (!shift || index == 0)
        for (long i = 0; i < EXPLORER_NUMTAGS; ++i)
            if (i != index)
                f->tags[i] = 0;
}

long explorer_inexamples(t_symbol* name)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!name)
        return 0;
    Examples*& e = examples();
    if (!e)
        e = new Examples;
    if (!e->folders) {
        e->examples = folderPath("examples");
        e->docs = folderPath("docs");
        e->folders = true;
    }
    auto it = e->known.find(name);
    if (it != e->known.end())
        return it->second;
    char file[MAX_PATH_CHARS];
    std::snprintf(file, sizeof file, "%s", name->s_name);
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc json = QOR_FOURCC('J', 'S', 'O', 'N');
    long in = 0;
    if (locatefile_extended(file, &path, &type, &json, 1) == 0) {
        char full[MAX_PATH_CHARS] = {0};
        if (path_toabsolutesystempath(path, file, full) == 0)
            in = under(full, e->examples) || under(full, e->docs) ? 1 : 0;
    }
    // Names that could not be located are stored as 0 too, so they are not searched for again
    // until a reset.
    e->known[name] = in;
    return in;
}

void explorer_resetexamples(void)
{
    delete examples();
    examples() = nullptr;
}

void explorer_counttext(long n, char* text, long size)
{
    if (text && size > 0)
        std::snprintf(text, static_cast<size_t>(size), "%ld %s", n, n == 1 ? "Item" : "Items");
}

QOR_END_C
