// Standalone mode, start-up folders and the version word (see startup.h).
// Main thread. The start-up folders are read once each: "init" before the
// MIDI system, the audio engine and the search-path cache, "extensions" after.
#include "core/app/startup.h"
#include "core/object/prelude.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/app/appsteps.h"
#include "core/object/legacy_internal.h"
#include "core/app/main.h"
#include "core/app/startup_standins.h"
#include "qor/qor_nametab.h"
#include "qor/qor_sched.h"

namespace {

using qor::as_method;

// Packs the four characters with the first in the top byte, so "APPL" gives 0x4150504C. The array
// parameter of five chars makes a literal of another length fail to compile, and the uint8_t casts
// keep a char above 127 from spreading its sign bit into the higher bytes.
constexpr t_fourcc fourcc(const char (&s)[5])
{
    return (t_fourcc(uint8_t(s[0])) << 24) | (t_fourcc(uint8_t(s[1])) << 16) | (t_fourcc(uint8_t(s[2])) << 8) |
           t_fourcc(uint8_t(s[3]));
}

// Tells single_checkappforfiles whether the last single_open got a collective. single_open clears
// it first, so each of its early returns leaves it false.
bool s_single_opened = false;
t_xpcoll* s_single_xpcoll = nullptr;   // kept until exit

// Hands the folder's entries one by one to startup_load_one, in the order the iterator gives them.
// A folder that cannot be opened is skipped without a message, and the iterator is closed only
// after the last file is done.
void load_folder(short path)
{
    t_folderiter* iter = path_openfolder(path);
    if (!iter)
        return;
    char name[MAX_FILENAME_CHARS];
    t_fourcc type = 0;
    while (path_foldernextfile(iter, &type, name, 0))
        startup_load_one(type, name, path);
    path_closefolder(iter);
}

// Gives the check the argument list defer_low calls with; kernel_init passes null and 0 for these
// arguments and none of them is read.
void deferred_checkappforfiles(t_object*, t_symbol*, short, t_atom*)
{
    single_checkappforfiles();
}

// Skips blanks, as a scan format's blank does.
const char* skip_blanks(const char* p)
{
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    return p;
}

}  // namespace

QOR_BEGIN_C

t_uint8 g_qor_singleplay = 0;

// Builds the name from g_qor_appfilename, so sysinfo_acquire must have run for a renamed
// application to be found; with the default "Qor.app" the result is "Qor.qzf". A null name is
// ignored.
void single_filename(char* name)
{
    if (!name)
        return;
    std::snprintf(name, 512, "%s", g_qor_appfilename);
    t_fourcc appl = fourcc("APPL");
    fileformat_stripsuffix(name, &appl, 1);
    size_t n = std::strlen(name);
    // The four suffix characters and the closing zero must fit in 512 bytes: 507 + 4 + 1 is the
    // longest case. A longer name is left without the suffix.
    if (n + 4 < 512)
        std::strcpy(name + n, ".qzf");
}

short single_check(void)
{
    // the bundle's Contents folder as the path start-up found it
    const short contents = path_contentspath();
    // A folder id of 0 means there is no Contents folder, so the program cannot be standalone.
    if (!contents)
        return 0;
    char name[512];
    single_filename(name);
    return path_exists(contents, name) ? 1 : 0;
}

void single_open(void)
{
    s_single_opened = false;
    const short contents = path_contentspath();
    if (!contents)
        return;
    char name[512];
    single_filename(name);
    if (!path_exists(contents, name))
        return;
    // The pointer stays null when the collective cannot be opened, and single_checkappforfiles
    // then does nothing.
    s_single_xpcoll = xpcoll_open(name, contents, fourcc("qz@c"), 0, 0, nullptr);
    s_single_opened = s_single_xpcoll != nullptr;
    if (s_single_xpcoll)
        xpcoll_reference(s_single_xpcoll);   // kept until exit, whatever its patchers do
}

// Runs from the low-priority queue, some time after single_open, so it looks for the file again
// before loading from the collective. It needs a single_open that succeeded.
void single_checkappforfiles(void)
{
    if (!s_single_opened || !s_single_xpcoll)
        return;
    const short contents = path_contentspath();
    char name[512];
    single_filename(name);
    if (!contents || !path_exists(contents, name))
        return;
    xpcoll_load(s_single_xpcoll, 0, nullptr);
}


// path starts at -1 so that a lookup that reports success without setting a folder also counts as
// not found. A missing folder is no error and loads nothing.
void startup_load(const char* foldername)
{
    short path = -1;
    if (path_sysnameinpath(foldername, &path) != 0 || path == -1)
        return;
    load_folder(path);
}

void startup_load_from_packages(const char* foldername)
{
    t_linklist* list = packages_createsubpathlist(foldername, 0);
    if (!list)
        return;
    const t_atom_long n = linklist_getsize(list);
    // The list's slots hold folder ids, not pointers to objects; the cast goes through t_ptr_int
    // to get the number back at its full width before it is cut to a short.
    for (t_atom_long i = 0; i < n; ++i)
        load_folder(static_cast<short>(reinterpret_cast<t_ptr_int>(linklist_getindex(list, i))));
    linklist_chuck(list);
}

// Chooses the loader by the file type: the three patcher types go to startupfile, "iLaX" to
// external_load, and another type is only logged. Failures are not returned, so one bad file does
// not stop the rest of the folder.
void startup_load_one(t_fourcc type, const char* name, short path)
{
    if (!name)
        return;
    if (type == fourcc("JSON") || type == fourcc("TEXT") || type == fourcc("qorb")) {
        sysabout_post("Patcher: %s", name);
        startupfile(name, path);
    } else if (type == fourcc("iLaX")) {
        t_symbol* objectname = nullptr;
        // The name table may give an object name that differs from the file name; objectname stays
        // null without an entry, and the messages then use the file name.
        nametab_objectname(name, &objectname);
        const char* oname = objectname ? objectname->s_name : name;
        if (external_load(name, path, objectname))
            sysabout_post("Error loading external %s", oname);
        else
            sysabout_post("External: %s", oname);
    } else {
        sysabout_post("Unknown startup file: %s", name);
    }
}

// Finds the key by plain text search instead of parsing the XML. The output is emptied before the
// input is tested, so with a non-null out each failure leaves an empty text.
short plist_bundleversion(const char* text, size_t size, char* out)
{
    if (out)
        out[0] = 0;
    if (!text || !out)
        return 0;
    std::string_view plist(text, size);
    static constexpr std::string_view key = "<key>CFBundleVersion</key>";
    size_t at = plist.find(key);
    if (at == std::string_view::npos)
        return 0;
    at += key.size();
    // Property lists put the value on the line after its key, so blanks and line ends between the
    // two are passed over.
    while (at < plist.size() && (plist[at] == ' ' || plist[at] == '\t' || plist[at] == '\n' || plist[at] == '\r'))
        ++at;
    static constexpr std::string_view open = "<string>";
    // at may equal the size here, which compare allows: it then compares an empty piece and the
    // answer is 0.
    if (plist.compare(at, open.size(), open) != 0)
        return 0;
    at += open.size();
    size_t end = plist.find("</string>", at);
    if (end == std::string_view::npos)
        return 0;
    size_t n = end - at;
    if (n > 255)
        n = 255;   // the version text is read into 255 bytes
    std::memcpy(out, plist.data() + at, n);
    out[n] = 0;
    return 1;
}

// Puts major in the high byte, minor in the next four bits and bugfix in the low four: "6.1.9"
// gives 0x600 | 0x10 | 9 = 0x619, and 0x4619 when standalone. The null case returns before the
// standalone bit is added.
short qorversion_fromtext(const char* text, short standalone)
{
    if (!text)
        return 0x460;
    // As a scan of "%d . %d . %d b %d" reads it: missing numbers count as 0,
    // the beta number is not used. Numbers are clamped instead of overflowing.
    long numbers[3] = {0, 0, 0};
    const char* p = text;
    // The second and third numbers need a dot before them. The first mismatch ends the scan and
    // leaves the rest at 0, so "8.0b2" stops at the "b" and gives 0x800.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            p = skip_blanks(p);
            if (*p != '.')
                break;
            ++p;
        }
        p = skip_blanks(p);
        bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            break;
        long value = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            // Once the value reaches 1000000 further digits are consumed but not added, so it
            // stays below 10000000 and cannot overflow.
            if (value < 1000000)
                value = value * 10 + (*p - '0');
            ++p;
        }
        numbers[i] = negative ? -value : value;
    }
    long major = numbers[0], minor = numbers[1], bugfix = numbers[2];
    // A bugfix number of two digits counts as 0: "6.1.12" gives 0x610.
    if (bugfix > 9)
        bugfix = 0;
    long word = (major * 256) | (minor * 16) | bugfix;
    if (standalone)
        word += 0x4000;
    return static_cast<short>(word);
}

// The word stays 0x460 when there is no bundle, no readable Info.plist or no version key, and the
// version text is then left as it was. g_qor_singleplay must be set before this runs, since it
// decides the standalone bit.
void get_qorversion(void)
{
    const char* contents = app_contentspath();
    short word = 0x460;
    if (contents && *contents) {
        std::string plist = std::string(contents) + "/Info.plist";
        if (FILE* f = std::fopen(plist.c_str(), "rb")) {
            // Static to keep 64 KB off the stack. Only the first 65536 bytes of the file are
            // searched, and n gives the valid length as no zero is added.
            static char buf[65536];
            size_t n = std::fread(buf, 1, sizeof buf, f);
            std::fclose(f);
            char version[256];
            if (plist_bundleversion(buf, n, version)) {
                word = qorversion_fromtext(version, g_qor_singleplay);
                sysinfo_setversiontext(version);
            }
        }
    }
    qorversion_set(word);
}

void kernel_init(void)
{
    if (g_qor_singleplay)
        defer_low(nullptr, as_method(deferred_checkappforfiles), nullptr, 0, nullptr);
}

QOR_END_C
