// jpatcherlib/windows/jsystemclip.cpp: the system clipboard.
//
// Text goes through the toolkit's clipboard when an X display is there, else
// through a text of this process (a program without a display still copies
// and pastes between its own patchers). Within one event the clipboard text
// is read from the system at most once: later reads in the same event answer
// the cached copy. Images are read from the X selection "CLIPBOARD" as
// "image/png" on a connection of our own, waiting a bounded time for the
// owner's answer, also when the owner sends it in increments.
//
// Main thread only.
#include "jpatcherlib/windows/jsystemclip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/patcher/clipboard.h"
#include "juceext/XDisplay.h"
#include "qor/qor_evnum.h"
#include "qor/qor_sysmem.h"

namespace
{
t_atom_long s_systemclip_evnum = -1;
std::string* s_cached = nullptr;     // the text read in that event, or null
std::string* s_localtext = nullptr;  // the clipboard without a display

std::string& local()
{
    if (s_localtext == nullptr)
        s_localtext = new std::string;
    return *s_localtext;
}

std::string readSystemText()
{
    if (! qor::xdisplay::available())
        return local();
    return juce::SystemClipboard::getTextFromClipboard().toStdString();
}

// Waits for an event of the type on the window, polling; false after the bound.
bool waitFor (Display* d, Window w, int type, XEvent& ev, Atom prop, int millis)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (millis);
    while (std::chrono::steady_clock::now() < until)
    {
        while (XCheckTypedWindowEvent (d, w, type, &ev))
            if (type != PropertyNotify || (ev.xproperty.atom == prop && ev.xproperty.state == PropertyNewValue))
                return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return false;
}

// Reads and deletes the property; false when it cannot be read.
bool takeProperty (Display* d, Window w, Atom prop, Atom& type, int& format, std::vector<unsigned char>& bytes)
{
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (d, w, prop, 0, 0x7fffffff, True, AnyPropertyType, &type, &format, &count, &after, &data)
        != Success)
        return false;
    bytes.clear();
    if (data != nullptr)
    {
        const size_t unit = format == 32 ? sizeof (long) : static_cast<size_t> (format / 8);
        bytes.assign (data, data + count * unit);
        XFree (data);
    }
    return true;
}

// How long the owner's answer, and each piece of it, is waited for: a busy
// machine can hold an owner that answers a good while; one that never
// answers costs that once.
constexpr int k_answerWaitMs = 2000;

// The PNG bytes of the CLIPBOARD selection, or empty. Waits a bounded time
// for the owner's answer and for each piece of a selection sent in increments
// (the owner announces its size with the type "INCR"; each piece comes as a
// new value of the property, which the reader deletes to ask for the next;
// an empty piece ends it). At most 256 MB are read.
juce::MemoryBlock readPngSelection (bool onlyAsk)
{
    juce::MemoryBlock out;
    if (! qor::xdisplay::available())
        return out;
    Display* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return out;
    const Atom clipboard = XInternAtom (d, "CLIPBOARD", False);
    const Atom png = XInternAtom (d, "image/png", False);
    const Atom targets = XInternAtom (d, "TARGETS", False);
    const Atom incr = XInternAtom (d, "INCR", False);
    const Atom prop = XInternAtom (d, "QOR_SYSTEMCLIP", False);
    const Window w = XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput (d, w, PropertyChangeMask);
    constexpr size_t k_most = size_t { 256 } << 20;
    auto request = [&] (Atom target, Atom& type, int& format, std::vector<unsigned char>& bytes) {
        bytes.clear();
        XConvertSelection (d, clipboard, target, prop, w, CurrentTime);
        XFlush (d);
        XEvent ev;
        if (! waitFor (d, w, SelectionNotify, ev, prop, k_answerWaitMs) || ev.xselection.property == None)
            return false;
        // the notices of our own property's changes so far are stale
        while (XCheckTypedWindowEvent (d, w, PropertyNotify, &ev))
        {
        }
        if (! takeProperty (d, w, prop, type, format, bytes))
            return false;
        if (type != incr)
            return true;
        // deleting the property (done above) asks for the first piece
        XFlush (d);
        std::vector<unsigned char> whole, piece;
        for (;;)
        {
            if (! waitFor (d, w, PropertyNotify, ev, prop, k_answerWaitMs))
                return false;
            Atom pieceType = None;
            if (! takeProperty (d, w, prop, pieceType, format, piece))
                return false;
            XFlush (d);
            if (piece.empty())
                break;
            if (whole.size() + piece.size() > k_most)
                return false;
            whole.insert (whole.end(), piece.begin(), piece.end());
            type = pieceType;
        }
        bytes.swap (whole);
        return true;
    };
    Atom type = None;
    int format = 0;
    std::vector<unsigned char> bytes;
    bool offered = false;
    if (XGetSelectionOwner (d, clipboard) != None && request (targets, type, format, bytes) && format == 32)
    {
        const auto* list = reinterpret_cast<const Atom*> (bytes.data());
        for (size_t i = 0; i < bytes.size() / sizeof (Atom); ++i)
            offered = offered || list[i] == png;
    }
    if (offered && onlyAsk)
        out.append ("?", 1);
    else if (offered && request (png, type, format, bytes) && format == 8 && ! bytes.empty())
        out.append (bytes.data(), bytes.size());
    XDestroyWindow (d, w);
    XCloseDisplay (d);
    return out;
}

const t_systemclip_hooks k_hooks { systemclip_puttext, systemclip_gettext, systemclip_getimage, systemclip_clear };
} // namespace

QOR_BEGIN_C

t_errorcode systemclip_puttext (const char* text, long length)
{
    const std::string s (text != nullptr ? text : "", text != nullptr && length > 0 ? static_cast<size_t> (length) : 0);
    if (qor::xdisplay::available())
        juce::SystemClipboard::copyTextToClipboard (juce::String::fromUTF8 (s.data(), static_cast<int> (s.size())));
    else
        local() = s;
    // what this program put there is what it reads next, also within this event
    delete s_cached;
    s_cached = nullptr;
    return 0;
}

t_errorcode systemclip_gettext (long* length, t_handle h)
{
    if (length != nullptr)
        *length = 0;
    const t_atom_long now = evnum_get();
    if (s_cached == nullptr || s_systemclip_evnum < now)
    {
        s_systemclip_evnum = now;
        delete s_cached;
        s_cached = nullptr;
        std::string text = readSystemText();
        if (h == nullptr)
        {
            if (length != nullptr)
                *length = static_cast<long> (text.size());
            return text.empty() ? -1 : 0;
        }
        s_cached = new std::string (std::move (text));
    }
    const long n = static_cast<long> (s_cached->size());
    if (length != nullptr)
        *length = n;
    if (n == 0)
        return QOR_ERR_GENERIC;
    if (h != nullptr)
    {
        if (sysmem_resizehandle (h, n + 1) != 0)
            return QOR_ERR_GENERIC;
        std::memcpy (*h, s_cached->c_str(), static_cast<size_t> (n) + 1);
    }
    return 0;
}

t_errorcode systemclip_getimage (void** surface)
{
    juce::MemoryBlock png = readPngSelection (surface == nullptr);
    if (png.isEmpty())
        return QOR_ERR_GENERIC;
    if (surface == nullptr)
        return 0;
    juce::Image image = juce::ImageFileFormat::loadFrom (png.getData(), png.getSize());
    if (! image.isValid())
        return QOR_ERR_GENERIC;
    *surface = jgraphics_image_surface_create_from_juce_image (image);
    return *surface != nullptr ? 0 : -1;
}

t_errorcode systemclip_clear (void)
{
    return 0;
}

void jsystemclip_install (void)
{
    clipboard_setsystemclip (&k_hooks);
}

QOR_END_C
