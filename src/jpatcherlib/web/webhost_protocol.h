// The line protocol between the web box's bridge and the web host process.
// One message per line; fields separated by tabs; a backslash escapes a
// backslash, a tab ("\t") and a line feed ("\n") inside a field. Pure C++ so
// that the host program builds it too.
//
// Host to bridge:
//   ready <window id>           the page's window, ready to be embedded
//   fail <text>                 the host cannot show pages (no display, no engine)
//   started                     a main-frame load started
//   title <title> <uri>         the page's title
//   finished <uri>              a main-frame load finished
//   anchor <uri> <title>        the location changed within the page
//   loadfailed <domain> <code> <text> <uri>
//   res requested|finished|failed
//   program <uri>               a navigation to "qor:" or "qormessage:", refused by the host
//   can <cut> <copy> <paste>    the edit commands that apply now (0 or 1 each)
//   matches <text> <count>      answer to findlast
// Bridge to host:
//   load <url> | reload | exec cut|copy|paste|selectall
//   find <text> <n>             select the n-th match from the top (wrapping)
//   findlast <text>             select the last match, answer with "matches"
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace webhost {

std::string encode_line (const std::vector<std::string>& fields);   // with the final line feed
// Splits one line (without its line feed); false for a dangling backslash or
// an unknown escape.
bool decode_line (const std::string& line, std::vector<std::string>& fields);

// Gathers bytes into lines. A line longer than the limit is dropped whole
// (counted in dropped()) rather than growing without bound.
class LineReader
{
public:
    explicit LineReader (size_t limit = 4u << 20) : limit_ (limit) {}
    void feed (const char* data, size_t n);
    bool next (std::string& line);   // the next complete line, without its line feed
    size_t dropped() const { return dropped_; }

private:
    std::string buf_, partial_;
    std::vector<std::string> ready_;
    size_t head_ = 0, limit_, dropped_ = 0;
    bool skipping_ = false;
};

// What a failed load means to the box.
enum class LoadFailure { ignore, finished, report };
// Cancelled loads (engine code 302, shown to the box as -999) and loads
// interrupted by a policy decision are ignored; a plug-in taking over the load
// (204) counts as finished; anything else is reported.
LoadFailure classify_load_failure (const std::string& domain, long code);

// A navigation to one of the program's schemes: kind 0 for "qor:", 1 for
// "qormessage:"; the text after the prefix with its percent escapes decoded,
// except an escaped slash ("%2F"), which stays escaped. False for other URLs
// and for bad escapes.
bool program_url (const std::string& url, long* kind, std::string* text);

// Percent-encoding of a URL component (unreserved characters kept).
std::string percent_encode (const std::string& s);

} // namespace webhost
