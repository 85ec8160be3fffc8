// "jaw_typelist" and "jaudiowrapper". The kinds and their names are made
// once and live for the process. A wrapper owns its device and its callback;
// the owner's two functions are single words the device threads read, set
// before "start" or after "stop". Arrays the messages hand out are the
// caller's (sysmem), but for "gettypes", whose array stays the class's.
#include "jpatcherlib/audio/jaudiowrapper.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <vector>

#include "core/object/prelude.h"
#include "juceext/NullAudioIODeviceType.h"

namespace {

using qor::as_method;

// Gives the rest of the program JUCE audio devices through messages on a registered class.
// Start-up makes the list of device kinds; each new wrapper picks one, creates a default device of
// that kind and registers one callback object with the shared kind. Setting a rate or vector size
// only stores it until the device is opened, which "start" does, or reopens a device already open.
// While it plays, the device calls the callback object, which passes each block to the owner's
// function. Most queries need a device and leave the caller's variables untouched without one.
typedef void (*t_jaw_iofn) (t_object* owner, const float* const* ins, int nins, float* const* outs, int nouts,
                            int frames);
typedef void (*t_jaw_hardwarefn) (t_object* owner);

struct t_jaw_typelist {
    t_object ob;
};

struct t_jaudiowrapper;

// One object serves both as the device's audio callback and as the kind's listener for changes in
// the device list. It only points back to its wrapper, which must outlive it.
class WrapperCallback final : public juce::AudioIODeviceCallback, public juce::AudioIODeviceType::Listener
{
public:
    explicit WrapperCallback (t_jaudiowrapper* w) : wrapper (w) {}
    void audioDeviceIOCallbackWithContext (const float* const* ins, int nins, float* const* outs, int nouts,
                                           int frames, const juce::AudioIODeviceCallbackContext&) override;
    // JUCE declares these two as pure virtual, so they must exist even with nothing to do.
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
    void audioDeviceListChanged() override;

private:
    t_jaudiowrapper* wrapper;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrapperCallback)
};

struct t_jaudiowrapper {
    t_object ob;
    t_object* owner;
    // Borrowed from s_jaw_kinds and shared by the wrappers of one kind, so a wrapper must not
    // delete it.
    juce::AudioIODeviceType* devicetype;
    // Owned, and null when the kind could not create a device; the methods test it before use.
    juce::AudioIODevice* device;
    std::atomic<t_jaw_iofn> iocallback;
    std::atomic<t_jaw_hardwarefn> hardwarecallback;
    WrapperCallback* callback;
    double samplerate;
    long vectorsize;
    // The names given to the last "createdevice", used to look up the current device indices.
    t_symbol* inputname;
    t_symbol* outputname;
};

void WrapperCallback::audioDeviceIOCallbackWithContext (const float* const* ins, int nins, float* const* outs,
                                                        int nouts, int frames, const juce::AudioIODeviceCallbackContext&)
{
    // Loaded once into a local, so the pointer tested is the pointer called even if the owner
    // changes it in between. The acquire pairs with the release in jaudiowrapper_setiocallback.
    if (auto fn = wrapper->iocallback.load (std::memory_order_acquire))
        fn (wrapper->owner, ins, nins, outs, nouts, frames);
}

void WrapperCallback::audioDeviceListChanged()
{
    if (auto fn = wrapper->hardwarecallback.load (std::memory_order_acquire))
        fn (wrapper->owner);
}

t_class* s_jaw_typelist_class = nullptr;
t_class* s_jaudiowrapper_class = nullptr;
std::vector<juce::AudioIODeviceType*>* s_jaw_kinds = nullptr;   // for the process
// Runs parallel to s_jaw_kinds: the name at index i belongs to the kind at index i.
t_symbol** s_jaw_kindnames = nullptr;
long s_jaw_kindcount = 0;

void jaudiowrapper_setup()
{
    s_jaw_kinds = new std::vector<juce::AudioIODeviceType*>;
    // ALSA is absent on some platforms, where this returns null. The null device type added next
    // is then entry 0, so the list has at least one kind and a default exists either way.
    if (auto* alsa = juce::AudioIODeviceType::createAudioIODeviceType_ALSA())
        s_jaw_kinds->push_back (alsa);
    s_jaw_kinds->push_back (new NullAudioIODeviceType());
    s_jaw_kindcount = (long) s_jaw_kinds->size();
    s_jaw_kindnames = reinterpret_cast<t_symbol**> (sysmem_newptrclear ((t_ptr_int) sizeof (t_symbol*) * s_jaw_kindcount));
    for (long i = 0; i < s_jaw_kindcount; ++i)
        s_jaw_kindnames[i] = gensym ((*s_jaw_kinds)[(size_t) i]->getTypeName().toRawUTF8());
}

void* jaw_typelist_new() { return object_alloc (s_jaw_typelist_class); }

void jaw_typelist_gettypes (t_jaw_typelist*, t_symbol*** types, long* count)
{
    if (types)
        *types = s_jaw_kindnames;
    if (count)
        *count = s_jaw_kindcount;
}

void* jaudiowrapper_new (t_object* owner, t_symbol* kind)
{
    juce::AudioIODeviceType* type = nullptr;
    // A null kind takes entry 0. A name has to be the very symbol stored in the list, as symbols
    // are compared by pointer.
    for (long i = 0; i < s_jaw_kindcount; ++i)
        if ((!kind || kind == gensym ("")) ? i == 0 : s_jaw_kindnames[i] == kind)
            type = (*s_jaw_kinds)[(size_t) i];
    if (!type)
    {
        qor_error ("unknown audio device type %s", kind ? kind->s_name : "");
        return nullptr;
    }
    auto* x = static_cast<t_jaudiowrapper*> (object_alloc (s_jaudiowrapper_class));
    if (!x)
        return nullptr;
    // object_alloc hands back plain memory and runs no C++ constructors, so the atomics are
    // constructed in place. They need no matching destructor call in jaudiowrapper_free.
    new (&x->iocallback) std::atomic<t_jaw_iofn> (nullptr);
    new (&x->hardwarecallback) std::atomic<t_jaw_hardwarefn> (nullptr);
    x->owner = owner;
    // JUCE wants a scan before device names or default indices are asked for.
    type->scanForDevices();
    x->devicetype = type;
    const auto inputs = type->getDeviceNames (true);
    const auto outputs = type->getDeviceNames (false);
    // A StringArray answers an index out of range with an empty string, so a kind without devices,
    // or a default index of -1, is no error here.
    const juce::String input = inputs[type->getDefaultDeviceIndex (true)];
    const juce::String output = outputs[type->getDefaultDeviceIndex (false)];
    x->device = type->createDevice (output, input);
    x->callback = new WrapperCallback (x);
    // The kind lives for the process and keeps a plain pointer to the callback, so
    // jaudiowrapper_free has to take it off the list again.
    type->addListener (x->callback);
    return x;
}

void jaudiowrapper_free (t_jaudiowrapper* x)
{
    // The device goes first, so that it can no longer call the callback object when that is
    // deleted. The listener is then removed before the delete, because the kind lives on.
    delete x->device;
    x->device = nullptr;
    if (x->callback)
    {
        x->devicetype->removeListener (x->callback);
        delete x->callback;
        x->callback = nullptr;
    }
}

t_symbol** symbols_of (const juce::StringArray& names)
{
    // Room for at least one entry is asked for, so an empty list still gives an array and null can
    // only mean that the allocation failed.
    auto** out = reinterpret_cast<t_symbol**> (sysmem_newptrclear ((t_ptr_int) sizeof (t_symbol*) * juce::jmax (1, names.size())));
    if (out)
        for (int i = 0; i < names.size(); ++i)
            out[i] = gensym (names[i].toRawUTF8());
    return out;
}

// Writes nothing unless both pointers are given; when the allocation fails, the caller gets a null
// array with a count of 0.
void hand_out (const juce::StringArray& names, t_symbol*** array, long* count)
{
    if (!array || !count)
        return;
    *array = symbols_of (names);
    *count = *array ? names.size() : 0;
}

void jaudiowrapper_getsamplerates (t_jaudiowrapper* x, double** rates, long* count)
{
    // Without a device the caller's variables are not written, so they should hold defined values
    // before the call.
    if (!x->device || !rates || !count)
        return;
    const auto list = x->device->getAvailableSampleRates();
    *rates = reinterpret_cast<double*> (sysmem_newptr ((t_ptr_int) sizeof (double) * juce::jmax (1, list.size())));
    *count = *rates ? list.size() : 0;
    for (int i = 0; *rates && i < list.size(); ++i)
        (*rates)[i] = list[i];
}

void jaudiowrapper_getvectorsizes (t_jaudiowrapper* x, long** sizes, long* count)
{
    if (!x->device || !sizes || !count)
        return;
    const auto list = x->device->getAvailableBufferSizes();
    *sizes = reinterpret_cast<long*> (sysmem_newptr ((t_ptr_int) sizeof (long) * juce::jmax (1, list.size())));
    *count = *sizes ? list.size() : 0;
    for (int i = 0; *sizes && i < list.size(); ++i)
        (*sizes)[i] = list[i];
}

void jaudiowrapper_getdevicenames (t_jaudiowrapper* x, long output, t_symbol*** names, long* count)
{
    // Scans again on each request, so devices plugged in or removed since the last scan are taken
    // into account.
    x->devicetype->scanForDevices();
    // JUCE's flag asks for input names, the reverse of the message's argument: output 0 lists
    // inputs, anything else outputs.
    hand_out (x->devicetype->getDeviceNames (output == 0), names, count);
}

void jaudiowrapper_getnuminputchannels (t_jaudiowrapper* x, long* n)
{
    if (x->device && n)
        *n = x->device->getInputChannelNames().size();
}

void jaudiowrapper_getnumoutputchannels (t_jaudiowrapper* x, long* n)
{
    if (x->device && n)
        *n = x->device->getOutputChannelNames().size();
}

void jaudiowrapper_getinputchannelnames (t_jaudiowrapper* x, t_symbol*** names, long* count)
{
    if (x->device)
        hand_out (x->device->getInputChannelNames(), names, count);
}

void jaudiowrapper_getoutputchannelnames (t_jaudiowrapper* x, t_symbol*** names, long* count)
{
    if (x->device)
        hand_out (x->device->getOutputChannelNames(), names, count);
}

void jaudiowrapper_getdefaultdeviceindex (t_jaudiowrapper* x, long output, long* index)
{
    // The same reversed flag as in jaudiowrapper_getdevicenames, but without a new scan, so the
    // index refers to the list as last scanned.
    if (index)
        *index = x->devicetype->getDefaultDeviceIndex (output == 0);
}

long current_index (t_jaudiowrapper* x, t_symbol* name, bool input)
{
    if (!x->device || !name)
        return 0;
    x->devicetype->scanForDevices();
    // The position is the one in the list that "getdevicenames" gives for the same direction. A
    // name no longer present answers 0, which cannot be told apart from the first device.
    const int at = x->devicetype->getDeviceNames (input).indexOf (juce::String::fromUTF8 (name->s_name));
    return at < 0 ? 0 : at;
}

void jaudiowrapper_getcurrentinputdeviceindex (t_jaudiowrapper* x, long* index)
{
    if (index)
        *index = current_index (x, x->inputname, true);
}

void jaudiowrapper_getcurrentoutputdeviceindex (t_jaudiowrapper* x, long* index)
{
    if (index)
        *index = current_index (x, x->outputname, false);
}

void jaudiowrapper_getdefaultvectorsize (t_jaudiowrapper* x, long* size)
{
    if (x->device && size)
        *size = x->device->getDefaultBufferSize();
}

void jaudiowrapper_getdefaultsamplerate (t_jaudiowrapper* x, double* rate)
{
    if (!x->device || !rate)
        return;
    const auto rates = x->device->getAvailableSampleRates();
    // 44100 is preferred wherever it stands in the list; a device offering only 48000 and 96000
    // gives 48000. With no rates at all, *rate is left alone.
    if (rates.contains (44100.0))
        *rate = 44100.0;
    else if (!rates.isEmpty())
        *rate = rates[0];
}

void open_device (t_jaudiowrapper* x)
{
    if (!x->device || x->device->isOpen())
        return;
    juce::BigInteger ins, outs;
    // Sets one bit per channel, so all of the device's channels are opened: two inputs set bits 0
    // and 1.
    ins.setRange (0, x->device->getInputChannelNames().size(), true);
    outs.setRange (0, x->device->getOutputChannelNames().size(), true);
    x->device->open (ins, outs, x->samplerate, (int) x->vectorsize);   // its error text is not looked at
}

void reopen (t_jaudiowrapper* x)
{
    // A device that is not open needs nothing here, as the next open_device reads the stored rate
    // and vector size.
    if (!x->device || !x->device->isOpen())
        return;
    // Has to be read before the stop, which ends playing. A device that was open but stopped is
    // opened again without being started.
    const bool running = x->device->isPlaying();
    if (running)
        x->device->stop();
    x->device->close();
    open_device (x);
    if (running)
        x->device->start (x->callback);
}

void jaudiowrapper_setsamplerate (t_jaudiowrapper* x, long rate)
{
    // An unchanged rate returns early, so running audio is not interrupted for nothing.
    if ((double) rate == x->samplerate)
        return;
    x->samplerate = (double) rate;
    reopen (x);
}

void jaudiowrapper_setvectorsize (t_jaudiowrapper* x, long frames)
{
    if (frames == x->vectorsize)
        return;
    x->vectorsize = frames;
    reopen (x);
}

void jaudiowrapper_createdevice (t_jaudiowrapper* x, t_symbol* input, t_symbol* output)
{
    // The old device is deleted before the new one is made, so the two never hold the hardware
    // together. The new one is neither opened nor started; that takes a "start".
    delete x->device;
    x->device = nullptr;
    cpost ("jaudiowrapper_createdevice %s %s\n", input ? input->s_name : "", output ? output->s_name : "");
    x->inputname = input;
    x->outputname = output;
    // JUCE takes the output name first, while the message has the input first. A null symbol
    // becomes an empty name.
    x->device = x->devicetype->createDevice (output ? juce::String::fromUTF8 (output->s_name) : juce::String(),
                                             input ? juce::String::fromUTF8 (input->s_name) : juce::String());
}

void jaudiowrapper_setiocallback (t_jaudiowrapper* x, t_jaw_iofn fn) { x->iocallback.store (fn, std::memory_order_release); }

void jaudiowrapper_sethardwarecallback (t_jaudiowrapper* x, t_jaw_hardwarefn fn)
{
    x->hardwarecallback.store (fn, std::memory_order_release);
}

void jaudiowrapper_start (t_jaudiowrapper* x)
{
    if (!x->device)
        return;
    // Does nothing when the device is already open, so a start after a stop uses the open device
    // as it is.
    open_device (x);
    x->device->start (x->callback);
}

void jaudiowrapper_stop (t_jaudiowrapper* x)
{
    // Only stops the callbacks; the device stays open until a reopen, a "createdevice" or the
    // wrapper's end.
    if (x->device)
        x->device->stop();
}

} // namespace

QOR_BEGIN_C

void jaudiowrapper_initclass (void)
{
    // A second call must not register the classes again or build a second list of kinds.
    if (s_jaudiowrapper_class)
        return;
    struct Private
    {
        const char* name;
        method fn;
    };
    t_class* t = class_new ("jaw_typelist", as_method (jaw_typelist_new), nullptr, sizeof (t_jaw_typelist), nullptr, 0);
    class_addmethod (t, as_method (jaw_typelist_gettypes), "gettypes", A_CANT, 0);
    class_register (gensym ("nobox"), t);
    s_jaw_typelist_class = t;

    t_class* c = class_new ("jaudiowrapper", as_method (jaudiowrapper_new), as_method (jaudiowrapper_free),
                            sizeof (t_jaudiowrapper), nullptr, A_CANT, 0);
    // The methods are registered as A_CANT, so their arguments are not checked: a caller has to
    // pass exactly the types of the C function behind the name.
    for (const Private& m : {
             Private { "getsamplerates", as_method (jaudiowrapper_getsamplerates) },
             Private { "getvectorsizes", as_method (jaudiowrapper_getvectorsizes) },
             Private { "getdevicenames", as_method (jaudiowrapper_getdevicenames) },
             Private { "getnuminputchannels", as_method (jaudiowrapper_getnuminputchannels) },
             Private { "getnumoutputchannels", as_method (jaudiowrapper_getnumoutputchannels) },
             Private { "getinputchannelnames", as_method (jaudiowrapper_getinputchannelnames) },
             Private { "getoutputchannelnames", as_method (jaudiowrapper_getoutputchannelnames) },
             Private { "getdefaultdeviceindex", as_method (jaudiowrapper_getdefaultdeviceindex) },
             Private { "getcurrentinputdeviceindex", as_method (jaudiowrapper_getcurrentinputdeviceindex) },
             Private { "getcurrentoutputdeviceindex", as_method (jaudiowrapper_getcurrentoutputdeviceindex) },
             Private { "getdefaultvectorsize", as_method (jaudiowrapper_getdefaultvectorsize) },
             Private { "getdefaultsamplerate", as_method (jaudiowrapper_getdefaultsamplerate) },
             Private { "setsamplerate", as_method (jaudiowrapper_setsamplerate) },
             Private { "setvectorsize", as_method (jaudiowrapper_setvectorsize) },
             Private { "createdevice", as_method (jaudiowrapper_createdevice) },
             Private { "setiocallback", as_method (jaudiowrapper_setiocallback) },
             Private { "sethardwarecallback", as_method (jaudiowrapper_sethardwarecallback) },
             Private { "start", as_method (jaudiowrapper_start) },
             Private { "stop", as_method (jaudiowrapper_stop) },
         })
        class_addmethod (c, m.fn, m.name, A_CANT, 0);
    class_register (gensym ("nobox"), c);
    s_jaudiowrapper_class = c;
    // Has to happen before the first wrapper is made, since jaudiowrapper_new finds no kind in an
    // empty list.
    jaudiowrapper_setup();
}

QOR_END_C
