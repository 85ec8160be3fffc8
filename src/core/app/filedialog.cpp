// Open and save dialogs: the one-shot settings for the next dialog (start
// folders, preselected type, dialog key), the folder remembered per dialog
// key and saved in "qordialogpaths.txt", and the dialogs, shown by the
// platform functions the application installs.
// Main thread only; the dialogs are modal. One-shot settings are cleared by
// the next dialog of their kind, whether it succeeds or not; remembered
// folders live for the run and are never removed.
#include "core/app/filedialog.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/object/debug_check.h"
#include "core/sched/sched_internal.h"
#include "core/sched/systhread.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_preferences.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"

namespace {

// Setters fill one shared State; the dialog calls take their settings from it, call the installed
// platform function and record the folder it reports. A pending key, start folder or preselected
// type therefore has to be set before the dialog it is meant for. Open and save dialogs remember
// folders under the pending key, the folder chooser under its own fixed key. fileutils_init reads
// saved folders back in, and fileutils_saveprefs writes out those whose last dialog was not
// cancelled.
constexpr t_fourcc k_text = 0x54455854;   // 'TEXT'
constexpr t_fourcc k_qorb = 0x716f7262;   // 'qorb'
constexpr t_fourcc k_fold = 0x666f6c64;   // 'fold'
constexpr const char* k_pathsfile = "qordialogpaths.txt";

// One record per key; path is 0 when no folder is known, and cancelled tells how the last dialog
// under the key ended.
struct Remembered {
    t_fourcc key;
    short path;
    char cancelled;
};

struct State {
    t_platform_savedialog save = nullptr;
    t_platform_opendialog open = nullptr;
    std::vector<Remembered> folders;
    // Zero means "not set" for the key, both start folders and the selected type, so the open and
    // save dialogs remember nothing under a zero key.
    t_fourcc key = 0;
    short openfolder = 0;
    short savefolder = 0;
    t_fourcc selectedtype = 0;
    char autoext = 1;
    long suppressed = 0;
    // prompt and message texts, kept for every later dialog
    std::string openprompt, openmessage, saveprompt, savemessage;
};

State& state()
{
    static State s;
    return s;
}

void remember(t_fourcc key, short path, bool cancelled)
{
    // Overwrites in place so that a key has one record; lookups take the first match and would
    // otherwise keep finding the old folder.
    for (Remembered& r : state().folders)
        if (r.key == key) {
            r.path = path;
            r.cancelled = cancelled ? 1 : 0;
            return;
        }
    state().folders.push_back({ key, path, static_cast<char>(cancelled ? 1 : 0) });
}

// Holds off the user's stop request of the scheduler while a dialog is open.
struct IgnoreCancel {
    // The destructor puts back the earlier value rather than 0, so a hold inside another hold does
    // not end the outer one.
    short before = sched_ignorecancel(1);
    ~IgnoreCancel() { sched_ignorecancel(before); }
};

short noDialog(const char* what)
{
    cpost("%s: no file dialog is available, answered as cancelled\n", what);
    return 1;
}

// The key's text: its four characters, a blank ending the text.
void keyText(t_fourcc key, char* out)
{
    int n = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((key >> shift) & 0xff);
        // 0x61622020 gives "ab": the third byte is a blank and stops the loop. Four characters and
        // the terminator need a buffer of 5.
        if (c == ' ' || c == 0)
            break;
        out[n++] = c;
    }
    out[n] = 0;
}

}  // namespace

QOR_BEGIN_C

void filedialog_setplatform(t_platform_savedialog save, t_platform_opendialog open)
{
    state().save = save;
    state().open = open;
}

void filedialog_suppress(long flag)
{
    state().suppressed = flag;
}

long filedialog_suppressed(void)
{
    return state().suppressed;
}

void filedialog_getplatform(t_platform_savedialog* save, t_platform_opendialog* open)
{
    if (save)
        *save = state().save;
    if (open)
        *open = state().open;
}

short filedialog_remembered(t_fourcc key, short* path, char* cancelled)
{
    // Outputs are zeroed before the search; open_dialog and getfolder ignore the return value and
    // rely on getting 0 for an unknown key.
    if (path)
        *path = 0;
    if (cancelled)
        *cancelled = 0;
    for (const Remembered& r : state().folders)
        if (r.key == key) {
            if (path)
                *path = r.path;
            if (cancelled)
                *cancelled = r.cancelled;
            return 0;
        }
    return -1;
}

void dialog_setkey(t_fourcc key)
{
    state().key = key;
}

void saveasdialog_pathset(short path, short force)
{
    // Without force the folder counts only if the preference is on; otherwise the call leaves an
    // earlier start folder in place.
    if (force || preferences_getchar("savedialogshowsfilelocation"))
        state().savefolder = path;
}

void saveas_autoextension(char flag)
{
    // Not one-shot: the flag holds for later save dialogs until it is set again.
    state().autoext = flag;
}

void saveas_setselectedtype(t_fourcc type)
{
    state().selectedtype = type;
}

void opendialog_pathset(short path)
{
    state().openfolder = path;
}

const char* open_promptset(const char* text)
{
    // Null clears the text. The returned pointer refers to the stored string and is good only
    // until the same text is set again.
    state().openprompt = text ? text : "";
    return state().openprompt.c_str();
}

const char* open_messageset(const char* text)
{
    state().openmessage = text ? text : "";
    return state().openmessage.c_str();
}

const char* saveas_promptset(const char* text)
{
    state().saveprompt = text ? text : "";
    return state().saveprompt.c_str();
}

const char* saveas_messageset(const char* text)
{
    state().savemessage = text ? text : "";
    return state().savemessage.c_str();
}

void filedialog_gettexts(const char** openprompt, const char** openmessage, const char** saveprompt,
                         const char** savemessage)
{
    const State& s = state();
    if (openprompt)
        *openprompt = s.openprompt.c_str();
    if (openmessage)
        *openmessage = s.openmessage.c_str();
    if (saveprompt)
        *saveprompt = s.saveprompt.c_str();
    if (savemessage)
        *savemessage = s.savemessage.c_str();
}

const char* file_errorstring(void)
{
    return "";
}

short open_dialog(char* name, short* path, t_fourcc* type, t_fourcc* types, short ntypes)
{
    QOR_DEBUG_ASSERT(systhread_ismainthread());
    State& s = state();
    // A suppressed call returns before it reads or clears the pending settings and leaves the
    // caller's outputs alone.
    if (s.suppressed)
        return 1;
    // A start folder set explicitly wins; the one remembered under the key only fills the gap.
    if (s.key != 0 && s.openfolder == 0)
        filedialog_remembered(s.key, &s.openfolder, nullptr);
    const short start = s.openfolder;
    // Copied and cleared before the dialog runs, so a folder set while it is open is kept for the
    // following dialog.
    s.openfolder = 0;
    short folder = 0;
    short result = 1;
    if (s.open == nullptr)
        result = noDialog("open");
    else {
        IgnoreCancel hold;
        result = s.open(name, &folder, type, types, ntypes, start, 0);
    }
    if (path)
        *path = folder;
    if (s.key != 0) {
        // A cancelled dialog is recorded too, with the folder it ended in: the next one under this
        // key starts there, but fileutils_saveprefs leaves the record out.
        remember(s.key, folder, result != 0);
        s.key = 0;
    }
    return result;
}

short saveasdialog_extended(char* name, short* path, t_fourcc* type, t_fourcc* types, short ntypes)
{
    QOR_DEBUG_ASSERT(systhread_ismainthread());
    State& s = state();
    if (s.suppressed)
        return 1;
    // No type list means a plain text save; saveas_dialog calls back here with one type, so the
    // two calls do not loop.
    if (ntypes == 0)
        return saveas_dialog(name, path, nullptr);
    const short start = s.savefolder;
    s.savefolder = 0;
    // A preselected type wins. Otherwise the type is reset to 0, unless the caller passed the list
    // itself as the output, where writing 0 would wipe its first entry.
    if (type != nullptr) {
        if (s.selectedtype != 0)
            *type = s.selectedtype;
        else if (type != types)
            *type = 0;
    }
    s.selectedtype = 0;
    char defname[MAX_PATH_CHARS];
    // The platform function gets name as its output buffer, so the suggested name is handed over
    // as a separate copy, cut to MAX_PATH_CHARS - 1 characters.
    std::snprintf(defname, sizeof defname, "%s", name ? name : "");
    short folder = path ? *path : 0;
    short result = 1;
    if (s.save == nullptr)
        result = noDialog("save as");
    else {
        IgnoreCancel hold;
        // Any non-zero answer becomes 1. The caller's path id goes in through folder and is
        // replaced only after a successful save.
        result = s.save(name, &folder, type, types, ntypes, start, defname, s.autoext ? 1 : 0) == 0 ? 0 : 1;
    }
    if (result == 0 && path)
        *path = folder;
    if (s.key != 0) {
        // Unlike open_dialog, a cancelled save records folder 0 under the key.
        remember(s.key, result == 0 ? folder : 0, result != 0);
        s.key = 0;
    }
    return result;
}

short saveas_dialog(char* name, short* path, short* binary)
{
    // With no binary flag to fill, text is the only type offered. With one, success sets it to 2
    // for k_qorb and 0 for another type, and a cancel leaves it unchanged.
    if (binary == nullptr) {
        t_fourcc text[1] = { k_text };
        t_fourcc chosen = 0;
        return saveasdialog_extended(name, path, &chosen, text, 1) == 0 ? 0 : 1;
    }
    t_fourcc kinds[2] = { k_qorb, k_text };
    t_fourcc chosen = *binary ? k_qorb : k_text;
    if (saveasdialog_extended(name, path, &chosen, kinds, 2) != 0)
        return 1;
    *binary = chosen == k_qorb ? 2 : 0;
    return 0;
}

short getfolder(short* path)
{
    QOR_DEBUG_ASSERT(systhread_ismainthread());
    State& s = state();
    if (path)
        *path = 0;
    if (s.suppressed)
        return -1;
    short start = 0;
    filedialog_remembered(k_fold, &start, nullptr);
    char name[MAX_PATH_CHARS] = { 0 };
    short folder = 0;
    short result = 1;
    if (s.open == nullptr)
        result = noDialog("choose folder");
    else {
        IgnoreCancel hold;
        result = s.open(name, &folder, nullptr, nullptr, 0, start, 1);
    }
    // A cancelled choice returns before remember, so the last chosen folder stays the next start
    // folder.
    if (result != 0)
        return result;
    if (path)
        *path = folder;
    remember(k_fold, folder, false);
    return 0;
}

void fileutils_setdialogpath(t_symbol* key, t_symbol* pathname)
{
    if (key == nullptr || pathname == nullptr)
        return;
    short folder = 0;
    char name[MAX_PATH_CHARS] = { 0 };
    if (path_frompathname(pathname->s_name, &folder, name) != 0 || folder == 0)
        return;
    t_fourcc k = 0;
    const char* text = key->s_name;
    const size_t len = std::strlen(text);
    // Short keys are padded with blanks and long ones cut to four characters: "ab" becomes
    // 0x61622020, which keyText turns back into "ab" when saving.
    for (size_t i = 0; i < 4; ++i)
        k = (k << 8) | static_cast<unsigned char>(i < len ? text[i] : ' ');
    remember(k, folder, false);
}

void fileutils_init(void)
{
    static bool done = false;
    // Runs once per process; reading the file again would replace folders remembered since
    // start-up with the saved ones.
    if (done)
        return;
    done = true;
    gensym("dialog_setkey")->s_thing = reinterpret_cast<t_object*>(&dialog_setkey);
    textpreferences_read(k_pathsfile, 0, 0);
}

void fileutils_saveprefs(void)
{
    short prefs = 0;
    if (preferences_path(nullptr, 1, &prefs) != 0)
        return;
    void* b = textpreferences_open();
    if (b == nullptr)
        return;
    for (const Remembered& r : state().folders) {
        char full[MAX_PATH_CHARS] = { 0 };
        // Skips records that were cancelled, have no folder or whose folder no longer yields a
        // path name.
        if (r.cancelled || r.path == 0 || path_topathname(r.path, "", full) != 0 || full[0] == 0)
            continue;
        char key[5];
        keyText(r.key, key);
        textpreferences_add(b, "sss", gensym("setdialogpath"), gensym(key), gensym(full));
    }
    textpreferences_close(b, k_pathsfile, prefs);
}

QOR_END_C
