// jpatcherlib/windows/jclue.cpp: see the header. The window is a locked
// patcher holding two comment boxes (headline above, text below) on the
// background colour, or on the annotation colour while it shows user text.
// The clue table (class name to element id to headline and text) is read once
// at start-up and lives for the run; the remembered clue outlives the window.
// Main thread only.
#include "jpatcherlib/windows/jclue.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "jpatcherlib/dataview/jdataview_cells.h"
#include "jpatcherlib/patcher/boxtext.h"
#include "jpatcherlib/patcher/jbox.h"
#include "jpatcherlib/patcher/textfield.h"
#include "jpatcherlib/windows/jclue_comment.h"
#include "qor/qor.h"
#include "qor/qor_legacy.h"
#include "qor/qor_atomarray.h"
#include "qor/qor_dictionary.h"

using qor::as_method;

namespace {

// The fields in the record's order: header, patcher, text box, headline box,
// view, embedded, listening, user text; the extension store comes last.
struct t_jclue {
    // Stays first: jclue_getinstance hands out the address of this member, and jclue_show casts it
    // back to the whole record.
    t_object ob;
    t_object* patcher;        // owned
    // Both boxes are made inside the patcher and are not freed separately; their pointers are
    // cleared together with the patcher's.
    t_object* textbox;
    t_object* headlinebox;
    t_object* view;           // once listened to
    // Set at the first show, so that the patcher gets "imbed" once in this object's life.
    long embedded;
    // 1 while the object is attached to the view; it guards the detach in forgetView, a second
    // attach in jclue_show and the layout after a write.
    char listening;
    char usertext;
    void* obex;               // registration (clients attach by pointer)
};
// The steps of 8 hold for 8-byte pointers only. Moving a field, or putting one in between, stops
// the build here.
static_assert(offsetof(t_jclue, patcher) == sizeof(t_object) && offsetof(t_jclue, textbox) == sizeof(t_object) + 8 &&
              offsetof(t_jclue, headlinebox) == sizeof(t_object) + 16 && offsetof(t_jclue, view) == sizeof(t_object) + 24);

// Neither symbol is null: readClassObject stores the empty symbol for a missing headline or text,
// so readers use s_name without a test.
struct Entry {
    t_symbol* headline;
    t_symbol* text;
};

// What must survive the window: there is at most one clue object, and a new one is filled from
// here.
struct State {
    t_class* cls = nullptr;
    t_jclue* instance = nullptr;
    std::string headline, text;
    long usertext = 0;
    // Keyed by symbol address, which works because gensym gives the same pointer for the same
    // name. The order of the entries therefore means nothing.
    std::map<t_symbol*, std::map<t_symbol*, Entry>> table;
    // Left, top, width, height of the window: the size it opens with and the value the preference
    // saves.
    double rect[4] = { 200, 200, 140, 300 };
    t_jrgba anncolor { 1, 0.890196, 0.654902, 1 };
    t_jrgba bgcolor { 0.980392, 1, 0.807843, 1 };
    t_jrgba textcolor { 0, 0, 0, 1 };
    char startup = 0;
};

// Built at the first call and never moved, which matters because the start-up preference holds the
// address of a member.
State& st()
{
    static State s;
    return s;
}

// Never answers null: a missing box, text field or text gives "". The pointer belongs to the text
// field, so callers turn it into a symbol at once.
const char* boxText (t_object* box)
{
    t_object* tf = box != nullptr ? jbox_get_textfield (box) : nullptr;
    const char* t = tf != nullptr ? textfield_getptr (reinterpret_cast<t_textfield*> (tf)) : nullptr;
    return t != nullptr ? t : "";
}

void setColourAtoms (t_atom* av, const t_jrgba& c)
{
    atom_setfloat (av, c.red);
    atom_setfloat (av + 1, c.green);
    atom_setfloat (av + 2, c.blue);
    atom_setfloat (av + 3, c.alpha);
}

// Works before the window is complete, since a box that could not be made is passed over.
void sendTextColour (t_jclue* x)
{
    t_atom av[4];
    setColourAtoms (av, st().textcolor);
    for (t_object* b : { x->headlinebox, x->textbox })
        if (b != nullptr)
            typedmess (b, gensym ("textcolor"), 4, av);
}

void setBackground (t_jclue* x)
{
    if (x->patcher == nullptr)
        return;
    t_atom av[4];
    setColourAtoms (av, x->usertext ? st().anncolor : st().bgcolor);
    object_attr_setvalueof (x->patcher, gensym ("bgcolor"), 4, av);
}

void setBoxRect (t_object* box, double x, double y, double w, double h)
{
    t_atom av[4];
    atom_setfloat (av, x);
    atom_setfloat (av + 1, y);
    atom_setfloat (av + 2, w);
    atom_setfloat (av + 3, h);
    object_attr_setvalueof (box, gensym ("patching_rect"), 4, av);
}

// The headline across the top at its height, the text below it to the bottom.
void layout (t_jclue* x)
{
    // Nothing to place until the window has been shown and its view is known; jclue_show sets the
    // view and then writes the clue, which brings control back here.
    if (x->view == nullptr || x->headlinebox == nullptr || x->textbox == nullptr)
        return;
    // With a zero count and a null pointer the attribute call allocates the atoms itself, so each
    // way out below has to free them, also when fewer than four came back.
    long n = 0;
    t_atom* r = nullptr;
    if (object_attr_getvalueof (x->view, gensym ("rect"), &n, &r) != QOR_ERR_NONE || r == nullptr || n < 4)
    {
        if (r != nullptr)
            sysmem_freeptr (r);
        return;
    }
    const double w = atom_getfloat (r + 2), h = atom_getfloat (r + 3);
    sysmem_freeptr (r);
    setBoxRect (x->headlinebox, 0, 0, w, 18);
    // The height is read back because the box may settle on another one than the 18 asked for. If
    // it stays 18, top is 0 + 18 + 2 = 20, and a view 300 high leaves 280 for the text.
    t_rect head {};
    jbox_get_patching_rect (x->headlinebox, &head);
    const double top = head.y + head.height + 2;
    // A view lower than the headline would give a negative height: 15 - 20 is -5, which becomes 0.
    setBoxRect (x->textbox, 0, top, w, std::max (0.0, h - top));
}

// --- the object ---------------------------------------------------------------

t_errorcode get_headline (t_jclue* x, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc (ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    // Answers what the box shows now, not the remembered clue; without a box that is the empty
    // symbol.
    atom_setsym (*av, gensym (boxText (x->headlinebox)));
    return QOR_ERR_NONE;
}

t_errorcode get_text (t_jclue* x, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc (ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setsym (*av, gensym (boxText (x->textbox)));
    return QOR_ERR_NONE;
}

// The setter of both "headline" and "text": it turns down every value, so the texts change through
// jclue_writetext and the boxes, the remembered clue and the notifications stay in step.
t_errorcode refuse (t_jclue*, t_object*, long, t_atom*)
{
    return QOR_ERR_GENERIC;
}

// Ends the attachment before the pointer goes, and leaves the object ready to follow another view
// at the next show. A second call does nothing.
void forgetView (t_jclue* x)
{
    if (x->view != nullptr && x->listening)
        object_detach_byptr (x, x->view);
    x->view = nullptr;
    x->listening = 0;
}

// Makes the bare object only. jclue_getinstance records it, registers it and then builds its
// patcher.
void* jclue_new (t_symbol*, long, t_atom*)
{
    auto* x = static_cast<t_jclue*> (object_alloc (st().cls));
    if (x == nullptr)
        return nullptr;
    x->patcher = x->textbox = x->headlinebox = x->view = nullptr;
    x->embedded = 0;
    x->listening = 0;
    x->usertext = 0;
    return x;
}

void jclue_free (t_jclue* x)
{
    forgetView (x);
    if (t_object* p = x->patcher)
    {
        // The pointer is cleared and the attachment ended before the patcher is freed. Otherwise
        // the patcher's own "free" message would reach jclue_notify, which would free this object
        // a second time.
        x->patcher = nullptr;
        x->headlinebox = x->textbox = nullptr;
        object_detach_byptr (x, p);
        object_free (p);
    }
    // Clearing the instance here lets the next jclue_getinstance build a new object, whoever freed
    // this one.
    if (st().instance == x)
        st().instance = nullptr;
    object_unregister (x);
}

// Copies the view's rectangle into the shared state. Without a view, or with fewer than four
// atoms, the rectangle remembered earlier stays.
void rememberWindowRect (t_jclue* x)
{
    long n = 0;
    t_atom* r = nullptr;
    if (x->view != nullptr && object_attr_getvalueof (x->view, gensym ("rect"), &n, &r) == QOR_ERR_NONE && r != nullptr
        && n >= 4)
        for (int i = 0; i < 4; ++i)
            st().rect[i] = atom_getfloat (r + i);
    if (r != nullptr)
        sysmem_freeptr (r);
}

t_errorcode jclue_notify (t_jclue* x, t_symbol*, t_symbol* msg, void* sender, void* data)
{
    // The patcher going away ends the clue object too. The patcher pointer is cleared before
    // object_free, so jclue_free finds none and does not free the one already on its way out.
    if (msg == gensym ("free") && sender != nullptr && sender == x->patcher)
    {
        forgetView (x);
        object_detach_byptr (x, x->patcher);
        x->patcher = nullptr;
        x->headlinebox = x->textbox = nullptr;
        object_free (x);
        return QOR_ERR_NONE;
    }
    // Losing just the view keeps the object and its patcher; the next jclue_show attaches to
    // whichever view the patcher then has.
    if (msg == gensym ("free") && sender != nullptr && sender == x->view)
    {
        forgetView (x);
        return QOR_ERR_NONE;
    }
    if (msg != gensym ("attr_modified") || sender == nullptr || sender != x->view)
        return QOR_ERR_NONE;
    // For "attr_modified" the data is the changed attribute, which is asked for its name.
    t_symbol* name = static_cast<t_symbol*> (object_method (data, gensym ("getname")));
    if (name == gensym ("rect"))
        layout (x);
    else if (name == gensym ("visible"))
    {
        // The start-up option follows the window: shown sets 1, hidden sets 0. Hiding while the
        // program quits leaves it alone, so a window open at quit still counts as wanted at the
        // next start.
        if (object_attr_getchar (x->view, gensym ("visible")))
            st().startup = 1;
        else
        {
            rememberWindowRect (x);
            void* q = gensym ("qor")->s_thing;
            if (q == nullptr || ! object_attr_getlong (q, gensym ("quitting")))
                st().startup = 0;
        }
    }
    return QOR_ERR_NONE;
}

void jclue_updatelookandfeel (t_jclue* x)
{
    // An unset or empty font preference leaves the boxes with the font they have.
    t_symbol* font = preferences_getsym ("system_fontname");
    if (font == nullptr || font->s_name[0] == 0)
        return;
    for (t_object* b : { x->headlinebox, x->textbox })
        if (b != nullptr)
            object_attr_setsym (b, gensym ("fontname"), font);
}

// The window's patcher with its two boxes; null when it cannot be made.
t_object* makePatcher (t_jclue* x)
{
    State& s = st();
    // The window's description, built from the remembered rectangle and background colour. It
    // serves only to construct the patcher and is freed right after, whether or not that worked.
    t_dictionary* d = dictionary_sprintf (
        "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid \"\"",
        s.rect[0], s.rect[1], s.rect[2], s.rect[3], "Clue", s.bgcolor.red, s.bgcolor.green, s.bgcolor.blue,
        s.bgcolor.alpha);
    if (d == nullptr)
        return nullptr;
    t_atom a;
    atom_setobj (&a, d);
    auto* p = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("jpatcher"), 1, &a));
    object_free (d);
    if (p == nullptr)
        return nullptr;
    object_attr_setlong (p, gensym ("locked"), 1);
    object_attr_setlong (p, gensym ("enablehscroll"), 0);
    object_attr_setlong (p, gensym ("enablevscroll"), 0);
    object_attach_byptr_register (x, p, gensym ("nobox"));
    t_atom w[2];
    atom_setsym (w, gensym ("flags"));
    atom_setsym (w + 1, gensym ("float"));
    typedmess (p, gensym ("window"), 2, w);
    atom_setsym (w, gensym ("exec"));
    typedmess (p, gensym ("window"), 1, w);
    object_method (p, gensym ("noedit"));
    t_symbol* font = preferences_getsym ("system_fontname");
    char quoted[512];
    // The quotes keep a font name with spaces, such as Times New Roman, together as one value in
    // the box descriptions below.
    std::snprintf (quoted, sizeof quoted, "\"%s\"", font != nullptr && font->s_name[0] ? font->s_name : "Arial");
    // The background has alpha 0, so the patcher's colour shows through and setBackground needs to
    // change only the patcher. The rectangles of both boxes are provisional: layout replaces them
    // once there is a view.
    x->headlinebox = newobject_sprintf (p,
                                        "@qorclass comment @patching_rect %.6f %.6f %.6f %.6f @fontname %s \t\t@fontsize "
                                        "12.76 @fontface 1 @bgcolor 1. 1. 1. 0.",
                                        0.0, 0.0, s.rect[2], 18.0, quoted);
    x->textbox = newobject_sprintf (p,
                                    "@qorclass comment @patching_rect %.6f %.6f %.6f %.6f @fontname %s \t\t@fontsize "
                                    "12.76 @bgcolor 1. 1. 1. 0.",
                                    0.0, 20.0, s.rect[2], s.rect[3] - 18.0, quoted);
    x->patcher = p;
    // Comes after both box pointers are stored, because the colour is sent through them.
    sendTextColour (x);
    return p;
}

// --- preferences -------------------------------------------------------------------

t_errorcode answerFloats (long* ac, t_atom** av, const double* v, long n)
{
    // Shared by the preference getters: makes room for n atoms in the caller's count and pointer,
    // then copies the values in.
    char alloc = 0;
    if (atom_alloc_array (n, ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    *ac = n;
    for (long i = 0; i < n; ++i)
        atom_setfloat (*av + i, v[i]);
    return QOR_ERR_NONE;
}

t_errorcode pref_rect_get (t_object*, t_object*, long* ac, t_atom** av)
{
    // Asks the open window first, so the saved rectangle is where it stands now and not where it
    // was when last hidden.
    if (st().instance != nullptr)
        rememberWindowRect (st().instance);
    return answerFloats (ac, av, st().rect, 4);
}

t_errorcode pref_rect_set (t_object*, t_object*, long ac, t_atom* av)
{
    if (ac < 4 || av == nullptr)
        return QOR_ERR_GENERIC;
    // Only the remembered values change; an open window is not moved, and its own rectangle
    // replaces them the next time it is read.
    for (int i = 0; i < 4; ++i)
        st().rect[i] = atom_getfloat (av + i);
    // Width and height are raised to at least 50, so 200 200 10 300 is kept as 200 200 50 300. The
    // position is taken as given.
    st().rect[2] = std::max (st().rect[2], 50.0);
    st().rect[3] = std::max (st().rect[3], 50.0);
    return QOR_ERR_NONE;
}

t_errorcode colourGet (const t_jrgba& c, long* ac, t_atom** av)
{
    const double v[4] = { c.red, c.green, c.blue, c.alpha };
    return answerFloats (ac, av, v, 4);
}

bool colourSet (t_jrgba& c, long ac, t_atom* av)
{
    // Three values are enough and make an opaque colour: 1 0 0 becomes 1 0 0 1. With fewer the
    // colour stays as it was and the caller reports an error.
    if (ac < 3 || av == nullptr)
        return false;
    c = { atom_getfloat (av), atom_getfloat (av + 1), atom_getfloat (av + 2), ac > 3 ? atom_getfloat (av + 3) : 1.0 };
    return true;
}

t_errorcode pref_bg_get (t_object*, t_object*, long* ac, t_atom** av) { return colourGet (st().bgcolor, ac, av); }
t_errorcode pref_ann_get (t_object*, t_object*, long* ac, t_atom** av) { return colourGet (st().anncolor, ac, av); }
t_errorcode pref_text_get (t_object*, t_object*, long* ac, t_atom** av) { return colourGet (st().textcolor, ac, av); }

t_errorcode pref_bg_set (t_object*, t_object*, long ac, t_atom* av)
{
    if (! colourSet (st().bgcolor, ac, av))
        return QOR_ERR_GENERIC;
    // Repaints only when this colour is the one on display. While user text is shown, the new
    // background colour waits for the next write with user text 0.
    if (t_jclue* x = st().instance; x != nullptr && ! x->usertext)
        setBackground (x);
    return QOR_ERR_NONE;
}

t_errorcode pref_ann_set (t_object*, t_object*, long ac, t_atom* av)
{
    if (! colourSet (st().anncolor, ac, av))
        return QOR_ERR_GENERIC;
    // The mirror case of pref_bg_set: the annotation colour is on display only while the window
    // shows user text.
    if (t_jclue* x = st().instance; x != nullptr && x->usertext)
        setBackground (x);
    return QOR_ERR_NONE;
}

t_errorcode pref_text_set (t_object*, t_object*, long ac, t_atom* av)
{
    if (! colourSet (st().textcolor, ac, av))
        return QOR_ERR_GENERIC;
    if (t_jclue* x = st().instance)
        sendTextColour (x);
    return QOR_ERR_NONE;
}

void definePreferences()
{
    preferences_define ("cluewindow_rect", "atom", "Clue Window Location", "rect", "Clue", 0, as_method (pref_rect_get),
                        as_method (pref_rect_set), 1);
    // This option is bound to the variable's address instead of to a getter and setter, so the
    // assignments to startup in jclue_notify and jclue_show change the option's value directly.
    preferences_defineoption ("cluewindow_startup", "Clue Window at Startup", "Clue", &st().startup, nullptr, 1);
    preferences_define ("cluewindow_bgcolor", "atom", "Clue Window Background Color", "rgba", "Clue", 0,
                        as_method (pref_bg_get), as_method (pref_bg_set), 0);
    preferences_define ("cluewindow_textcolor", "atom", "Clue Window Text Color", "rgba", "Clue", 0,
                        as_method (pref_text_get), as_method (pref_text_set), 0);
    preferences_define ("cluewindow_anncolor", "atom", "Clue Window Annotation Color", "rgba", "Clue", 0,
                        as_method (pref_ann_get), as_method (pref_ann_set), 0);
}

// --- the clues file ------------------------------------------------------------------

long readClassObject (t_dictionary* cls)
{
    t_symbol* name = nullptr;
    if (dictionary_getsym (cls, gensym ("class"), &name) != QOR_ERR_NONE || name == nullptr)
        return 0;
    // Makes the class's entry on first mention, and finds the existing one otherwise, so a later
    // file adds to a class instead of replacing it.
    auto& elements = st().table[name];
    long n = 0;
    t_atom* items = nullptr;
    if (dictionary_getatoms (cls, gensym ("elements"), &n, &items) != QOR_ERR_NONE || items == nullptr)
        return 0;
    long read = 0;
    for (long i = 0; i < n; ++i)
    {
        auto* e = atom_gettype (items + i) == A_OBJ ? static_cast<t_dictionary*> (atom_getobj (items + i)) : nullptr;
        t_symbol* id = nullptr;
        // An element that is not a dictionary, or has no id, is passed over and not counted; the
        // rest of the class is still read.
        if (e == nullptr || object_classname (e) != gensym ("dictionary")
            || dictionary_getsym (e, gensym ("id"), &id) != QOR_ERR_NONE || id == nullptr)
            continue;
        t_symbol* head = nullptr;
        t_symbol* text = nullptr;
        if (dictionary_getsym (e, gensym ("head"), &head) != QOR_ERR_NONE || head == nullptr)
            head = gensym ("");
        if (dictionary_getsym (e, gensym ("text"), &text) != QOR_ERR_NONE || text == nullptr)
            text = gensym ("");
        // A repeated id overwrites the earlier entry, yet each one read is counted: two elements
        // with the same id give a count of 2 and one entry, the later.
        elements[id] = { head, text };
        ++read;
    }
    return read;
}

// The answer points into the table, whose entries are never removed, but a later read of the same
// id changes its content. Null names and unknown names both give null.
const Entry* lookup (const char* classname, const char* elementid)
{
    if (classname == nullptr || elementid == nullptr)
        return nullptr;
    auto c = st().table.find (gensym (classname));
    if (c == st().table.end())
        return nullptr;
    auto e = c->second.find (gensym (elementid));
    return e == c->second.end() ? nullptr : &e->second;
}

void readStartupClues()
{
    short folder = 0;
    // These path calls answer 0 for success. When the folder or the path cannot be had, the table
    // simply stays empty.
    if (path_sysnameinpath ("interfaces", &folder) != 0 || folder == 0)
        return;
    char full[MAX_PATH_CHARS] = { 0 };
    if (path_toabsolutesystempath (folder, "qorclues.json", full) != 0)
        return;
    jclue_readclues (full);
}

}  // namespace

QOR_BEGIN_C

void jclue_initclass (void)
{
    QOR_ASSERT_MAIN_THREAD();
    // Later calls return here, which lets jclue_getinstance call this every time without defining
    // things twice.
    if (st().cls != nullptr)
        return;
    // the window still open at quit goes with the program's other windows
    quittask_install (as_method (+[] (void*) {
                          if (st().instance != nullptr)
                              object_free (st().instance);   // clears the instance
                      }),
                      nullptr);
    jclue_comment_initclass();
    t_class* c = class_new ("jclue", as_method (jclue_new), as_method (jclue_free), sizeof (t_jclue), nullptr, A_GIMME, 0);
    class_obexoffset_set (c, offsetof (t_jclue, obex));
    class_addmethod (c, as_method (jclue_notify), "notify", A_CANT, 0);
    class_addmethod (c, as_method (jclue_updatelookandfeel), "updatelookandfeel", 0);
    class_addattr (c, attribute_new ("headline", gensym ("symbol"), 0, as_method (get_headline), as_method (refuse)));
    class_addattr (c, attribute_new ("text", gensym ("symbol"), 0, as_method (get_text), as_method (refuse)));
    class_register (gensym ("nobox"), c);
    st().cls = c;
    definePreferences();
    readStartupClues();
    // the data views' cell and column-header clues come here
    static const t_jdataview_cluesink sink { jclue_writemessage, jclue_writetext, jclue_clear };
    // The sink is static because its address is handed over and must outlive this call.
    jdataview_setcluesink (&sink);
}

long jclue_readclues (const char* fullpath)
{
    if (fullpath == nullptr)
        return 0;
    char name[MAX_PATH_CHARS] = { 0 };
    short folder = 0;
    // Splits the full path into the folder number and file name that dictionary_read takes.
    if (path_frompotentialpathname (fullpath, &folder, name) != 0)
        return 0;
    t_dictionary* d = nullptr;
    if (dictionary_read (name, folder, &d) != QOR_ERR_NONE || d == nullptr)
        return 0;
    long read = 0, n = 0;
    t_atom* classes = nullptr;
    if (dictionary_getatoms (d, gensym ("clues"), &n, &classes) == QOR_ERR_NONE && classes != nullptr)
        for (long i = 0; i < n; ++i)
            if (atom_gettype (classes + i) == A_OBJ && object_classname (atom_getobj (classes + i)) == gensym ("dictionary"))
                read += readClassObject (static_cast<t_dictionary*> (atom_getobj (classes + i)));
    // The table holds symbols and nothing that belongs to the dictionary, so the entries stay
    // valid after this.
    object_free (d);
    return read;
}

t_object* jclue_getinstance (void)
{
    QOR_ASSERT_MAIN_THREAD();
    jclue_initclass();
    if (st().instance == nullptr)
    {
        // Recorded before the patcher is built, so that on failure jclue_free clears it and the
        // next call starts afresh. The patcher made here gets its view in jclue_show.
        st().instance = static_cast<t_jclue*> (jclue_new (nullptr, 0, nullptr));
        // registered, so that clients may follow it with object_attach_byptr
        if (st().instance != nullptr)
            object_register (gensym ("nobox"), symbol_unique(), st().instance);
        if (st().instance != nullptr && makePatcher (st().instance) == nullptr)
        {
            object_free (st().instance);   // clears the instance
            return nullptr;
        }
    }
    return st().instance != nullptr ? &st().instance->ob : nullptr;
}

void jclue_writetext (long usertext, const char* headline, const char* text)
{
    QOR_ASSERT_MAIN_THREAD();
    State& s = st();
    // jclue_show passes the remembered strings' own buffers back in; the pointer comparison skips
    // copying a string onto itself.
    if (headline != s.headline.c_str())
        s.headline = headline != nullptr ? headline : "";
    if (text != s.text.c_str())
        s.text = text != nullptr ? text : "";
    // A negative value takes the remembered flag and does not overwrite it. After a write with 1,
    // jclue_clear passes -1, so the emptied window keeps the annotation colour.
    if (usertext < 0)
        usertext = s.usertext;
    else
        s.usertext = usertext;
    // Without a window the clue has been remembered and that is all; no window is made for it.
    t_jclue* x = s.instance;
    if (x == nullptr)
        return;
    // The object holds only 0 or 1, while the remembered flag keeps the caller's number: 5 is
    // remembered as 5 and shown as 1.
    x->usertext = usertext != 0 ? 1 : 0;
    setBackground (x);
    if (x->headlinebox != nullptr)
        jbox_settext (reinterpret_cast<t_jbox*> (x->headlinebox), s.headline.c_str());
    if (x->textbox != nullptr)
        jbox_settext (reinterpret_cast<t_jbox*> (x->textbox), s.text.c_str());
    // Both messages go out after both boxes are filled, so a client that reads either attribute on
    // the first one gets the new pair.
    object_notify (x, gensym ("attr_modified"), object_attr_get (x, gensym ("headline")));
    object_notify (x, gensym ("attr_modified"), object_attr_get (x, gensym ("text")));
    // The headline's height may change with its text, so the boxes are placed again.
    if (x->listening)
        layout (x);
}

void jclue_writemessage (const char* classname, const char* elementid)
{
    if (const Entry* e = lookup (classname, elementid))
    {
        // copies: the entry's names are shared symbols, the write keeps its own
        const std::string h = e->headline->s_name, t = e->text->s_name;
        jclue_writetext (0, h.c_str(), t.c_str());
    }
}

void jclue_getmessage (const char* classname, const char* elementid, const char** headline, const char** text)
{
    // Either output may be null when the caller wants just the other. The pointers lead to the
    // symbols' names, not into the table.
    if (const Entry* e = lookup (classname, elementid))
    {
        if (headline != nullptr)
            *headline = e->headline->s_name;
        if (text != nullptr)
            *text = e->text->s_name;
    }
}

void jclue_clear (void)
{
    jclue_writetext (-1, "", "");
}

void jclue_show (void)
{
    QOR_ASSERT_MAIN_THREAD();
    auto* x = reinterpret_cast<t_jclue*> (jclue_getinstance());
    if (x == nullptr || x->patcher == nullptr)
        return;
    void* q = gensym ("qor")->s_thing;
    // Noted before the clue window appears, since showing it may change the active window; this
    // one is brought back to the front afterwards.
    t_object* active = q != nullptr ? object_attr_getobj (q, gensym ("activewindow")) : nullptr;
    object_method (x->patcher, gensym ("vis"));
    if (jpatcher_get_firstview (x->patcher) == nullptr)
    {
        // no window class (no display): a view of its own, headless
        t_atom a;
        atom_setobj (&a, x->patcher);
        if (auto* made = static_cast<t_object*> (object_new_typed (gensym ("nobox"), gensym ("patcherview"), 1, &a)))
            object_method (made, gensym ("vis"));
    }
    if (! x->embedded)
    {
        jpatcher_patchernotify (reinterpret_cast<t_jpatcher*> (x->patcher), gensym ("imbed"));
        x->embedded = 1;
    }
    if (active != nullptr)
        object_method (active, gensym ("bringtofront"));
    // Asked again because the branch above may just have made the view.
    t_object* view = jpatcher_get_firstview (x->patcher);
    if (view != nullptr)
    {
        object_attr_setobj (view, gensym ("owner"), &x->ob);
        object_attr_setchar (view, gensym ("listwindow"), 0);
        // Attached once per view: showing an already open window must not attach a second time.
        if (! x->listening)
        {
            x->view = view;
            object_attach_byptr_register (x, view, gensym ("nobox"));
            x->listening = 1;
        }
    }
    State& s = st();
    // Fills the boxes with the clue that was perhaps written before the window existed. It comes
    // after the attachment, because the write lays out the boxes only while listening.
    jclue_writetext (s.usertext, s.headline.c_str(), s.text.c_str());
    // Set here as well because on the first show "vis" goes out before the view is attached, so
    // jclue_notify does not hear of it.
    s.startup = 1;
}

void jclue_shutdown (void)
{
    // jclue_free clears the instance, so a second call finds nothing to do. The remembered clue
    // and the table stay.
    if (t_jclue* x = st().instance)
        object_free (x);
}

void jclue_writesym (void) {}

const char* jclue_lastheadline (void)
{
    // Points into the remembered string, so it holds only until the next write; a caller that
    // needs it longer must copy it.
    return st().headline.c_str();
}

const char* jclue_lasttext (void)
{
    return st().text.c_str();
}

long jclue_lastusertext (void)
{
    return st().usertext;
}

t_object* jclue_getpatcher (void)
{
    // Unlike jclue_getinstance, this makes nothing: asking does not bring a window into being.
    return st().instance != nullptr ? st().instance->patcher : nullptr;
}

QOR_END_C
