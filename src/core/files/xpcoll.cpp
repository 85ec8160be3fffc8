// Collectives: the collective and entry objects, the list of open collectives
// and their volume ids, the directory reader, lookup by name, entry handles
// and loading. Every chunk length, value and entry is checked against its
// parent and the file before anything is made of it: a damaged file opens
// nothing. Opening, loading and freeing run on the main thread. From any
// thread: the lookups that answer no collective (xpcoll_filesearch,
// xpcoll_gettype, xpcoll_opencount) and entry handles (xpcoll_openfile, the
// handle's reads and close). The list, and the entries of listed collectives,
// change only under the list's lock; a collective is found and referenced
// under it, and taken out of the list under it once nothing holds it, so a
// lookup never meets one being freed; the last reference dropped off the main
// thread frees the collective there. The lookups that answer a collective or
// an entry (xpcoll_fromvolid, xpcoll_fromname, xpcoll_getnamedentry) are for
// the main thread, which frees collectives.
#include "core/files/xpcoll.h"
#include "core/object/prelude.h"
#include "core/files/xpcoll_private.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/loader_patcher.h"
#include "core/files/path_internal.h"
#include "core/files/sysfile_internal.h"
#include "core/object/legacy_internal.h"
#include "qor/qor_atom.h"
#include "qor/qor_attr.h"
#include "qor/qor_charset.h"
#include "qor/qor_eventcontext.h"
#include "qor/qor_fileformat.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_strings.h"
#include "qor/qor_symbol.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_systhread.h"
#include "system/files/fsref.h"


namespace {

// Packs four characters with the first in the top byte, so "dlst" becomes 0x646c7374, the same
// number be32 gives for those four bytes in a file. The parameter is a reference to an array of 5,
// so a literal that is not exactly four characters long does not compile.
constexpr t_fourcc fourcc(const char (&s)[5])
{
    return (t_fourcc(uint8_t(s[0])) << 24) | (t_fourcc(uint8_t(s[1])) << 16) | (t_fourcc(uint8_t(s[2])) << 8) |
           t_fourcc(uint8_t(s[3]));
}

constexpr t_fourcc k_qzac = fourcc("qz@c");
constexpr t_fourcc k_qorc = fourcc("qorc");
constexpr t_fourcc k_qzfr = fourcc("qzfr");
constexpr t_fourcc k_dlst = fourcc("dlst");
constexpr t_fourcc k_dire = fourcc("dire");
constexpr t_fourcc k_json = fourcc("JSON");
constexpr t_fourcc k_text = fourcc("TEXT");
constexpr t_fourcc k_qorb = fourcc("qorb");
constexpr t_fourcc k_rsrc = fourcc("rsrc");

// Recursive because xpcoll_filesearch, xpcoll_gettype and xpcoll_openfile hold it while they call
// xpcoll_fromvolid, which locks it again. With a plain mutex those calls would block on
// themselves.
std::recursive_mutex s_list_mutex;
std::vector<t_xpcoll*> s_list;      // open collectives, in opening order
short s_volcount = 10;              // next volume id; never reused
long s_debug = 0;
// Stays 0 until xpcoll_init has made the shared temporary folder. Code that needs the folder tests
// for 0 first and then does without it.
short s_temp_pathid = 0;
t_messlist* s_xpcoll_ident = nullptr;
t_messlist* s_xpcentry_ident = nullptr;
// Holds only a pointer, to a literal or to t_faulttext, so text given to it must outlive the call
// that sets it. One per thread, so two threads reading files do not mix up their messages.
thread_local const char* t_fault = nullptr;   // what was wrong with the file being read

// The count is a plain field of the object, so it must be reached through this wrapper wherever
// threads may share the collective. A plain ++ or -- elsewhere could lose an update and free a
// collective that is still held.
std::atomic_ref<t_int64> refs(t_xpcoll* x)
{
    return std::atomic_ref<t_int64>(x->x_refcount);
}

// Folds a name for comparison: "Kick.JSON" gives the symbol "kick.json". Entry keys and looked-up
// names both pass through here, so entry_matches can compare symbol pointers instead of text. A
// name of MAX_PATH_CHARS bytes or more is cut to fit. The cast to unsigned char is needed because
// tolower is undefined for negative values other than EOF.
t_symbol* lowercase(const char* name)
{
    char buf[MAX_PATH_CHARS];
    size_t i = 0;
    for (; name[i] && i + 1 < sizeof buf; ++i)
        buf[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    buf[i] = 0;
    return gensym(buf);
}

// Reads a big-endian number whatever the byte order of the machine: 00 00 01 2c gives 300. Each
// byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted by 24 as an
// int would reach the sign bit.
t_uint32 be32(const unsigned char* p)
{
    return (t_uint32(p[0]) << 24) | (t_uint32(p[1]) << 16) | (t_uint32(p[2]) << 8) | t_uint32(p[3]);
}

t_uint64 be64(const unsigned char* p)
{
    return (t_uint64(be32(p)) << 32) | be32(p + 4);
}

// The entries stand in two containers, the linked list x_entries and the private vector, and only
// the vector's pass frees them. Both are emptied here, so a second call finds nothing left to
// free.
void free_entries(t_xpcoll* x)
{
    if (x->x_entries)
        linklist_chuck(x->x_entries);   // the list only: the entries are freed below
    x->x_entries = nullptr;
    if (x->x_private) {
        for (t_xpcentry* e : x->x_private->entries)
            object_free(e);
        x->x_private->entries.clear();
    }
}

// Runs when the object is freed. The collective leaves the list first, so no lookup can meet it
// while its entries go. unlist_unused may already have taken it out, and then the loop finds
// nothing. The private part goes last, because the names of the temporary folder and file that are
// removed here live in it.
void xpcoll_freefn(t_xpcoll* x)
{
    {
        std::lock_guard lock(s_list_mutex);
        for (auto it = s_list.begin(); it != s_list.end(); ++it)
            if (*it == x) {
                s_list.erase(it);
                break;
            }
    }
    free_entries(x);
    if (x->x_latefree) {
        object_free(x->x_latefree);
        x->x_latefree = nullptr;
    }
    if (x->x_fh) {
        // the handle is the collective's: closed with its memory released
        x->x_fh->f_flags &= ~SYSFILE_KEEPMEMORY;
        if (x->x_fh->f_flags & SYSFILE_HANDLE)
            x->x_fh->f_flags |= SYSFILE_OWNHANDLE;
        // (an entry of another collective tells that one it is closed)
        sysfile_close(x->x_fh);
        x->x_fh = nullptr;
    }
    if (x->x_private) {
        // All three conditions matter: the folder is deleted by name inside the shared temporary
        // folder, and only if make_instance_temp really made one. An empty name is never passed
        // on, since it would not name a folder of this collective.
        if (x->x_temppath && s_temp_pathid && !x->x_private->tempfolder.empty())
            path_deletefolder(s_temp_pathid, x->x_private->tempfolder.c_str());
        if (!x->x_private->temp.empty())
            ::unlink(x->x_private->temp.c_str());   // an abandoned write
        delete x->x_private;
        x->x_private = nullptr;
    }
}

// Nothing to release: an entry's names are symbols, its owner is only pointed at, and its bytes
// lie in the collective's file.
void xpcentry_freefn(t_xpcentry*) {}

// Lets a holder that knows the collective only as an object count itself in by message. Each
// "fopen" must be matched by one "fclose", or the collective stays open.
void* msg_fopen(t_xpcoll* x)
{
    xpcoll_reference(x);
    return nullptr;
}

// May drop the last reference and so free the collective, which the sender must not touch
// afterwards.
void* msg_fclose(t_xpcoll* x)
{
    xpcoll_dereference(x);
    return nullptr;
}

// The class "xpcoll": short header, no inlet, its private messages.
void c_xpcoll(void*)
{
    c_new(gensym("xpcoll"), qor::as_method(xpcoll_freefn), sizeof(t_xpcoll), 1, 1);
    c_addmess(qor::as_method(msg_fopen), gensym("fopen"), A_CANT, 0);
    c_addmess(qor::as_method(msg_fclose), gensym("fclose"), A_CANT, 0);
    c_addmess(qor::as_method(xpcoll_initmerge), gensym("initmerge"), A_CANT, 0);
    c_addmess(qor::as_method(xpcoll_numunresolvedconflicts), gensym("numunresolvedconflicts"), A_CANT, 0);
    c_addmess(qor::as_method(xpcoll_numconflicts), gensym("numconflicts"), A_CANT, 0);
    c_addmess(qor::as_method(xpcoll_nummergeaction), gensym("nummergeaction"), A_CANT, 0);
    c_addmess(qor::as_method(xpcoll_nummergeactionusedisk), gensym("nummergeactionusedisk"), A_CANT, 0);
    c_addmess(qor::as_method(xpcoll_nummergeactionusecollective), gensym("nummergeactionusecollective"),
              A_CANT, 0);
    c_addmess(qor::as_method(xpcoll_merge), gensym("merge"), A_CANT, 0);
    c_addmess(qor::as_method(xpcoll_haslowpriority), gensym("haslowpriority"), A_CANT, 0);
    c_addmess(qor::as_method(xpcoll_renameentry), gensym("renameentry"), A_CANT, 0);
    c_addmess(qor::as_method(xpcoll_getentryflags), gensym("getentryflags"), A_CANT, 0);
    c_addmess(qor::as_method(xpcoll_setentryflags), gensym("setentryflags"), A_CANT, 0);
}

void c_xpcentry(void*)
{
    c_new(gensym("xpcentry"), qor::as_method(xpcentry_freefn), sizeof(t_xpcentry), 1, 1);
}

// Leaves the first two pointers' worth of the object as obj_new set them up and zeroes the rest,
// with 8-byte pointers from byte 16 on. The constructors rely on this and then set only the fields
// that must not start at 0. The size must be that of the whole struct.
void clear_after_header(void* x, size_t size)
{
    std::memset(static_cast<char*>(x) + 2 * sizeof(void*), 0, size - 2 * sizeof(void*));
}

// The listed flag changes together with the list, under one lock, because append_entry and
// xpcoll_dereference choose their path by it. The collective needs its private part before it
// comes here.
void list_add(t_xpcoll* x)
{
    std::lock_guard lock(s_list_mutex);
    s_list.push_back(x);
    x->x_private->listed = true;
}

// A collective object, not yet in the list.
t_xpcoll* make(t_symbol* name, short path, t_filehandle fh, short vol)
{
    auto* x = static_cast<t_xpcoll*>(obj_new(&s_xpcoll_ident, qor::as_method(c_xpcoll)));
    if (!x)
        return nullptr;
    // The reference count starts at 0 here and opening does not raise it. A new collective
    // therefore stays open until somebody takes a reference and drops it again, or frees it
    // outright.
    clear_after_header(x, sizeof *x);
    x->x_private = new xpcoll_private;
    x->x_entries = linklist_new();
    linklist_flags(x->x_entries, 0);
    // Never null, so the messages and the temporary folder code can read x_name->s_name without a
    // test.
    x->x_name = name ? name : gensym("");
    x->x_path = path;
    x->x_fh = fh;
    x->x_vol = vol;
    x->x_conflictsdirty = 1;
    return x;
}

// The instance's temporary folder: the name cut at its last "." (unless it is
// the first character), "_coll_" and a unique symbol.
void make_instance_temp(t_xpcoll* x)
{
    if (!s_temp_pathid)
        return;
    // For a collective named "drums.v2.bin" the stem is "drums.v2" and the folder "drums.v2_coll_"
    // plus the unique symbol. ".setup" keeps its whole name, since its only dot is the first
    // character.
    std::string stem = x->x_name->s_name;
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot != 0)
        stem.resize(dot);
    // Path separators in the name would make the folder land somewhere else or need parents that
    // do not exist, so the stem is turned into a single folder name: "a/b" becomes "a_b".
    for (char& c : stem)
        if (c == '/' || c == ':')
            c = '_';
    std::string folder = stem + "_coll_" + symbol_unique()->s_name;
    short made = 0;
    // Both fields are set together or not at all. After a failure x_temppath stays 0, and the next
    // call of xpcoll_gettemppath_forinstance tries again.
    if (path_createfolder(s_temp_pathid, folder.c_str(), &made) == 0 && made) {
        x->x_temppath = made;
        x->x_private->tempfolder = folder;
    }
}

// Takes a collective nothing holds out of the list, under the list's lock:
// a lookup on another thread either finds it and takes a reference first
// (xpcoll_openfile) or no longer finds it. False when it is held again.
bool unlist_unused(t_xpcoll* x)
{
    std::lock_guard lock(s_list_mutex);
    // The count is tested under the same lock xpcoll_openfile holds while it raises it. Testing
    // before taking the lock would let another thread find the collective between the test and the
    // erase.
    if (refs(x).load() > 0)
        return false;
    for (auto it = s_list.begin(); it != s_list.end(); ++it)
        if (*it == x) {
            s_list.erase(it);
            break;
        }
    if (x->x_private)
        x->x_private->listed = false;
    return true;
}

// The list's lock is given up again before the free starts, so closing the file and deleting the
// temporary folder do not hold up lookups on other threads.
void free_if_unused(t_xpcoll* x)
{
    if (unlist_unused(x))
        xpcoll_free(x);
}

// The queued free names the collective by its volume id (never reused): it
// finds nothing when the collective was freed meanwhile.
void free_on_main(void*, t_symbol*, short argc, t_atom* argv)
{
    // Without an argument the id is 0, which no listed collective has, so nothing is freed.
    const short vol = argc ? static_cast<short>(atom_getlong(argv)) : 0;
    t_xpcoll* x = nullptr;
    {
        std::lock_guard lock(s_list_mutex);
        for (t_xpcoll* c : s_list)
            if (c->x_vol == vol)
                x = c;
        if (!x)
            return;
        // Cleared before the count is looked at. If the collective turns out to be held again it
        // is kept, and the next time its last reference is dropped a new free can be queued. Left
        // set, the flag would stop every later free.
        x->x_private->freepending = false;
    }
    free_if_unused(x);
}

// The deferred half of xpcoll_dereference for a collective outside the list. The count is read
// again because a new reference may have been taken between queueing and running.
void free_unlisted(t_xpcoll* x, t_symbol*, short, t_atom*)
{
    if (refs(x).load() <= 0)
        xpcoll_free(x);
}

// Queues the free on the main thread, once however many last references
// were dropped meanwhile. The collective is touched only while it is in the
// list, under the list's lock (the main thread may free it at any moment
// once its count is 0). A collective outside the list (being written) has
// one owner, who frees it.
void defer_free_vol(short vol)
{
    std::lock_guard lock(s_list_mutex);
    for (t_xpcoll* x : s_list)
        if (x->x_vol == vol) {
            // exchange returns the old value, so when two threads get here one after the other the
            // first sees false and queues the free, and the second sees true and does nothing.
            if (!x->x_private->freepending.exchange(true)) {
                t_atom a;
                atom_setlong(&a, vol);
                defer(nullptr, qor::as_method(free_on_main), nullptr, 1, &a);
            }
            return;
        }
}

// Clock callback for collectives made by xpcoll_fromnameddata, where x_latefree is set. Dropping a
// reference sets the clock instead of freeing, and taking one unsets it. The same named data asked
// for again before the clock fires is therefore found still open and need not be copied again.
void latefree_tick(t_xpcoll* x)
{
    // still held: a holder that sets the clock as it lets go may not have
    // lowered the count yet, so the clock looks again later
    if (refs(x).load() > 0) {
        clock_fdelay(x->x_latefree, 60000.);
        return;
    }
    // clocks may fire on the scheduler's thread: the free happens on the main one
    if (systhread_ismainthread() && !x->x_private->freepending)
        free_if_unused(x);
    else
        defer_free_vol(x->x_vol);
}

// Goes by the first four bytes alone. The count is tested first, so a shorter file is not read
// past its end.
long sniff_collective(void*, const unsigned char* data, long, long count, t_uint64, void*)
{
    return count >= 4 && std::memcmp(data, "qz@c", 4) == 0;
}

// The reverse of fourcc: the shifts 24, 16, 8 and 0 take the top byte first, so 0x4a534f4e gives
// the symbol "JSON".
t_symbol* gensym_fourcc(t_fourcc type)
{
    char t[5];
    for (int i = 0; i < 4; ++i)
        t[i] = static_cast<char>((type >> (24 - 8 * i)) & 0xff);
    t[4] = 0;
    return gensym(t);
}

void debug_date(t_int64 date)
{
    if (!date) {
        cpost("  file mod date is zero\n");
        return;
    }
    time_t t = fsref_from1904(static_cast<t_uint64>(date));
    struct tm tmv;
    localtime_r(&t, &tmv);
    cpost("  file mod date: %d/%d/%d, %d:%d:%d\n", tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_year + 1900, tmv.tm_hour,
          tmv.tm_min, tmv.tm_sec);
}

// Records the reason and returns -1, so a check can end its function in one statement. A later
// fault on the same thread replaces the reason.
short fault(const char* what)
{
    t_fault = what;
    return -1;
}

thread_local std::string t_faulttext;   // a fault that names something

// The composed text is kept in a thread-local string because fault stores only the pointer. It is
// good until the next call on the same thread, so a caller that wants to keep it must copy it.
short fault_naming(const std::string& what)
{
    t_faulttext = what;
    return fault(t_faulttext.c_str());
}

// Accepts one path component: not empty, not "." or "..", and without "/". Names such as ".x" or
// "..." pass. It works on a length, not on a terminator, because xpcoll_entryname_isvalid passes
// the stretch of a longer name in front of its first "/".
bool plain_part(const char* p, size_t n)
{
    if (n == 0 || (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.'))
        return false;
    return std::memchr(p, '/', n) == nullptr;
}

// The entry name as read for a message: a NUL shows as "\0", a long name
// is cut after 120 bytes with "...".
std::string shown_name(const char* p, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (i == 120) {
            out += "...";
            break;
        }
        if (p[i])
            out += p[i];
        else
            out += "\\0";
    }
    return out;
}

// Reads exactly n bytes at pos; a short read is a damaged file.
short read_exact(t_filehandle fh, t_uint64 pos, void* buf, t_uint64 n)
{
    if (sysfile_setpos_64(fh, SYSFILE_FROMSTART, static_cast<t_int64>(pos)) != 0)
        return fault("cannot seek");
    t_uint64 got = n;
    t_errorcode err = sysfile_read_64(fh, &got, buf);
    // Reaching the end of the file is no failure by itself: a read whose last byte is the file's
    // last byte may report it and still have delivered all n bytes. Fewer bytes is a fault with a
    // text, while any other error is passed on as its own code.
    if ((err && err != QOR_FERR_EOF) || got != n)
        return err && err != QOR_FERR_EOF ? static_cast<short>(err) : fault("the file ends early");
    return 0;
}

bool entry_is_findable(t_xpcentry* e)
{
    return !(e->e_flags & XPCENTRY_HIDDEN);
}

// key must be a lowercased symbol, since symbols are compared by pointer. A null key asks for a
// top-level entry instead of a name, and a type of 0 accepts every type. Hidden entries never
// match.
bool entry_matches(t_xpcentry* e, t_symbol* key, t_fourcc type)
{
    if (!entry_is_findable(e))
        return false;
    return (key ? e->e_key == key : (e->e_flags & XPCENTRY_TOPLEVEL) != 0) && (!type || e->e_type == type);
}

// The first match in directory order wins, so a later entry with the same key is not reached this
// way. It takes no lock: a caller off the main thread must hold the list's lock for as long as it
// uses the entry.
t_xpcentry* find_key(t_xpcoll* x, t_symbol* key, t_fourcc type)
{
    if (!x || !x->x_private)
        return nullptr;
    for (t_xpcentry* e : x->x_private->entries)
        if (entry_matches(e, key, type))
            return e;
    return nullptr;
}

void post_open_failure(const char* name, short err)
{
    object_error(nullptr, "%s: error %d making directory", name, static_cast<int>(err));
}

}  // namespace

QOR_BEGIN_C

// ---------------------------------------------------------------------------
// Start-up and debugging

void xpcoll_init(void)
{
    {
        std::lock_guard lock(s_list_mutex);
        s_volcount = 10;
    }
    fileformat_installsniffer(k_qzac, sniff_collective, 4, nullptr);
    // the collectives' temporary folder "qzt", with a one-byte marker file "oobo"
    short temp = path_tempfolder();
    char tempname[MAX_PATH_CHARS];
    if (!temp || path_topathname(temp, "", tempname) != 0) {
        cpost("error locating temporary folder\n");
        return;
    }
    short made = 0;
    short err = path_createnewfolder(temp, "qzt", &made);
    if (err || !made) {
        cpost("error %d creating folder '%s' in '%s'\n", static_cast<int>(err ? err : -1), "qzt", tempname);
        return;
    }
    if (path_writefileatomic(made, "oobo", "", 1) != 0)   // one zero byte
        cpost("could not write file in temporary folder '%s'\n", tempname);
    // Set last, so every early return above leaves it 0 and the collectives go without temporary
    // folders. A marker file that could not be written does not prevent the folder's use.
    s_temp_pathid = made;
}

void xpcoll_close(void) {}

void xpcoll_setdebug(long on)
{
    s_debug = on != 0;
}

long xpcoll_getdebug(void)
{
    return s_debug;
}

// out needs room for at least 7 bytes: "<zero>" takes six and its terminator. A type other than
// zero takes 5.
void xpcoll_debugtypestring(t_fourcc type, char* out)
{
    if (!type) {
        std::strcpy(out, "<zero>");
        return;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((type >> (24 - 8 * i)) & 0xff);
    out[4] = 0;
}

// The new start should lie above every id in use. Collectives are told apart by id alone, so with
// two alike xpcoll_fromvolid would find only the one opened first. A start of 0 or less, or of
// XPCOLL_MEMORYPATH or more, makes xpcoll_newvolid give out nothing.
void xpcoll_setvolcount(short next)
{
    std::lock_guard lock(s_list_mutex);
    s_volcount = next;
}

short xpcoll_temppath(void)
{
    return s_temp_pathid;
}

// ---------------------------------------------------------------------------
// Objects and volumes

short xpcoll_newvolid(void)
{
    std::lock_guard lock(s_list_mutex);
    // 0x7fff marks memory collectives and the ids past it are folder ids: when
    // the counter gets there, no more collectives can be opened in this run
    if (s_volcount <= 0 || s_volcount >= XPCOLL_MEMORYPATH)
        return 0;
    // The limit above also keeps the short from overflowing: the last id given out is 0x7ffe,
    // which leaves the counter at 0x7fff, and from then on the answer is 0. Callers must treat 0
    // as a failure.
    return s_volcount++;
}

long xpcoll_entryname_isplain(const char* name)
{
    return name && plain_part(name, std::strlen(name)) ? 1 : 0;
}

// Wider than xpcoll_entryname_isplain: besides a plain name it allows one of a few fixed second
// parts. "kick.wav", "ext/plist" and "ext/resfile/icon" are valid; "../kick.wav", "a/b" and
// "ext/resfile/x/y" are not. The directory reader refuses a file holding any other name, while
// code that joins a name onto a folder must still ask for a plain one.
long xpcoll_entryname_isvalid(const char* name)
{
    if (!name)
        return 0;
    const char* slash = std::strchr(name, '/');
    if (!slash)
        return plain_part(name, std::strlen(name));
    if (!plain_part(name, static_cast<size_t>(slash - name)))
        return 0;
    const char* part = slash + 1;
    for (const char* kind : {"executable", "plist", "resource", "zipfile"})
        if (std::strcmp(part, kind) == 0)
            return 1;
    if (std::strncmp(part, "resfile/", 8) != 0)
        return 0;
    const char* leaf = part + 8;
    return plain_part(leaf, std::strlen(leaf)) ? 1 : 0;
}

// Makes an empty collective over an open handle without reading a directory from it; its entries
// come from xpcoll_addentry. On success the handle belongs to the collective and is closed when
// that is freed. On null it is still the caller's.
t_xpcoll* xpcoll_new(t_symbol* name, short path, t_filehandle fh, short vol)
{
    t_xpcoll* x = make(name, path, fh, vol);
    if (!x)
        return nullptr;
    // a collective being written (volume 0) is never found by lookup: it stays
    // out of the list, so no other thread walks its entries while they grow
    if (vol)
        list_add(x);
    return x;
}

void xpcoll_free(t_xpcoll* x)
{
    if (x)
        object_free(x);
}

// The entry knows its owner, but the owner does not know the entry yet: until append_entry has
// run, nothing would free it along with the collective.
t_xpcentry* xpcentry_new(t_xpcoll* owner)
{
    auto* e = static_cast<t_xpcentry*>(obj_new(&s_xpcentry_ident, qor::as_method(c_xpcentry)));
    if (!e)
        return nullptr;
    clear_after_header(e, sizeof *e);
    e->e_owner = owner;
    e->e_mergeaction = XPCMERGE_USECOLLECTIVE;
    return e;
}

// Lookups on other threads walk the entries of listed collectives under the
// list's lock: an entry added after listing is added under it too.
static void append_entry(t_xpcoll* x, t_xpcentry* e)
{
    // push_back may move the vector's storage, which would pull it away from a thread walking the
    // entries of a listed collective. Before listing no other thread can find the collective, so
    // filling it costs no locking.
    std::unique_lock lock(s_list_mutex, std::defer_lock);
    if (x->x_private->listed)
        lock.lock();
    x->x_private->entries.push_back(e);
    linklist_append(x->x_entries, e);
}

t_xpcentry* xpcoll_addentry(t_xpcoll* x, t_symbol* name, t_fourcc type, t_uint32 offset, t_uint32 size,
                            t_int64 flags)
{
    if (!x)
        return nullptr;
    t_xpcentry* e = xpcentry_new(x);
    if (!e)
        return nullptr;
    // An entry without a name, or with an empty one, keeps null for both name and key. It cannot
    // be found by name then, and other code must test e_name before using it.
    if (name && name->s_name[0]) {
        e->e_name = name;
        e->e_key = lowercase(name->s_name);
    }
    e->e_type = type;
    e->e_offset = offset;
    e->e_size = size;
    e->e_flags = flags;
    // Appended only when its fields are complete, since in a listed collective other threads can
    // see the entry from this moment on.
    append_entry(x, e);
    return e;
}

t_atom_long xpcoll_entrycount(t_xpcoll* x)
{
    return x && x->x_private ? static_cast<t_atom_long>(x->x_private->entries.size()) : 0;
}

t_xpcentry* xpcoll_entryat(t_xpcoll* x, t_atom_long index)
{
    if (!x || !x->x_private || index < 0 || index >= xpcoll_entrycount(x))
        return nullptr;
    return x->x_private->entries[static_cast<size_t>(index)];
}

t_atom_long xpcoll_refcount(t_xpcoll* x)
{
    return x ? refs(x).load() : 0;
}

// Unlike xpcoll_reference and xpcoll_dereference, this pair leaves the late-free clock alone, and
// xpcoll_idle never frees. It suits code that must keep a collective through its own work and
// leave it open afterwards, even when the count returns to 0.
void xpcoll_busy(t_xpcoll* x)
{
    if (x)
        refs(x).fetch_add(1);
}

void xpcoll_idle(t_xpcoll* x)
{
    if (x)
        refs(x).fetch_sub(1);
}

long xpcoll_opencount(void)
{
    std::lock_guard lock(s_list_mutex);
    return static_cast<long>(s_list.size());
}

short xpcoll_getvol(t_xpcoll* x)
{
    return x ? x->x_vol : 0;
}

void xpcoll_reference(t_xpcoll* x)
{
    if (!x)
        return;
    // The count is raised before the clock is unset. Should the clock fire in between,
    // latefree_tick sees a count above 0 and keeps the collective; the other way round there would
    // be a moment without that protection.
    refs(x).fetch_add(1);
    if (x->x_latefree)
        clock_unset(x->x_latefree);
}

void xpcoll_dereference(t_xpcoll* x)
{
    if (!x)
        return;
    // read while the reference is still held: after it is given up the
    // collective may be freed on the main thread at any moment, and nothing
    // of it is read after the count is lowered
    const short vol = x->x_vol;
    const bool listed = x->x_private && x->x_private->listed;
    const bool main = systhread_ismainthread();
    if (t_clock* late = x->x_latefree) {
        // its clock frees it once nothing holds it: set while the reference
        // still keeps the collective and its clock (a tick that comes before
        // the count is lowered sets itself again)
        clock_fdelay(late, 60000.);
        refs(x).fetch_sub(1);
        return;
    }
    // fetch_sub returns the value before the change, so the subtraction gives the new count: with
    // one holder left it returns 1 and now is 0. Of several threads dropping references at once,
    // only one sees 0 here.
    const t_int64 now = refs(x).fetch_sub(1) - 1;
    if (now > 0)
        return;
    // the last reference: freed now on the main thread (unless a free is
    // already queued there), else deferred to it
    if (!listed) {
        // no lookup finds it: only its holders, whose last one is here
        if (main)
            xpcoll_free(x);
        else
            defer(x, qor::as_method(free_unlisted), nullptr, 0, nullptr);
        return;
    }
    // The collective may still be read here only because of the test for the main thread in front:
    // listed collectives are freed on that thread, so it cannot vanish under us. Any other thread
    // goes on with the saved volume id alone.
    if (main && !x->x_private->freepending)
        free_if_unused(x);
    else
        defer_free_vol(vol);
}

void xpcoll_setclientcallback(t_xpcoll* x, void* data, t_xpcoll_clientfn fn)
{
    if (!x)
        return;
    x->x_clientdata = data;
    x->x_clientfn = fn;
}

// ---------------------------------------------------------------------------
// Chunk reading

t_xpcchunk* xpcoll_newchunk(t_xpcchunk* parent)
{
    // Cleared memory matters: c_readpos must start at 0, and c_data must be null until the caller
    // fills it, so that xpcoll_freechunk works on a chunk only half set up.
    auto* c = reinterpret_cast<t_xpcchunk*>(sysmem_newptrclear(sizeof(t_xpcchunk)));
    if (c)
        c->c_parent = parent;
    return c;
}

// Only a chunk read from the file, which has no parent, owns its data; a child's c_data points
// into its parent's payload. Children must therefore be done with before their outermost chunk is
// freed.
void xpcoll_freechunk(t_xpcchunk* c)
{
    if (!c)
        return;
    if (!c->c_parent && c->c_data)
        sysmem_freeptr(c->c_data);
    sysmem_freeptr(c);
}

t_fourcc xpcoll_chunktype(t_xpcchunk* c)
{
    return c ? c->c_id : 0;
}

short xpcoll_readheader(t_xpcoll* x, t_uint64* offset)
{
    if (!x || !x->x_fh)
        return -1;
    // The header is 16 bytes: a four-byte id, a four-byte length, then the directory's offset as
    // eight bytes, all big-endian.
    unsigned char head[16];
    t_uint64 eof = 0;
    if (sysfile_geteof_64(x->x_fh, &eof) != 0 || eof < 16)
        return fault("the file is shorter than its header");
    short err = read_exact(x->x_fh, 0, head, 16);
    if (err)
        return err;
    const t_uint32 len = be32(head + 4);
    if (len < 16 || len > eof)
        return fault("the header chunk has a bad length");
    // The offset is handed on as read. The caller must check that it lies behind the header and
    // inside the file, as xpcoll_loaddirectory_fault does.
    if (offset)
        *offset = be64(head + 8);
    return 0;
}

// Works in two ways. With a parent it cuts the next child out of the parent's payload, already in
// memory, and moves the parent's c_readpos past it. Without one it reads a whole chunk from the
// current position of the file. Either way the caller frees the result with xpcoll_freechunk.
short xpcoll_getchunk(t_xpcoll* x, t_xpcchunk* parent, t_xpcchunk** out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (parent) {
        // A chunk's length counts its own 8-byte header, so c_length 108 means 100 bytes of
        // payload. The subtraction cannot wrap, as no chunk with a length below 8 is ever made.
        const t_uint64 payload = parent->c_length - 8;
        if (parent->c_readpos >= payload)
            return -1;   // used up: the end of the list, not a fault
        // The test above has shown that c_readpos is below the payload, so this unsigned
        // difference is the true number of bytes left. With 100 bytes of payload and c_readpos 95,
        // the 5 left cannot hold a header.
        if (payload - parent->c_readpos < 8)
            return fault("a chunk header runs past the end of its parent");
        const auto* p = reinterpret_cast<const unsigned char*>(parent->c_data + parent->c_readpos);
        const t_uint32 len = be32(p + 4);
        // Besides making no sense, a length below 8 would make the child's payload wrap round to a
        // huge number, and a length of 0 would never move c_readpos, so the loop over the children
        // would not end.
        if (len < 8)
            return fault("a chunk length is below 8");
        if (len > payload - parent->c_readpos)
            return fault("a chunk runs past the end of its parent");
        t_xpcchunk* c = xpcoll_newchunk(parent);
        if (!c)
            return -1;
        c->c_id = be32(p);
        c->c_length = len;
        c->c_data = parent->c_data + parent->c_readpos + 8;
        c->c_filepos = parent->c_filepos + parent->c_readpos + 8;
        // The next child starts exactly len bytes further on and no rounding is done here, so any
        // padding must be counted in the chunk's own length.
        parent->c_readpos += len;
        *out = c;
        return 0;
    }
    if (!x || !x->x_fh)
        return -1;
    t_uint64 pos = 0, eof = 0;
    if (sysfile_getpos_64(x->x_fh, &pos) != 0 || sysfile_geteof_64(x->x_fh, &eof) != 0)
        return -1;
    if (pos >= eof)
        return fault("a chunk lies past the end of the file");
    if (eof - pos < 8)
        return fault("a chunk header runs past the end of the file");
    unsigned char head[8];
    short err = read_exact(x->x_fh, pos, head, 8);
    if (err)
        return err;
    const t_uint32 len = be32(head + 4);
    if (len < 8)
        return fault("a chunk length is below 8");
    // Also bounds the allocation below: a damaged length cannot ask for more memory than the file
    // has bytes. The comparison subtracts instead of adding, so it cannot overflow.
    if (len > eof - pos)
        return fault("a chunk runs past the end of the file");
    t_xpcchunk* c = xpcoll_newchunk(nullptr);
    if (!c)
        return -1;
    c->c_id = be32(head);
    c->c_length = len;
    c->c_filepos = pos + 8;
    const t_uint64 n = len - 8;
    // An empty payload still gets one byte, so a null pointer here can only mean that the
    // allocation failed.
    c->c_data = static_cast<char*>(sysmem_newptr(static_cast<t_ptr_int>(n ? n : 1)));
    if (!c->c_data) {
        xpcoll_freechunk(c);
        return -1;
    }
    if (n && (err = read_exact(x->x_fh, pos + 8, c->c_data, n)) != 0) {
        xpcoll_freechunk(c);
        return err;
    }
    *out = c;
    return 0;
}

short xpcoll_getchunk32bit(t_xpcchunk* c, t_uint32* value)
{
    // The first comparison protects the second: with c_readpos beyond the payload the unsigned
    // subtraction would wrap and appear to leave plenty of room. A null value skips the four bytes
    // without storing them.
    if (!c || c->c_length - 8 < c->c_readpos || c->c_length - 8 - c->c_readpos < 4)
        return fault("a value runs past the end of its chunk");
    if (value)
        *value = be32(reinterpret_cast<const unsigned char*>(c->c_data + c->c_readpos));
    c->c_readpos += 4;
    return 0;
}

short xpcoll_get32bit(t_xpcoll* x, t_xpcchunk* c, t_uint32* value)
{
    if (c)
        return xpcoll_getchunk32bit(c, value);
    if (!x || !x->x_fh)
        return -1;
    unsigned char b[4];
    t_uint64 n = 4;
    t_errorcode err = sysfile_read_64(x->x_fh, &n, b);
    if (err || n != 4)
        return err ? static_cast<short>(err) : fault("the file ends early");
    if (value)
        *value = be32(b);
    return 0;
}

short xpcoll_getchunk64bit(t_xpcchunk* c, t_uint64* value)
{
    if (!c || c->c_length - 8 < c->c_readpos || c->c_length - 8 - c->c_readpos < 8)
        return fault("a value runs past the end of its chunk");
    if (value)
        *value = be64(reinterpret_cast<const unsigned char*>(c->c_data + c->c_readpos));
    c->c_readpos += 8;
    return 0;
}

// text must have room for MAX_PATH_CHARS bytes, and a null text just steps over the string. An
// empty payload returns -1 without recording a fault, so the directory reader supplies a message
// of its own for that case.
short xpcoll_getchunkstring(t_xpcchunk* c, char* text)
{
    if (text)
        text[0] = 0;
    if (!c)
        return -1;
    const t_uint64 payload = c->c_length - 8;
    if (c->c_readpos >= payload)
        return -1;
    const char* start = c->c_data + c->c_readpos;
    const t_uint64 room = payload - c->c_readpos;
    const void* zero = std::memchr(start, 0, static_cast<size_t>(room));
    // The search for the terminator stays within the bytes left in this chunk, so an unterminated
    // string cannot run on into the next one.
    if (!zero)
        return fault("a text has no end inside its chunk");
    const size_t len = static_cast<size_t>(static_cast<const char*>(zero) - start);
    if (text) {
        const size_t keep = len < MAX_PATH_CHARS - 1 ? len : MAX_PATH_CHARS - 1;
        std::memcpy(text, start, keep);
        text[keep] = 0;
        char* conformed = nullptr;
        long size = 0;
        // A result of 1 comes with a newly allocated text, which replaces the raw one and is then
        // freed here. Otherwise the text stays as it was copied.
        if (qorstring_conform(text, static_cast<long>(keep), &conformed, &size) == 1 && conformed) {
            strncpy_zero(text, conformed, MAX_PATH_CHARS);
            sysmem_freeptr(conformed);
        }
    }
    t_uint64 next = c->c_readpos + len + 1;
    // Strings are padded to a multiple of four: "kick" read from position 0 ends at 5 with its
    // zero byte, so the next read starts at 8. If the payload is only 5 bytes long, c_readpos
    // stops at 5 instead.
    next = (next + 3) & ~t_uint64(3);
    c->c_readpos = next < payload ? next : payload;
    return 0;
}

short xpcoll_loaddirectory(t_xpcoll* x)
{
    return xpcoll_loaddirectory_fault(x, nullptr);
}

// Goes from the header to the directory offset, loads the "dlst" chunk there whole, and turns each
// "dire" child into an entry, whose own children are its fields. After an error the entries made
// so far remain in the collective, so the caller must free it, not use it. faultout receives a
// text that may be replaced by the next fault on this thread.
short xpcoll_loaddirectory_fault(t_xpcoll* x, const char** faultout)
{
    // Without this, an error that records no text could be reported with the reason left over from
    // a file read earlier.
    t_fault = nullptr;
    auto done = [&](short r) {
        if (faultout)
            *faultout = r ? t_fault : nullptr;
        return r;
    };
    if (!x || !x->x_fh)
        return done(-1);
    const char* name = x->x_name->s_name;
    const unsigned long addr = reinterpret_cast<unsigned long>(x);
    t_uint64 offset = 0;
    short err = xpcoll_readheader(x, &offset);
    if (err) {
        if (s_debug)
            cpost("xpcoll %lx (%s) error %d getting header\n", addr, name, static_cast<int>(err));
        return done(err);
    }
    if (s_debug)
        cpost("xpcoll %lx (%s) reading directory: starts at offset %ld\n", addr, name, static_cast<long>(offset));
    t_uint64 eof = 0;
    sysfile_geteof_64(x->x_fh, &eof);
    // The first 16 bytes are the header, so a smaller offset cannot point at a directory. The end
    // of the file is excluded too, as nothing could be read there.
    if (offset < 16 || offset >= eof) {
        if (s_debug)
            cpost("xpcoll %lx (%s) error %d seeking to %ld\n", addr, name, -1, static_cast<long>(offset));
        return done(fault(offset < 16 ? "the directory offset points into the header"
                                      : "the directory lies past the end of the file"));
    }
    if (sysfile_setpos_64(x->x_fh, SYSFILE_FROMSTART, static_cast<t_int64>(offset)) != 0) {
        if (s_debug)
            cpost("xpcoll %lx (%s) error %d seeking to %ld\n", addr, name, -1, static_cast<long>(offset));
        return done(fault("cannot seek to the directory"));
    }
    t_xpcchunk* dir = nullptr;
    err = xpcoll_getchunk(x, nullptr, &dir);
    if (err) {
        if (s_debug)
            cpost("xpcoll %lx (%s) error %d getting directory chunk\n", addr, name, static_cast<int>(err));
        return done(err);
    }
    if (dir->c_id != k_dlst) {
        char t[8];
        xpcoll_debugtypestring(dir->c_id, t);
        if (s_debug)
            cpost("the first chunk is %s, not dlst, bailing\n", t);
        xpcoll_freechunk(dir);
        return done(fault("no directory chunk where the header points"));
    }
    short result = 0;
    t_xpcchunk* item = nullptr;
    while (result == 0) {
        // Cleared before every read, so a reason found afterwards belongs to this chunk and not to
        // an earlier one.
        t_fault = nullptr;
        short r = xpcoll_getchunk(x, dir, &item);
        if (r) {
            if (t_fault)
                result = r;   // a damaged chunk; else the list is used up
            break;
        }
        char t[8];
        if (s_debug) {
            xpcoll_debugtypestring(item->c_id, t);
            cpost("--- chunk type %s:\n", t);
        }
        // Other kinds of chunk are passed over. xpcoll_getchunk has already moved the directory's
        // read position behind this one, so the loop simply goes on.
        if (item->c_id != k_dire) {
            xpcoll_freechunk(item);
            continue;
        }
        t_xpcentry* e = xpcentry_new(x);
        if (!e) {
            xpcoll_freechunk(item);
            result = -1;
            break;
        }
        // Appended before its fields are read, so on every way out of the loops below the entry is
        // freed with the collective. This shows unfinished entries, which is why open_over lists
        // the collective only after the directory is read.
        append_entry(x, e);
        t_xpcchunk* sub = nullptr;
        for (;;) {
            t_fault = nullptr;
            r = xpcoll_getchunk(x, item, &sub);
            if (r) {
                if (t_fault)
                    result = r;
                break;
            }
            const t_fourcc id = sub->c_id;
            t_uint32 v = 0;
            char text[MAX_PATH_CHARS];
            const bool isstring = id == fourcc("fnam") || id == fourcc("rnam") || id == fourcc("auth");
            const bool known = isstring || id == fourcc("type") || id == fourcc("sz32") || id == fourcc("of32") ||
                               id == fourcc("vers") || id == fourcc("rsrc") || id == fourcc("rsid") ||
                               id == fourcc("crea") || id == fourcc("cvrs") || id == fourcc("comp") ||
                               id == fourcc("flag") || id == fourcc("mdat") || id == fourcc("cksm");
            // The value of every known field is read here, before the branches below use v or
            // text. A new field must be added to this list as well as to the branches, or its
            // branch would see v as 0. Unknown fields are skipped.
            if (known) {
                r = isstring ? xpcoll_getchunkstring(sub, text) : xpcoll_getchunk32bit(sub, &v);
                if (r) {
                    if (!t_fault)
                        fault(isstring ? "an empty text chunk" : "a value runs past the end of its chunk");
                    result = r;
                    xpcoll_freechunk(sub);
                    break;
                }
            }
            if (id == fourcc("type")) {
                e->e_type = v == fourcc("xcfm") ? fourcc("iLaF") : v;
                if (s_debug) {
                    xpcoll_debugtypestring(e->e_type, t);
                    cpost("  filetype: %s\n", t);
                }
            } else if (id == fourcc("fnam")) {
                // the whole payload: a name must end at its first zero byte
                // (only zero padding after it), fit a path and stay inside
                // the folder it is copied into
                const size_t payload = static_cast<size_t>(sub->c_length - 8);
                const size_t len = strnlen(sub->c_data, payload);
                // used ends up past the last byte that is not zero. "kick" followed by four zero
                // bytes gives len 4 and used 4 and passes. "kick", a zero, "x" and two zeros give
                // used 6, so the name is refused instead of being silently cut to "kick".
                size_t used = len;
                for (size_t i = len; i < payload; ++i)
                    if (sub->c_data[i])
                        used = i + 1;
                const std::string shown = shown_name(sub->c_data, used);
                // The length has to be tested before the form of the name: text was cut to
                // MAX_PATH_CHARS - 1 bytes, so the name of an overlong entry might look valid once
                // shortened.
                const char* bad = used > len                     ? "holds a NUL"
                                  : len >= MAX_PATH_CHARS        ? "is too long"
                                  : !xpcoll_entryname_isvalid(text) ? "is no plain file name"
                                                                  : nullptr;
                if (bad) {
                    result = fault_naming("the entry name \"" + shown + "\" " + bad);
                    xpcoll_freechunk(sub);
                    break;
                }
                // The name and its lowercased key must change together: lookups compare the key,
                // while messages and loading use the name.
                e->e_name = gensym(text);
                e->e_key = lowercase(text);
                if (s_debug)
                    cpost("  filename: %s\n", text);
            } else if (id == fourcc("sz32")) {
                e->e_size = v;
                if (s_debug)
                    cpost("  size: %ld\n", static_cast<long>(v));
            } else if (id == fourcc("of32")) {
                e->e_offset = v;
                if (s_debug)
                    cpost("  offset: %ld\n", static_cast<long>(v));
            } else if (id == fourcc("vers")) {
                e->e_version = static_cast<t_int32>(v);
                if (s_debug && v)
                    cpost("  version: %ld\n", static_cast<long>(static_cast<t_int32>(v)));
            } else if (id == fourcc("rsrc")) {
                e->e_restype = v;
                if (s_debug) {
                    xpcoll_debugtypestring(v, t);
                    cpost("  resource type: %s\n", t);
                }
            } else if (id == fourcc("rsid")) {
                e->e_resid = static_cast<t_int32>(v);
                if (s_debug)
                    cpost("  resource id: %d\n", static_cast<int>(static_cast<t_int32>(v)));
            } else if (id == fourcc("rnam")) {
                e->e_resname = gensym(text);
                if (s_debug)
                    cpost("  resource name: %s\n", text);
            } else if (id == fourcc("auth")) {
                e->e_author = gensym(text);
                if (s_debug)
                    cpost("  author info: %s\n", text);
            } else if (id == fourcc("crea")) {
                e->e_creator = v;
                if (s_debug) {
                    xpcoll_debugtypestring(v, t);
                    cpost("  creator type: %s\n", t);
                }
            } else if (id == fourcc("cvrs")) {
                e->e_creatorversion = static_cast<t_int32>(v);
                if (s_debug)
                    cpost("  creator version: %d\n", static_cast<int>(static_cast<t_int32>(v)));
            } else if (id == fourcc("comp")) {
                e->e_compression = static_cast<t_int32>(v);
                if (s_debug)
                    cpost("  compression data: %lx\n", static_cast<unsigned long>(v));
            } else if (id == fourcc("flag")) {
                e->e_flags = v;
                if (s_debug && v)
                    cpost("  item flags: %lx\n", static_cast<unsigned long>(v));
            } else if (id == fourcc("mdat")) {
                e->e_moddate = v;
                if (s_debug)
                    debug_date(v);
            } else if (id == fourcc("cksm")) {
                e->e_checksum = static_cast<t_int32>(v);
                if (s_debug)
                    cpost("  checksum: %ld\n", static_cast<long>(static_cast<t_int32>(v)));
            }
            xpcoll_freechunk(sub);
        }
        xpcoll_freechunk(item);
        if (s_debug)
            cpost("-------\n");
        // the entry's bytes must lie inside the file
        // the entry's bytes must lie between the header and the directory
        if (result == 0 && static_cast<t_uint64>(e->e_offset) + e->e_size > offset)
            result = fault("an entry's data lies past the end of the file");
    }
    // Freed after all its children, whose data pointed into this chunk's payload.
    xpcoll_freechunk(dir);
    if (result == 0 && s_debug)
        cpost("---- end of directory for %lx (%s)\n", addr, name);
    return done(result);
}

// ---------------------------------------------------------------------------
// Opening

static t_xpcoll* open_over(t_symbol* name, short path, t_filehandle fh, short vol, bool readdir)
{
    // Takes over fh only when it succeeds. On null the handle is still the caller's: xpcoll_open
    // and xpcoll_fromnameddata then close it, while xpcoll_opensysfile leaves it open for whoever
    // passed it in.
    t_xpcoll* x = make(name, path, fh, vol);
    if (!x) {
        object_error(nullptr, "%s: error opening file", name->s_name);
        return nullptr;
    }
    if (readdir) {
        const char* why = nullptr;
        short err = xpcoll_loaddirectory_fault(x, &why);
        if (err) {
            if (why)
                object_error(nullptr, "%s: damaged collective: %s", name->s_name, why);
            post_open_failure(name->s_name, err);
            x->x_fh = nullptr;   // the caller closes or keeps its handle
            xpcoll_free(x);
            return nullptr;
        }
    }
    // Listed only now, so other threads find the collective with its directory fully read or do
    // not find it at all.
    list_add(x);
    return x;
}

static void after_open(t_xpcoll* x, short load, short loadvalue, t_atom* loadarg)
{
    // The assets are copied in both cases: xpcoll_load does it itself before it loads any entry,
    // so files from the temporary folder are in place by then.
    if (load)
        xpcoll_load(x, loadvalue, loadarg);
    else
        xpcoll_copyassets(x);
}

t_xpcoll* xpcoll_open(const char* name, short path, t_fourcc type, short load, short loadvalue, t_atom* loadarg)
{
    if (!name)
        return nullptr;
    if (type != k_qzac) {
        // old resource-map collectives: no resource maps on this platform
        object_error(nullptr, "%s: error opening file", name);
        return nullptr;
    }
    t_filehandle fh = nullptr;
    if (path_opensysfile(name, path, &fh, READ_PERM) != 0 || !fh) {
        object_error(nullptr, "%s: error opening file", name);
        return nullptr;
    }
    const short vol = xpcoll_newvolid();
    if (!vol) {
        sysfile_close(fh);
        object_error(nullptr, "%s: error opening file: no volume ids left", name);
        return nullptr;
    }
    t_xpcoll* x = open_over(gensym(name), path, fh, vol, true);
    if (!x) {
        sysfile_close(fh);
        return nullptr;
    }
    after_open(x, load, loadvalue, loadarg);
    return x;
}

// Opens a collective over a handle the caller already has. Three types are read as collectives
// with a directory; anything else is wrapped as a collective with a single entry that covers the
// whole file from offset 0 and is marked to load at opening. On null the handle remains the
// caller's.
t_xpcoll* xpcoll_opensysfile(const char* name, t_fourcc type, t_filehandle fh, short load, short loadvalue,
                             t_atom* loadarg)
{
    const char* n = name ? name : "";
    if (!fh) {
        object_error(nullptr, "%s: error opening file", n);
        return nullptr;
    }
    const bool dir = type == k_qorc || type == k_qzac || type == k_qzfr;
    t_uint64 length = 0;
    if (!dir) {
        // An entry keeps its size in 32 bits, so a longer file cannot be described by one and is
        // refused before an id is used up.
        if (sysfile_geteof_64(fh, &length) != 0 || length > 0xffffffffULL) {
            object_error(nullptr, "%s: error opening file", n);
            return nullptr;
        }
    }
    const short vol = xpcoll_newvolid();
    if (!vol) {
        object_error(nullptr, "%s: error opening file: no volume ids left", n);
        return nullptr;
    }
    // With this path xpcoll_openentry serves entries straight from memory, so it needs a handle
    // that lies over a handle or pointer block; for others it returns -1.
    t_xpcoll* x = open_over(gensym(n), XPCOLL_MEMORYPATH, fh, vol, dir);
    if (!x)
        return nullptr;
    if (!dir)
        xpcoll_addentry(x, gensym(n), type, 0, static_cast<t_uint32>(length), XPCENTRY_LOADATOPEN);
    after_open(x, load, loadvalue, loadarg);
    return x;
}

// Makes a collective out of a block of memory, with one entry under the given name. The bytes are
// copied, so h stays the caller's. If a visible entry of that name is already open, its collective
// is returned and h is not looked at; h and flag matter only when a new one has to be made.
t_xpcoll* xpcoll_fromnameddata(t_handle h, long flag, t_symbol* name)
{
    if (!name)
        return nullptr;
    if (t_xpcoll* x = xpcoll_fromname(name))
        return x;
    if (!h || !flag)
        return nullptr;
    const t_ptr_int size = sysmem_handlesize(h);
    if (size < 0 || static_cast<t_uint64>(size) > 0xffffffffULL)
        return nullptr;
    t_handle block = sysmem_newhandle(0);
    if (!block)
        return nullptr;
    t_filehandle fh = nullptr;
    // The file handle is opened with SYSFILE_OWNHANDLE, so from here on the failure paths close fh
    // and no longer free the block themselves.
    if (sysfile_openhandle(block, SYSFILE_GROW | SYSFILE_OWNHANDLE | SYSFILE_WRITE, &fh) != 0 || !fh) {
        sysmem_freehandle(block);
        return nullptr;
    }
    t_ptr_uint n = static_cast<t_ptr_uint>(size);
    // n goes in as the number of bytes wanted and comes back as the number written; a short write
    // counts as a failure. An empty block skips the write and gives an entry of size 0.
    if (n && (sysfile_write(fh, &n, *h) != 0 || n != static_cast<t_ptr_uint>(size))) {
        sysfile_close(fh);
        return nullptr;
    }
    const short vol = xpcoll_newvolid();
    if (!vol) {
        sysfile_close(fh);
        return nullptr;
    }
    // The collective itself gets a unique name, and the caller's name goes to its entry. That is
    // enough for the next call to find it, since xpcoll_fromname searches by entry.
    t_xpcoll* x = open_over(symbol_unique(), XPCOLL_MEMORYPATH, fh, vol, false);
    if (!x) {
        sysfile_close(fh);
        return nullptr;
    }
    t_fourcc type = 0;
    fileformat_type(name->s_name, &type);
    xpcoll_addentry(x, name, type, 0, static_cast<t_uint32>(size), 0);
    x->x_latefree = clock_new(x, qor::as_method(latefree_tick));
    return x;
}

// ---------------------------------------------------------------------------
// Lookup

long xpcoll_findvolid(t_xpcoll* x, short* vol)
{
    return x && vol && x->x_vol == *vol ? 1 : 0;
}

// Asks whether the collective contains a visible entry with this key; the collective's own name
// plays no part. xpcoll_fromname relies on this, so it finds a collective by what is in it. key
// must already be lowercase.
long xpcoll_findname(t_xpcoll* x, t_symbol* key)
{
    return x && key && !(x->x_flags & XPCOLL_HIDDEN) && find_key(x, key, 0) ? 1 : 0;
}

long xpcoll_findentry(t_xpcentry* e, t_xpcoll_search* search)
{
    return e && search && entry_matches(e, search->key, search->type) ? 1 : 0;
}

// search is both question and answer: key and type say what to look for, and coll, if set, limits
// the search to that collective. On return coll and entry name the match, or are null. A
// collective named explicitly is searched even when it is hidden, while a search through the whole
// list skips hidden ones.
long xpcoll_searchopen(t_xpcoll_search* search)
{
    if (!search)
        return 0;
    t_xpcoll* in = search->coll;
    search->entry = nullptr;
    search->coll = nullptr;
    std::lock_guard lock(s_list_mutex);
    auto look = [&](t_xpcoll* x) {
        for (t_xpcentry* e : x->x_private->entries)
            if (xpcoll_findentry(e, search)) {
                search->entry = e;
                search->coll = x;
                return true;
            }
        return false;
    };
    if (in)
        return look(in) ? 1 : 0;
    for (t_xpcoll* x : s_list)
        if (!(x->x_flags & XPCOLL_HIDDEN) && look(x))
            return 1;
    return 0;
}

t_xpcoll* xpcoll_newfile(t_symbol* name, short path, short perm)
{
    if (!name)
        return nullptr;
    t_filehandle fh = nullptr;
    if (path_opensysfile(name->s_name, path, &fh, perm) != 0 || !fh)
        return nullptr;
    const short vol = xpcoll_newvolid();
    t_xpcoll* x = vol ? xpcoll_new(name, path, fh, vol) : nullptr;
    // Without an id or an object nothing has taken over the handle, so it must be closed here.
    if (!x)
        sysfile_close(fh);
    return x;
}

t_xpcoll* xpcoll_newresfile(t_symbol*, short)
{
    return nullptr;   // no resource maps on this platform
}

t_xpcoll* xpcoll_fromvolid(short vol)
{
    if (vol <= 0)
        return nullptr;
    std::lock_guard lock(s_list_mutex);
    for (t_xpcoll* x : s_list)
        if (xpcoll_findvolid(x, &vol))
            return x;
    return nullptr;
}

t_xpcoll* xpcoll_fromname(t_symbol* name)
{
    if (!name)
        return nullptr;
    t_symbol* key = lowercase(name->s_name);
    std::lock_guard lock(s_list_mutex);
    for (t_xpcoll* x : s_list)
        if (xpcoll_findname(x, key))
            return x;
    return nullptr;
}

short xpcoll_voltoname(short vol, char* out)
{
    t_xpcoll* x = xpcoll_fromvolid(vol);
    if (!x)
        return -1;
    if (out)
        strncpy_zero(out, x->x_name->s_name, MAX_PATH_CHARS);
    return 0;
}

t_xpcentry* xpcoll_getnamedentry(t_xpcoll* x, t_symbol* name)
{
    return find_key(x, name ? lowercase(name->s_name) : nullptr, 0);
}

// For callers whose symbol is already lowercase, which saves the folding. A symbol with capitals
// matches nothing here, since keys are compared by pointer.
t_xpcentry* xpcoll_getnamedentry_lowercase(t_xpcoll* x, t_symbol* name)
{
    return find_key(x, name, 0);
}

t_xpcentry* xpcoll_gettypenamedentry(t_xpcoll* x, t_symbol* name, t_fourcc type)
{
    return find_key(x, name ? lowercase(name->s_name) : nullptr, type);
}

long xpcoll_hasname(t_xpcoll* x, t_symbol* name, t_fourcc type)
{
    return xpcoll_gettypenamedentry(x, name, type) != nullptr;
}

// Matches any part of the key, hidden entries included: "ick" finds "kick.wav". Keys are lowercase
// and text is not folded, so text with a capital in it finds nothing.
long xpcoll_countmatchingentries(t_xpcoll* x, t_symbol* text)
{
    if (!x || !x->x_private || !text)
        return 0;
    long n = 0;
    for (t_xpcentry* e : x->x_private->entries)
        if (e->e_key && std::strstr(e->e_key->s_name, text->s_name))
            ++n;
    return n;
}

long xpcoll_copymatchingentries(t_xpcoll* x, t_symbol* text, t_xpcentry** out, long max)
{
    if (!x || !x->x_private || !text || !out)
        return 0;
    long n = 0;
    for (t_xpcentry* e : x->x_private->entries)
        if (n < max && e->e_key && std::strstr(e->e_key->s_name, text->s_name))
            out[n++] = e;
    return n;
}

// Counts first, then fills an array of exactly that size. No match is a success with a null array
// and a count of 0. Otherwise the array is the caller's to release with sysmem_freeptr, while the
// entries in it still belong to the collective.
short xpcoll_getmatchingentries(t_xpcoll* x, t_symbol* text, t_xpcentry*** out, long* count)
{
    if (out)
        *out = nullptr;
    if (count)
        *count = 0;
    if (!x || !text || !out || !count)
        return -1;
    const long n = xpcoll_countmatchingentries(x, text);
    if (n == 0)
        return 0;
    auto** arr = reinterpret_cast<t_xpcentry**>(sysmem_newptr(static_cast<t_ptr_int>(n * sizeof(void*))));
    if (!arr)
        return -1;
    *count = xpcoll_copymatchingentries(x, text, arr, n);
    *out = arr;
    return 0;
}

short xpcoll_filesearch(const char* name, short vol, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                        short ntypes, char* lowpriority)
{
    if (!name || !*name)
        return -1;
    t_symbol* key = lowercase(name);
    // Held to the end, because the entry found is read until the last output is written and the
    // collective could otherwise be freed on the main thread meanwhile.
    std::lock_guard lock(s_list_mutex);
    t_xpcoll* x = nullptr;
    // A volume id restricts the search to that collective, hidden or not; 0 takes the first
    // visible collective in opening order that has the name.
    if (vol) {
        x = xpcoll_fromvolid(vol);
    } else {
        for (t_xpcoll* c : s_list)
            if (!(c->x_flags & XPCOLL_HIDDEN) && find_key(c, key, 0)) {
                x = c;
                break;
            }
    }
    if (!x || x->x_vol == 0)
        return -1;
    t_xpcentry* e = find_key(x, key, 0);
    if (!e)
        return -1;
    // The first collective holding the name decides. If its entry has a type that is not asked
    // for, the search fails without trying the next collective, and none of the outputs has been
    // written.
    if (ntypes > 0 && types && !typelist_included(e->e_type, types, ntypes))
        return -1;
    if (outtype)
        *outtype = e->e_type;
    // The volume id is returned where a disk search would give a path id, so the caller can pass
    // it on like any other path.
    if (outpath)
        *outpath = x->x_vol;
    if (lowpriority)
        *lowpriority = (e->e_flags & XPCENTRY_LOWPRIORITY) ? 1 : 0;
    return 0;
}

short xpcoll_gettype(const char* name, short vol, const t_fourcc* types, short ntypes, t_fourcc* type)
{
    if (!name)
        return -1;
    std::lock_guard lock(s_list_mutex);
    t_xpcoll* x = xpcoll_fromvolid(vol);
    t_xpcentry* e = x ? find_key(x, lowercase(name), 0) : nullptr;
    if (!e || (ntypes > 0 && types && !typelist_included(e->e_type, types, ntypes)))
        return -1;
    if (type)
        *type = e->e_type;
    return 0;
}

short xpcoll_sourcetype(const char*, short vol)
{
    t_xpcoll* x = xpcoll_fromvolid(vol);
    return x && x->x_resmap ? 1 : 0;
}

// Tries the name with each suffix of the wanted types, such as "kick" with ".json" added, and
// returns 0 for the first one found and 1 for none. On success the longer name is written back, so
// name must have room for MAX_PATH_CHARS bytes.
short path_xpcollextendedsearch(char* name, short vol, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                                short ntypes, char* lowpriority)
{
    if (lowpriority)
        *lowpriority = 0;
    if (!name || !types || ntypes <= 0)
        return 1;
    char suffix[MAX_FILENAME_CHARS];
    fileformat_typesuffix(name, suffix, types, ntypes);
    if (suffix[0])
        return 1;
    const size_t len = std::strlen(name);
    for (short i = 0; i < ntypes; ++i) {
        t_symbol* suffixes[FILEFORMAT_MAXSUFFIXES];
        long n = 0;
        fileformat_typetosuffix(types[i], suffixes, &n);
        for (long k = 0; k < n && k < 64; ++k) {
            if (!fileformat_subok(suffixes[k]))
                continue;
            const size_t sl = std::strlen(suffixes[k]->s_name);
            // The name, the suffix and a terminator must fit together. A combination that is too
            // long is skipped, not cut, since a cut name could match a different entry.
            if (len + sl >= MAX_PATH_CHARS)
                continue;
            char longer[MAX_PATH_CHARS];
            std::memcpy(longer, name, len);
            std::memcpy(longer + len, suffixes[k]->s_name, sl + 1);
            char low = 0;
            // No type list is passed, so an entry of any type is accepted under the completed
            // name; its actual type is reported through outtype.
            if (xpcoll_filesearch(longer, vol, outpath, outtype, nullptr, 0, &low) == 0) {
                strncpy_zero(name, longer, MAX_PATH_CHARS);
                if (lowpriority)
                    *lowpriority = low;
                return 0;
            }
        }
    }
    return 1;
}

// Looks for a file in the collective whose loading is under way. The event contexts are walked
// from the current one back, and the first suitable one with a positive volume id settles the
// answer. 0 means use the entry; 1 means search elsewhere, in which case the outputs and the name
// may nevertheless have been changed.
short event_locatefile_collectiveload(char* name, short* outpath, t_fourcc* outtype, const t_fourcc* types,
                                      short ntypes)
{
    if (!name || !*name)
        return 1;
    static t_symbol* const s_vol = gensym("vol");
    static t_symbol* const s_filename = gensym("filename");
    for (t_eventcontext* ec = eventcontext_get(); ec; ec = ec->ec_previous) {
        if (ec->ec_class != 10 || !ec->ec_object)
            continue;
        const t_atom_long vol = object_attr_getlong(ec->ec_object, s_vol);
        if (vol <= 0) {
            t_symbol* fn = object_attr_getsym(ec->ec_object, s_filename);
            cpost("bad trigger of collective load for patcher %s\n", fn ? fn->s_name : "");
            continue;
        }
        char low = 0;
        if (xpcoll_filesearch(name, static_cast<short>(vol), outpath, outtype, types, ntypes, &low) == 0 && !low)
            return 0;
        // low is set only by a successful search, so a value here shows that the entry exists but
        // should give way to a file on disk.
        if (low)
            return 1;   // found, but the disk is asked first
        if (!types || ntypes <= 0)
            return 1;
        if (path_xpcollextendedsearch(name, static_cast<short>(vol), outpath, outtype, types, ntypes, &low) == 0)
            return low ? 1 : 0;
        return 1;
    }
    return 1;
}

short path_collpathnamefrompath(short vol, short* outpath, char* outname)
{
    t_xpcoll* x = xpcoll_fromvolid(vol);
    if (!x)
        return -1;
    if (outpath)
        *outpath = x->x_path;
    if (outname)
        strncpy_zero(outname, x->x_name->s_name, MAX_FILENAME_CHARS);
    return 0;
}

short xpcoll_gettemppath_forinstance(t_xpcoll* x)
{
    // made when first needed: most collectives never need one, and every
    // folder made takes a path id for the rest of the run; made once
    // whichever threads ask
    static std::mutex made;
    if (!x)
        return 0;
    std::lock_guard lock(made);
    if (!x->x_temppath)
        make_instance_temp(x);
    return x->x_temppath;
}

long xpcoll_istemppath(short path)
{
    return s_temp_pathid && path == s_temp_pathid;
}

// ---------------------------------------------------------------------------
// Entry handles

short xpcoll_openentry(t_xpcoll* x, t_xpcentry* e, t_filehandle* fh)
{
    if (fh)
        *fh = nullptr;
    if (!x || !e || !fh || x->x_resmap)
        return -1;
    // There are three ways to the entry's bytes: directly in the block of a memory collective,
    // through a window on the open descriptor, or through a second opening of the file narrowed to
    // the entry. Whichever is taken, the end of the function is the same.
    t_filehandle h = nullptr;
    if (x->x_path == XPCOLL_MEMORYPATH) {
        t_filehandle src = x->x_fh;
        if (!src || !src->f_data || !(src->f_flags & (SYSFILE_HANDLE | SYSFILE_POINTER)))
            return -1;
        char* base = *reinterpret_cast<char**>(src->f_data) + src->f_start;
        t_uint64 len = 0;
        sysfile_geteof_64(src, &len);
        // Added in 64 bits: offset 0xfffffff0 and size 0x20 give 0x100000010, which is refused,
        // whereas in 32 bits the sum would wrap to 0x10 and pass.
        if (static_cast<t_uint64>(e->e_offset) + e->e_size > len)
            return -1;
        if (sysfile_openptrsize(base + e->e_offset, e->e_size, 0, &h) != 0 || !h)
            return -1;
    } else if (x->x_path <= 0 && x->x_fh && !x->x_fh->f_data && x->x_fh->f_refnum >= 0) {
        // a collective on disk: a window onto its own open file, the same
        // bytes even when a newer collective has since been written over its
        // name; read straight into the caller's buffer, nothing reopened
        const t_uint64 base = (x->x_fh->f_flags & SYSFILE_SUBFILE) ? x->x_fh->f_start : 0;
        // Offsets in a directory count from the start of their own collective. If that collective
        // is itself an entry starting at byte 4096 of a file, its entry at offset 100 begins at
        // byte 4196.
        if (sysfile_openwindow(x->x_fh->f_refnum, base + e->e_offset, e->e_size, &h) != 0 || !h)
            return -1;
    } else {
        // the collective's own file opened again (a collective that is itself
        // an entry of another lies at an offset of that file: its entries are
        // offset by as much). It is opened by name when that still names the
        // same file, else through the collective's own descriptor.
        t_uint64 base = 0;
        struct stat mine, now;
        const bool known = x->x_fh && x->x_fh->f_refnum >= 0 && ::fstat(x->x_fh->f_refnum, &mine) == 0;
        if (x->x_path <= 0 && path_opensysfile(x->x_name->s_name, x->x_path, &h, READ_PERM) == 0 && h) {
            // The same device and inode mean the same file. A file replaced under the same name
            // has another inode, and the offsets of this directory would point at unrelated bytes
            // in it.
            if (known && (::fstat(h->f_refnum, &now) != 0 || now.st_ino != mine.st_ino || now.st_dev != mine.st_dev)) {
                sysfile_close(h);   // rewritten since: not our bytes
                h = nullptr;
            } else if (h->f_flags & SYSFILE_SUBFILE) {
                base = h->f_start;
            }
        }
        if (!h && known) {
            char self[64];
            std::snprintf(self, sizeof self, "/proc/self/fd/%d", static_cast<int>(x->x_fh->f_refnum));
            // Opening through /proc makes an independent opening of the same file, even if its
            // name is gone. A dup would share the read position with the collective's own handle,
            // so reads on one would move the other.
            const int fd = ::open(self, O_RDONLY | O_CLOEXEC);
            // Until sysfile_fromfd succeeds the descriptor belongs to this function, so it is
            // closed here if no handle could be made.
            if (fd >= 0 && !(h = sysfile_fromfd(fd)))
                ::close(fd);
            if (h && (x->x_fh->f_flags & SYSFILE_SUBFILE))
                base = x->x_fh->f_start;
        }
        if (!h)
            return -1;
        if (sysfile_subfile_64(h, base + e->e_offset, e->e_size) != 0) {
            sysfile_close(h);
            return -1;
        }
    }
    // Every open entry handle holds one reference, taken only once nothing can fail any more. The
    // collective is attached to the handle so that closing it can give the reference back.
    xpcoll_reference(x);
    sysfile_setobject(h, reinterpret_cast<t_object*>(x));
    *fh = h;
    return 0;
}

// A volume id of an open collective is looked up there only; a name missing from it is an error
// and the disk is not tried. Any other volume id leads to a search on disk that leaves collectives
// out.
short xpcoll_openfile(const char* name, short vol, t_filehandle* fh, short perm)
{
    if (fh)
        *fh = nullptr;
    // found and referenced under the list's lock: a collective whose last
    // reference is being dropped on the main thread is either kept or gone
    t_xpcoll* x = nullptr;
    t_xpcentry* e = nullptr;
    {
        std::lock_guard lock(s_list_mutex);
        x = xpcoll_fromvolid(vol);
        if (x) {
            e = name ? xpcoll_getnamedentry(x, gensym(name)) : nullptr;
            // A temporary hold that bridges the gap between giving up the lock and the reference
            // xpcoll_openentry takes for the handle. It is dropped right after that call, whether
            // or not the entry could be opened.
            if (e)
                refs(x).fetch_add(1);
        }
    }
    if (x) {
        if (!e)
            return -1;
        const short err = xpcoll_openentry(x, e, fh);
        xpcoll_dereference(x);
        return err;
    }
    if (!name || !*name)
        return -1;
    char found[MAX_PATH_CHARS];
    strncpy_zero(found, name, MAX_PATH_CHARS);
    short path = 0;
    t_fourcc type = 0;
    // A path id above 0 is a volume id, not a folder, so such a result cannot be opened from disk
    // here.
    if (locatefile_extended_flags(found, &path, &type, nullptr, 0, LOCATEFILE_NOCOLLECTIVES) != 0 || path > 0)
        return -1;
    return path_opensysfile(found, path, fh, perm) == 0 ? 0 : -1;
}

// Moves relative to the current position, while xpcoll_seekto counts from the start of the file.
short xpcoll_seek(t_xpcoll* x, t_int64 offset)
{
    return x && x->x_fh && sysfile_setpos_64(x->x_fh, SYSFILE_FROMMARK, offset) == 0 ? 0 : -1;
}

short xpcoll_seekto(t_xpcoll* x, t_uint64 offset)
{
    return x && x->x_fh && sysfile_setpos_64(x->x_fh, SYSFILE_FROMSTART, static_cast<t_int64>(offset)) == 0 ? 0
                                                                                                              : -1;
}

// ---------------------------------------------------------------------------
// Loading

void* xpcoll_loadentry(t_xpcoll* x, t_xpcentry* e)
{
    if (!x || !e || !e->e_name)
        return nullptr;
    // The volume id is passed where the loader expects a path, so the content is read from this
    // collective and not from a file of the same name on disk.
    void* made = fileload_type(e->e_name->s_name, x->x_vol, e->e_type);
    // With a client callback set, the callback gets the result, which may be null, and what it
    // returns goes back to the caller. The "frontcoll" message below is then not sent.
    if (x->x_clientdata && x->x_clientfn)
        return x->x_clientfn(x->x_clientdata, x, static_cast<t_object*>(made));
    if (x->x_loading && made) {
        const t_atom_long noclose = path_isstandalone() ? 1 : 0;
        object_method(made, gensym("frontcoll"), x, noclose);
    }
    return made;
}

// Returns 1 once a patcher has been asked about, even if it had no conflicts, and 0 when the
// object was not suitable. xpcoll_loadpatchers goes on offering loaded objects until it gets a 1,
// so one load reconciles at most once.
t_atom_long xpcoll_offerconflicts(t_xpcoll* x, t_object* patcher)
{
    // a built application's collective is its own: nothing to reconcile
    if (!x || !patcher || x->x_clientfn || path_isstandalone() ||
        object_classname(patcher) != gensym("jpatcher"))
        return 0;
    xpcoll_initmerge(x, 0);
    if (xpcoll_numconflicts(x) > 0 && zgetfn(patcher, gensym("resolveconflicts")))
        object_method(patcher, gensym("resolveconflicts"));
    return 1;
}

void xpcoll_load(t_xpcoll* x, short loadvalue, t_atom* loadarg)
{
    if (!x)
        return;
    xpcoll_busy(x);   // not freed by its own asset copying
    xpcoll_copyassets(x);
    xpcoll_idle(x);
    xpcoll_loadpatchers(x, loadvalue, loadarg);
}

void xpcoll_loadpatchers(t_xpcoll* x, short loadvalue, t_atom* loadarg)
{
    if (!x)
        return;
    // busy for the duration: a load that made nothing leaves the collective
    // open as it was, so the caller's pointer stays good
    xpcoll_busy(x);
    // These three are set for the duration of this load only and reset at the end. loadarg is the
    // caller's pointer and is not copied, so it must not be left in the collective afterwards.
    x->x_loadvalue = loadvalue;
    x->x_loadarg = loadarg;
    x->x_loading = 1;
    // A copy of the list, because loading an entry runs other code that may add entries, and that
    // would invalidate an iteration over the original. Only the pointers are copied.
    std::vector<t_xpcentry*> entries = x->x_private->entries;
    // Text entries whose key starts with "init*" are loaded before all others. The star is
    // compared as an ordinary character: "init*setup.txt" matches and "initial.txt" does not.
    for (t_xpcentry* e : entries)
        if (e->e_type == k_text && e->e_key && std::strncmp(e->e_key->s_name, "init*", 5) == 0)
            xpcoll_loadentry(x, e);
    bool offered = false;
    for (t_xpcentry* e : entries)
        if ((e->e_flags & XPCENTRY_LOADATOPEN) && (e->e_type == k_json || e->e_type == k_text || e->e_type == k_qorb)) {
            void* made = xpcoll_loadentry(x, e);
            if (!offered && made)
                offered = xpcoll_offerconflicts(x, static_cast<t_object*>(made));
        }
    x->x_loading = 0;
    x->x_loadvalue = 0;
    x->x_loadarg = nullptr;
    xpcoll_idle(x);
}

void xpcoll_iterate(t_xpcoll* x)
{
    for (t_atom_long i = 0, n = xpcoll_entrycount(x); i < n; ++i) {
        t_xpcentry* e = xpcoll_entryat(x, i);
        post("entry %s flags %d", e->e_name ? e->e_name->s_name : "", static_cast<int>(e->e_flags));
    }
}

long xpcoll_resextload(t_xpcoll* x, t_symbol* classname)
{
    object_error(nullptr, "%s: can't open %s: old code-fragment plug-ins are not supported",
                 x ? x->x_name->s_name : "", classname ? classname->s_name : "");
    return -1;
}

t_xpcoll* xpcoll_resfile(short)
{
    return nullptr;
}

void xpcoll_copyassets(t_xpcoll* x)
{
    if (!x)
        return;
    // Each entry handle opened below takes a reference and drops it when closed. Starting from 0,
    // the first close would free the collective in the middle of the loop; held busy, the count
    // goes from 1 to 2 and back to 1.
    xpcoll_busy(x);
    // "rsrc" entries: no resource files on this platform; they stay in the
    // collective and are skipped. Entries of the file kind "java" are copied
    // into the instance's temporary folder.
    for (t_xpcentry* e : x->x_private->entries) {
        if (e->e_type == k_rsrc || !e->e_name)
            continue;
        if (!xpcoll_entryname_isplain(e->e_name->s_name)) {
            // never joined onto the folder: it would land elsewhere
            cpost("error creating file '%s' in temporary folder: no plain file name\n", e->e_name->s_name);
            continue;
        }
        char suffix[MAX_FILENAME_CHARS];
        fileformat_suffix(e->e_name->s_name, suffix);
        t_symbol* k = nullptr;
        // Anything without a suffix, or whose suffix and type do not lead to the kind "java",
        // stays in the collective. The temporary folder is asked for only after this test, so a
        // collective without such entries does not get one from here.
        if (!suffix[0] || filekind_suffixtokindname(gensym(suffix), gensym_fourcc(e->e_type), &k) != 0 ||
            k != gensym("java"))
            continue;
        if (!xpcoll_gettemppath_forinstance(x)) {
            cpost("error getting temporary path for '%s'\n", x->x_name->s_name[0] ? x->x_name->s_name : "unknown");
            continue;
        }
        t_filehandle in = nullptr, out = nullptr;
        // The steps stop at the first failure, which can leave either handle open or both, so each
        // is closed on its own below. A failed copy is reported and the loop goes on with the next
        // entry.
        bool ok = xpcoll_openentry(x, e, &in) == 0 &&
                  path_createsysfile(e->e_name->s_name, x->x_temppath, 0, &out) == 0 && out &&
                  sysfile_seteof(out, 0) == 0 && sysfile_spoolcopy(in, out, 0) == 0;
        if (out)
            sysfile_close(out);
        if (in)
            sysfile_close(in);
        if (!ok) {
            char folder[MAX_PATH_CHARS];
            if (path_topathname(x->x_temppath, "", folder) != 0)
                folder[0] = 0;
            cpost("error creating file '%s' in temporary folder '%s'\n", e->e_name->s_name, folder);
        }
    }
    xpcoll_idle(x);
}

QOR_END_C
