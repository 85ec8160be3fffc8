// Test-only stand-ins for a host sequencer's bridge, as the parameter hub
// reaches it: a plug interface ("plugcontext", "automationoutput",
// "audiobuffer") with an automation buffer of bounded capacity and a settable
// schedule time; a device of the class "truk_device" that records every call
// with its arguments and thread; a host kernel ("truk_kernel"); remote
// objects ("host.remote~", boxes that keep themselves in "_remote_hash" of
// their top-level patcher); and a driver that sends the hub its host messages
// (doubles through the registered function with its own signature).
#pragma once

#include <mutex>
#include <string>
#include <thread>

#include "core/object/plugin_call.h"
#include <vector>

#include "jpatcherlib/patcher/jpatcher.h"
#include "method_cast.h"
#include "parameter/param_hub.h"
#include "qor/qor.h"

namespace phost {

// --- automation buffer and audio buffer ------------------------------------------------

struct AutoBuffer {
    // The object header stays first, so a pointer to the struct is also a valid t_object pointer.
    t_object ob;
    long capacity;
    // The vector and the mutex are held by pointer because object_alloc runs no C++ constructors;
    // Bridge::install creates them and buffer_free deletes them.
    std::vector<t_param_automation_event>* events;
    std::mutex* mutex;
};

// The static inside an inline function gives the whole program one slot, however many sources
// include the header. It is null until setupHost assigns the class.
inline t_class*& bufferClass()
{
    static t_class* c = nullptr;
    return c;
}

// The result tells the caller whether the event was taken. With capacity 2, the third write stores
// nothing and returns null, as does a null event.
inline void* buffer_write(AutoBuffer* x, t_atom_long, t_atom_long, t_param_automation_event* ev)
{
    std::lock_guard<std::mutex> hold(*x->mutex);
    if (!ev || static_cast<long>(x->events->size()) >= x->capacity)
        return nullptr;
    x->events->push_back(*ev);
    // Any non-null pointer would do as the sign of success; it is not meant to be dereferenced.
    return reinterpret_cast<void*>(1);
}

inline void buffer_free(AutoBuffer* x)
{
    delete x->events;
    delete x->mutex;
}

struct AudioBuffer {
    t_object ob;
    double time;
};

inline t_class*& audioClass()
{
    static t_class* c = nullptr;
    return c;
}

// Reports whatever the test last put in the time field, so schedule time moves only when the test
// moves it.
inline void audio_getschedtime(AudioBuffer* x, double* t)
{
    if (t)
        *t = x->time;
}

// --- plug interface ----------------------------------------------------------------------

struct PlugInterface {
    t_object ob;
    t_atom_long plugcontext;
    AutoBuffer* buffer;
    AudioBuffer* audio;
};

inline t_class*& interfaceClass()
{
    static t_class* c = nullptr;
    return c;
}

// Hands out a borrowed pointer; the interface keeps ownership and interface_free releases the
// buffer.
inline void* interface_automationoutput(PlugInterface* x)
{
    return x->buffer;
}

inline void* interface_audiobuffer(PlugInterface* x)
{
    return x->audio;
}

inline void interface_free(PlugInterface* x)
{
    object_free(x->buffer);
    object_free(x->audio);
}

// --- device ------------------------------------------------------------------------------

struct Call {
    std::string name;
    t_atom_long arg;
    std::thread::id thread;
};

struct Device {
    t_object ob;
    std::vector<Call>* calls;
    std::mutex* mutex;
    t_atom_long state;            // answer to "getdevicestate"
    t_atom_long paramState;       // answer to "getparameterstate" (integer)
    bool answerSymbol;            // "getparameterstate" answers a symbol instead
};

inline t_class*& deviceClass()
{
    static t_class* c = nullptr;
    return c;
}

// Stores the calling thread's id with the call, so a test can check where the hub made it. The
// lock is released on return, so callers must not already hold this non-recursive mutex.
inline void record(Device* x, const char* name, t_atom_long arg = 0)
{
    std::lock_guard<std::mutex> hold(*x->mutex);
    x->calls->push_back({name, arg, std::this_thread::get_id()});
}

inline void device_begingesture(Device* x)
{
    record(x, "begingesture");
}
inline void* device_deviceselected(Device* x)
{
    record(x, "deviceselected");
    return nullptr;
}
inline void device_focus(Device* x, t_atom_long index)
{
    record(x, "focus", index);
}
inline void device_blob_changed(Device* x)
{
    record(x, "blob_changed");
}
inline void device_blob_changed_typed(Device* x, t_symbol*, long, t_atom*, t_atom*)
{
    record(x, "blob_changed");
}
inline t_errorcode device_getparameterstate(Device* x, t_symbol*, long ac, t_atom* av, t_atom* rv)
{
    // A query without arguments is recorded with -1, which keeps it apart from a query for
    // parameter 0.
    record(x, "getparameterstate", ac > 0 ? atom_getlong(av) : -1);
    if (rv) {
        if (x->answerSymbol)
            atom_setsym(rv, gensym("on"));
        else
            atom_setlong(rv, x->paramState);
    }
    return 0;
}
inline t_errorcode device_fileref_changed(Device* x, t_symbol*, long ac, t_atom* av, t_atom*)
{
    record(x, "fileref_changed", ac);
    // Taken again because record has already let go of it. The words are appended to the entry's
    // name: arguments "a" and "b" give "fileref_changed a b", and the recorded number is the
    // argument count.
    std::lock_guard<std::mutex> hold(*x->mutex);
    x->calls->back().name += std::string(" ") + (ac > 0 ? atom_getsym(av)->s_name : "") + " " +
                             (ac > 1 ? atom_getsym(av + 1)->s_name : "");
    return 0;
}
inline t_errorcode device_getdevicestate(Device* x, t_symbol*, long, t_atom*, t_atom* rv)
{
    record(x, "getdevicestate");
    if (rv)
        atom_setlong(rv, x->state);
    return 0;
}
// Three items for any parameter: the first ticked, a separator between.
inline void device_contextmenu_items(Device* x, t_atom_long index, long* count, t_symbol** items, void*, char* flags)
{
    // The caller's items and flags arrays need room for three entries; the flags come out as 1, 0,
    // 0.
    record(x, "contextmenu_items", index);
    const char* const texts[] = {"Show Automation", "---", "Clear Envelope"};
    for (int i = 0; i < 3; ++i) {
        items[i] = gensym(texts[i]);
        flags[i] = i == 0;
    }
    *count = 3;
}
inline void device_contextmenu_action(Device* x, t_atom_long index, t_atom_long item)
{
    // Packs both numbers into the one argument: parameter 3 with item 1 is recorded as 301, which
    // stays unambiguous while items are 0 to 99.
    record(x, "contextmenu_action", index * 100 + item);
}
// Devices freed so far (their free function ran).
inline long& deviceFrees()
{
    // Counts over the whole program, so a test that wants its own frees has to compare with the
    // value it started from or reset it.
    static long n = 0;
    return n;
}

inline void device_free(Device* x)
{
    ++deviceFrees();
    delete x->calls;
    delete x->mutex;
}

// --- remote objects ----------------------------------------------------------------------

struct Remote {
    t_jbox b;
    // Reached as an attribute through its offset; the "index" message does not change it.
    t_atom_long lastindex;
    t_atom_long index;   // the last "index" received
    long indexCalls;
    long relinks;
    t_object* top;       // where it keeps itself
};

inline t_class*& remoteClass()
{
    static t_class* c = nullptr;
    return c;
}

// Returns the table stored in the top-level patcher. With make false a missing table gives null,
// so a lookup during freeing does not create one.
inline t_hashtab* remoteHash(t_object* top, bool make)
{
    t_object* h = nullptr;
    object_obex_lookup(top, gensym("_remote_hash"), &h);
    if (!h && make) {
        t_hashtab* t = hashtab_new(0);
        // The table refers to its boxes without owning them, so freeing it must not free them as
        // well.
        hashtab_flags(t, OBJ_FLAG_REF);
        object_obex_store(top, gensym("_remote_hash"), reinterpret_cast<t_object*>(t));
        h = reinterpret_cast<t_object*>(t);
    }
    return reinterpret_cast<t_hashtab*>(h);
}

// The object's own address makes the key, so it is unique among live remotes and remote_free can
// rebuild the same key without storing it.
inline t_symbol* remoteKey(Remote* x)
{
    char name[64];
    std::snprintf(name, sizeof name, "remote_%p", static_cast<void*>(x));
    return gensym(name);
}

inline void* remote_new(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<Remote*>(object_alloc(remoteClass()));
    if (!x)
        return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != QOR_ERR_NONE) {
        object_free(x);
        return nullptr;
    }
    x->b.b_object = &x->b.b_ob;
    // Marks that no "index" has arrived yet; remote_index overwrites it.
    x->index = -2;
    jbox_ready(&x->b);
    t_object* p = jbox_get_patcher(&x->b.b_ob);
    // Remembered so that freeing goes back to the same table. A box without a patcher gets null
    // here and is not entered anywhere.
    x->top = p ? jpatcher_get_toppatcher(p) : nullptr;
    if (x->top)
        hashtab_store(remoteHash(x->top, true), remoteKey(x), &x->b.b_ob);
    return x;
}

inline void remote_free(Remote* x)
{
    // The key is removed before the box is torn down, so the table never keeps a pointer to a
    // freed box. This uses the remembered patcher, which must still be alive at this point.
    if (x->top)
        if (t_hashtab* h = remoteHash(x->top, false))
            hashtab_chuckkey(h, remoteKey(x));
    jbox_free(&x->b);
}

inline void remote_index(Remote* x, t_atom_long i)
{
    x->index = i;
    ++x->indexCalls;
}

inline void remote_relink(Remote* x)
{
    ++x->relinks;
}

// --- set-up ------------------------------------------------------------------------------

inline void setupHost()
{
    // The device class doubles as the mark that set-up has run, so each later call returns without
    // registering the classes twice.
    if (deviceClass())
        return;
    t_class* c = class_new("ptest_autobuffer", nullptr, as_method(buffer_free), sizeof(AutoBuffer), nullptr, 0);
    // A_CANT methods are called with plain C arguments and no type checking, so the function's
    // signature has to match what the caller passes.
    class_addmethod(c, as_method(buffer_write), "write", A_CANT, 0);
    class_register(gensym("nobox"), c);
    bufferClass() = c;

    c = class_new("ptest_audiobuffer", nullptr, nullptr, sizeof(AudioBuffer), nullptr, 0);
    class_addmethod(c, as_method(audio_getschedtime), "server_getschedtime", A_CANT, 0);
    class_register(gensym("nobox"), c);
    audioClass() = c;

    c = class_new("ptest_pluginterface", nullptr, as_method(interface_free), sizeof(PlugInterface), nullptr, 0);
    class_addmethod(c, as_method(interface_automationoutput), "automationoutput", A_CANT, 0);
    class_addmethod(c, as_method(interface_audiobuffer), "audiobuffer", A_CANT, 0);
    // The attribute reads the field straight from its offset, so the field's type must keep
    // matching the declared "long".
    class_addattr(c, attr_offset_new("plugcontext", gensym("long"), 0, nullptr, nullptr,
                                     offsetof(PlugInterface, plugcontext)));
    class_register(gensym("nobox"), c);
    interfaceClass() = c;

    c = class_new("truk_device", nullptr, as_method(device_free), sizeof(Device), nullptr, 0);
    class_addmethod(c, as_method(device_begingesture), "begingesture", A_CANT, 0);
    class_addmethod(c, as_method(device_deviceselected), "deviceselected", A_CANT, 0);
    class_addmethod(c, as_method(device_focus), "focus", A_CANT, 0);
    class_addmethod(c, as_method(device_contextmenu_items), "contextmenu_items", A_CANT, 0);
    class_addmethod(c, as_method(device_contextmenu_action), "contextmenu_action", A_CANT, 0);
    // A_GIMMEBACK methods receive a symbol, an argument count, the atoms and an atom for the
    // answer, which is why these functions have a different shape from the ones above.
    class_addmethod(c, as_method(device_blob_changed_typed), "blob_changed", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(device_getparameterstate), "getparameterstate", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(device_getdevicestate), "getdevicestate", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(device_fileref_changed), "fileref_changed", A_GIMMEBACK, 0);
    class_register(gensym("nobox"), c);
    deviceClass() = c;

    c = class_new("host.remote~", as_method(remote_new), as_method(remote_free), sizeof(Remote), nullptr, A_GIMME,
                  0);
    jbox_initclass(c, 0);
    class_addmethod(c, as_method(remote_index), "index", A_CANT, 0);
    class_addmethod(c, as_method(remote_relink), "relink", A_CANT, 0);
    class_addattr(c, attr_offset_new("lastindex", gensym("long"), 0, nullptr, nullptr, offsetof(Remote, lastindex)));
    // Registered under "box", unlike the helper classes in "nobox", because this one is created as
    // a box in a patcher.
    class_register(gensym("box"), c);
    remoteClass() = c;
}

// The bridge's objects stored in a top-level patcher before its hub is made.
struct Bridge {
    // Both pointers are null until install runs, and the methods below dereference them unchecked,
    // so install comes first. They must not be used after the objects are freed.
    PlugInterface* iface = nullptr;
    Device* device = nullptr;

    void install(t_object* top, long capacity)
    {
        setupHost();
        iface = static_cast<PlugInterface*>(object_alloc(interfaceClass()));
        iface->plugcontext = 1;
        iface->buffer = static_cast<AutoBuffer*>(object_alloc(bufferClass()));
        iface->buffer->capacity = capacity;
        iface->buffer->events = new std::vector<t_param_automation_event>();
        iface->buffer->mutex = new std::mutex();
        iface->audio = static_cast<AudioBuffer*>(object_alloc(audioClass()));
        device = static_cast<Device*>(object_alloc(deviceClass()));
        device->calls = new std::vector<Call>();
        device->mutex = new std::mutex();
        // Stored last, when every field is filled in, so whoever finds the objects through the
        // patcher sees them complete.
        object_obex_store(top, gensym("##pluginterface##"), &iface->ob);
        object_obex_store(top, gensym("##plugdevice##"), &device->ob);
    }
    // Returns a copy made under the lock, so the test can examine it while other threads go on
    // writing.
    std::vector<t_param_automation_event> events() const
    {
        std::lock_guard<std::mutex> hold(*iface->buffer->mutex);
        return *iface->buffer->events;
    }
    std::vector<Call> calls() const
    {
        std::lock_guard<std::mutex> hold(*device->mutex);
        return *device->calls;
    }
    long count(const std::string& name) const
    {
        long n = 0;
        // Works on the copy from calls(), so the lock is not held while counting. Names must match
        // in full: a "fileref_changed" call is found only with its appended words.
        for (const Call& c : calls())
            n += c.name == name;
        return n;
    }
    // Empties the device's calls; the automation events stay.
    void clear()
    {
        std::lock_guard<std::mutex> hold(*device->mutex);
        device->calls->clear();
    }
};

// Sends the hub its host messages as the bridge does: words through the
// message, doubles through the registered function with its own signature.
struct Driver {
    t_object* hub;

    using value_fn = t_errorcode (*)(t_object*, t_atom_long, double, double, double, double);
    using sr_fn = t_errorcode (*)(t_object*, double);

    QOR_CALLS_PLUGIN t_errorcode automation(t_atom_long i, double v, double t, double ramp, double extra = 0) const
    {
        // The cast hides any mismatch from the compiler, so value_fn must agree exactly with the
        // hub's function: an index followed by four doubles.
        return reinterpret_cast<value_fn>(reinterpret_cast<void (*)()>(zgetfn(hub, gensym("setautomationvalue"))))(hub, i, v, t, ramp, extra);
    }
    QOR_CALLS_PLUGIN t_errorcode modulation(t_atom_long i, double v, double t, double ramp, double extra = 0) const
    {
        return reinterpret_cast<value_fn>(reinterpret_cast<void (*)()>(zgetfn(hub, gensym("setmodulationvalue"))))(hub, i, v, t, ramp, extra);
    }
    QOR_CALLS_PLUGIN t_errorcode setsr(double sr) const { return reinterpret_cast<sr_fn>(reinterpret_cast<void (*)()>(zgetfn(hub, gensym("setsr"))))(hub, sr); }
    long count() const
    {
        // Stays at -2 if the hub does not write a count, which no real count can be mistaken for.
        long n = -2;
        object_method(hub, gensym("getparamcount"), &n);
        return n;
    }
    void swap() const { object_method(hub, gensym("swap")); }
    void tick() const { object_method(hub, gensym("tick")); }
    void begin() const { object_method(hub, gensym("beginrestore")); }
    void end() const { object_method(hub, gensym("endrestore")); }
};

}   // namespace phost
