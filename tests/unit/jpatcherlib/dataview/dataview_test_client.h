// A data view client for tests: rows are small integers cast to pointers;
// each row has a text and a number per column, and the client records the
// value messages, "sortdata" calls and selections it receives.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "jpatcherlib/dataview/jdataview_internal.h"
#include "method_cast.h"
#include "qor/qor.h"

namespace dvtest {

// Test doubles for a data view's client, plus a fixture that joins one client to one view. The
// client's methods keep nothing in the object: text, numbers and the log of received messages all
// sit in one shared state, keyed by column name and row number. A test fills that state, drives
// the view, then reads the log or the row order back. Building a fixture wipes the state, so texts
// and numbers must be set after it is built, and two fixtures alive together would share one
// state.
struct Client {
    t_object ob;
};

struct ClientState {
    std::map<std::pair<std::string, long>, std::string> text;    // (column, row) -> text
    std::map<std::pair<std::string, long>, double> number;
    std::vector<std::string> received;                          // "value col row n", "sortdata col", ...
    long selectedAnswer = 7;
};

inline ClientState& state()
{
    static ClientState s;
    return s;
}

// The number itself becomes the pointer and is never dereferenced. Row 0 would be a null pointer,
// so numbering starts at 1.
inline void* row(long r)
{
    return reinterpret_cast<void*>(r);
}

inline long rowNumber(void* r)
{
    return static_cast<long>(reinterpret_cast<intptr_t>(r));
}

// A cell with no stored text leaves the buffer untouched. Longer text is cut to size - 1
// characters and still terminated.
inline void client_getcelltext(Client*, t_symbol* col, void* r, char* text, long size)
{
    auto it = state().text.find({col->s_name, rowNumber(r)});
    if (it != state().text.end())
        snprintf(text, static_cast<size_t>(size), "%s", it->second.c_str());
}

// Without a stored number, argc and argv stay as the caller set them, so an absent value differs
// from a stored 0.
inline void client_getcellvalue(Client*, t_symbol* col, void* r, long* argc, t_atom* argv)
{
    auto it = state().number.find({col->s_name, rowNumber(r)});
    if (it == state().number.end())
        return;
    atom_setfloat(argv, it->second);
    *argc = 1;
}

// The log holds the value as an integer while the map keeps the float: 2.5 for row 3 of column "n"
// logs "value n 3 2" and stores 2.5. With no atoms it logs -1 and keeps the old number.
inline void client_value(Client*, t_symbol* col, void* r, long argc, t_atom* argv)
{
    state().received.push_back("value " + std::string(col->s_name) + " " + std::to_string(rowNumber(r)) + " "
                               + std::to_string(argc ? atom_getlong(argv) : -1));
    if (argc)
        state().number[{col->s_name, rowNumber(r)}] = atom_getfloat(argv);
}

inline void client_sortdata(Client*, t_symbol* col, t_jdataview_sortrec*)
{
    state().received.push_back("sortdata " + std::string(col->s_name));
}

// Custom comparison: descending row numbers.
inline long client_bigfirst(void* a, void* b)
{
    return rowNumber(a) > rowNumber(b);
}

inline long client_selected(Client*, t_symbol* col, void* r)
{
    state().received.push_back("selected " + std::string(col->s_name) + " " + std::to_string(rowNumber(r)));
    return state().selectedAnswer;
}

inline void client_getrowcolor(Client*, void* r, long odd, t_jrgba* c)
{
    *c = rowNumber(r) == 2 ? t_jrgba{1, 0, 0, 1} : (odd ? t_jrgba{0.95, 0.95, 0.95, 1} : t_jrgba{1, 1, 1, 1});
}

inline t_class* clientClass()
{
    static t_class* c = [] {
        t_class* k = class_new("dvtest_client", nullptr, nullptr, sizeof(Client), nullptr, 0);
        class_addmethod(k, as_method(client_getcelltext), "getcelltext", A_CANT, 0);
        class_addmethod(k, as_method(client_getcellvalue), "getcellvalue", A_CANT, 0);
        class_addmethod(k, as_method(client_value), "value", A_CANT, 0);
        class_addmethod(k, as_method(client_sortdata), "sortdata", A_CANT, 0);
        class_addmethod(k, as_method(client_bigfirst), "bigfirst", A_CANT, 0);
        class_addmethod(k, as_method(client_selected), "selected", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A data view with a client; freed with the fixture.
struct DataView {
    DataView()
    {
        // Must come first: it drops whatever an earlier test left in the shared state.
        state() = ClientState{};
        client = static_cast<Client*>(object_alloc(clientClass()));
        dv = static_cast<t_object*>(jdataview_new());
        jdataview_setclient(dv, &client->ob);
    }
    ~DataView()
    {
        // The view goes before the client it was given, so it never outlives that client.
        object_free(dv);
        object_free(client);
    }
    DataView(const DataView&) = delete;
    DataView& operator=(const DataView&) = delete;

    // Adds rows and gives each a text in the named column.
    void addTextRows(const char* column, std::initializer_list<const char*> texts, long firstRow = 1)
    {
        long r = firstRow;
        for (const char* t : texts) {
            // Stored before the row is added, so the text is there if adding makes the view ask
            // for it. A second call needs a later firstRow, or it overwrites the texts of rows 1,
            // 2 and so on.
            state().text[{column, r}] = t;
            jdataview_addrow(dv, row(r++));
        }
    }

    // Reads the rows as the view now orders them; with no section given, the first one is used.
    std::vector<long> order(t_jsection* s = nullptr)
    {
        if (!s)
            s = jdataview_getnthsection(dv, 0);
        std::vector<long> out;
        for (long i = 0; i < jdataview_section_getnumrows(dv, s); ++i)
            out.push_back(rowNumber(jdataview_id2row(dv, s, i)));
        return out;
    }

    Client* client;
    t_object* dv;
};

} // namespace dvtest
