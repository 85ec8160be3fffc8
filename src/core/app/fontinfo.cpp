// Font information: legacy font numbers of older patchers and their names,
// the import font scale, and the conversion of legacy-encoded text to UTF-8
// (iconv, with the legacy encoding numbers mapped to iconv names). Installed
// families are the drawing layer's business: names here stay as documents
// write them. Main thread (the tables are made at start-up; "fontinfo"
// messages add to them later).
#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/app/appsteps.h"
#include "core/app/fontinfo.h"
#include "core/app/preferences.h"
#include "qor/qor_post.h"
#include "qor/qor_preferences.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"

namespace {

// Keeps font records in two hash tables, one by number and one by lowercased name, and converts
// text between encodings. Both tables point at the same heap records, so a record may be freed
// only when neither table refers to it. fontinfo_init loads the built-in rows and later additions
// replace entries, the newest winning under its number and its name. Conversion does not use the
// tables: fontinfo_convert does the work, fontinfo_reconvert first recovers the original bytes and
// passes them to it, and fontinfo_reconverthandle applies that to a handle in place.
struct t_fontinforec {
    t_symbol* name;
    long number;
    long reserved1;
    long reserved2;
};
// Holds where pointers and long are both eight bytes: four fields of eight.
static_assert(sizeof(t_fontinforec) == 32);

// Both ends are included: {5, 9, ...} covers five numbers.
struct FontRow {
    int first;
    int last;
    const char* name;
};

// Row order matters for lookups by name, since each added number takes over the name's entry.
// "Arial" ends up at 139 and "Arial Black" at 12077, their last rows; moving rows changes what
// fontinfo_getnumber answers.
constexpr FontRow k_rows[] = {
    {0, 1, "Arial"},
    {2, 2, "Times New Roman"},
    {3, 3, "Arial"},
    {4, 4, "Courier New"},
    {5, 9, "Times New Roman"},
    {10, 10, "Arial"},
    {11, 11, "Wingdings"},
    {12, 12, "Baskerville Old Face"},
    {13, 19, "Arial"},
    {20, 20, "Times New Roman"},
    {21, 21, "Arial"},
    {22, 22, "Courier New"},
    {23, 23, "Symbol"},
    {24, 24, "Wingdings"},
    {25, 127, "Arial"},
    {128, 128, "MS Serif"},
    {129, 129, "Baskerville Old Face"},
    {130, 130, "MS Serif"},
    {131, 133, "MS Sans Serif"},
    {134, 134, "Courier"},
    {135, 135, "Modern"},
    {136, 136, "Roman"},
    {137, 137, "Script"},
    {138, 138, "Terminal"},
    {139, 139, "Arial"},
    {140, 140, "Times New Roman"},
    {141, 141, "Courier New"},
    {142, 142, "@Arial Unicode MS"},
    {143, 143, "@MS Mincho"},
    {144, 144, "ADMUI3Lg"},
    {145, 145, "ADMUI3Sm"},
    {146, 146, "Agency FB"},
    {147, 147, "Algerian"},
    {148, 148, "Arial Black"},
    {149, 149, "Arial Narrow"},
    {150, 150, "Arial Rounded MT Bold"},
    {151, 151, "Arial Unicode MS"},
    {152, 152, "Baskerville Old Face"},
    {153, 153, "Bauhaus 93"},
    {154, 154, "Bell MT"},
    {155, 155, "Berlin Sans FB"},
    {156, 156, "Berlin Sans FB Demi"},
    {157, 157, "Bernard MT Condensed"},
    {158, 158, "Blackadder ITC"},
    {159, 159, "Bodoni MT"},
    {160, 160, "Bodoni MT Black"},
    {161, 161, "Bodoni MT Condensed"},
    {162, 162, "Bodoni MT Poster Compressed"},
    {163, 163, "Book Antiqua"},
    {164, 164, "Bookman Old Style"},
    {165, 165, "Bookshelf Symbol 7"},
    {166, 166, "Bradley Hand ITC"},
    {167, 167, "Britannic Bold"},
    {168, 168, "Broadway"},
    {169, 169, "Brush Script MT"},
    {170, 170, "Calibri"},
    {171, 171, "Californian FB"},
    {172, 172, "Calisto MT"},
    {173, 173, "Cambria"},
    {174, 174, "Cambria Math"},
    {175, 175, "Candara"},
    {176, 176, "Castellar"},
    {177, 177, "Centaur"},
    {178, 178, "Century"},
    {179, 179, "Century Gothic"},
    {180, 180, "Century Schoolbook"},
    {181, 181, "Chiller"},
    {182, 182, "Colonna MT"},
    {183, 183, "Comic Sans MS"},
    {184, 184, "Consolas"},
    {185, 185, "Constantia"},
    {186, 186, "Cooper Black"},
    {187, 187, "Copperplate Gothic Bold"},
    {188, 188, "Copperplate Gothic Light"},
    {189, 189, "Corbel"},
    {190, 190, "Curlz MT"},
    {191, 191, "Edwardian Script ITC"},
    {192, 192, "Elephant"},
    {193, 193, "Engravers MT"},
    {194, 194, "Eras Bold ITC"},
    {195, 195, "Eras Demi ITC"},
    {196, 196, "Eras Light ITC"},
    {197, 197, "Eras Medium ITC"},
    {198, 198, "Estrangelo Edessa"},
    {199, 199, "Felix Titling"},
    {200, 200, "Fixedsys"},
    {201, 201, "Footlight MT Light"},
    {202, 202, "Forte"},
    {203, 203, "Franklin Gothic Book"},
    {204, 204, "Franklin Gothic Demi"},
    {205, 205, "Franklin Gothic Demi Cond"},
    {206, 206, "Franklin Gothic Heavy"},
    {207, 207, "Franklin Gothic Medium"},
    {208, 208, "Franklin Gothic Medium Cond"},
    {209, 209, "Freestyle Script"},
    {210, 210, "French Script MT"},
    {211, 211, "Garamond"},
    {212, 212, "Gautami"},
    {213, 213, "Georgia"},
    {214, 214, "Gigi"},
    {215, 215, "Gill Sans MT"},
    {216, 216, "Gill Sans MT Condensed"},
    {217, 217, "Gill Sans MT Ext Condensed Bold"},
    {218, 218, "Gill Sans Ultra Bold"},
    {219, 219, "Gill Sans Ultra Bold Condensed"},
    {220, 220, "Gloucester MT Extra Condensed"},
    {221, 221, "Goudy Old Style"},
    {222, 222, "Goudy Stout"},
    {223, 223, "Haettenschweiler"},
    {224, 224, "Harlow Solid Italic"},
    {225, 225, "Harrington"},
    {226, 226, "High Tower Text"},
    {227, 227, "Impact"},
    {228, 228, "Imprint MT Shadow"},
    {229, 229, "Informal Roman"},
    {230, 230, "Jokerman"},
    {231, 231, "Juice ITC"},
    {232, 232, "Kartika"},
    {233, 233, "Kristen ITC"},
    {234, 234, "Kunstler Script"},
    {235, 235, "Latha"},
    {236, 236, "Lucida Bright"},
    {237, 237, "Lucida Calligraphy"},
    {238, 238, "Lucida Console"},
    {239, 239, "Lucida Fax"},
    {240, 240, "Lucida Handwriting"},
    {241, 241, "Lucida Sans"},
    {242, 242, "Lucida Sans Typewriter"},
    {243, 243, "Lucida Sans Unicode"},
    {244, 244, "Magneto"},
    {245, 245, "Maiandra GD"},
    {246, 246, "Mangal"},
    {247, 247, "Marlett"},
    {248, 248, "Matura MT Script Capitals"},
    {249, 249, "Microsoft Sans Serif"},
    {250, 250, "Mistral"},
    {251, 251, "Modern No. 20"},
    {252, 252, "Monotype Corsiva"},
    {253, 253, "MS Mincho"},
    {254, 254, "MS Outlook"},
    {255, 255, "MS Reference Sans Serif"},
    {256, 256, "MS Reference Specialty"},
    {257, 257, "MT Extra"},
    {258, 258, "MV Boli"},
    {259, 259, "Myriad Condensed Web"},
    {260, 260, "Myriad Web"},
    {261, 261, "Myriad Web Pro"},
    {262, 262, "Myriad Web Pro Condensed"},
    {263, 263, "Niagara Engraved"},
    {264, 264, "Niagara Solid"},
    {265, 265, "OCR A Extended"},
    {266, 266, "Old English Text MT"},
    {267, 267, "Onyx"},
    {268, 268, "Palace Script MT"},
    {269, 269, "Palatino Linotype"},
    {270, 270, "Papyrus"},
    {271, 271, "Parchment"},
    {272, 272, "Perpetua"},
    {273, 273, "Perpetua Titling MT"},
    {274, 274, "Playbill"},
    {275, 275, "Poor Richard"},
    {276, 276, "Pristina"},
    {277, 277, "Raavi"},
    {278, 278, "Rage Italic"},
    {279, 279, "Ravie"},
    {280, 280, "Rockwell"},
    {281, 281, "Rockwell Condensed"},
    {282, 282, "Rockwell Extra Bold"},
    {283, 283, "Script MT Bold"},
    {284, 284, "Segoe UI"},
    {285, 285, "Showcard Gothic"},
    {286, 286, "Shruti"},
    {287, 287, "Small Fonts"},
    {288, 288, "Snap ITC"},
    {289, 289, "Stencil"},
    {290, 290, "Sydnie"},
    {291, 291, "Sylfaen"},
    {292, 292, "System"},
    {293, 293, "Tahoma"},
    {294, 294, "Tempus Sans ITC"},
    {295, 295, "Trebuchet MS"},
    {296, 296, "Tunga"},
    {297, 297, "Tw Cen MT"},
    {298, 298, "Tw Cen MT Condensed"},
    {299, 299, "Tw Cen MT Condensed Extra Bold"},
    {300, 300, "Verdana"},
    {301, 301, "Viner Hand ITC"},
    {302, 302, "VisualUI"},
    {303, 303, "Vivaldi"},
    {304, 304, "Vladimir Script"},
    {305, 305, "Vrinda"},
    {306, 306, "Webdings"},
    {307, 307, "Wide Latin"},
    {308, 308, "Wingdings 2"},
    {309, 309, "Wingdings 3"},
    {310, 310, "WST_Czec"},
    {311, 311, "WST_Engl"},
    {312, 312, "WST_Fren"},
    {313, 313, "WST_Germ"},
    {314, 314, "WST_Ital"},
    {315, 315, "WST_Span"},
    {12077, 12077, "Arial Black"},
};

// Both tables are created together in make_tables, so a test of one pointer stands for both. They
// are not freed.
std::unordered_map<long, t_fontinforec*>* s_bynumber = nullptr;
std::unordered_map<std::string, t_fontinforec*>* s_byname = nullptr;
double s_importscale = 1.0;

std::string lowered(const char* name)
{
    std::string s(name ? name : "");
    // Keys are cut to 1023 bytes, so longer names that agree up to there share one entry. A null
    // name becomes the empty key.
    if (s.size() > 1023)
        s.resize(1023);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 may be as plain char.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void make_tables()
{
    if (!s_bynumber) {
        s_bynumber = new std::unordered_map<long, t_fontinforec*>;
        s_byname = new std::unordered_map<std::string, t_fontinforec*>;
    }
}

// A record another replaces under both its number and its name is freed.
void forget_if_unreferenced(t_fontinforec* r)
{
    if (!r)
        return;
    // Call this only after the new record is in both tables, or the old one still looks
    // referenced. With 0 and then 1 added as "Arial", record 0 loses the name but is still found
    // by number, so it stays.
    auto n = s_bynumber->find(r->number);
    auto k = s_byname->find(lowered(r->name->s_name));
    if ((n == s_bynumber->end() || n->second != r) && (k == s_byname->end() || k->second != r))
        delete r;
}

void add_record(long number, const char* name)
{
    make_tables();
    const std::string key = lowered(name);
    auto n = s_bynumber->find(number);
    auto k = s_byname->find(key);
    // The old records are taken out of the iterators before the insertions below, which overwrite
    // the entries and may rehash, making n and k invalid.
    t_fontinforec* by_number = n == s_bynumber->end() ? nullptr : n->second;
    t_fontinforec* by_name = k == s_byname->end() ? nullptr : k->second;
    auto* r = new t_fontinforec{gensym(name ? name : ""), number, 0, 0};
    (*s_bynumber)[number] = r;
    (*s_byname)[key] = r;
    forget_if_unreferenced(by_number);
    // When one record held both the number and the name, the first call has already freed it; a
    // second call would read freed memory.
    if (by_name != by_number)
        forget_if_unreferenced(by_name);
}

// iconv names of the legacy encoding numbers that older texts use.
const char* encoding_name(long encoding)
{
    // An unlisted number gives null, which fontinfo_convert reports as error -8738, the same as a
    // name iconv does not know.
    switch (encoding) {
    case 0: return "MACINTOSH";
    case 1: return "SHIFT_JIS";
    case 2: return "BIG5";
    case 3: return "EUC-KR";
    case 6: return "MACGREEK";
    case 7: return "MAC-CYRILLIC";
    case 25: return "GB2312";
    case 29: return "MACCENTRALEUROPE";
    case 35: return "MACTURKISH";
    case 37: return "MACICELAND";
    case 0x0500: return "WINDOWS-1252";
    case 0x0201: return "ISO-8859-1";
    case 0x0A01: return "SHIFT_JIS";
    case 0x0600: return "UTF-8";
    default: return nullptr;
    }
}

// Returned along with usable text when at least one byte was replaced by U+FFFD, so callers have
// to accept it beside 0.
constexpr long k_status_fallback = -8783;

}  // namespace

QOR_BEGIN_C

void fontinfo_init(void)
{
    // Existing tables count as loaded. An addition made before this call creates them and would
    // keep the built-in rows out, so start-up must come first.
    if (s_bynumber)
        return;
    make_tables();
    for (const FontRow& r : k_rows)
        for (int n = r.first; n <= r.last; ++n)
            add_record(n, r.name);
    // Added after the rows to take number 3 over from "Arial". The old record for 3 is then freed,
    // because the name "Arial" already points to 139.
    add_record(3, "Geneva");
}

void fontinfo_add(void*, long number, t_symbol* name)
{
    // A null name is stored as the empty name. Numbers should fit a short, the type in which
    // fontinfo_getname takes them and fontinfo_getnumber returns them.
    add_record(number, name ? name->s_name : "");
}

t_symbol* fontinfo_getname(short number)
{
    // Works before start-up as well: without tables, every number gets the fallback name, so the
    // result does not depend on fontinfo_init having run.
    if (s_bynumber) {
        auto it = s_bynumber->find(number);
        if (it != s_bynumber->end())
            return it->second->name;
    }
    // legacy platform font numbers do not exist here
    return gensym("Arial");
}

short fontinfo_getnumber(t_symbol* name)
{
    if (!s_byname || !name)
        return -1;
    // The search ignores case and finds the number most recently added for the name: "ARIAL" gives
    // 139 with the built-in rows alone. An unknown name gives -1.
    auto it = s_byname->find(lowered(name->s_name));
    return it == s_byname->end() ? -1 : static_cast<short>(it->second->number);
}

double fontinfo_getsize(double size)
{
    return size * s_importscale;
}

double fontinfo_getimportscale(void)
{
    return s_importscale;
}

long fontinfo_getencoding(void)
{
    return 0;
}

long fontinfo_prefcheckencoding(void)
{
    return preferences_flag("checkencoding");
}

long fontinfo_convert(t_object* x, const char* text, long len, long encoding, char** out)
{
    // Cleared first, so every error return leaves the caller with null. On success the caller owns
    // the zero-terminated block and releases it with sysmem_freeptr.
    if (out)
        *out = nullptr;
    // Null text is accepted with length 0 and gives an empty string.
    if (!out || (!text && len > 0) || len < 0) {
        object_error(x, "error %ld converting text", -50L);
        return -50;
    }
    const char* from = encoding_name(encoding);
    // An unknown encoding number takes the value iconv_open returns on failure, so one test covers
    // both cases.
    iconv_t cd = from ? iconv_open("UTF-8", from) : reinterpret_cast<iconv_t>(-1);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        object_error(x, "error %ld converting text", -8738L);
        return -8738;
    }
    // one legacy byte never needs more than four UTF-8 bytes; a replaced byte takes three
    const size_t room = static_cast<size_t>(len) * 4 + 4;
    char* result = static_cast<char*>(sysmem_newptr(static_cast<t_ptr_int>(room)));
    if (!result) {
        iconv_close(cd);
        object_error(x, "error %ld converting text", -108L);
        return -108;
    }
    char* in = const_cast<char*>(text);
    size_t inleft = static_cast<size_t>(len);
    char* o = result;
    // One byte is held back for the terminator: 3 input bytes give a room of 16, of which iconv
    // may fill 15.
    size_t outleft = room - 1;
    long status = 0;
    while (inleft > 0) {
        // Any result other than -1 means that all the input was consumed. On an error iconv has
        // already moved in and o past the part it converted, so the loop resumes from there.
        if (iconv(cd, &in, &inleft, &o, &outleft) != static_cast<size_t>(-1))
            break;
        // EINVAL is a multibyte character cut off at the end of the input and is handled like an
        // invalid byte. With encoding 0x0600 the bytes 61 FF 62 become 61 EF BF BD 62 and the
        // status is -8783.
        if ((errno == EILSEQ || errno == EINVAL) && outleft >= 3) {
            // a byte the encoding cannot map: U+FFFD in its place, then go on
            *o++ = '\xEF';
            *o++ = '\xBF';
            *o++ = '\xBD';
            outleft -= 3;
            ++in;
            --inleft;
            status = k_status_fallback;
            // Puts the converter back in its initial state, so that the bytes after the skipped
            // one are read afresh.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            status = -1;
            break;
        }
    }
    iconv_close(cd);
    // Only a real failure drops the buffer; text with replaced bytes goes on to be terminated and
    // returned.
    if (status != 0 && status != k_status_fallback) {
        sysmem_freeptr(result);
        object_error(x, "error %ld converting text", status);
        return status;
    }
    *o = 0;
    // Counts the terminator. If shrinking gives null, the larger block is handed out instead.
    const size_t used = static_cast<size_t>(o - result) + 1;
    char* shrunk = static_cast<char*>(sysmem_resizeptr(result, static_cast<t_ptr_int>(used)));
    *out = shrunk ? shrunk : result;
    return status;
}

long fontinfo_reconvert(t_object* x, const char* text, long len, long encoding, char** out)
{
    if (out)
        *out = nullptr;
    // Unlike fontinfo_convert, null text is refused even with length 0, and these early failures
    // post no error message.
    if (!text || len < 0)
        return -1;
    // UTF-8 back to Mac Roman bytes first; text that has no Mac Roman form cannot be reconverted
    iconv_t cd = iconv_open("MACINTOSH", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return -1;
    // Mac Roman uses one byte per character and UTF-8 at least one, so len bytes are enough; the
    // extra one keeps the buffer non-empty when len is 0.
    std::string roman(static_cast<size_t>(len) + 1, '\0');
    char* in = const_cast<char*>(text);
    size_t inleft = static_cast<size_t>(len);
    char* o = roman.data();
    size_t outleft = roman.size();
    // Nothing is replaced here: a character without a Mac Roman form ends the call with -1, since
    // a substitute would change the bytes to be decoded again.
    const bool ok = iconv(cd, &in, &inleft, &o, &outleft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok)
        return -1;
    // Repairs text that was decoded as Mac Roman by mistake. U+00C7 U+2020 goes back to the bytes
    // 82 A0, which encoding 1 then reads as the single character U+3042.
    return fontinfo_convert(x, roman.data(), static_cast<long>(o - roman.data()), encoding, out);
}

void fontinfo_reconverthandle(t_object* x, char** h, long encoding)
{
    if (!h || !*h)
        return;
    const t_ptr_int size = sysmem_handlesize(h);
    long len = 0;
    // Stops at the first zero byte or at the end of the handle, so text without a terminator is
    // not read past its block.
    while (len < size && (*h)[len])
        ++len;
    char* result = nullptr;
    long status = fontinfo_reconvert(x, *h, len, encoding, &result);
    // Text with replaced bytes is taken as well; on any other status the handle keeps its old
    // text.
    if ((status == 0 || status == k_status_fallback) && result) {
        const t_ptr_int n = static_cast<t_ptr_int>(std::strlen(result)) + 1;
        // Sized to the new text and its terminator, and filled only if the resize worked. *h is
        // read again for the copy because resizing may move the block.
        if (sysmem_resizehandle(h, n) == QOR_ERR_NONE)
            std::memcpy(*h, result, static_cast<size_t>(n));
    }
    // The handle received a copy, so the converted block is released here whether or not the copy
    // was made.
    if (result)
        sysmem_freeptr(result);
}

void fontinfo_makefile(t_symbol*) {}
void fontinfo_makecode(t_symbol*) {}

QOR_END_C
