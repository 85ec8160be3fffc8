// Rows and sections of a data view, the selection calls forwarded to its
// views, applying messages to rows, sorting and type-to-select. Main thread;
// each section's row map has its own lock. Row changes reach the views as one
// "numrowschanged" notice after the change.
#include "jpatcherlib/dataview/jdataview_internal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/object/cpp_members.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/dataview/DataViewComponent.h"
#include "qor/qor_atom.h"
#include "qor/qor_sysmem.h"
#include "qor/qor_symbol.h"

namespace {

// The one sort record: sorting is not re-entrant and runs on the main thread.
t_jdataview_sortrec s_jdataview_rows_sortrec;

// Call this after the row maps have changed and with the list lock released. The mutex is not
// recursive, so a view that answered the notice by looking up a row with jdataview_row2id would
// otherwise block on it.
void rowsChanged(t_object* dv)
{
    jdataview_notifycomponents(dv, gensym("numrowschanged"), nullptr);
}

// Relies on a data view having at least one section at all times, since front() on an empty vector
// is undefined. jdataview_clear keeps the first section for this reason.
t_jsection* first(t_object* dv)
{
    return jdv(dv)->sections->front();
}

// Copies the rows into a block the caller must free with sysmem_freeptr, with one extra slot for
// the closing null: 3 rows take 4 slots. Null can mark the end because the row maps refuse null
// rows. An empty list still gives a block holding just the null, so a null result means the
// allocation failed.
void** nullTerminated(const std::vector<void*>& rows)
{
    auto** out = reinterpret_cast<void**>(sysmem_newptr(static_cast<t_ptr_int>((rows.size() + 1) * sizeof(void*))));
    if (!out)
        return nullptr;
    std::copy(rows.begin(), rows.end(), out);
    out[rows.size()] = nullptr;
    return out;
}

// Textual and numeric sorts read each row's cell once, then compare the keys:
// the order is the one the comparison of the cells' texts or values gives.
void sortByText(t_jsection* s)
{
    size_t n = static_cast<size_t>(indexmap_getsize(s->rows));
    std::vector<char> pool;                      // every key, zero-terminated, one after another
    // Holds offsets into the pool, not pointers, because the pool may move each time it grows. The
    // keys "ab" and "c" lie at offsets 0 and 3, each with its closing zero.
    std::vector<size_t> at(n);
    pool.reserve(n * 32);
    char text[512];
    for (size_t i = 0; i < n; ++i) {
        jdataview_getcelltext(s_jdataview_rows_sortrec.p_dv, s_jdataview_rows_sortrec.p_col->name, indexmap_datafromindex(s->rows, static_cast<long>(i)),
                              text, sizeof text);
        at[i] = pool.size();
        pool.insert(pool.end(), text, text + std::strlen(text) + 1);
    }
    // Taken only after the last insert, when the pool no longer moves. Nothing may be added to it
    // while the comparisons below use this pointer.
    const char* keys = pool.data();
    bool fwd = s_jdataview_rows_sortrec.p_fwd != 0;
    auto sorted = s_jdataview_rows_sortrec.p_col->casesensitive
        ? indexmap_sorted_positions(n, [&](size_t a, size_t b) {
              int r = std::strcmp(keys + at[a], keys + at[b]);
              // Equal keys answer true in both directions. The merge then takes the earlier row
              // first, so rows with the same text keep their order whether sorting forwards or
              // backwards.
              return fwd ? r <= 0 : r >= 0;
          })
        : indexmap_sorted_positions(n, [&](size_t a, size_t b) {
              int r = strcasecmp(keys + at[a], keys + at[b]);
              return fwd ? r <= 0 : r >= 0;
          });
    indexmap_reorder(s->rows, sorted);
}

void sortByNumber(t_jsection* s)
{
    long n = indexmap_getsize(s->rows);
    std::vector<double> keys(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) {
        t_atom a;
        // The atom is preset to 0 with a count of 1, so a client that writes nothing gives the key
        // 0. A count set to 0 gives the same key.
        atom_setlong(&a, 0);
        long count = 1;
        jdataview_getcellvalue(s_jdataview_rows_sortrec.p_dv, s_jdataview_rows_sortrec.p_col->name, indexmap_datafromindex(s->rows, i), &count, &a);
        keys[static_cast<size_t>(i)] = count > 0 ? atom_getfloat(&a) : 0.0;
    }
    bool fwd = s_jdataview_rows_sortrec.p_fwd != 0;
    // Forwards: b's value greater than a's; backwards: a's at least b's.
    indexmap_reorder(s->rows, indexmap_sorted_positions(static_cast<size_t>(n), [&](size_t a, size_t b) {
                         return fwd ? keys[b] > keys[a] : keys[a] >= keys[b];
                     }));
}

} // namespace

t_jsection* jdataview_newsection(t_object* dv, char* name, void* assoc, t_jsurface* icon, char initiallyopen,
                                 char headervisible)
{
    // The section is built in full before the lock is taken, so other threads never meet one
    // without its row map. A null name becomes the empty symbol.
    auto* s = new t_jsection{gensym(name ? name : ""), static_cast<char>(initiallyopen ? 1 : 0),
                             static_cast<char>(headervisible ? 1 : 0), indexmap_new(), assoc, icon};
    // Needed for the push alone: the vector may move its storage while jdataview_row2id walks it
    // on another thread.
    t_jdataview_listguard guard(*jdv(dv)->listlock);
    jdv(dv)->sections->push_back(s);
    return s;
}

int jdataview_numsections(t_object* dv)
{
    QOR_ASSERT_MAIN_THREAD();
    return static_cast<int>(jdv(dv)->sections->size());
}

t_jsection* jdataview_getnthsection(t_object* dv, long index)
{
    QOR_ASSERT_MAIN_THREAD();
    auto& s = *jdv(dv)->sections;
    // The lower bound is tested before the upper one, and any index outside the list gives null
    // instead of reading past the vector.
    return index >= 0 && index < static_cast<long>(s.size()) ? s[static_cast<size_t>(index)] : nullptr;
}

t_symbol* jdataview_section_getname(t_object*, t_jsection* section) { return section ? section->name : nullptr; }
int jdataview_section_isopen(t_object*, t_jsection* section) { return section ? section->open : 0; }
int jdataview_section_headervisible(t_object*, t_jsection* section) { return section ? section->headervisible : 0; }
// Like the getters above, this takes a null section and answers zero, so the result of a failed
// lookup can be passed straight in.
long jdataview_section_getnumrows(t_object*, t_jsection* section) { return section ? indexmap_getsize(section->rows) : 0; }

void jdataview_section_setopen(t_object* dv, t_jsection* section, long way)
{
    QOR_ASSERT_MAIN_THREAD();
    // Reduced to 0 or 1 before the comparison, so a way of 5 on an open section counts as no
    // change and sends no notice.
    char open = way ? 1 : 0;
    if (!section || section->open == open)
        return;
    section->open = open;
    rowsChanged(dv);
}

void jdataview_section_setheadervisible(t_object*, t_jsection* section, long way)
{
    QOR_ASSERT_MAIN_THREAD();
    if (section)
        section->headervisible = way ? 1 : 0;
}

void jdataview_addrowstosection(t_object* dv, t_jsection* section, long count, void** rowids)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!section || !rowids)
        return;
    indexmap_append_multi(section->rows, count, rowids);     // null rows are skipped
    // One notice for the whole batch. Adding many rows through this call updates the views once,
    // where adding them singly does so for every row.
    rowsChanged(dv);
}

void jdataview_addrowtosection(t_object* dv, t_jsection* section, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    jdataview_addrowstosection(dv, section, 1, &rowid);
}

void jdataview_addrow(t_object* dv, void* rowid) { jdataview_addrowtosection(dv, first(dv), rowid); }
void jdataview_addrows(t_object* dv, long count, void** rowids) { jdataview_addrowstosection(dv, first(dv), count, rowids); }

void jdataview_deleterowsfromsection(t_object* dv, t_jsection* section, long count, void** rowids)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!section || !rowids)
        return;
    indexmap_delete_multi(section->rows, count, rowids);
    // Enabled states are keyed by row pointer. If they stayed behind, a later row that happened to
    // get the same pointer would take over the old row's disabled state.
    jdataview_forgetenabled(dv, count, rowids);
    rowsChanged(dv);
}

void jdataview_deleterowfromsection(t_object* dv, t_jsection* section, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!section)
        return;
    indexmap_delete(section->rows, rowid);
    jdataview_forgetenabled(dv, 1, &rowid);
    rowsChanged(dv);
}

void jdataview_deleterow(t_object* dv, void* rowid) { jdataview_deleterowfromsection(dv, first(dv), rowid); }
void jdataview_deleterows(t_object* dv, long count, void** rowids) { jdataview_deleterowsfromsection(dv, first(dv), count, rowids); }

void jdataview_clear(t_object* dv)
{
    QOR_ASSERT_MAIN_THREAD();
    {
        // Held across the whole teardown, because a redraw call on another thread may be walking
        // these sections and would otherwise read a row map that has just been freed.
        t_jdataview_listguard guard(*jdv(dv)->listlock);
        auto& sections = *jdv(dv)->sections;
        for (t_jsection* s : sections)
            indexmap_clear(s->rows);
        // Starts at 1: the first section is emptied but kept, as the calls that name no section
        // use it. Pointers to the other sections are dead after this.
        for (size_t i = 1; i < sections.size(); ++i) {
            indexmap_free(sections[i]->rows);
            delete sections[i];
        }
        // The vector holds plain pointers, so resizing drops the entries without freeing anything.
        // That is why the loop above deletes the sections first.
        sections.resize(1);
    }
    jdv(dv)->enabledstate->clear();
    rowsChanged(dv);
}

int jdataview_getnumrows(t_object* dv)
{
    QOR_ASSERT_MAIN_THREAD();
    long n = 0;
    // Counts the rows of closed sections too, so the sum can be larger than the number of rows on
    // show.
    for (t_jsection* s : *jdv(dv)->sections)
        n += indexmap_getsize(s->rows);
    return static_cast<int>(n);
}

// The reverse of jdataview_row2id: index counts from 0 within the given section, not through the
// whole data view.
void* jdataview_id2row(t_object*, t_jsection* section, long index)
{
    QOR_ASSERT_MAIN_THREAD();
    return section ? indexmap_datafromindex(section->rows, index) : nullptr;
}

// Any thread (the redraw calls): walks the sections under the list lock.
long jdataview_row2id(t_object* dv, void* rowid, t_jsection** section)
{
    t_jdataview_listguard guard(*jdv(dv)->listlock);
    for (t_jsection* s : *jdv(dv)->sections) {
        long pos = 0;
        if (indexmap_indexfromdata(s->rows, rowid, &pos) == 0) {
            if (section)
                *section = s;
            // The position is relative to the section found. With sections of 3 and 5 rows, the
            // first row of the second one gives 0, so the answer is of use only together with
            // section.
            return pos;
        }
    }
    // An unknown row still sets section, to the first one. Callers must test the result for -1 and
    // not take a non-null section as a sign of success.
    if (section)
        *section = first(dv);
    return -1;
}

void** jdataview_section_getallrows(t_object* dv, t_jsection* section, long* count)
{
    QOR_ASSERT_MAIN_THREAD();
    // Set before the view is looked up, so a data view without a view gives null and a count of 0.
    if (count)
        *count = 0;
    DataViewComponent* view = jdataview_firstview(jdv(dv));
    return view ? view->getRowsForSection(section, count) : nullptr;
}

void** jdataview_getallrows(t_object* dv)
{
    QOR_ASSERT_MAIN_THREAD();
    DataViewComponent* view = jdataview_firstview(jdv(dv));
    // Without a view the answer is null, even if the sections hold rows. With one, the list runs
    // through all sections in order, closed ones included, and the caller frees it.
    if (!view)
        return nullptr;
    std::vector<void*> rows;
    for (t_jsection* s : *jdv(dv)->sections)
        for (long i = 0, n = indexmap_getsize(s->rows); i < n; ++i)
            rows.push_back(indexmap_datafromindex(s->rows, i));
    return nullTerminated(rows);
}

// Selection, per view.
void jdataview_selectnoneforview(t_object* dv, t_object* pv)
{
    QOR_ASSERT_MAIN_THREAD();
    if (DataViewComponent* v = jdataview_viewforpatcherview(jdv(dv), pv))
        v->deselect();
}

void jdataview_selectallforview(t_object* dv, t_object* pv)
{
    QOR_ASSERT_MAIN_THREAD();
    if (DataViewComponent* v = jdataview_viewforpatcherview(jdv(dv), pv))
        v->selectAll();
}

void** jdataview_getselectedrowsforview(t_object* dv, t_object* pv)
{
    QOR_ASSERT_MAIN_THREAD();
    DataViewComponent* v = jdataview_viewforpatcherview(jdv(dv), pv);
    return v ? v->getSelection() : nullptr;
}

int jdataview_selectedrowcountforview(t_object* dv, t_object* pv)
{
    QOR_ASSERT_MAIN_THREAD();
    DataViewComponent* v = jdataview_viewforpatcherview(jdv(dv), pv);
    return v ? v->selectedRowCount() : 0;
}

// The calls without a patcher view pass null and leave the choice of view to
// jdataview_viewforpatcherview.
void jdataview_selectnone(t_object* dv) { jdataview_selectnoneforview(dv, nullptr); }
void jdataview_selectall(t_object* dv) { jdataview_selectallforview(dv, nullptr); }
void** jdataview_getselectedrows(t_object* dv) { return jdataview_getselectedrowsforview(dv, nullptr); }
int jdataview_selectedrowcount(t_object* dv) { return jdataview_selectedrowcountforview(dv, nullptr); }

void jdataview_selectcellinview(t_object* dv, t_object* pv, t_symbol* colname, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    if (pv)
        if (DataViewComponent* v = jdataview_viewforpatcherview(jdv(dv), pv)) {
            t_jsection* s = nullptr;
            long index = jdataview_row2id(dv, rowid, &s);
            // Tested by index because a row that was not found comes back with the first section
            // in s, and selecting there would pick a wrong place.
            if (index >= 0) {
                v->selectRowInSection(s, index);
                v->scrollRowIntoView(s, index);
            }
        }
    // Runs whether or not a view was given or the row was found above, so the cell itself is
    // selected through the general call in every case.
    jdataview_selectcell(dv, colname, rowid);
}

void jdataview_deleteselectedrowsforview(t_object* dv, t_object* pv)
{
    QOR_ASSERT_MAIN_THREAD();
    DataViewComponent* v = jdataview_viewforpatcherview(jdv(dv), pv);
    // The list belongs to this function and is freed at the end, so it can still be read after the
    // selection is dropped.
    void** rows = v ? v->getSelection() : nullptr;
    if (!rows)
        return;
    long n = 0;
    while (rows[n])
        ++n;
    // Done before the rows go, so the view no longer has them selected when the row change notice
    // reaches it.
    v->deselect();
    jdataview_deleterows(dv, n, rows);
    sysmem_freeptr(rows);
}

void jdataview_deleteselectedrows(t_object* dv) { jdataview_deleteselectedrowsforview(dv, nullptr); }

// Sends msg once per row, or once per row and column when allcols is set: 2 rows and 3 columns
// make 2 or 6 messages. The arguments differ as well, the row alone or the column name and the
// row, so the client's method must fit the form used. The list must end in null.
void jdataview_applytorows(t_object* dv, t_symbol* msg, long allcols, void** rows)
{
    QOR_ASSERT_MAIN_THREAD();
    t_object* client = jdv(dv)->client;
    if (!client || !rows || !msg)
        return;
    for (void** r = rows; *r; ++r) {
        if (!allcols) {
            object_method(client, msg, *r);
            continue;
        }
        for (long i = 0; t_jcolumn* col = jdataview_getnthcolumn(dv, i); ++i)
            object_method(client, msg, col->name, *r);
    }
}

void jdataview_applytoselectedrows(t_object* dv, t_symbol* msg, long allcols)
{
    QOR_ASSERT_MAIN_THREAD();
    void** rows = jdataview_getselectedrows(dv);
    // With no selection rows may be null, which jdataview_applytorows accepts; only the freeing
    // needs its own test.
    jdataview_applytorows(dv, msg, allcols, rows);
    if (rows)
        sysmem_freeptr(rows);
}

void jdataview_gettextinrows(t_object* dv, void** rows, char* sep, char** text)
{
    QOR_ASSERT_MAIN_THREAD();
    if (!rows || !text)
        return;
    std::string out;
    for (void** r = rows; *r; ++r) {
        bool any = false;
        for (long i = 0; t_jcolumn* col = jdataview_getnthcolumn(dv, i); ++i) {
            if (col->hidden)
                continue;
            char cell[512];
            jdataview_getcelltext(dv, col->name, *r, cell, sizeof cell);
            // Empty cells are left out together with their separator, so the fields do not line up
            // by column: "a", "", "c" with a comma gives "a,c". A row with no text at all adds no
            // line.
            if (!cell[0])
                continue;
            if (any && sep)
                out += sep;
            out += cell;
            any = true;
        }
        if (any)
            out += '\r';
    }
    // The caller's pointer is left untouched here, so it must be set to null beforehand for the
    // caller to tell that there was no text. Otherwise it receives a block that the caller frees.
    if (out.empty())
        return;
    *text = static_cast<char*>(sysmem_newptr(static_cast<t_ptr_int>(out.size() + 1)));
    if (*text)
        std::memcpy(*text, out.c_str(), out.size() + 1);
}

void jdataview_sort(t_object* dv, t_symbol* colname, long fwd)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcolumn* col = jdataview_getnamedcolumn(dv, colname);
    if (!col || !col->sortable)
        return;
    t_object* client = jdv(dv)->client;
    // Filled in before the loop because both sort helpers read the column, the direction and the
    // data view from it. The client is given its address through "sortdata"; being static, it
    // stays valid after this call, but the next sort overwrites it.
    s_jdataview_rows_sortrec = {col, static_cast<char>(fwd), client, dv};
    for (t_jsection* s : *jdv(dv)->sections) {
        if (col->customsort) {
            // The function is called directly below, with no message in between, so there must be
            // a real method. A client without it leaves the section in its present order.
            if (!jdataview_clienthas(client, col->customsort))
                continue;
            auto less = qor::fn_cast<long (*)(void*, void*)>(object_getmethod(client, col->customsort));
            // Sent before sorting, since the comparison function receives just two rows and must
            // already know the column and the direction.
            object_method(client, gensym("sortdata"), colname, &s_jdataview_rows_sortrec);
            // With overridesort the client is told about the sort through "sortdata", and the row
            // map is not reordered here.
            if (!col->overridesort)
                indexmap_sort(s->rows, less);
        } else if (client) {
            col->numeric ? sortByNumber(s) : sortByText(s);
        }
    }
    col->sortdirection = static_cast<char>(fwd);
}

int jdataview_getsortcolumn(t_object* dv)
{
    QOR_ASSERT_MAIN_THREAD();
    DataViewComponent* view = jdataview_firstview(jdv(dv));
    return view ? view->getSortColumn() : 0;
}

namespace {

void upper(char* s)
{
    // The cast matters: toupper is undefined for negative values, which bytes above 127 would
    // become where char is signed.
    for (; *s; ++s)
        *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

void buildNavCache(t_object* dv)
{
    t_jdataview* x = jdv(dv);
    qor::members_new(x->navcache);
    for (t_jsection* s : *x->sections) {
        // Rows of closed sections are not entered, so typing never leads to a row that is folded
        // away.
        if (!s->open)
            continue;
        for (long i = 0, n = indexmap_getsize(s->rows); i < n; ++i) {
            _ncentry e{};
            e.row = indexmap_datafromindex(s->rows, i);
            char cell[512];
            jdataview_getcelltext(dv, x->searchcolumn->name, e.row, cell, sizeof cell);
            // At most 31 characters are copied, and the entry starts zeroed, so the last byte
            // remains 0. Longer texts that agree in those 31 characters count as equal and keep
            // their row order in the stable sort.
            std::memcpy(e.text, cell, std::min<size_t>(31, std::strlen(cell)));
            upper(e.text);
            x->navcache->push_back(e);
        }
    }
    std::stable_sort(x->navcache->begin(), x->navcache->end(),
                     [](const _ncentry& a, const _ncentry& b) { return strcasecmp(a.text, b.text) < 0; });
}

// Finds the row whose text shares the longest start with the typed text, in a cache sorted by
// text. With APPLE, BANANA, BERRY and "be" typed, BANANA matches 1 character, then BERRY matches 2
// and wins. If no first letter matches, the nearest neighbour is taken: "c" between APPLE and DATE
// gives DATE.
void* searchNavCache(const std::vector<_ncentry>& cache, const char* typed)
{
    char text[56] = {};
    std::strncpy(text, typed, sizeof text - 1);     // longer typed text is cut to 55 characters
    upper(text);
    long len = static_cast<long>(std::strlen(text)), best = 0, prevfirst = 0, firstchar = (unsigned char)text[0];
    const _ncentry* found = nullptr;
    for (size_t n = 0; n < cache.size(); ++n) {
        const _ncentry& e = cache[n];
        bool stop = false;
        for (long i = 0; i < len; ++i) {
            // The typed text can be longer than an entry, but the index stays inside it: the
            // entry's closing zero never equals a typed character, so the loop breaks there at the
            // latest.
            if (e.text[i] == text[i]) {
                // best is the number of characters the found entry matches. Only a longer match
                // replaces it, so among equals the first in sorted order stays.
                if (i >= best) {
                    found = &e;
                    best = i + 1;
                }
                continue;
            }
            // A mismatch earlier than the best match means the sorted list has moved past the
            // entries with that start, so none that follow can do better.
            if (i < best && found && found != &e)
                stop = true;
            break;
        }
        if (stop)
            break;
        long ef = (unsigned char)e.text[0];
        if (!found && n > 0 && firstchar >= prevfirst && firstchar <= ef) {
            found = &e;
            // Keeps this neighbour provisional: with best at 0, any later entry that matches the
            // first letter still replaces it.
            best = 0;
        }
        prevfirst = ef;
    }
    if (found)
        return found->row;
    if (cache.empty())
        return nullptr;
    // Typed text that sorts before or after the whole cache goes to its first or last row.
    if (firstchar <= (unsigned char)cache.front().text[0])
        return cache.front().row;
    if (firstchar >= (unsigned char)cache.back().text[0])
        return cache.back().row;
    return nullptr;
}

} // namespace

void jdataview_keynavigate(t_object* dv, char* buffer)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jdataview* x = jdv(dv);
    if (!x->searchcolumn || !buffer)
        return;
    // An empty buffer ends a round of typing and drops the cache. Until then the cache is reused,
    // so each further key searches the rows as they were when the round began.
    if (!buffer[0]) {
        qor::members_free(x->navcache);
        return;
    }
    if (!x->navcache)
        buildNavCache(dv);
    void* row = searchNavCache(*x->navcache, buffer);
    if (!row)
        return;
    jdataview_forcecellvisible(dv, x->searchcolumn->name, row);
    jdataview_selectcell(dv, x->searchcolumn->name, row);
}
