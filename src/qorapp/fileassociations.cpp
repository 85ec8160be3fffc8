// Desktop entry and document types for the user's desktop (see
// fileassociations.h). The files are written whole to a temporary name and
// renamed into place, so a reader never sees half a file.
#include "qorapp/fileassociations.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

// Handed to posix_spawnp so the tools run with this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Names both written files and the icon, so the desktop entry and the document types refer to the
// same icon.
constexpr const char* k_appid = "com.yutbek.qor";

// The glob acts as the key: registerFileAssociation keeps at most one entry for each added glob.
struct DocType {
    std::string glob, mimetype, comment;
};

// The document types, in the order written; registerFileAssociation adds to them.
std::vector<DocType>& docTypes()
{
    // Built on the first call and kept for the whole run, so added types appear in every later
    // write of both files.
    static std::vector<DocType> t = {
        {"*.qorpat", "application/x-qorpat", "Qor patcher"},
        {"*.qorhelp", "application/x-qorhelp", "Qor help patcher"},
        {"*.qorproto", "application/x-qorproto", "Qor object prototype"},
    };
    return t;
}

// Keeps the text behind the pointer that fileassociations_datahome returns; the next call replaces
// it and makes the earlier pointer stale.
std::string s_datahome;

std::string dataHome()
{
    // The environment is read afresh on each call. With XDG_DATA_HOME unset and HOME=/home/u the
    // result is /home/u/.local/share; with neither set it is /tmp/.local/share.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')   // a relative value is invalid and ignored
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + "/.local/share";
}

// Text that is safe inside XML character data and attribute values.
std::string xmlEscaped(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A desktop-entry Exec argument: quoted, with the characters desktop
// entries reserve escaped (and "%" doubled, as field codes use it).
std::string execQuoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        // Two backslashes are written because the entry is unescaped twice, first as a string
        // value and then as a quoted argument: a$b is written as "a\\$b".
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += "\\\\";
        // A program path containing 50% is written with 50%%, so the desktop doesn't take the sign
        // as the start of a field code.
        if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

// On failure returns false with the reason in why; on success why is left untouched.
bool writeWhole(const fs::path& file, const std::string& text, std::string& why)
{
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        why = "cannot make " + file.parent_path().string() + ": " + ec.message();
        return false;
    }
    // The temporary file sits in the same folder as the target, which keeps the rename within one
    // file system.
    const fs::path tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        // Closed before the check because buffered text may reach the disk only now; a full disk
        // would otherwise go unnoticed and a short file be renamed into place.
        out.close();
        if (!out) {
            why = "cannot write " + tmp.string();
            fs::remove(tmp, ec);
            return false;
        }
    }
    fs::rename(tmp, file, ec);
    if (ec) {
        // The message is built before the clean-up, since remove reuses ec and would overwrite the
        // cause.
        why = "cannot write " + file.string() + ": " + ec.message();
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

std::string mimeXml()
{
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const DocType& t : docTypes()) {
        x += "  <mime-type type=\"" + xmlEscaped(t.mimetype) + "\">\n";
        x += "    <comment>" + xmlEscaped(t.comment) + "</comment>\n";
        // Declares the documents as a kind of JSON, so programs that handle JSON can be offered
        // for them too.
        x += "    <sub-class-of type=\"application/json\"/>\n";
        x += "    <icon name=\"" + std::string(k_appid) + "\"/>\n";
        x += "    <glob pattern=\"" + xmlEscaped(t.glob) + "\"/>\n";
        x += "  </mime-type>\n";
    }
    return x + "</mime-info>\n";
}

std::string desktopEntry(const std::string& executable)
{
    std::string types;
    // Each type ends with a semicolon, the last included, as in
    // application/x-qorpat;application/x-qorhelp; and so on. The %F in the Exec line stays outside
    // the quotes so that the desktop replaces it with the chosen files.
    for (const DocType& t : docTypes())
        types += t.mimetype + ";";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Qor\n"
           "GenericName=Visual Patching\n"
           "Comment=Run patchers: boxes joined by patch cords that exchange messages\n"
           "Exec=" + execQuoted(executable) + " %F\n"
           "Icon=" + std::string(k_appid) + "\n"
           "Terminal=false\n"
           "StartupWMClass=Qor\n"
           "Categories=AudioVideo;Audio;\n"
           "MimeType=" + types + "\n";
}

// Runs a tool of the search path with one folder argument when it is
// installed; a missing tool is not an error (the caches are then rebuilt
// the next time the desktop looks).
void runIfPresent(const char* tool, const std::string& folder)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    bool found = false;
    // For /usr/bin:/bin, start goes 0, 9, 14; the last is past the length of 13 and ends the loop.
    // Setting end to the length when no colon is left makes sure the final folder is tried.
    for (size_t start = 0; start <= dirs.size() && !found;) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + tool;
        found = ::access(candidate.c_str(), X_OK) == 0;
        start = end + 1;
    }
    if (!found)
        return;
    // argv needs writable characters, so both strings are copied; the copies must outlive the
    // spawn call.
    std::string t = tool, f = folder;
    char* argv[] = {t.data(), f.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, tool, nullptr, nullptr, argv, environ) != 0)
        return;
    int status = 0;
    // Blocks until the tool ends, and waits again if a signal interrupts. The exit status is
    // ignored, so a failing tool doesn't turn the registration into a failure.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

QOR_BEGIN_C

const char* fileassociations_datahome(void)
{
    s_datahome = dataHome();
    return s_datahome.c_str();
}

long registerFileAssociation(const char* glob, const char* mimetype, const char* comment)
{
    // a type name is "media/subtype"
    const std::string type = mimetype ? mimetype : "";
    // Rejects "qorpat", "/x-qorpat" and "application/". A null type becomes the empty string and
    // fails here as well, so mimetype is not null below.
    const size_t slash = type.find('/');
    if (!glob || !glob[0] || slash == std::string::npos || slash == 0 || slash + 1 == type.size())
        return -1;
    for (DocType& t : docTypes())
        if (t.glob == glob) {
            // A known glob is changed in place and keeps its position: registering "*.qorpat"
            // again replaces the built-in type name and description.
            t.mimetype = mimetype;
            t.comment = comment ? comment : "";
            return 0;
        }
    // Only the list in memory changes; the files follow at the next registerFileAssociations call.
    docTypes().push_back({glob, mimetype, comment ? comment : ""});
    return 0;
}

long registerFileAssociations(const char* executable, char* why, long size)
{
    std::string reason;
    const fs::path home = dataHome();
    // The checks run left to right and stop at the first failure. Without an executable nothing is
    // written, and desktopEntry never receives null. If the second write fails, the types file
    // from the first stays in place.
    const bool ok = executable && executable[0] &&
                    writeWhole(home / "mime" / "packages" / (std::string(k_appid) + ".xml"), mimeXml(), reason) &&
                    writeWhole(home / "applications" / (std::string(k_appid) + ".desktop"),
                               desktopEntry(executable), reason);
    if (!executable || !executable[0])
        reason = "no program to run";
    if (!ok) {
        // A reason longer than the buffer is cut to size - 1 characters and still terminated.
        if (why && size > 0)
            std::snprintf(why, static_cast<size_t>(size), "%s", reason.c_str());
        return -1;
    }
    // The tools run only after both files are in place, since they build their caches from them.
    // This one takes the mime folder itself, not the packages folder inside it.
    runIfPresent("update-mime-database", (home / "mime").string());
    runIfPresent("update-desktop-database", (home / "applications").string());
    if (why && size > 0)
        why[0] = 0;
    return 0;
}

QOR_END_C
