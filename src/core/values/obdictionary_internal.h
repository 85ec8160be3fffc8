// Dictionary calls for the kernel's own document readers (not exported to plug-ins).
#pragma once

#include "core/object/readgrace.h"
#include "qor/qor_dictionary.h"
#include "qor/qor_types.h"

namespace qor::dictionaries {

// Stores value under key in a dictionary the caller made with
// dictionary_new_readonly and has not handed to anyone yet (a reader filling
// the dictionary of a JSON object): what dictionary_appendatom does, a key
// already there taking the new value, without the steps that only matter
// once others may hold the dictionary (its lock, its table's notices: a table
// nobody has seen has no clients). Any other dictionary goes the usual way.
// On failure nothing is stored and the value is not freed.
t_errorcode append_unseen(t_dictionary* d, t_symbol* key, const t_atom& value);

// The n members of a JSON object read whole, into such a dictionary: `pairs`
// holds 2n atoms, each key (a symbol) followed by its value; no two keys are
// the same. What n calls of append_unseen do, with the entries made one after
// another and the key index built once after the last, instead of kept true
// at each. Returns how many values were stored (in order); those from there
// on are still the caller's (out of memory).
long append_unseen_members(t_dictionary* d, long n, const t_atom* pairs);

// Puts the entries of `from`, a dictionary no other thread has seen yet (one
// just read from text), in place of d's, as dictionary_clear does with none:
// readers of d on other threads find the old entries or the new ones, and the
// old ones are given back once they no longer read them. d keeps its locking
// mode. `from` is left with no entries (it no longer counts as a live
// dictionary) and is still the caller's to free. An error, nothing changed,
// when `from` has no containers.
t_errorcode take_entries(t_dictionary* d, t_dictionary* from);

// Stores each of n values under its key, in order, as n calls of
// dictionary_appendatom_flags with no flags would (a key already there takes
// the new value, a new key goes at the end, the table's clients hear of each
// new entry), holding the dictionary's lock once for all of them: a box's
// class defaults go into its dictionary this way. A value that could not be
// stored (out of memory) is left with the caller: its atom is set to
// A_NOTHING when stored, and kept as it was when not. Returns the number not
// stored. With keep_existing, a key the dictionary has already keeps its value
// and the new one is not stored (left with the caller): the key is looked up
// once, under the lock that stores the others.
long append_each(t_dictionary* d, long n, t_symbol* const* keys, t_atom* values, bool keep_existing = false);

// A class's defaults as a dictionary answers them before any is written: keys
// with plain values (numbers, symbols, or lists of them), shared by every
// dictionary they were handed to. Made and released by attach_defaults and
// release_defaults only.
struct Defaults;

// Hands d the n defaults (in order) that d lacks, as if each had been stored
// at its end with dictionary_appendatom_flags (no flags): d answers them from
// shared storage until one of its entries is written, a key is added, or a
// caller asks for an entry or an object, when it copies them in first (in the
// same order, lists as new atomarrays). `values` are read, not taken; a list
// value is an atomarray, which is not kept. `shared` is the caller's cache of
// the last block handed out (it holds one reference): reused when it holds the
// same keys and values, replaced otherwise. False (nothing changed, the caller
// stores the values itself) when d cannot take them: it has defaults already
// or a filled table, a value is an object other than a list
// of plain atoms, there are more than 64, or memory is out.
// *whole (when given) tells that d took defaults from *shared, now the block
// of exactly the keys d lacked, with the values given for them.
bool attach_defaults(t_dictionary* d, long n, t_symbol* const* keys, const t_atom* values, Defaults** shared,
                     bool* whole = nullptr);

// attach_defaults with the caller's block as is, its values known to be the
// current ones of its keys (not compared again): false, nothing changed,
// unless the block holds just the keys of the n that d lacks, in their order,
// and d can take defaults.
bool attach_known_defaults(t_dictionary* d, long n, t_symbol* const* keys, Defaults* shared);

// Lets go of a reference to a block of defaults (a cache's).
void release_defaults(Defaults* s);

// Copies the defaults d answers from shared storage into its own entries, as
// every change does first; nothing when it has none.
void materialise_defaults(t_dictionary* d);
// Whether d answers defaults from shared storage now (read without d's lock:
// another thread may copy them in meanwhile).
bool has_defaults(t_dictionary* d);

// dictionary_getatoms_ext for a caller that only reads the atoms: a default
// d answers from shared storage is read there (*shared set), where
// dictionary_getatoms_ext would first copy the defaults in. The atoms must not
// be written.
t_errorcode getatoms_read(t_dictionary* d, t_symbol* key, long convert, long* argc, t_atom** argv,
                          bool* shared = nullptr);

// Appends n atoms to the atom array stored under key (a list default first
// becomes an array of d's own), keeping the same array object, for readers on
// other threads: one that got the array's atoms inside a grace section
// (dictionary_getatoms, or dictionary_getatomarray then atomarray_getatoms)
// reads the atoms it had or those it has after, whole, and storage the array
// grew out of is given back once such reads have ended. Under the lock of d's
// list. An error, nothing changed, when key holds no atom array.
t_errorcode append_atoms(t_dictionary* d, t_symbol* key, long n, const t_atom* av);

// dictionary_getatom for a caller whose values are mostly numbers (a host's
// parameter values): a long or a float is read the quick way dictionary_getfloat
// reads it, anything else (a string made a symbol first) as dictionary_getatom
// reads it, after a second probe.
t_errorcode getatom_number_first(t_dictionary* d, t_symbol* key, t_atom* value);

// The keys of d in its order, as dictionary_getkeys_ordered lists them (under
// one hold of its lock), copied into the caller's room for at most cap keys
// instead of a new block: a box being made reads its dictionary's keys this
// way. Returns how many were copied (0 for no dictionary or no keys), or -1
// when there are more than cap (then nothing is copied: ask
// dictionary_getkeys_ordered).
long keys_ordered_into(t_dictionary* d, t_symbol** room, long cap);

// What a dictionary change unlinks while other threads read (a replaced or
// removed value, a removed entry, a cleared list) waits in a batch, given back
// once the reads running then have ended. One batch costs one process-wide
// barrier; it is closed at this many items or this much memory, or after
// this many dictionaries were made or freed since it was opened.
constexpr long kRetiredBatch = 256;
constexpr long kRetiredBytes = 256 * 1024;
constexpr long kRetiredPolls = 64;

struct DefaultItem;

// While it lives, this thread's reads of d (every dictionary call that looks a
// key up, and keys_ordered_into) are answered from one listing of d's keys and
// their entries or shared defaults, taken under one hold of d's lock, instead
// of a probe of d's index each: a box being made asks its dictionary about
// twenty keys. The listing answers only while d's change count, sequence word
// and defaults word are those it was taken at (nothing was added, removed,
// moved or copied in since; a value written in place stays in its entry); a
// stale listing is taken again, a few times at most, then the usual lookups
// run. d must outlive the scope (freeing d here turns it off). Scopes nest;
// one for a dictionary the scope around it already lists does nothing. The
// scope is a grace section: what it listed is not given back while it lives
// (a list cleared meanwhile cannot come back at the same address).
class ReadScope {
public:
    explicit ReadScope(t_dictionary* d);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

    qor::grace::Section m_section;   // first: the listing is taken inside it

    static constexpr long kRoom = 48;    // more keys: no listing, the usual lookups
    static constexpr int kSlots = 128;   // a power of two, at least twice kRoom

    // internal to the dictionary layer
    bool take();
    bool current() const;
    long slot_of(t_symbol* key) const;   // the key's first position, or -1

    t_dictionary* m_d = nullptr;
    ReadScope* m_outer = nullptr;
    bool m_installed = false;
    bool m_valid = false;
    int m_takes = 0;
    long m_n = 0;
    t_atom_long m_changes = 0;
    t_uint64 m_seq = 0;
    t_uint64 m_word = 0;
    t_linklist* m_list = nullptr;             // the list the listing is of
    t_symbol* m_keys[kRoom];
    t_dictionary_entry* m_entries[kRoom];     // null for a shared default
    const DefaultItem* m_items[kRoom];        // the shared default, when no entry
    unsigned char m_slots[kSlots];            // position + 1 of a key's first occurrence, 0 free
};

// The keys of d in its order, as dictionary_getkeys_ordered lists them: in
// room for Room keys here (keys_ordered_into), or listed in a new block when
// there are more. None when d has none or the listing fails.
template <long Room>
class OrderedKeys {
public:
    explicit OrderedKeys(t_dictionary* d) : m_d(d)
    {
        m_n = keys_ordered_into(d, m_room, Room);
        if (m_n >= 0) {
            m_keys = m_room;
            return;
        }
        m_n = 0;
        if (dictionary_getkeys_ordered(d, &m_n, &m_owned) != QOR_ERR_NONE || !m_owned) {
            m_n = 0;
            m_owned = nullptr;
        }
        m_keys = m_owned;
    }
    ~OrderedKeys()
    {
        if (m_owned)
            dictionary_freekeys(m_d, m_n, m_owned);
    }
    OrderedKeys(const OrderedKeys&) = delete;
    OrderedKeys& operator=(const OrderedKeys&) = delete;

    long size() const { return m_n; }
    t_symbol* operator[](long i) const { return m_keys[i]; }

private:
    t_dictionary* m_d;
    long m_n = 0;
    t_symbol** m_keys = nullptr;
    t_symbol** m_owned = nullptr;   // a listing of more keys than the room holds
    t_symbol* m_room[Room];
};

// Gives back everything retired so far, waiting (a bounded while) for the
// sections that may still hold it to end; answers whether nothing is left
// waiting. While other threads hold reader records, retired entries and
// values go in batches; tests that count frees call this first. The caller
// must not be inside a section.
bool drain_retired();

}  // namespace qor::dictionaries
