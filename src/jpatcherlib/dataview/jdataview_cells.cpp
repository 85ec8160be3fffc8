// The cell questions of the system's own views and editors, the clue calls
// and the clipboard calls of the data view. Main thread only. Outputs are
// preset before the client is asked, so a client without the method leaves a
// defined answer; no message goes out without a client, a row and a column.
#include "jpatcherlib/dataview/jdataview_cells.h"

#include "core/object/debug_check.h"
#include "core/object/plugin_call.h"
#include "jpatcherlib/dataview/DataViewComponent.h"
#include "core/object/prelude.h"
#include "qor/qor_attr.h"
#include "qor/qor_symbol.h"

namespace {

// All three function pointers start null, so each caller tests the one it needs before calling it.
// With no sink set, clues are simply dropped.
t_jdataview_cluesink s_clue {};                  // main thread only

// The one gate in front of the client for nearly all cell questions. A null column name, a null
// row id and a data view without a client all give null, so callers need a single test. Row ids
// are opaque pointers, and a client that used 0 as an id would never be asked about that row.
t_object* clientfor(t_object* dv, t_symbol* colname, void* rowid)
{
    return colname && rowid ? jdv(dv)->client : nullptr;
}

void clue_message(const char* headline, const char* text)
{
    if (s_clue.writemessage)
        s_clue.writemessage(headline, text);
}

void clue_clear()
{
    if (s_clue.clear)
        s_clue.clear();
}

// The order matters: the null test comes first, so the first character is read only from a real
// string.
bool filled(const char* s) { return s && s[0]; }

} // namespace

void jdataview_setcluesink(const t_jdataview_cluesink* sink)
{
    QOR_ASSERT_MAIN_THREAD();
    // The struct is copied, so the caller's own may go out of scope afterwards. Passing null
    // resets every pointer, which turns clues off again.
    s_clue = sink ? *sink : t_jdataview_cluesink{};
}

long jdataview_getcelltextlength(t_object* dv, t_symbol* colname, void* rowid, long* length)
{
    QOR_ASSERT_MAIN_THREAD();
    if (length)
        *length = 0;
    t_object* client = clientfor(dv, colname, rowid);
    // The method check separates an empty cell from a client that cannot tell: the first answers 0
    // with length 0, the second answers -1. A null length is refused here because the client is
    // handed the pointer to write through.
    if (!client || !length || !jdataview_clienthas(client, gensym("getcelltextlength")))
        return -1;
    object_method(client, gensym("getcelltextlength"), colname, rowid, length);
    return 0;
}

long jdataview_getcellunits(t_object* dv, t_symbol* colname, void* rowid, char* text, long maxlen)
{
    QOR_ASSERT_MAIN_THREAD();
    // The buffer is emptied before the client is looked up, so a caller that ignores the -1 still
    // reads an empty string.
    if (text && maxlen > 0)
        text[0] = 0;
    t_object* client = clientfor(dv, colname, rowid);
    if (!client || !text || maxlen <= 0)
        return -1;
    object_method(client, gensym("getcellunits"), colname, rowid, text, maxlen);
    // Ends the string whatever the client wrote. With maxlen 8 the zero goes into text[7], which
    // leaves room for 7 characters.
    text[maxlen - 1] = 0;
    return 0;
}

long jdataview_getcellunitsyms(t_object* dv, t_symbol* colname, void* rowid, long* argc, t_atom** argv)
{
    QOR_ASSERT_MAIN_THREAD();
    if (argc)
        *argc = 0;
    if (argv)
        *argv = nullptr;
    t_object* client = clientfor(dv, colname, rowid);
    if (!client)
        return -1;
    // Unlike the text length call, there is no check for the method. An answer of 0 means only
    // that there was a client to ask, so callers go by argc, which stays 0 if nothing was filled
    // in.
    object_method(client, gensym("getcellunitsyms"), colname, rowid, argc, argv);
    return 0;
}

long jdataview_setcellunits(t_object* dv, t_symbol* colname, void* rowid, t_symbol* units)
{
    QOR_ASSERT_MAIN_THREAD();
    t_object* client = clientfor(dv, colname, rowid);
    if (!client)
        return -1;
    // The client's own result is not passed on: 0 says the units were sent, not that they were
    // accepted.
    object_method(client, gensym("setcellunits"), colname, rowid, units);
    return 0;
}

void jdataview_getcellicon(t_object* dv, t_symbol* colname, void* rowid, t_jsurface** surface)
{
    QOR_ASSERT_MAIN_THREAD();
    if (surface)
        *surface = nullptr;
    // A surface that is still null afterwards means the cell has no icon or there was no one to
    // ask; the two are not told apart.
    if (t_object* client = clientfor(dv, colname, rowid))
        object_method(client, gensym("getcellicon"), colname, rowid, surface);
}

long jdataview_getcelldescription(t_object* dv, t_symbol* colname, void* rowid, char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    if (t_object* client = clientfor(dv, colname, rowid))
        object_method(client, gensym("getcelldescription"), colname, rowid, text);
    return 0;
}

void* jdataview_getcellfilterval(t_object* dv, t_symbol* colname, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    t_object* client = clientfor(dv, colname, rowid);
    // The value is handed back as the client gave it, and its meaning is between the client and
    // the caller. Null also stands for a missing client, row or column.
    return client ? object_method(client, gensym("getcellfilterval"), colname, rowid) : nullptr;
}

long jdataview_getcellfiletypes(t_object* dv, t_symbol* colname, void* rowid, long* count, t_fourcc** types,
                                char* mustfree)
{
    if (count)
        *count = 0;
    if (types)
        *types = nullptr;
    if (mustfree)
        *mustfree = 0;
    if (t_object* client = clientfor(dv, colname, rowid))
        object_method(client, gensym("getcellfiletypes"), colname, rowid, count, types, mustfree);
    // The result is 0 in every case, so callers must look at count to learn whether there are file
    // types.
    return 0;
}

long jdataview_getcellindent(t_object* dv, t_symbol* colname, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcolumn* col = colname ? jdataview_getnamedcolumn(dv, colname) : nullptr;
    t_object* client = clientfor(dv, colname, rowid);
    // A column without indent spacing is settled here, which spares a message to the client for
    // each of its cells.
    if (!col || col->indentspacing == 0 || !client)
        return 0;
    // The client answers with a plain integer carried in the pointer-sized result, not with an
    // address.
    auto level = reinterpret_cast<long>(object_method(client, gensym("getcellindentlevel"), colname, rowid));
    // The product is worked out as a double and then cut, not rounded: level 3 with a spacing of
    // 12.5 gives 37.5, which becomes 37.
    return static_cast<long>(static_cast<double>(level) * col->indentspacing);
}

QOR_CALLS_PLUGIN void jdataview_clientpaintcell(t_object* dv, t_symbol* msg, t_object* pv, t_symbol* colname,
                                                void* rowid, double width, double height, long selected)
{
    t_object* client = clientfor(dv, colname, rowid);
    if (!client || !msg)
        return;
    // The custom-paint message takes two doubles: its function is called directly.
    if (!jdataview_clienthas(client, msg))
        return;
    t_object* receiver = client;
    method m = object_getmethod(client, msg);
    using fn = void (*)(t_object*, t_object*, t_symbol*, void*, long, double, double);
    // The client's function takes selected before width and height, while this call takes it last.
    // Keep the fn type and the argument list in step, since the compiler cannot check them against
    // the client's function.
    qor::fn_cast<fn>(m)(receiver, pv, colname, rowid, selected, width, height);
}

void jdataview_entermodalstate(t_object* dv, long way)
{
    QOR_ASSERT_MAIN_THREAD();
    // This concerns the client as a whole, not a cell, so it reads the client directly instead of
    // going through clientfor. Any non-zero way is stored as 1.
    if (t_object* client = jdv(dv)->client)
        object_attr_setchar(client, gensym("modal"), way ? 1 : 0);
}

void jdataview_cellenter(t_object* dv, t_symbol* colname, void* rowid)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcolumn* col = colname ? jdataview_getnamedcolumn(dv, colname) : nullptr;
    t_object* client = clientfor(dv, colname, rowid);
    if (!col || !client || !col->cellcluemsg)
        return;
    char* headline = nullptr;
    char* text = nullptr;
    char ismessage = 0, usertext = 0;
    // The client fills in both strings and two flags. All four are preset, so a client that writes
    // nothing gives no clue and the test below ends the call.
    object_method(client, col->cellcluemsg, colname, rowid, &headline, &text, &ismessage, &usertext);
    if (!filled(headline) || !filled(text))
        return;
    // ismessage picks the sink's function. Only the writetext path carries usertext along.
    if (ismessage)
        clue_message(headline, text);
    else if (s_clue.writetext)
        s_clue.writetext(usertext, headline, text);
}

// Clears whatever clue is showing, without asking the client or looking at which cell was left.
void jdataview_cellexit(t_object*)
{
    QOR_ASSERT_MAIN_THREAD();
    clue_clear();
}

void jdataview_columnheadermouse(t_object* dv, t_jcolumn* col, long kind)
{
    QOR_ASSERT_MAIN_THREAD();
    // Leaving a header, or being over no column at all, clears the clue; entering and moving both
    // go on to ask the client, which is told which of the two it is through kind.
    if (kind == 2 || !col) {
        clue_clear();
        return;
    }
    t_jdataview* x = jdv(dv);
    char* headline = nullptr;
    char* text = nullptr;
    char ismessage = 0;
    if (x->client && x->columnheadercluemsg) {
        object_method(x->client, x->columnheadercluemsg, col, kind, &headline, &text, &ismessage);
        if (filled(headline) && filled(text)) {
            if (ismessage)
                clue_message(headline, text);
            else if (s_clue.writetext)
                s_clue.writetext(0, headline, text);
        }
    }
    // This also covers a data view with no client or no header clue message, because headline is
    // then still null. A headline that came without a text does not reach this fallback.
    if (!filled(headline))
        clue_message("jdataview", "columnheader");
}

void jdataview_getcolumnmenuforcell(t_object* dv, t_symbol* colname, void* rowid, long* argc, t_atom** argv,
                                    char** enabled)
{
    t_jcolumn* col = colname ? jdataview_getnamedcolumn(dv, colname) : nullptr;
    t_object* client = clientfor(dv, colname, rowid);
    // First half of a custom cell menu: the column's set message lets the client fill in the items
    // and their enabled flags. The choice comes back later through jdataview_cellcolumnmenuresult
    // and the column's separate result message.
    if (col && client && col->custommenu_setmsg)
        object_method(client, col->custommenu_setmsg, colname, rowid, argc, argv, enabled);
}

void jdataview_cellcolumnmenuresult(t_object* dv, t_symbol* colname, void* rowid, long result)
{
    QOR_ASSERT_MAIN_THREAD();
    t_jcolumn* col = colname ? jdataview_getnamedcolumn(dv, colname) : nullptr;
    t_object* client = clientfor(dv, colname, rowid);
    if (col && client && col->custommenu_resultmsg)
        object_method(client, col->custommenu_resultmsg, colname, rowid, result);
}

// The four clipboard calls work alike: they act on the first view only, even when several patcher
// views show this data view, and do nothing when there is none.
void jdataview_cellcut(t_object* dv)
{
    QOR_ASSERT_MAIN_THREAD();
    if (DataViewComponent* c = jdataview_firstview(jdv(dv)))
        c->cellCut();
}

void jdataview_cellcopy(t_object* dv)
{
    QOR_ASSERT_MAIN_THREAD();
    if (DataViewComponent* c = jdataview_firstview(jdv(dv)))
        c->cellCopy();
}

void jdataview_cellpaste(t_object* dv)
{
    QOR_ASSERT_MAIN_THREAD();
    if (DataViewComponent* c = jdataview_firstview(jdv(dv)))
        c->cellPaste();
}

void jdataview_cellclear(t_object* dv)
{
    QOR_ASSERT_MAIN_THREAD();
    if (DataViewComponent* c = jdataview_firstview(jdv(dv)))
        c->cellClear();
}

long jdataview_iscelltextselected(t_object* dv, char forpaste)
{
    QOR_ASSERT_MAIN_THREAD();
    DataViewComponent* c = jdataview_firstview(jdv(dv));
    // The conditional covers the whole && expression, so a data view without a view answers 0, the
    // same as one with nothing to copy or paste.
    return c && c->enableCellTextMenu(forpaste != 0) ? 1 : 0;
}
