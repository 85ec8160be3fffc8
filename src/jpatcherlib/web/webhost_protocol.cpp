// The bridge / host line protocol: escaping, line gathering, the meaning of
// load failures and of the program's URL schemes.
#include "jpatcherlib/web/webhost_protocol.h"

#include <cctype>

namespace webhost {

// Turns lists of text fields into single lines and back, and interprets what pages report. Fields
// are joined by tabs, with backslash, tab and newline escaped, so a raw newline can only end a
// line. LineReader cuts an incoming byte stream at those newlines, and decode_line splits each
// line into its fields again. Separate helpers sort load failures and unpack or escape URLs.
std::string encode_line (const std::vector<std::string>& fields)
{
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i)
    {
        if (i > 0)
            out += '\t';
        for (char c : fields[i])
        {
            if (c == '\\')
                out += "\\\\";
            else if (c == '\t')
                out += "\\t";
            else if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
    }
    out += '\n';
    return out;
}

// Expects the line without its newline, as LineReader delivers it. An empty line yields one empty
// field, never zero fields. On a bad escape it answers false, and fields may hold a partial
// result.
bool decode_line (const std::string& line, std::vector<std::string>& fields)
{
    fields.clear();
    fields.emplace_back();
    for (size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        if (c == '\t')
            fields.emplace_back();
        else if (c == '\\')
        {
            // A backslash as the last character has nothing to escape, so the line is refused.
            if (++i >= line.size())
                return false;
            const char e = line[i];
            if (e == '\\')
                fields.back() += '\\';
            else if (e == 't')
                fields.back() += '\t';
            else if (e == 'n')
                fields.back() += '\n';
            else
                return false;
        }
        else
            fields.back() += c;
    }
    return true;
}

// Chunks may end anywhere: an unfinished line waits in partial_ for the next call, and one call
// can complete several lines.
void LineReader::feed (const char* data, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        const char c = data[i];
        if (c == '\n')
        {
            // This newline ends an overlong line, which is not delivered; reading resumes with the
            // next one.
            if (skipping_)
                skipping_ = false;
            else
                ready_.push_back (std::move (partial_));
            partial_.clear();
        }
        else if (! skipping_)
        {
            // A line of exactly limit_ bytes passes. One byte more drops the whole line, counts it
            // once and releases its buffer. With a limit of 4, "abcd" arrives and "abcde" does
            // not.
            if (partial_.size() >= limit_)
            {
                ++dropped_;
                skipping_ = true;
                partial_.clear();
                partial_.shrink_to_fit();
            }
            else
                partial_ += c;
        }
    }
}

bool LineReader::next (std::string& line)
{
    // Delivered lines keep their slots while head_ moves on; the vector is emptied only once all
    // have been taken.
    if (head_ >= ready_.size())
    {
        ready_.clear();
        head_ = 0;
        return false;
    }
    line = std::move (ready_[head_++]);
    return true;
}

// Domain and code must both match, so the same number from another domain is reported.
LoadFailure classify_load_failure (const std::string& domain, long code)
{
    if (domain == "WebKitNetworkError" && code == 302)
        return LoadFailure::ignore;   // cancelled
    if (domain == "WebKitPolicyError" && code == 102)
        return LoadFailure::ignore;   // interrupted by a policy change (a refused or downloaded navigation)
    if (domain == "WebKitPluginError" && code == 204)
        return LoadFailure::finished;
    return LoadFailure::report;
}

namespace {

int hex (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool valid_utf8 (const std::string& s)
{
    size_t i = 0;
    while (i < s.size())
    {
        const auto c = (unsigned char) s[i];
        size_t n = 0;
        if (c < 0x80)
            n = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            n = 1;
        else if ((c >> 4) == 0xE)
            n = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            n = 3;
        else
            return false;
        // The last continuation byte sits at i + n and must exist: C3 A9 passes with 1 below size
        // 2, a lone C3 fails.
        if (i + n >= s.size() && n > 0)
            return false;
        // Continuation bytes have 10 as their top two bits, hence the comparison with 2.
        for (size_t k = 1; k <= n; ++k)
            if (((unsigned char) s[i + k] >> 6) != 2)
                return false;
        i += n + 1;
    }
    return true;
}

// Only s is lowered, so p must be given in lower case.
bool has_prefix_nocase (const std::string& s, const char* p)
{
    size_t i = 0;
    for (; p[i] != 0; ++i)
        if (i >= s.size() || std::tolower ((unsigned char) s[i]) != p[i])
            return false;
    return true;
}

} // namespace

// Accepts either scheme in any letter case and decodes the rest: "qor:a%20b%2Fc" gives kind 0 and
// "a b%2Fc". The text is written only on success, while kind is set as soon as the scheme matches.
bool program_url (const std::string& url, long* kind, std::string* text)
{
    std::string rest;
    if (has_prefix_nocase (url, "qormessage:"))
    {
        *kind = 1;
        rest = url.substr (11);
    }
    else if (has_prefix_nocase (url, "qor:"))
    {
        *kind = 0;
        rest = url.substr (4);
    }
    else
        return false;
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        if (rest[i] != '%')
        {
            out += rest[i];
            continue;
        }
        if (i + 2 >= rest.size())
            return false;   // a cut escape
        const int hi = hex (rest[i + 1]), lo = hex (rest[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        const int v = hi * 16 + lo;
        if (v == '/')
            out.append (rest, i, 3);   // an escaped slash stays escaped: the box splits at plain slashes
        else
            out += (char) v;
        // Skips the two hex digits; the loop's own step passes the percent sign.
        i += 2;
    }
    // The check runs on the decoded bytes, because escapes can spell sequences that are not UTF-8.
    if (! valid_utf8 (out))
        return false;
    *text = out;
    return true;
}

// Escapes every byte outside the unreserved set, slashes included. Byte E9 becomes "%E9": the high
// half, 14, picks E and the low half picks 9.
std::string percent_encode (const std::string& s)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char ch : s)
    {
        // Without the unsigned cast, a byte above 7F could be negative and index outside the
        // digits.
        const auto c = (unsigned char) ch;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'
            || c == '~')
            out += (char) c;
        else
        {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

} // namespace webhost
