// The close protocol of a window object, with its save advice; saving and
// save-as of the owner's document; "closeall", which the quit sequence runs;
// and the quit that follows when the user closed the last document window.
// Main thread only.
//
// A refused close (a modal component in the way, "forbidclose", "okclose"
// code 4, Cancel, a failed save, a refused dependent window) leaves this
// window, its dirty flag and the other windows as they were, except for
// dependent windows already closed and dirty flags already cleared.
#include "jpatcherlib/windows/jwind.h"

#include <cstdio>
#include <cstring>

#include "core/object/alerts.h"
#include "core/object/debug_check.h"
#include "core/object/prelude.h"
#include "core/sched/systhread.h"
#include "jpatcherlib/patcher/jpatcher_fileid.h"
#include "jpatcherlib/windows/QorTopLevelWindow.h"
#include "jpatcherlib/windows/windowsupport.h"
#include "qor/qor_application.h"
#include "qor/qor_atom.h"
#include "qor/qor_filedialog.h"
#include "qor/qor_jpatcher.h"
#include "qor/qor_obex.h"
#include "qor/qor_path.h"
#include "qor/qor_post.h"
#include "qor/qor_preferences.h"
#include "qor/qor_sched.h"
#include "qor/qor_sysmem.h"

using namespace qor::windows;

namespace {

constexpr t_fourcc k_savekey = 0x71736176;   // 'qsav'

// The save-as dialog with a type menu; the dialog key of the caller holds.
long platformSaveAs (char* name, short* folder, t_fourcc* type, t_fourcc* types, long ntypes)
{
    const short n = static_cast<short> (juce::jlimit (0L, 32767L, ntypes));
    return saveasdialog_extended (name, folder, type, types, n) == 0 ? 0 : -1;
}

t_jwind_saveasdialog s_saveasdialog = platformSaveAs;

void* jwind_close_asWord (t_ptr_int v)
{
    return reinterpret_cast<void*> (v);
}

bool ownerDirty (t_object* owner)
{
    return owner != nullptr && object_attr_getlong (owner, sym ("dirty")) != 0;
}

void setOwnerClean (t_object* owner)
{
    object_attr_setlong (owner, sym ("dirty"), 0);
}

// The document name for the advice: "filename", else "name", else "title".
const char* documentName (t_object* owner)
{
    for (const char* key : { "filename", "name", "title" })
        if (t_symbol* s = attrSymbol (owner, key))
            return s->s_name;
    return "";
}

t_object* ownerPatcher (t_jwind* x)
{
    if (t_object* p = object_attr_getobj (x->owner, sym ("patcher")))
        return p;
    t_object* p = nullptr;
    object_obex_lookup (x, sym ("#P"), &p);
    return p;
}

// True when the patcher is p or lies inside it.
bool showsPatcherOrSubpatcher (t_object* patcher, t_object* p)
{
    for (t_object* q = patcher; q != nullptr; q = jpatcher_get_parentpatcher (q))
        if (q == p)
            return true;
    return false;
}

// Step 8: dirty windows of this patcher or its subpatchers close first.
long closeDependents (t_jwind* x)
{
    t_object* p = ownerPatcher (x);
    if (p == nullptr)
        return 0;
    const long count = jwind_getcount();
    for (long i = count - 1; i >= 0; --i)
    {
        auto* w = reinterpret_cast<t_jwind*> (jwind_getat (i));
        if (w == nullptr || w == x || w->owner == nullptr || ! ownerDirty (w->owner))
            continue;
        if (showsPatcherOrSubpatcher (ownerPatcher (w), p) && jwind_close (w) == -1)
            return -1;
    }
    return 0;
}

bool splitPath (t_symbol* full, short* folder, char* name)
{
    *folder = 0;
    name[0] = 0;
    if (full == nullptr || full->s_name[0] == 0)
        return false;
    return path_frompathname (full->s_name, folder, name) == 0 && name[0] != 0;
}

// A window its owner keeps out of the window list (the console) does not
// keep the run going on its own.
bool unlistedWindow (t_jwind* w)
{
    long ac = 0;
    t_atom* av = nullptr;
    bool unlisted = false;
    if (w->owner != nullptr && object_attr_getvalueof (w->owner, sym ("listwindow"), &ac, &av) == QOR_ERR_NONE
        && ac > 0 && av != nullptr)
        unlisted = atom_getlong (av) == 0;
    if (av != nullptr)
        sysmem_freeptr (av);
    return unlisted;
}

bool lastDocumentWindowClosed()
{
    for (long i = 0; i < jwind_getcount(); ++i)
        if (auto* w = reinterpret_cast<t_jwind*> (jwind_getat (i)))
            if (w->window != nullptr && w->window->isVisible() && ! unlistedWindow (w))
                return false;
    return true;
}

void requestQuit (void*, t_symbol*, short, t_atom*)
{
    if (! lastDocumentWindowClosed())
        return;   // a window opened meanwhile
    if (void* q = qorObject())
        object_method (q, sym ("quit"));
}

// A window showing a patcher (its owner's "patcher"): the patcher may refuse
// the save. A refusal is told, with its reason, and nothing is written.
bool patcherRefuses (t_jwind* x, long saveas)
{
    if (x->owner == nullptr || object_attr_get (x->owner, sym ("patcher")) == nullptr)
        return false;
    t_object* p = object_attr_getobj (x->owner, sym ("patcher"));
    if (p == nullptr || ! jpatcher_is_patcher (p))
        return false;
    const char* why = jpatcher_save_refusal (reinterpret_cast<t_jpatcher*> (p), saveas);
    if (why == nullptr)
        return false;
    object_error (p, "%s cannot be %s: %s", documentName (x->owner), saveas ? "saved under another name" : "saved",
                  why);
    return true;
}

}  // namespace

QOR_BEGIN_C

long jwind_close (t_jwind* x)
{
    QOR_DEBUG_ASSERT (systhread_ismainthread());
    if (x == nullptr)
        return -1;
    // 1. A modal component in the way is told the user tried to get past it.
    if (x->window != nullptr && x->window->isCurrentlyBlockedByAnotherModalComponent())
    {
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
        {
            modal->inputAttemptWhenModal();
            return -1;
        }
    }
    // 2. A retained window hides.
    if (askLong (x->owner, "refcountoverride") == 0 && x->refcount > 0)
    {
        if (x->window == nullptr)
            return 0;
        if (hasMethod (x->owner, "hidewindow"))
            object_method (x->owner, sym ("hidewindow"));
        else
            x->window->makeInvisible();
        return 0;
    }
    // 3.
    if (askLong (x->owner, "forbidclose") != 0)
        return -1;
    // 4. - 7. The save advice for a dirty document.
    bool skipDependents = false;
    if (ownerDirty (x->owner))
    {
        object_method (x, sym ("bringtofront"));
        char advice[2048];
        std::snprintf (advice, sizeof advice, "Save changes to %s before closing?", documentName (x->owner));
        short code = 0;
        bool asked = false;
        if (hasMethod (x->owner, "okclose"))
        {
            object_method (x->owner, sym ("okclose"), advice, &code);
            if (code == 4)
                return -1;
            if (code == 3 || code == 2)
            {
                if (code == 2)
                    setOwnerClean (x->owner);
                skipDependents = true;
                asked = true;
            }
        }
        if (! asked)
        {
            switch (wind_advise (&x->header, "%s", advice))
            {
                case 3:
                    return -1;
                case 2:
                    setOwnerClean (x->owner);
                    break;
                case 1:
                    if (jwind_save (x) != 0)
                        return -1;
                    break;
                default:
                    break;
            }
        }
    }
    // 8.
    if (! skipDependents && closeDependents (x) == -1)
        return -1;
    // 9. The owner frees itself, and with it this window object.
    object_method (x->owner, sym ("close"));
    return 0;
}

long jwind_userclose (t_jwind* x)
{
    const long result = jwind_close (x);
    void* q = qorObject();
    const bool quitting = q != nullptr && object_attr_getlong (q, sym ("quitting")) != 0;
    if (result == 0 && ! quitting && lastDocumentWindowClosed())
        defer_low (nullptr, qor::as_method (requestQuit), nullptr, 0, nullptr);
    return result;
}

long jwind_closeall (long)
{
    QOR_DEBUG_ASSERT (systhread_ismainthread());
    for (long i = jwind_getcount() - 1; i >= 0; --i)
    {
        t_object* w = jwind_getat (i);
        if (w != nullptr && object_attr_getlong (w, sym ("hasclose")) != 0
            && jwind_close (reinterpret_cast<t_jwind*> (w)) != 0)
            return -1;
    }
    for (long i = jwind_getcount() - 1; i >= 0; --i)
    {
        t_object* w = jwind_getat (i);
        if (w != nullptr && jwind_close (reinterpret_cast<t_jwind*> (w)) != 0)
            return -1;
    }
    return 0;
}

long jwind_save (t_jwind* x)
{
    if (patcherRefuses (x, 0))
        return -1;
    if (hasMethod (x->owner, "rawsave"))
    {
        long handled = 0;
        void* r = object_method (x->owner, sym ("rawsave"), &handled);
        if (handled)
            return static_cast<long> (reinterpret_cast<t_ptr_int> (r));
    }
    t_symbol* dest = attrSymbol (x->owner, "filepath");
    long flag = 0;
    if (dest == nullptr && (dest = attrSymbol (x->owner, "savefilepath")) != nullptr)
        flag = 1;
    short folder = 0;
    char name[MAX_PATH_CHARS];
    if (splitPath (dest, &folder, name))
    {
        void* r = object_method (x->owner, sym ("saveto"), name, jwind_close_asWord (folder), jwind_close_asWord (flag));
        if (r == nullptr)
            return 0;
    }
    return jwind_saveas (x);
}

long jwind_saveas (t_jwind* x)
{
    if (patcherRefuses (x, 1))
        return -1;
    dialog_setkey (k_savekey);   // the save dialog remembers its folder apart from others
    t_fourcc deftype = 0;
    t_fourcc* types = nullptr;
    long ntypes = 0;
    char defext[MAX_FILENAME_CHARS] = { 0 };
    if (hasMethod (x->owner, "getdeftype"))
        object_method (x->owner, sym ("getdeftype"), &deftype);
    if (hasMethod (x->owner, "gettypelist"))
        object_method (x->owner, sym ("gettypelist"), &ntypes, &types);   // (count out, list out)
    if (hasMethod (x->owner, "getdefext"))
        object_method (x->owner, sym ("getdefext"), defext);
    defext[sizeof defext - 1] = 0;

    char name[MAX_PATH_CHARS] = { 0 };
    short folder = 0;
    if (splitPath (attrSymbol (x->owner, "filepath"), &folder, name))
        saveasdialog_pathset (folder, 0);
    else
    {
        folder = 0;
        t_symbol* n = attrSymbol (x->owner, "filename");
        if (n == nullptr)
            n = attrSymbol (x->owner, "name");
        if (n != nullptr)
        {
            std::snprintf (name, sizeof name, "%s", n->s_name);
            char suffix[MAX_FILENAME_CHARS] = { 0 };
            fileformat_typesuffix (name, suffix, types, static_cast<short> (ntypes));
            if (suffix[0] == 0 && std::strlen (name) + std::strlen (defext) < sizeof name)
                std::strcat (name, defext);
        }
        else
        {
            std::snprintf (name, sizeof name, "Untitled%s", defext);
        }
    }
    t_fourcc chosen = deftype;
    long result = -1;
    if (s_saveasdialog (name, &folder, &chosen, types, ntypes) == 0)
    {
        result = static_cast<long> (reinterpret_cast<t_ptr_int> (
            object_method (x->owner, sym ("saveto"), name, jwind_close_asWord (folder))));
        if (result == 0)
            recent_add (name, folder, chosen, 0);
    }
    if (types != nullptr)
        sysmem_freeptr (types);
    return result;
}

void jwind_setsaveasdialog (t_jwind_saveasdialog fn)
{
    s_saveasdialog = fn != nullptr ? fn : platformSaveAs;
}

QOR_END_C
