// The key boxes "key" and "keyup". One set of four ownerless shared outlets
// per class, made by the first object and never freed; each object connects
// the shared outlets to its own four. The application's key entry feeds them
// through the feeders set here ("##keylistener##" and "##keyuplistener##"
// stay free for others to listen). Main thread.
#include "internals/key.h"
#include "core/object/class_methods.h"
#include "core/object/prelude.h"

#include <cstring>

#include "core/app/main.h"
#include "internals/expr.h"
#include "qor/qor_class.h"
#include "qor/qor_object.h"
#include "qor/qor_symbol.h"

namespace {

using qor::as_method;

// Turns one key event into four integers sent through outlets common to a class. An event enters
// by key_listener or keyup_listener, which pick the class record and call feed; feed hands the
// shared outlets to qor_dounicodekey, and the outlets that make connected receive the numbers. The
// init functions have to run before an object is created, because make allocates from the class
// they store. The enumerators index the shared outlets, an object's own outlets and the assist
// texts alike.
enum { OUT_CHAR, OUT_RAW, OUT_MODS, OUT_CODE, NOUTS };

struct t_key {
    t_object ob;
    t_outlet* out[NOUTS];   // character, platform code, modifiers, platform-independent code
};

struct KeyClass {
    t_class* cls = nullptr;
    t_outlet* shared[NOUTS] = {};
};

KeyClass s_key, s_keyup;

KeyClass& kind_of(t_key* x)
{
    return object_class(x) == s_keyup.cls ? s_keyup : s_key;
}

void* make(KeyClass& k)
{
    auto* x = static_cast<t_key*>(object_alloc(k.cls));
    if (!x)
        return nullptr;
    for (int i = 0; i < NOUTS; ++i)
        if (!k.shared[i])
            k.shared[i] = static_cast<t_outlet*>(outlet_new(nullptr, "int"));
    // Creation runs from the last index down, so the outlet made last, OUT_CHAR, is number 0, the
    // order the assist texts use.
    for (int i = NOUTS - 1; i >= 0; --i)
        x->out[i] = static_cast<t_outlet*>(outlet_new(x, "int"));
    for (int i = 0; i < NOUTS; ++i)
        outlet_add(k.shared[i], x->out[i]);
    return x;
}

void* key_new(t_symbol*, long, t_atom*)
{
    return make(s_key);
}

void* keyup_new(t_symbol*, long, t_atom*)
{
    return make(s_keyup);
}

void key_free(t_key* x)
{
    // Takes the object's outlets off the shared ones, which outlive it; otherwise the next event
    // would still go towards outlets of a freed object.
    KeyClass& k = kind_of(x);
    for (int i = 0; i < NOUTS; ++i)
        if (k.shared[i] && x->out[i])
            outlet_rm(k.shared[i], x->out[i]);
}

long key_keyboard(t_key*)
{
    return 1;
}

void assist(bool up, long m, long a, char* s)
{
    static const char* const what[NOUTS] = {"ASCII Code of Key", "Platform-Specific Keyboard Code of Key",
                                            "Modifier Keys of Key", "Platform-Independent Keyboard Code of Key"};
    if (m == 1 || a < 0 || a >= NOUTS) {
        s[0] = 0;
        return;
    }
    std::strcpy(s, what[a]);
    std::strcat(s, up ? " Released" : " Pressed");
}

void key_assist(t_key* x, void*, long m, long a, char* s)
{
    assist(object_class(x) == s_keyup.cls, m, a, s);
}

t_class* define(const char* name, method mnew, long up, t_key_feeder feeder)
{
    t_class* c = class_new(name, mnew, as_method(key_free), static_cast<long>(sizeof(t_key)), nullptr, A_GIMME, 0);
    qor::add_messages(c, {
        {"assist", as_method(key_assist), {A_CANT}},
        {"(keyboard)", as_method(key_keyboard), {A_CANT}},
    });
    c->c_noinlet = 1;
    class_register(QOR_CSYM(box), c);
    qor_setkeyfeeder(up, feeder);
    return c;
}

// Answers 1 as soon as one shared outlet exists, even when qor_dounicodekey then drops the event
// because of its modifiers.
long feed(KeyClass& k, long character, long rawcode, long modifiers, long keycode)
{
    bool any = false;
    for (t_outlet* o : k.shared)
        any = any || o;
    if (!any)
        return 0;
    qor_dounicodekey(k.shared, character, rawcode, modifiers, keycode);
    return 1;
}

}  // namespace

void qor_dounicodekey(t_outlet** four, long character, long rawcode, long modifiers, long keycode)
{
    if (modifiers & 512)
        return;
    if (four[OUT_CODE])
        outlet_int(four[OUT_CODE], keycode);
    // Rearranges the modifier bits: 1 becomes 256, 2 becomes 512, 256 becomes 1024, 8 becomes 2048
    // and 4 becomes 4096. Modifiers of 5 (1 and 4) give 256 + 4096 = 4352.
    long word = 0;
    if (modifiers & 1)
        word |= 256;
    if (modifiers & 2)
        word |= 512;
    if (modifiers & 256)
        word |= 1024;
    if (modifiers & 8)
        word |= 2048;
    if (modifiers & 4)
        word |= 4096;
    if (four[OUT_MODS])
        outlet_int(four[OUT_MODS], word);
    if (four[OUT_RAW] && rawcode != -1)
        outlet_int(four[OUT_RAW], rawcode);
    // The character goes out last, after the other numbers have been sent, so a receiver it
    // triggers already has them.
    if (four[OUT_CHAR] && character != 0)
        outlet_int(four[OUT_CHAR], character);
}

long key_listener(long character, long rawcode, long modifiers, long keycode)
{
    return feed(s_key, character, rawcode, modifiers, keycode);
}

long keyup_listener(long character, long rawcode, long modifiers, long keycode)
{
    return feed(s_keyup, character, rawcode, modifiers, keycode);
}

void key_sharedoutlets(long up, t_outlet** four)
{
    KeyClass& k = up ? s_keyup : s_key;
    for (int i = 0; i < NOUTS; ++i)
        four[i] = k.shared[i];
}

void key_initclass(void)
{
    // A repeated call finds the class set and does nothing, so class and feeder are registered
    // once.
    if (!s_key.cls)
        s_key.cls = define("key", as_method(key_new), 0, key_listener);
}

void keyup_initclass(void)
{
    if (!s_keyup.cls)
        s_keyup.cls = define("keyup", as_method(keyup_new), 1, keyup_listener);
}
