// "jpluginwrapper" and the MIDI event buffers. The class owns one format
// manager for the process (LV2, VST3 and LADSPA, plus formats added in
// process; made at the first creation) and the preset-file table: the formats
// hosted here ("LV2", "VST3", "LADSPA") and the formats named "VST" and
// "AudioUnit" when a format of that name is added. A wrapper owns its
// instance, its listener and play head, and its editor window. `instance` and
// `busy` are the only state the audio thread shares with the main thread:
// "perform" raises `busy` before it reads `instance`, and freeing (or a new
// rate and block size) clears `instance` before it waits for `busy` to fall,
// so a block never runs on a deleted or half-prepared instance.
//
// Preset files of the hosted formats hold the plug-in's state as the toolkit
// gives and takes it (one kind each, no bank kind: the toolkit's hosted
// plug-ins have one state). Plug-ins of the hosted formats also keep named
// user presets: files of that kind in the user's preset folder
// (${XDG_DATA_HOME:-~/.local/share}/Yutbek/Presets/<maker>/<plug-in>/).
#include "jpatcherlib/audio/jpluginwrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "qor/qor_fileformat.h"

#include "core/files/path_internal.h"
#include "core/object/plugin_call.h"
#include "core/object/prelude.h"
#include "juceext/XDisplay.h"

namespace {

using qor::as_method;

// Each code packs four ASCII characters, the first in the high byte: 0x41 0x46 0x78 0x42 reads
// AFxB.
constexpr t_fourcc k_AUps = 0x41557073, k_AFxB = 0x41467842, k_AFxP = 0x41467850;
// These must stay equal to the type strings handed to fileformat_add in jpluginwrapper_initclass.
// Otherwise presetfiletypes would answer with types the registered file kinds don't have.
constexpr t_fourcc k_LV2p = 0x4C563270, k_VS3p = 0x56533370, k_LDSp = 0x4C445370;   // 'LV2p' 'VS3p' 'LDSp' 
// 134217728 bytes. It lies well below the largest int, so a preset size that passed this limit can
// be cast to the int the toolkit's state calls take. A file of exactly this size is still
// accepted.
constexpr t_uint64 k_maxpresetbytes = 128ull * 1024 * 1024;

// One row per format name. presetfiletypes reads the two bank fields only when hasbank is set,
// while programext also supplies the suffix of user preset files. The rows are static and the
// table holds their addresses, so they are compared by address and never freed.
struct t_presetformatinfo {
    char hasbank;
    t_symbol* bankext;
    t_symbol* programext;
    t_fourcc banktype;
    t_fourcc programtype;
};

// The owner's transport record, read at these offsets.
struct t_ownertransport {
    // The pads carry the named fields to their offsets: the numerator at 32 takes 4 bytes and pad1
    // another 4, which gives 40 for the denominator. From 44, 28 bytes of pad2 lead to 72.
    char pad0[24];
    double position;    // 24
    t_int32 numerator;  // 32
    char pad1[4];
    t_int32 denominator;   // 40
    char pad2[28];
    double barposition;   // 72
    char pad3[16];
    t_int64 flags;   // 96
    char pad4[16];
    double tempo;   // 120
};
// A changed pad or field type stops the build here, where it would otherwise make getPosition read
// other bytes of the owner's record.
static_assert(offsetof(t_ownertransport, position) == 24 && offsetof(t_ownertransport, numerator) == 32
              && offsetof(t_ownertransport, denominator) == 40 && offsetof(t_ownertransport, barposition) == 72
              && offsetof(t_ownertransport, flags) == 96 && offsetof(t_ownertransport, tempo) == 120);
// Bits of t_ownertransport::flags. A value of 26 (2 + 8 + 16) means position and tempo are valid
// and the transport runs, but there is no time signature; getPosition then leaves the signature
// unset.
enum : t_int64 { k_positionvalid = 2, k_signaturevalid = 4, k_tempovalid = 8, k_playing = 16 };

struct t_jpluginwrapper;

// Parameter listener and play head of the instance, on behalf of the owner.
class WrapperInterface final : public juce::AudioProcessorListener, public juce::AudioPlayHead
{
public:
    // The owner is borrowed and may be null; both callbacks test for that. It must live as long as
    // the plug-in can still call this object, that is until jpluginwrapper_free has detached it.
    explicit WrapperInterface (t_object* o) : owner (o) {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    juce::Optional<PositionInfo> getPosition() const override;

private:
    t_object* owner;
};

// What an editor shown in a native window of its own would tell its host
// window; the toolkit's editors here never have one, so nothing calls these.
class AudioEditorWindowListener
{
public:
    virtual ~AudioEditorWindowListener() = default;
    virtual void windowBecomingActive() {}
    virtual void windowBecomingInactive() {}
    virtual void windowClosing() {}
};

// The window can go in two ways. Its close button tells the wrapper to forget it and then deletes
// it, while jpluginwrapper_closeeditor deletes it from the wrapper's side. Both ways leave the
// wrapper's window and editor pointers null.
class PluginWindow final : public juce::DocumentWindow, public AudioEditorWindowListener
{
public:
    PluginWindow (t_jpluginwrapper* w, const juce::String& title, juce::AudioProcessorEditor* e)
        : juce::DocumentWindow (title, juce::Colours::lightblue,
                                juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
          wrapper (w), editor (e)
    {
        setUsingNativeTitleBar (true);
        setSize (400, 300);
        // The window takes ownership of the editor here. The true makes it follow the editor's
        // size, so the 400 by 300 above is no more than a starting size.
        setContentOwned (e, true);
        setTopLeftPosition (100, 100);
        setBroughtToFrontOnMouseClick (true);
        // Shown last, so that the window first appears with its editor, size and place already
        // set.
        setVisible (true);
    }
    ~PluginWindow() override
    {
        forgetActive();
        // Deletes the editor. The plug-in instance must still exist at this point, which is why
        // jpluginwrapper_free closes the editor before it deletes the instance.
        clearContentComponent();
    }

    void activeWindowStatusChanged() override
    {
        // Only gaining the active state is passed on. When the window loses it, the application's
        // attributes go on naming the wrapper until something else sets them or forgetActive
        // clears them.
        if (isActiveWindow())
            windowBecomingActive();
    }
    void closeButtonPressed() override;
    void windowBecomingActive() override;
    void windowClosing() override {}

    juce::AudioProcessorEditor* getEditor() const { return editor; }

private:
    // The application's active windows name the wrapper no longer once its
    // window goes (the wrapper may go next).
    void forgetActive();

    t_jpluginwrapper* wrapper;
    juce::AudioProcessorEditor* editor;
};

// Allocated by object_alloc from its size, so no C++ constructor runs for the members. The atomics
// are built in place by jpluginwrapper_new, and the other C++ objects are held by pointer, made
// with new and deleted in jpluginwrapper_free. `ob` has to stay first, because the wrapper is cast
// to t_object* and back.
struct t_jpluginwrapper {
    t_object ob;
    t_symbol* format;
    // Borrowed from the process-wide format manager; the wrapper doesn't delete it.
    juce::AudioPluginFormat* pluginformat;
    t_object* owner;
    // Null before creation is finished, while a new rate and block size are prepared, and once
    // freeing has begun. Readers have to cope with null at each use and should not keep the
    // pointer.
    std::atomic<juce::AudioPluginInstance*> instance;
    WrapperInterface* listener;
    t_symbol* title;
    // `window` and `editor` are set and cleared together. The window owns the editor, so the
    // wrapper must never delete the editor itself.
    PluginWindow* window;
    juce::AudioProcessorEditor* editor;
    char dirty;
    char acceptsmidi;
    char producesmidi;
    char listwindow;
    char haseditor;
    char issynth;
    t_int32 parametercount;
    t_int32 programcount;
    t_atom_long uniqueid;
    t_int32 initialdelay;
    // Plug-in name to unique id. It is made only when the file holds two or more plug-ins and is
    // null otherwise.
    t_hashtab* idtab;
    t_presetformatinfo* presetformat;
    std::atomic<char> busy;
    char savesuserpresets;
    double windowrect[4];   // storage of the attribute; its getter computes the value
    // The channels and frames a block may have as the plug-in was prepared,
    // and room for the channels a caller does not give (set on the main
    // thread before blocks run).
    int neededchannels;
    // Never below 1 once prepare_spare has run. The part loop in jpluginwrapper_perform steps by
    // this number and would not advance with 0.
    int preparedframes;
    juce::AudioBuffer<float>* spare;
    juce::MidiBuffer* midi;   // the blocks' MIDI, its room made at creation
    std::vector<float*>* parts;   // the channel pointers of a block run in parts (audio thread)
};

// Room made at setup for the channel pointers of a block run in parts; more
// channels than this grow it on the audio thread (once).
constexpr int k_partchannels = 64;

void prepare_spare (t_jpluginwrapper* x, juce::AudioPluginInstance* p, int frames);

// Doubles as the "already registered" mark of jpluginwrapper_initclass and as the class that
// jpluginwrapper_instance compares an object with.
t_class* s_jpluginwrapper_class = nullptr;
juce::AudioPluginFormatManager* s_formats = nullptr;   // for the process
t_hashtab* s_presetformats = nullptr;   // format name -> t_presetformatinfo*
t_presetformatinfo s_vstrow, s_aurow, s_lv2row, s_vst3row, s_ladsparow;

// The format text is translated before the arguments are filled in, so a translation has to keep
// the same conversions in the same order. A message longer than 2047 bytes is cut.
void post_translated (const char* text, ...)
{
    char line[2048];
    va_list ap;
    va_start (ap, text);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf (line, sizeof line, str_tr (text), ap);
#pragma GCC diagnostic pop
    va_end (ap);
    // The finished line goes in as an argument, so a percent sign in a file name is not read as a
    // conversion.
    qor_error ("%s", line);
}

// Matches the name without regard to case but stores the row under the spelling in this list. A
// format that isn't listed gets no row. The table must already exist, so jpluginwrapper_initclass
// has to run before any format is added.
void add_preset_row (const juce::String& name)
{
    struct Row
    {
        const char* name;
        t_presetformatinfo* row;
    };
    for (const Row& r : { Row { "VST", &s_vstrow }, Row { "AudioUnit", &s_aurow }, Row { "LV2", &s_lv2row },
                          Row { "VST3", &s_vst3row }, Row { "LADSPA", &s_ladsparow } })
        if (name.equalsIgnoreCase (r.name))
            hashtab_storelong (s_presetformats, gensym (r.name), (t_atom_long) (t_ptr_int) r.row);
}

// Null when the table isn't made yet or has no row under exactly this symbol. With a null row the
// wrapper keeps no user presets and presetfiletypes answers 0 kinds.
t_presetformatinfo* preset_row (t_symbol* format)
{
    t_atom_long v = 0;
    if (!s_presetformats || hashtab_lookuplong (s_presetformats, format, &v) != QOR_ERR_NONE)
        return nullptr;
    return reinterpret_cast<t_presetformatinfo*> ((t_ptr_int) v);
}

// User presets: plug-ins of the hosted formats keep them as preset files of
// their format's kind in the user's preset folder, one folder per maker and
// plug-in; a preset's name is its file name without the suffix. Other
// plug-ins keep none.
bool can_save_user_presets (const t_jpluginwrapper* x)
{
    // Compares addresses of the static rows, so a null row gives false. user_preset_suffix
    // dereferences the row without a test, which makes this check a precondition for it.
    const t_presetformatinfo* r = x->presetformat;
    return r == &s_lv2row || r == &s_vst3row || r == &s_ladsparow;
}

// A name usable as one file name: separators and control bytes become "_".
juce::String file_safe (const juce::String& name, const char* otherwise)
{
    juce::String out;
    for (auto c : name)
        out += (c == '/' || c == '\\' || c < 0x20) ? juce::juce_wchar ('_') : c;
    // Trimming comes after the replacement: a leading tab has already become "_" and stays, while
    // leading and trailing spaces go. " A/B " gives "A_B".
    out = out.trim();
    // The result is used as a folder name. An empty name would drop one folder level, and "." or
    // ".." would lead to another folder than the plug-in's own.
    if (out.isEmpty() || out == "." || out == "..")
        return otherwise;
    return out;
}

juce::File user_preset_folder (t_jpluginwrapper* x, juce::AudioPluginInstance* p)
{
    // Only an absolute XDG_DATA_HOME counts. When it is unset, empty or relative, the folder under
    // the user's home is used.
    const char* data = std::getenv ("XDG_DATA_HOME");
    juce::File base = data && data[0] == '/' ? juce::File (juce::String::fromUTF8 (data))
                                             : juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                                   .getChildFile (".local/share");
    (void) x;
    // A maker "A/B" with a plug-in "Verb" gives Yutbek/Presets/A_B/Verb. Nothing is created here;
    // save_user_preset makes the folders when it first needs them.
    return base.getChildFile ("Yutbek/Presets")
        .getChildFile (file_safe (p->getPluginDescription().manufacturerName, "Unknown"))
        .getChildFile (file_safe (p->getName(), "Unknown"));
}

// Adds the dot that programext lacks: "lv2preset" becomes ".lv2preset". The wrapper must have a
// preset row.
juce::String user_preset_suffix (const t_jpluginwrapper* x) { return "." + juce::String (x->presetformat->programext->s_name); }

// The names in order, read from the folder each time (other programs may add files).
juce::StringArray user_preset_names (t_jpluginwrapper* x, juce::AudioPluginInstance* p)
{
    juce::StringArray names;
    if (!can_save_user_presets (x))
        return names;
    // The false keeps the search out of subfolders. A folder that doesn't exist gives no files and
    // so an empty list.
    for (const auto& f : user_preset_folder (x, p).findChildFiles (juce::File::findFiles, false, "*" + user_preset_suffix (x)))
        names.add (f.getFileNameWithoutExtension());
    // Natural order puts "Lead 2" before "Lead 10". An index into this list holds only until a
    // file is added or removed, since each call reads the folder again.
    names.sortNatural();
    return names;
}

int user_preset_count (t_jpluginwrapper* x, juce::AudioPluginInstance* p) { return user_preset_names (x, p).size(); }
juce::String user_preset_name (t_jpluginwrapper* x, juce::AudioPluginInstance* p, int index)
{
    return user_preset_names (x, p)[index];
}

// A preset name names one file of the folder: no separators, not "." or "..".
bool valid_preset_name (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && !name.containsAnyOf ("/\\");
}

// Sets the state from the preset; every parameter's value then goes to the owner.
void load_user_preset (t_jpluginwrapper* x, juce::AudioPluginInstance* p, const juce::String& name)
{
    const juce::File file = user_preset_folder (x, p).getChildFile (name + user_preset_suffix (x));
    juce::MemoryBlock state;
    // The order of the tests matters. The name is checked before the file is touched, and the size
    // before the file is loaded, so an oversized file is never read into memory. All four failures
    // share the one message.
    if (!valid_preset_name (name) || !file.existsAsFile() || file.getSize() > (juce::int64) k_maxpresetbytes
        || !file.loadFileAsData (state))
    {
        object_error (x->owner, "%s: no user preset %s", x->title->s_name, name.toRawUTF8());
        return;
    }
    p->setStateInformation (state.getData(), (int) state.getSize());
    // The listener is called directly for each parameter, so the owner hears all the new values
    // even from a plug-in that sends no notices of its own when its state is set.
    const auto& params = p->getParameters();
    for (int i = 0; i < params.size(); ++i)
        x->listener->audioProcessorParameterChanged (p, i, params[i]->getValue());
}

// Writes the whole state under the name (the folders made when missing); a
// new name joins the list, an existing one is replaced.
void save_user_preset (t_jpluginwrapper* x, juce::AudioPluginInstance* p, const juce::String& name, bool)
{
    if (!valid_preset_name (name))
    {
        object_error (x->owner, "%s: %s is not a preset name", x->title->s_name, name.toRawUTF8());
        return;
    }
    juce::MemoryBlock state;
    p->getStateInformation (state);
    // A plug-in that gives no state writes nothing and reports nothing. A preset already stored
    // under this name stays as it is.
    if (state.isEmpty())
        return;
    const juce::File folder = user_preset_folder (x, p);
    const juce::File file = folder.getChildFile (name + user_preset_suffix (x));
    // Makes missing parent folders as well, and succeeds when the folder is already there.
    if (!folder.createDirectory())
    {
        object_error (x->owner, "%s: could not make the preset folder %s", x->title->s_name,
                      folder.getFullPathName().toRawUTF8());
        return;
    }
    // The path is absolute and therefore goes with path id 0. Any result other than 0 is a
    // failure.
    if (path_writefileatomic (0, file.getFullPathName().toRawUTF8(), static_cast<const char*> (state.getData()),
                              state.getSize())
        != 0)
        object_error (x->owner, "%s: could not write the user preset %s: %s", x->title->s_name, name.toRawUTF8(),
                      path_lasterrortext());
}

// A plain name without a folder (path id 0) names a user preset of a plug-in
// that keeps them; any other name and path id name a preset file.
bool names_user_preset (t_jpluginwrapper* x, const char* name, short path)
{
    // With path id 0, "Warm" is a user preset and "/tmp/Warm.lv2preset" a file. "Warm" with any
    // other path id is a file in that folder.
    return can_save_user_presets (x) && path == 0 && !std::strchr (name, '/');
}

// The plug-in's own editor, or none when the generic one is asked for.
juce::AudioProcessorEditor* create_editor_if_needed (juce::AudioPluginInstance* p, bool generic)
{
    // Null has two causes, a request for the generic editor and a plug-in without an editor.
    // jpluginwrapper_openeditor answers both with the toolkit's generic editor.
    return generic ? nullptr : p->createEditorIfNeeded();
}

// The toolkit's formats, made at the first creation rather than at start-up:
// the LV2 format reads every bundle of the standard folders when it is made.
juce::AudioPluginFormatManager& formats()
{
    if (!s_formats)
    {
        // Made once, gone at exit: the LV2 format removes the temporary
        // folder of LV2 ontology bundles it wrote only when it goes.
        std::atexit ([] {
            delete s_formats;
            s_formats = nullptr;
        });
        s_formats = new juce::AudioPluginFormatManager();
        s_formats->addDefaultFormats();
        // Each format made here gets its preset row at once, so the row is in place when
        // jpluginwrapper_new looks it up.
        for (int i = 0; i < s_formats->getNumFormats(); ++i)
            add_preset_row (s_formats->getFormat (i)->getName());
    }
    return *s_formats;
}

// For the methods outside the audio block; the result may be null. jpluginwrapper_perform doesn't
// use this but loads the pointer itself, after raising `busy`.
juce::AudioPluginInstance* live (t_jpluginwrapper* x) { return x->instance.load(); }

// The toolkit may call this on any thread, the audio thread included, so the owner's method must
// be ready for that. The cast fixes the signature (object, long, float) unchecked. An owner
// without a "parameterchanged" method is passed over.
QOR_CALLS_PLUGIN void WrapperInterface::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    if (!owner)
        return;
    if (method m = object_getmethod (owner, gensym ("parameterchanged")))
        qor::fn_cast<void (*) (t_object*, long, float)> (m) (owner, (long) index, value);
}

// Plug-ins ask for this from within processBlock, so the owner's "timeupdate" runs on the audio
// thread. The owner sets `record` to memory of its own, which is read here and not kept or freed.
// Without an owner, a method or a record the plug-in is told that no position is known.
QOR_CALLS_PLUGIN juce::Optional<juce::AudioPlayHead::PositionInfo> WrapperInterface::getPosition() const
{
    if (!owner)
        return {};
    method m = object_getmethod (owner, gensym ("timeupdate"));
    if (!m)
        return {};
    void* record = nullptr;
    qor::fn_cast<void (*) (t_object*, void**)> (m) (owner, &record);
    if (!record)
        return {};
    const auto* t = static_cast<const t_ownertransport*> (record);
    PositionInfo info;
    if (t->flags & k_tempovalid)
        info.setBpm (t->tempo);
    if (t->flags & k_signaturevalid)
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { t->numerator, t->denominator });
    // The two times are fixed at 0, whatever the owner's position is. Musical position is the only
    // one passed on.
    info.setTimeInSeconds (0.0);
    info.setEditOriginTime (0.0);
    if (t->flags & k_positionvalid)
    {
        info.setPpqPosition (t->position);
        // The bar position is the distance from the start of the bar: position 9.5 with bar
        // position 1.5 puts the last bar start at 8.0.
        info.setPpqPositionOfLastBarStart (t->position - t->barposition);
    }
    info.setFrameRate (juce::Optional<juce::AudioPlayHead::FrameRate>());
    if (t->flags & k_playing)
        info.setIsPlaying (true);
    info.setIsRecording (false);
    return info;
}

// Only forgets the pointers. The window that sent this message deletes itself, and its editor with
// it, right afterwards.
void jpluginwrapper_notifyclose (t_jpluginwrapper* x)
{
    x->window = nullptr;
    x->editor = nullptr;
}

void PluginWindow::closeButtonPressed()
{
    // The wrapper has to drop its pointers before the window is deleted, or a later closeeditor
    // would delete the window a second time. The destructor still uses the wrapper through
    // forgetActive, and nothing may touch this object after the delete.
    object_method ((t_object*) wrapper, gensym ("notifyclose"));
    delete this;
}

void PluginWindow::windowBecomingActive()
{
    // The application object is reached through the symbol "qor". When none is bound there, the
    // window simply isn't announced.
    auto* app = static_cast<t_object*> (gensym ("qor")->s_thing);
    if (!qor::is_object (app))
        return;
    object_attr_setobj (app, gensym ("activewindow"), (t_object*) wrapper);
    object_attr_setobj (app, gensym ("activenonfloatingwindow"), (t_object*) wrapper);
}

void PluginWindow::forgetActive()
{
    auto* app = static_cast<t_object*> (gensym ("qor")->s_thing);
    if (!qor::is_object (app))
        return;
    // Each attribute is cleared only if it still names this wrapper, so closing a window in the
    // background leaves the entry of the window now active alone.
    for (const char* name : { "activewindow", "activenonfloatingwindow" })
        if (object_attr_getobj (app, gensym (name)) == (t_object*) wrapper)
            object_attr_setobj (app, gensym (name), nullptr);
}

// The resources a bundle's manifest names, in order: IRIs written whole and
// prefixed names whose prefix it declares.
juce::StringArray manifest_names (const juce::File& manifest)
{
    // A scan by tokens, not a full Turtle parser. Text in quotes stays one token, and a prefix has
    // to be declared before the names that use it, because the tokens are taken in a single pass.
    juce::StringArray names;
    std::map<juce::String, juce::String> prefixes;
    const auto tokens = juce::StringArray::fromTokens (manifest.loadFileAsString(), " \t\r\n", "\"");
    for (int i = 0; i < tokens.size(); ++i)
    {
        // Turtle punctuation may stick to a term, so "eg:amp;" has to be cut to "eg:amp" before it
        // is compared or expanded.
        const juce::String t = tokens[i].trimCharactersAtEnd (";,.");
        if (t == "@prefix" && i + 2 < tokens.size())
        {
            const juce::String iri = tokens[i + 2].trimCharactersAtEnd (".");
            // The key keeps its colon: the tokens @prefix, eg:, <urn:x:> store "urn:x:" under
            // "eg:". A later "eg:amp" then expands to "urn:x:amp".
            if (iri.startsWithChar ('<') && iri.endsWithChar ('>'))
                prefixes[tokens[i + 1]] = iri.substring (1, iri.length() - 1);
            // Steps over the prefix and its IRI, so that the declaration itself doesn't end up
            // among the names. In the next test the colon keeps out relative references such as
            // <amp.ttl>, which name files of the bundle.
            i += 2;
        }
        else if (t.startsWithChar ('<') && t.endsWithChar ('>') && t.contains (":"))
            names.addIfNotAlreadyThere (t.substring (1, t.length() - 1));
        else if (t.containsChar (':') && !t.startsWithChar ('<') && !t.startsWithChar ('"'))
        {
            // A name with an undeclared prefix is dropped. Names that aren't plug-ins, such as
            // classes, do get into the list; find_lv2_plugins tries them and they add no
            // description.
            const auto at = prefixes.find (t.upToFirstOccurrenceOf (":", true, false));
            if (at != prefixes.end())
                names.addIfNotAlreadyThere (at->second + t.fromFirstOccurrenceOf (":", false, false));
        }
    }
    return names;
}

// LV2 plug-ins are named by URI (the sub-name), else by their bundle: every
// plug-in its manifest names. A bundle outside the standard folders is read
// first.
void find_lv2_plugins (juce::AudioPluginFormat& lv2, const juce::File& file, const juce::String& uri,
                       juce::OwnedArray<juce::PluginDescription>& found)
{
    // The path may be the bundle folder itself or a file inside it.
    const juce::File bundle = file.isDirectory() ? file : file.getParentDirectory();
    const juce::StringArray candidates = uri.isNotEmpty() ? juce::StringArray (uri)
                                                          : manifest_names (bundle.getChildFile ("manifest.ttl"));
    // Run up to twice, before and after the folder search below, and it adds what it finds to
    // `found`.
    auto look = [&] {
        for (const auto& c : candidates)
            lv2.findAllTypesForFile (found, c);
    };
    look();
    if (found.isEmpty() && !candidates.isEmpty())
    {
        // The parent folder is searched because bundles are looked for as children of a search
        // folder. The first false keeps the search out of deeper folders, the second leaves out
        // plug-ins that need asynchronous creation.
        lv2.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
        look();
    }
}

// Finds the format, the file, the descriptions in it and then the instance, and allocates the
// wrapper only after all of these succeeded. An earlier failure therefore returns null with
// nothing to undo, and `made` deletes the instance if the allocation itself fails.
void* jpluginwrapper_new (t_symbol* format, const char* filename, short path, t_object* owner, const char* subname,
                          t_atom_long uniqueid)
{
    if (!format)
        format = gensym ("");
    if (!filename)
        filename = "";
    if (!subname)
        subname = "";
    juce::AudioPluginFormat* pluginformat = nullptr;
    auto& manager = formats();
    for (int i = 0; i < manager.getNumFormats() && !pluginformat; ++i)
        if (manager.getFormat (i)->getName().equalsIgnoreCase (juce::String::fromUTF8 (format->s_name)))
            pluginformat = manager.getFormat (i);
    if (!pluginformat)
    {
        object_error (owner, "%s: not a valid plug-in format", format->s_name);
        return nullptr;
    }

    char full[MAX_PATH_CHARS] = "";
    // A failed conversion is turned into an empty path, so it ends in the same "not found" message
    // as a file that doesn't exist.
    if (path_toabsolutesystempath (path, filename, full) != 0)
        full[0] = 0;
    const juce::File file (juce::String::fromUTF8 (full));
    // exists() also accepts a folder, which is needed because LV2 and VST3 plug-ins can be bundle
    // folders.
    if (!full[0] || !juce::File::isAbsolutePath (file.getFullPathName()) || !file.exists())
    {
        post_translated ("%s: plugin file not found", filename);
        return nullptr;
    }

    const juce::String identifier = *subname ? juce::String::fromUTF8 (subname) : file.getFullPathName();
    juce::OwnedArray<juce::PluginDescription> found;
    // LV2 is given the sub-name or nothing, not the file path as a substitute: an empty URI is
    // what makes find_lv2_plugins read the bundle's manifest.
    if (pluginformat->getName() == "LV2")
        find_lv2_plugins (*pluginformat, file, *subname ? identifier : juce::String(), found);
    else
        pluginformat->findAllTypesForFile (found, identifier);
    if (found.isEmpty())
    {
        post_translated ("%s: no format %s exists", filename, format->s_name);
        return nullptr;
    }
    // The first description is the default. An id of 0 asks for no particular plug-in, and an id
    // that matches none also ends with the first one, without a message.
    const juce::PluginDescription* chosen = found[0];
    if (uniqueid != 0)
        for (auto* d : found)
            if ((t_atom_long) d->uniqueId == uniqueid)
            {
                chosen = d;
                break;
            }

    juce::String failure;
    // 44100 and 512 are starting values, and prepare_spare below is given the same 512. The
    // "setsamplerateandvectorsize" method replaces both.
    auto made = pluginformat->createInstanceFromDescription (*chosen, 44100.0, 512, failure);
    if (!made)
    {
        post_translated ("%s (format %s): failed to instantiate, error: %s", filename, format->s_name,
                         failure.isEmpty() ? "unknown" : failure.toRawUTF8());
        return nullptr;
    }

    auto* x = static_cast<t_jpluginwrapper*> (object_alloc (s_jpluginwrapper_class));
    if (!x)
        return nullptr;
    // The object's memory is raw as far as C++ is concerned, so the two atomics are constructed in
    // place before their first use.
    new (&x->instance) std::atomic<juce::AudioPluginInstance*> (nullptr);
    new (&x->busy) std::atomic<char> (0);
    x->format = format;
    x->presetformat = preset_row (format);
    x->pluginformat = pluginformat;
    x->owner = owner;
    x->title = gensym (*subname ? subname : filename);
    x->listwindow = 1;
    if (found.size() >= 2)
    {
        x->idtab = hashtab_new (0);
        for (auto* d : found)
            hashtab_storelong (x->idtab, gensym (d->name.toRawUTF8()), (t_atom_long) d->uniqueId);
    }
    // From here the wrapper owns the instance, and jpluginwrapper_free deletes it.
    juce::AudioPluginInstance* p = made.release();
    x->listener = new WrapperInterface (owner);
    p->addListener (x->listener);
    p->setPlayHead (x->listener);
    x->producesmidi = p->producesMidi() ? 1 : 0;
    x->acceptsmidi = p->acceptsMidi() ? 1 : 0;
    x->parametercount = (t_int32) p->getParameters().size();
    x->programcount = (t_int32) p->getNumPrograms();
    x->haseditor = p->hasEditor() ? 1 : 0;
    x->issynth = found[0]->isInstrument ? 1 : 0;
    x->uniqueid = (t_atom_long) chosen->uniqueId;
    x->initialdelay = (t_int32) p->getLatencySamples();
    // Reads presetformat, so it has to come after the row look-up above.
    x->savesuserpresets = can_save_user_presets (x) ? 1 : 0;
    x->parts = new std::vector<float*> ((size_t) k_partchannels);
    prepare_spare (x, p, 512);
    x->midi = new juce::MidiBuffer();
    // Room for 4096 bytes reserved now keeps the audio thread from allocating for MIDI until a
    // block holds more than that.
    x->midi->ensureSize (4096);
    // Published last. perform uses `parts`, `spare` and `midi` without null tests as soon as it
    // sees an instance, so all three must exist by now.
    x->instance.store (p);
    object_register (gensym ("nobox"), symbol_unique(), x);
    return x;
}

void jpluginwrapper_closeeditor (t_jpluginwrapper* x)
{
    // Does nothing without an open window, so it may be called repeatedly and from
    // jpluginwrapper_free. The window sends no "notifyclose" on this path, which is why both
    // pointers are cleared here.
    if (!x->window)
        return;
    x->window->setVisible (false);
    delete x->window;   // and its editor
    x->window = nullptr;
    x->editor = nullptr;
}

void jpluginwrapper_free (t_jpluginwrapper* x)
{
    // The exchange and the load of `busy` keep the default sequentially consistent order, and so
    // do the store and load at the top of perform. Either the block sees the null instance or this
    // loop sees `busy` raised; a weaker order would allow neither.
    juce::AudioPluginInstance* p = x->instance.exchange (nullptr);
    while (x->busy.load())
        std::this_thread::yield();
    // The editor refers to the plug-in and has to go before it.
    jpluginwrapper_closeeditor (x);
    if (p)
    {
        // The plug-in is detached and deleted before the listener is, because it holds plain
        // pointers to the listener as listener and as play head.
        p->removeListener (x->listener);
        p->setPlayHead (nullptr);
        delete p;
    }
    delete x->listener;
    x->listener = nullptr;
    delete x->spare;
    x->spare = nullptr;
    delete x->midi;
    x->midi = nullptr;
    delete x->parts;
    x->parts = nullptr;
    if (x->idtab)
        object_free (x->idtab);
    x->idtab = nullptr;
}

// Some formats (LV2) make their plug-in again for a new rate and give it back
// the values it last ran with: parameters set since then are put back. The
// instance is taken out of the wrapper while it is prepared, after the block
// running (if any) has ended: a block meanwhile does nothing, and none runs
// on half-changed counts and spare memory.
void jpluginwrapper_setsamplerateandvectorsize (t_jpluginwrapper* x, long rate, long size)
{
    // When there is no instance the call is dropped, and the rate and size aren't remembered.
    auto* p = x->instance.exchange (nullptr);
    if (!p)
        return;
    while (x->busy.load())
        std::this_thread::yield();
    const auto& params = p->getParameters();
    std::vector<float> values;
    values.reserve ((size_t) params.size());
    for (auto* param : params)
        values.push_back (param->getValue());
    p->prepareToPlay ((double) rate, (int) size);
    prepare_spare (x, p, (int) size);
    // The second bound covers a plug-in whose parameter count changed while it was prepared. Only
    // values that differ are set, and with setValue, so the owner gets no "parameterchanged" for
    // this repair.
    for (int i = 0; i < params.size() && i < (int) values.size(); ++i)
        if (params[i]->getValue() != values[(size_t) i])
            params[i]->setValue (values[(size_t) i]);
    // Put back only after the counts, the spare memory and the values are complete; blocks resume
    // from here.
    x->instance.store (p);
}

// Room for the plug-in's channels at the prepared block size.
void prepare_spare (t_jpluginwrapper* x, juce::AudioPluginInstance* p, int frames)
{
    // The toolkit passes input and output in one buffer, so the larger side decides: 2 in and 6
    // out need 6 channels.
    x->neededchannels = juce::jmax (p->getTotalNumInputChannels(), p->getTotalNumOutputChannels());
    x->preparedframes = juce::jmax (1, frames);
    if (!x->spare)
        x->spare = new juce::AudioBuffer<float>();
    x->spare->setSize (juce::jmax (1, x->neededchannels), x->preparedframes);
    // Grows the pointer list here, outside the audio thread, for plug-ins with more channels than
    // it has room for. It never shrinks.
    if (x->parts && x->parts->size() < (size_t) x->neededchannels)
        x->parts->resize ((size_t) x->neededchannels);
}

// The MIDI the plug-in gave back after a part of a block, after that of the
// parts before it.
void append_midi_out (t_midieventbuf* out, const juce::MidiBuffer& midi, bool first)
{
    // The first part replaces what the buffer held, later parts add to it. Events that no longer
    // fit are dropped by midieventbuf_append.
    if (first)
    {
        midieventbuf_fromjucemidibuffer (out, midi);
        return;
    }
    for (const auto m : midi)
        midieventbuf_append (out, m.numBytes > 0 ? m.data[0] : 0, m.numBytes > 1 ? m.data[1] : 0,
                             m.numBytes > 2 ? m.data[2] : 0, 0);
}

// The plug-in runs on the caller's channel memory. A block with fewer
// channels than the plug-in has, or more frames than it was prepared for,
// runs in parts of the prepared size, the missing channels on spare memory
// (silent in, thrown away out): a plug-in is never handed a missing channel
// or more frames than its buffers hold. Any number of channels runs.
void jpluginwrapper_perform (t_jpluginwrapper* x, float** channels, long count, long frames, t_midieventbuf* in,
                             t_midieventbuf* out)
{
    // Raised before the instance is read, and lowered on each way out. A return that left it at 1
    // would make freeing or preparing wait forever.
    x->busy.store (1);
    juce::AudioPluginInstance* p = x->instance.load();
    if (!p || !channels || count < 0 || frames <= 0)
    {
        // The release order makes everything the block wrote visible to the thread that waits for
        // `busy` to fall, before that thread deletes or prepares anything.
        x->busy.store (0, std::memory_order_release);
        return;
    }
    juce::MidiBuffer& midi = *x->midi;
    // A null `in` clears the buffer, so MIDI left from the block before never reaches the plug-in.
    midieventbuf_tojucemidibuffer (in, midi);
    // The usual case, run directly in the caller's memory. More channels than needed are passed
    // along as they are; only too few channels or too many frames lead to the loop below.
    if (count >= x->neededchannels && frames <= x->preparedframes)
    {
        juce::AudioBuffer<float> buffer (channels, (int) count, (int) frames);
        p->processBlock (buffer, midi);
        // The same buffer carries MIDI in and out, so after processBlock it holds what the plug-in
        // left there. When it is empty, `out` is not touched, and what the caller had in it
        // remains.
        if (!midi.isEmpty() && out)
            midieventbuf_fromjucemidibuffer (out, midi);
        x->busy.store (0, std::memory_order_release);
        return;
    }
    const int total = juce::jmax ((int) count, x->neededchannels);
    if (x->parts->size() < (size_t) total)
        x->parts->resize ((size_t) total);
    float** parts = x->parts->data();
    bool midiout = false;
    // With 512 frames prepared, a block of 1200 runs as parts of 512, 512 and 176, starting at 0,
    // 512 and 1024.
    for (long start = 0; start < frames; start += x->preparedframes)
    {
        const int n = (int) juce::jmin ((long) x->preparedframes, frames - start);
        for (int c = 0; c < total; ++c)
        {
            if (c < count)
                parts[c] = channels[c] + start;
            else
            {
                // A channel gets here only when it lies below neededchannels, which is the number
                // of channels `spare` has. It is cleared for each part because the plug-in wrote
                // its output there in the part before.
                parts[c] = x->spare->getWritePointer (c);
                juce::FloatVectorOperations::clear (parts[c], n);
            }
        }
        juce::AudioBuffer<float> buffer (parts, total, n);
        p->processBlock (buffer, midi);
        if (!midi.isEmpty() && out)
        {
            append_midi_out (out, midi, !midiout);
            midiout = true;
        }
        // The incoming events all go to the first part. Without this they would play again in each
        // later part, and the plug-in's own output would come back to it as input.
        midi.clear();
    }
    x->busy.store (0, std::memory_order_release);
}

void bring_to_front (t_jpluginwrapper* x, long left, long top)
{
    x->window->toFront (true);
    // 0, 0 stands for "no place given" and leaves the window where it is; 0, 40 moves it.
    if (left != 0 || top != 0)
        x->window->setTopLeftPosition ((int) left, (int) top);
}

long jpluginwrapper_openeditor (t_jpluginwrapper* x, long generic, long left, long top)
{
    auto* p = live (x);
    if (!p)
        return 0;
    // An open window is only brought forward, and `generic` has no effect then. To change the kind
    // of editor the window has to be closed first.
    if (x->window)
    {
        bring_to_front (x, left, top);
        return 0;
    }
    // Tested before the editor is made, so that nothing has to be taken down again without a
    // display.
    if (!qor::xdisplay::available())
    {
        object_error (x->owner, "%s: no display to show the plug-in's editor on", x->title->s_name);
        return 0;
    }
    juce::AudioProcessorEditor* e = create_editor_if_needed (p, generic != 0);
    if (!e)
        e = new juce::GenericAudioProcessorEditor (*p);
    // The window around the editor already comes to the front on a click.
    e->setBroughtToFrontOnMouseClick (false);
    x->editor = e;
    x->window = new PluginWindow (x, p->getName(), e);
    if (left != 0 || top != 0)
        bring_to_front (x, left, top);
    return 0;
}

void jpluginwrapper_getcomponent (t_jpluginwrapper* x, juce::Component** c)
{
    // The component stays the window's property, and the pointer is good only while the window is
    // open.
    if (c)
        *c = x->window ? x->editor : nullptr;
}

long jpluginwrapper_updatecommand (t_jpluginwrapper*, t_symbol*) { return 0; }
long jpluginwrapper_canclose (t_jpluginwrapper*) { return 1; }
void jpluginwrapper_setpower (t_jpluginwrapper*, long) {}
void jpluginwrapper_close (t_jpluginwrapper* x, t_symbol*, long, t_atom*) { jpluginwrapper_closeeditor (x); }

void jpluginwrapper_getidtab (t_jpluginwrapper* x, t_hashtab** tab)
{
    // The table still belongs to the wrapper and goes with it; the caller must not free it. Null
    // means the file held a single plug-in.
    if (tab)
        *tab = x->idtab;
}

// The one place where a parameter index is checked. Null covers both a missing instance and an
// index out of range: the setter then does nothing, the getter gives 0.0 and the name is null.
juce::AudioProcessorParameter* parameter (t_jpluginwrapper* x, long index)
{
    auto* p = live (x);
    if (!p || index < 0 || index >= p->getParameters().size())
        return nullptr;
    return p->getParameters()[(int) index];
}

void jpluginwrapper_setparameter (t_jpluginwrapper* x, long index, double value)
{
    // This also calls the instance's listeners, so the owner receives a "parameterchanged" for a
    // value it has set itself.
    if (auto* param = parameter (x, index))
        param->setValueNotifyingHost ((float) value);
}

void jpluginwrapper_getparameter (t_jpluginwrapper* x, long index, double* value)
{
    if (!value)
        return;
    auto* param = parameter (x, index);
    *value = param ? (double) param->getValue() : 0.0;
}

void jpluginwrapper_getparametername (t_jpluginwrapper* x, long index, const char** name)
{
    if (!name)
        return;
    // The text is made a symbol and the symbol's string is returned, because the toolkit's String
    // ends with this statement.
    auto* param = parameter (x, index);
    *name = param ? gensym (param->getName (1024).toRawUTF8())->s_name : nullptr;
}

long jpluginwrapper_getparameterindex (t_jpluginwrapper* x, t_symbol* name)
{
    auto* p = live (x);
    if (!p || !name)
        return -1;
    const auto wanted = juce::String::fromUTF8 (name->s_name);
    const auto& params = p->getParameters();
    // Names are compared exactly, case included. Of several parameters with one name the first is
    // found.
    for (int i = 0; i < params.size(); ++i)
        if (params[i]->getName (1024) == wanted)
            return i;
    return -1;
}

void jpluginwrapper_setprogram (t_jpluginwrapper* x, long index)
{
    auto* p = live (x);
    // Checked against the plug-in's present count and not the stored programcount, which dates
    // from creation.
    if (p && index >= 0 && index < p->getNumPrograms())
        p->setCurrentProgram ((int) index);
}

void jpluginwrapper_getprogramname (t_jpluginwrapper* x, long index, const char** name)
{
    if (!name)
        return;
    auto* p = live (x);
    *name = p && index >= 0 && index < p->getNumPrograms() ? gensym (p->getProgramName ((int) index).toRawUTF8())->s_name
                                                           : nullptr;
}

void jpluginwrapper_setprogramname (t_jpluginwrapper* x, t_symbol* name)
{
    if (auto* p = live (x))
        if (name)
            p->changeProgramName (p->getCurrentProgram(), juce::String::fromUTF8 (name->s_name));
}

void jpluginwrapper_setlatency (t_jpluginwrapper* x, long samples)
{
    // Changes the latency the instance reports, which is also what the "initialdelay" attribute
    // then answers.
    if (auto* p = live (x))
        p->setLatencySamples ((int) samples);
}

void jpluginwrapper_getpresetname (t_jpluginwrapper* x, long index, const char** name)
{
    if (!name)
        return;
    auto* p = live (x);
    // Reads the folder on each call. An index past the end, possible when a file has just been
    // removed, gives null.
    const juce::StringArray names = p ? user_preset_names (x, p) : juce::StringArray();
    *name = index >= 0 && index < names.size() ? gensym (names[(int) index].toRawUTF8())->s_name : nullptr;
}

void jpluginwrapper_savepresetfile (t_jpluginwrapper* x, const char* name, short path, long bank)
{
    auto* p = live (x);
    if (!p || !name)
        return;
    // A user preset takes the whole state, whatever `bank` says. For files, a nonzero `bank`
    // selects the whole state and 0 the current program's.
    if (names_user_preset (x, name, path))
    {
        save_user_preset (x, p, juce::String::fromUTF8 (name), true);
        return;
    }
    juce::MemoryBlock state;
    if (bank)
        p->getStateInformation (state);
    else
        p->getCurrentProgramStateInformation (state);
    if (state.isEmpty())
        return;
    // the whole state replaces the file at once: a preset saved over a longer
    // one leaves no old tail, a failed save leaves the old file
    if (path_writefileatomic (path, name, static_cast<const char*> (state.getData()), state.getSize()) != 0)
        object_error (x->owner, "%s: could not write the preset file %s: %s (the old file is kept)", x->title->s_name,
                      name, path_lasterrortext());
}

void jpluginwrapper_loadpresetfile (t_jpluginwrapper* x, const char* name, short path, long bank)
{
    auto* p = live (x);
    if (!p || !name)
        return;
    if (names_user_preset (x, name, path))
    {
        load_user_preset (x, p, juce::String::fromUTF8 (name));
        return;
    }
    t_filehandle fh = nullptr;
    if (path_opensysfile (name, path, &fh, READ_PERM) != 0 || !fh)
    {
        object_error (x->owner, "%s: could not open the preset file %s", x->title->s_name, name);
        return;
    }
    t_uint64 size = 0;
    sysfile_geteof_64 (fh, &size);
    // Checked before the read, so the limit also bounds the memory taken, and the cast of the size
    // to int below keeps the value.
    if (size > k_maxpresetbytes)
    {
        sysfile_close (fh);
        object_error (x->owner, "%s: the preset file %s is larger than 128 MB", x->title->s_name, name);
        return;
    }
    char* bytes = nullptr;
    // The read allocates the memory. It is this function's to free once the plug-in has taken the
    // state from it.
    const t_errorcode err = sysfile_readtoptr (fh, &bytes);
    sysfile_close (fh);
    if (err != QOR_ERR_NONE || !bytes)
    {
        object_error (x->owner, "%s: could not read the preset file %s", x->title->s_name, name);
        return;
    }
    if (bank)
        p->setStateInformation (bytes, (int) size);
    else
        p->setCurrentProgramStateInformation (bytes, (int) size);
    sysmem_freeptr (bytes);
}

void jpluginwrapper_presetfiletypes (t_jpluginwrapper* x, t_fourcc* types, t_symbol** exts, short* count)
{
    if (!count)
        return;
    // The program kind comes first and the bank kind second: "VST" answers 2 kinds, fxp then fxb,
    // and "LV2" answers 1. The caller's arrays need room for two entries.
    t_presetformatinfo* row = x->presetformat;
    if (!row)
    {
        *count = 0;
        return;
    }
    *count = 1;
    if (types)
        types[0] = row->programtype;
    if (exts)
        exts[0] = row->programext;
    if (row->hasbank)
    {
        *count = 2;
        if (types)
            types[1] = row->banktype;
        if (exts)
            exts[1] = row->bankext;
    }
}

// Shared by the getters with a single whole number. The atom is written only after atom_alloc
// reports that there is room for it.
template <typename T>
t_errorcode answer_long (long* ac, t_atom** av, T value)
{
    char alloc = 0;
    if (atom_alloc (ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    atom_setlong (*av, (t_atom_long) value);
    return QOR_ERR_NONE;
}

t_errorcode acceptsmidi_get (t_jpluginwrapper* x, t_object*, long* ac, t_atom** av)
{
    auto* p = live (x);
    return answer_long (ac, av, p && p->acceptsMidi() ? 1 : 0);
}

t_errorcode presetcount_get (t_jpluginwrapper* x, t_object*, long* ac, t_atom** av)
{
    // Counts the files in the folder each time, so presets added or removed by other programs show
    // up.
    auto* p = live (x);
    return answer_long (ac, av, p && can_save_user_presets (x) ? user_preset_count (x, p) : 0);
}

t_errorcode initialdelay_get (t_jpluginwrapper* x, t_object*, long* ac, t_atom** av)
{
    auto* p = live (x);
    // Asked of the plug-in and not read from the stored field, since the latency can change after
    // creation.
    return answer_long (ac, av, p ? p->getLatencySamples() : 0);
}

t_errorcode numinputs_get (t_jpluginwrapper* x, t_object*, long* ac, t_atom** av)
{
    auto* p = live (x);
    return answer_long (ac, av, p ? p->getTotalNumInputChannels() : 0);
}

t_errorcode numoutputs_get (t_jpluginwrapper* x, t_object*, long* ac, t_atom** av)
{
    auto* p = live (x);
    return answer_long (ac, av, p ? p->getTotalNumOutputChannels() : 0);
}

t_errorcode windowrect_get (t_jpluginwrapper* x, t_object*, long* ac, t_atom** av)
{
    char alloc = 0;
    if (atom_alloc_array (4, ac, av, &alloc) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    double r[4] = {0, 0, 0, 0};
    if (x->window)
    {
        const auto b = x->window->getBounds();
        r[0] = b.getX();
        r[1] = b.getY();
        r[2] = b.getWidth();
        r[3] = b.getHeight();
    }
    // A closed window answers 0, 0, 500, 200. An open one of at most 1 by 1 keeps its place but
    // also gets the size 500 by 200.
    if (!x->window || (r[2] <= 1 && r[3] <= 1))
    {
        r[2] = 500;
        r[3] = 200;
    }
    *ac = 4;
    for (int i = 0; i < 4; ++i)
        atom_setfloat (*av + i, r[i]);
    return QOR_ERR_NONE;
}

t_errorcode windowrect_set (t_jpluginwrapper*, t_object*, long ac, t_atom* av)
{
    return ac < 4 || !av ? QOR_ERR_GENERIC : QOR_ERR_NONE;
}

// Shared setter of the read-only attributes: it refuses each attempt with an error.
t_errorcode readonly_set (t_jpluginwrapper*, t_object*, long, t_atom*) { return QOR_ERR_GENERIC; }

} // namespace

QOR_BEGIN_C

t_midieventbuf* midieventbuf_new (long capacity)
{
    if (capacity < 0)
        capacity = 0;
    // The events follow the header in the same block. A capacity of 0 still gets memory for one
    // event, although `capacity` stays 0 and append then refuses everything.
    const size_t bytes = offsetof (t_midieventbuf, events) + sizeof (t_midievent) * (size_t) juce::jmax (1L, capacity);
    // The cleared memory is what makes the buffer start with a count of 0.
    auto* b = reinterpret_cast<t_midieventbuf*> (sysmem_newptrclear ((t_ptr_int) bytes));
    if (b)
        b->capacity = capacity;
    return b;
}

void midieventbuf_free (t_midieventbuf* b)
{
    if (b)
        sysmem_freeptr (b);
}

long midieventbuf_append (t_midieventbuf* b, unsigned char status, unsigned char data1, unsigned char data2,
                          unsigned char data3)
{
    // A full buffer refuses the event with -1 and keeps what it has.
    if (!b || b->count >= b->capacity)
        return -1;
    b->events[b->count] = t_midievent { status, data1, data2, data3 };
    ++b->count;
    return 0;
}

long midieventbuf_getnext (t_midieventbuf* b, long* index, t_midievent** event)
{
    // The caller starts with *index at 0 and repeats until -1. The index advances only on success,
    // and the event pointer leads into the buffer itself, so it ends with the buffer.
    if (!b || !index || *index < 0 || *index >= b->count)
        return -1;
    if (event)
        *event = &b->events[*index];
    ++*index;
    return 0;
}

// No checks: the buffer must not be null and n must lie from 0 to count - 1.
t_midievent* midieventbuf_nth (t_midieventbuf* b, long n) { return &b->events[n]; }

void midieventbuf_clear (t_midieventbuf* b)
{
    if (b)
        b->count = 0;
}

long midieventbuf_isempty (t_midieventbuf* b) { return !b || b->count == 0 ? 1 : 0; }

void midieventbuf_copy (t_midieventbuf* source, t_midieventbuf* destination, long clear)
{
    if (!source || !destination)
        return;
    // Copies what fits and replaces the destination's events: 10 events into a capacity of 4 keep
    // the first 4. With `clear` the source is emptied even so, the events left behind included.
    const t_int64 n = juce::jmin (source->count, destination->capacity);
    if (source != destination)
        std::memmove (destination->events, source->events, sizeof (t_midievent) * (size_t) juce::jmax<t_int64> (0, n));
    destination->count = n;
    if (clear)
        source->count = 0;
}

void jpluginwrapper_initclass (void)
{
    if (s_jpluginwrapper_class)
        return;
    t_class* c = class_new ("jpluginwrapper", as_method (jpluginwrapper_new), as_method (jpluginwrapper_free),
                            sizeof (t_jpluginwrapper), nullptr, A_CANT, 0);
    struct Private
    {
        const char* name;
        method fn;
    };
    // These are reached by name through untyped method pointers, so the compiler doesn't compare a
    // caller's arguments with the function. A changed parameter list has to be changed at the
    // callers too.
    for (const Private& m : {
             Private { "setsamplerateandvectorsize", as_method (jpluginwrapper_setsamplerateandvectorsize) },
             Private { "perform", as_method (jpluginwrapper_perform) },
             Private { "openeditor", as_method (jpluginwrapper_openeditor) },
             Private { "closeeditor", as_method (jpluginwrapper_closeeditor) },
             Private { "getcomponent", as_method (jpluginwrapper_getcomponent) },
             Private { "updatecommand", as_method (jpluginwrapper_updatecommand) },
             Private { "canclose", as_method (jpluginwrapper_canclose) },
             Private { "setpower", as_method (jpluginwrapper_setpower) },
             Private { "getidtab", as_method (jpluginwrapper_getidtab) },
             Private { "notifyclose", as_method (jpluginwrapper_notifyclose) },
             Private { "setparameter", as_method (jpluginwrapper_setparameter) },
             Private { "getparameter", as_method (jpluginwrapper_getparameter) },
             Private { "getparametername", as_method (jpluginwrapper_getparametername) },
             Private { "getparameterindex", as_method (jpluginwrapper_getparameterindex) },
             Private { "setprogram", as_method (jpluginwrapper_setprogram) },
             Private { "getprogramname", as_method (jpluginwrapper_getprogramname) },
             Private { "setprogramname", as_method (jpluginwrapper_setprogramname) },
             Private { "setlatency", as_method (jpluginwrapper_setlatency) },
             Private { "getpresetname", as_method (jpluginwrapper_getpresetname) },
             Private { "savepresetfile", as_method (jpluginwrapper_savepresetfile) },
             Private { "loadpresetfile", as_method (jpluginwrapper_loadpresetfile) },
             Private { "presetfiletypes", as_method (jpluginwrapper_presetfiletypes) },
         })
        class_addmethod (c, m.fn, m.name, A_CANT, 0);
    class_addmethod (c, as_method (jpluginwrapper_close), "close", A_GIMME, 0);

    const long readonly = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    const method ro = as_method (readonly_set);
    class_addattr (c, attr_offset_new ("title", gensym ("symbol"), 0, nullptr, nullptr, offsetof (t_jpluginwrapper, title)));
    class_addattr (c, attr_offset_new ("dirty", gensym ("char"), 0, nullptr, nullptr, offsetof (t_jpluginwrapper, dirty)));
    class_addattr (c, attr_offset_new ("listwindow", gensym ("char"), 0, nullptr, nullptr,
                                       offsetof (t_jpluginwrapper, listwindow)));
    class_addattr (c, attr_offset_array_new ("windowrect", gensym ("float64"), 4, 0, as_method (windowrect_get),
                                             as_method (windowrect_set), 0, offsetof (t_jpluginwrapper, windowrect)));
    struct Fixed
    {
        const char* name;
        const char* type;
        method get;
        long offset;
    };
    // Entries without a getter show the field as stored at creation. Where a getter is given it
    // computes the answer, and the offset is only a placeholder: "presetcount" names
    // programcount's field, and "numinputs" and "numoutputs" name initialdelay's.
    for (const Fixed& a : {
             Fixed { "acceptsmidi", "char", as_method (acceptsmidi_get), offsetof (t_jpluginwrapper, acceptsmidi) },
             Fixed { "producesmidi", "char", nullptr, offsetof (t_jpluginwrapper, producesmidi) },
             Fixed { "parametercount", "int32", nullptr, offsetof (t_jpluginwrapper, parametercount) },
             Fixed { "programcount", "int32", nullptr, offsetof (t_jpluginwrapper, programcount) },
             Fixed { "presetcount", "int32", as_method (presetcount_get), offsetof (t_jpluginwrapper, programcount) },
             Fixed { "haseditor", "char", nullptr, offsetof (t_jpluginwrapper, haseditor) },
             Fixed { "issynth", "char", nullptr, offsetof (t_jpluginwrapper, issynth) },
             Fixed { "uniqueid", "long", nullptr, offsetof (t_jpluginwrapper, uniqueid) },
             Fixed { "initialdelay", "int32", as_method (initialdelay_get), offsetof (t_jpluginwrapper, initialdelay) },
             Fixed { "numinputs", "int32", as_method (numinputs_get), offsetof (t_jpluginwrapper, initialdelay) },
             Fixed { "numoutputs", "int32", as_method (numoutputs_get), offsetof (t_jpluginwrapper, initialdelay) },
             Fixed { "savesuserpresets", "char", nullptr, offsetof (t_jpluginwrapper, savesuserpresets) },
         })
        class_addattr (c, attr_offset_new (a.name, gensym (a.type), readonly, a.get, ro, a.offset));
    class_register (gensym ("nobox"), c);
    s_jpluginwrapper_class = c;

    s_vstrow = t_presetformatinfo { 1, gensym ("fxb"), gensym ("fxp"), k_AFxB, k_AFxP };
    s_aurow = t_presetformatinfo { 0, gensym (""), gensym ("aupreset"), 0, k_AUps };
    s_lv2row = t_presetformatinfo { 0, gensym (""), gensym ("lv2preset"), 0, k_LV2p };
    s_vst3row = t_presetformatinfo { 0, gensym (""), gensym ("vst3preset"), 0, k_VS3p };
    s_ladsparow = t_presetformatinfo { 0, gensym (""), gensym ("ladspapreset"), 0, k_LDSp };
    // Starts empty. A row is entered when its format joins the manager, in formats() or
    // jpluginwrapper_addformat, so "VST" has none until such a format is added.
    s_presetformats = hashtab_new (0);
    // the hosted formats' preset kinds, so that dialogs and file look-ups know them
    struct Kind
    {
        const char* suffix;
        const char* type;
        const char* description;
    };
    for (const Kind& k : { Kind { ".lv2preset", "LV2p", "LV2 plug-in preset" },
                           Kind { ".vst3preset", "VS3p", "VST3 plug-in preset" },
                           Kind { ".ladspapreset", "LDSp", "LADSPA plug-in preset" } })
        fileformat_add (gensym (k.suffix), gensym (k.type), 0, gensym (k.description), gensym ("preset"));
}

QOR_END_C

void midieventbuf_tojucemidibuffer (const t_midieventbuf* b, juce::MidiBuffer& midi)
{
    // Cleared before the null test, so a null buffer means a block without MIDI.
    midi.clear();
    if (!b)
        return;
    for (t_int64 i = 0; i < b->count; ++i)
    {
        const t_midievent& e = b->events[i];
        if (e.status < 0x80 || e.status == 0xF0 || e.status == 0xF7)
            continue;   // not a status byte, or a system-exclusive fragment
        // Channel messages have 3 bytes, except 0xC0 to 0xDF with 2. From 0xF0 up the toolkit
        // gives the length: 0xF8 has 1 byte, 0xF2 has 3.
        int length = 3;
        if (e.status >= 0xC0 && e.status <= 0xDF)
            length = 2;
        else if (e.status >= 0xF0)
            length = juce::MidiMessage::getMessageLengthFromFirstByte (e.status);
        const juce::uint8 bytes[3] = { e.status, e.data1, e.data2 };
        // All events go to sample 0 of the block; events at the same position keep the order in
        // which they were added.
        midi.addEvent (bytes, length, 0);
    }
}

void midieventbuf_fromjucemidibuffer (t_midieventbuf* b, const juce::MidiBuffer& midi)
{
    if (!b)
        return;
    b->count = 0;
    for (const auto metadata : midi)
    {
        // Once the buffer is full, the remaining messages are dropped.
        if (b->count >= b->capacity)
            break;
        // Bytes a message doesn't have stay 0: C0 05 becomes C0 05 00 00. Three bytes at most are
        // taken, and the position within the block is not kept.
        t_midievent e { 0, 0, 0, 0 };
        const int n = juce::jmin (3, metadata.numBytes);
        if (n >= 1)
            e.status = metadata.data[0];
        if (n >= 2)
            e.data1 = metadata.data[1];
        if (n >= 3)
            e.data2 = metadata.data[2];
        b->events[b->count++] = e;
    }
}

void jpluginwrapper_addformat (std::unique_ptr<juce::AudioPluginFormat> format)
{
    // Must come first: it makes the table that formats() and add_preset_row store their rows in.
    jpluginwrapper_initclass();
    if (!format)
        return;
    // The name is taken before the manager becomes the owner of the format. formats() makes the
    // manager, with all the default formats, if this is its first use.
    const auto name = format->getName();
    formats().addFormat (format.release());
    add_preset_row (name);
}

juce::AudioPluginInstance* jpluginwrapper_instance (t_object* x)
{
    // The class is compared before the cast, so an object of another kind gives null. The instance
    // returned remains the wrapper's, and is null while a new rate and block size are being
    // prepared.
    if (!x || object_class (x) != s_jpluginwrapper_class)
        return nullptr;
    return live (reinterpret_cast<t_jpluginwrapper*> (x));
}
