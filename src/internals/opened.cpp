// opened reports the files the user opens (dropped on the program, or data
// files of a project) whose type it waits for: their full path, file name and
// four-char type leave its three outlets on the main thread; it may also load
// a document of its own each time. The class is made on its first use; the
// objects form one list, newest first.
//
// Main thread only: the list and the queue elements have no lock.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/files/loader_patcher.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"
#include "internals/builtins.h"
#include "qor/qor_class.h"
#include "qor/qor_inletoutlet.h"
#include "qor/qor_object.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_sched.h"
#include "qor/qor_symbol.h"

using qor::builtin::as_method;

namespace {

constexpr t_fourcc fourcc(const char (&s)[5])
{
    return (t_fourcc(static_cast<unsigned char>(s[0])) << 24) | (t_fourcc(static_cast<unsigned char>(s[1])) << 16) |
           (t_fourcc(static_cast<unsigned char>(s[2])) << 8) | t_fourcc(static_cast<unsigned char>(s[3]));
}

constexpr t_fourcc kAny = fourcc("----");

struct t_opened {
    t_object ob;
    t_qelem* qelem;
    t_symbol* path;       // last full path
    t_symbol* filename;   // last file name
    t_symbol* type;       // last type, four characters
    void* out_path;
    void* out_name;
    void* out_type;
    t_fourcc wanted;      // "----": any type
    t_symbol* document;   // loaded at each file, empty for none
    t_opened* next;       // the list of opened objects, newest first
};

t_class* s_opened_class = nullptr;
t_opened* s_first = nullptr;

t_fourcc type_of(t_symbol* s)
{
    if (!s || !s->s_name[0])
        return kAny;
    char c[4] = {' ', ' ', ' ', ' '};   // shorter names are padded with blanks
    for (int i = 0; i < 4 && s->s_name[i]; ++i)
        c[i] = s->s_name[i];
    return (t_fourcc(static_cast<unsigned char>(c[0])) << 24) | (t_fourcc(static_cast<unsigned char>(c[1])) << 16) |
           (t_fourcc(static_cast<unsigned char>(c[2])) << 8) | t_fourcc(static_cast<unsigned char>(c[3]));
}

t_symbol* symbol_of(t_fourcc t)
{
    const char c[5] = {static_cast<char>(t >> 24), static_cast<char>(t >> 16), static_cast<char>(t >> 8),
                       static_cast<char>(t), 0};
    return gensym(c);
}

void opened_qfn(t_opened* x)
{
    outlet_anything(x->out_type, x->type, 0, nullptr);
    outlet_anything(x->out_name, x->filename, 0, nullptr);
    outlet_anything(x->out_path, x->path, 0, nullptr);
}

void* opened_new(t_symbol* type, t_symbol* document)
{
    auto* x = static_cast<t_opened*>(object_alloc(s_opened_class));
    if (!x)
        return nullptr;
    x->out_type = outlet_new(x, nullptr);
    x->out_name = outlet_new(x, nullptr);
    x->out_path = outlet_new(x, nullptr);
    x->qelem = qelem_new(x, as_method(opened_qfn));
    x->path = x->filename = x->type = gensym("");
    x->wanted = type_of(type);
    x->document = document ? document : gensym("");
    x->next = s_first;
    s_first = x;
    return x;
}

void opened_free(t_opened* x)
{
    for (t_opened** at = &s_first; *at; at = &(*at)->next)
        if (*at == x) {
            *at = x->next;
            break;
        }
    if (x->qelem)
        qelem_free(x->qelem);
}

void opened_bang(t_opened* x)
{
    opened_qfn(x);
}

void opened_assist(t_opened*, void*, long m, long a, char* s)
{
    if (!s)
        return;
    static const char* const outs[] = {" Pathname", " Filename", " Four-character Type Code"};
    std::snprintf(s, 512, "%s", m == 1 ? " bang Reports Opened Filename and Type" : outs[a >= 0 && a < 3 ? a : 0]);
}

void load_document(t_opened* x)
{
    char name[MAX_PATH_CHARS];
    std::snprintf(name, sizeof name, "%s", x->document->s_name);
    const t_fourcc types[] = {fourcc("qorb"), fourcc("TEXT")};
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, types, 2) != 0) {
        object_error(&x->ob, "can't open %s", x->document->s_name);
        return;
    }
    if (void* made = fileload(name, path))
        object_method(made, gensym("front"));
}

}  // namespace

QOR_BEGIN_C

void opened_initclass(void)
{
    if (s_opened_class)
        return;
    t_class* c = class_new("opened", as_method(opened_new), as_method(opened_free), sizeof(t_opened), nullptr,
                           A_DEFSYM, A_DEFSYM, 0);
    qor::add_messages(c, {
        {"bang", as_method(opened_bang), {}},
        {"assist", as_method(opened_assist), {A_CANT}},
    });
    class_register(QOR_CSYM(box), c);
    s_opened_class = c;
    loader_setopenedhook(opened_load);
}

long opened_load(const char* filename, short path, t_fourcc type)
{
    if (!filename)
        return 0;
    long took = 0;
    char full[MAX_PATH_CHARS];
    full[0] = 0;
    if (path_topathname(path, filename, full) != 0)
        std::snprintf(full, sizeof full, "%s", filename);
    // loading a document may make or free opened objects: walk a copy of the list
    std::vector<t_object*> all;
    for (t_opened* x = s_first; x; x = x->next)
        if (x->wanted == type || x->wanted == kAny)
            all.push_back(&x->ob);
    for (t_object* o : all) {
        bool alive = false;
        for (t_opened* x = s_first; x && !alive; x = x->next)
            alive = &x->ob == o;
        if (!alive)
            continue;
        auto* x = reinterpret_cast<t_opened*>(o);
        x->filename = gensym(filename);
        x->path = gensym(full);
        x->type = symbol_of(type);
        if (x->document->s_name[0])
            load_document(x);
        qelem_set(x->qelem);
        took = 1;
    }
    return took;
}

QOR_END_C
