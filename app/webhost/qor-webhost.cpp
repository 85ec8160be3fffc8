// qor-webhost: shows one web page for a web box of Qor. Qor starts one host
// per page view; standard input and output are a socket to Qor's bridge,
// carrying the line protocol of src/jpatcherlib/web/webhost_protocol.h. The
// page lives in a GtkPlug that Qor embeds in its window by its window id.
// The host keeps no history: the box keeps its own.
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "jpatcherlib/web/webhost_protocol.h"

namespace {

// Drives one WebKit view from a stream of text lines and reports what happens in it as lines going
// the other way. Commands come in through input, are decoded there and are carried out on g_view
// by command; the view's signal handlers answer through sendLine. It all runs from one GTK main
// loop, so the shared globals need no locks. Some answers arrive later: the editing queries end in
// canDone, a match count in countedMatches. main sets g_view and connects the handlers before it
// starts the input watch, because command uses the view without checking it.
WebKitWebView* g_view = nullptr;
// Empty means that no findlast is waiting; countedMatches relies on this and clears it once it has
// answered.
std::string g_findlast;   // the text of a findlast waiting for its match count

// Blocks until the whole line is written, so two lines cannot mix as long as the calls come from
// the main loop's thread.
void sendLine (const std::vector<std::string>& fields)
{
    const std::string line = webhost::encode_line (fields);
    size_t done = 0;
    while (done < line.size())
    {
        // A write may take just part of the line: if 60 of 100 bytes go out, done becomes 60 and
        // the next turn offers the remaining 40.
        const ssize_t w = ::write (1, line.data() + done, line.size() - done);
        if (w <= 0)
        {
            if (w < 0 && errno == EINTR)
                continue;
            // Ends the process at once, without static destructors or exit handlers. The failed
            // write is seen here because main ignores SIGPIPE, which would otherwise kill the
            // process first.
            std::_Exit (0);   // Qor is gone
        }
        done += (size_t) w;
    }
}

// Turns a null C string into an empty one; building a std::string from a null pointer is
// undefined, and several of the getters used below can return null.
std::string text (const char* s) { return s != nullptr ? s : ""; }

// ---- edit commands: their can-states, pushed after every change of selection --------------

struct CanQuery {
    // Answers still to come, one for each element of can. The line goes out when this reaches 0,
    // so the three states are reported together.
    int pending = 3;
    // Indexed in the order of the commands array in refreshCanStates: cut, copy, paste.
    bool can[3] = { false, false, false };
};

// Takes one of the three answers; data carries its index, packed into the pointer.
void canDone (GObject* view, GAsyncResult* result, gpointer data)
{
    auto* q = static_cast<CanQuery*> (g_object_get_data (G_OBJECT (view), "qor-can"));
    const int which = GPOINTER_TO_INT (data);
    GError* err = nullptr;
    // The finish call comes before the check of q, so the result and its error are collected even
    // when there is no query left to store them in. A failed query counts as "cannot".
    const gboolean ok = webkit_web_view_can_execute_editing_command_finish (WEBKIT_WEB_VIEW (view), result, &err);
    if (err != nullptr)
        g_error_free (err);
    if (q == nullptr)
        return;
    q->can[which] = ok != FALSE;
    if (--q->pending == 0)
    {
        sendLine ({ "can", q->can[0] ? "1" : "0", q->can[1] ? "1" : "0", q->can[2] ? "1" : "0" });
        // Clearing the slot runs the destroy function given in refreshCanStates, which deletes q,
        // so q must not be used after this. The empty slot also lets the next query start.
        g_object_set_data (G_OBJECT (view), "qor-can", nullptr);
    }
}

void refreshCanStates()
{
    if (g_object_get_data (G_OBJECT (g_view), "qor-can") != nullptr)
        return;   // a query is running; it reports the latest state
    // The view owns the query through this slot. It is filled before the calls below, since
    // canDone looks it up there and a filled slot holds off a second query.
    g_object_set_data_full (G_OBJECT (g_view), "qor-can", new CanQuery, [] (gpointer p) { delete static_cast<CanQuery*> (p); });
    const char* commands[] = { WEBKIT_EDITING_COMMAND_CUT, WEBKIT_EDITING_COMMAND_COPY, WEBKIT_EDITING_COMMAND_PASTE };
    for (int i = 0; i < 3; ++i)
        webkit_web_view_can_execute_editing_command (g_view, commands[i], nullptr, canDone, GINT_TO_POINTER (i));
}

gboolean afterInput (GtkWidget*, GdkEvent*, gpointer)
{
    refreshCanStates();
    // FALSE lets the event go on to the view; TRUE would keep the click or key from the page.
    return FALSE;
}

// ---- the page's events ---------------------------------------------------------------------

gboolean decidePolicy (WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    // Other decisions, such as those about a response, are left to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request (action);
    const std::string uri = text (webkit_uri_request_get_uri (request));
    gchar* scheme = g_uri_parse_scheme (uri.c_str());
    // A URI without a scheme gives null, which becomes an empty string here and matches neither
    // name below.
    const std::string s = text (scheme);
    g_free (scheme);
    // Tested before the new-window case, so that a message link that asks for a new window is
    // still sent as a message and not loaded. Schemes are compared without regard to case.
    if (g_ascii_strcasecmp (s.c_str(), "qor") == 0 || g_ascii_strcasecmp (s.c_str(), "qormessage") == 0)
    {
        // the page stays where it is; Qor acts on the message
        webkit_policy_decision_ignore (decision);
        sendLine ({ "program", uri });
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        // a new window loads in this view
        webkit_policy_decision_ignore (decision);
        // This load asks for a policy decision of its own, now as a plain navigation, and passes
        // through to the FALSE below.
        webkit_web_view_load_uri (view, uri.c_str());
        return TRUE;
    }
    return FALSE;
}

void loadChanged (WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_STARTED)
        sendLine ({ "started" });
    else if (event == WEBKIT_LOAD_FINISHED)
    {
        sendLine ({ "finished", text (webkit_web_view_get_uri (view)) });
        refreshCanStates();
    }
}

void titleChanged (WebKitWebView* view, GParamSpec*, gpointer)
{
    const std::string title = text (webkit_web_view_get_title (view));
    if (! title.empty())
        sendLine ({ "title", title, text (webkit_web_view_get_uri (view)) });
}

void uriChanged (WebKitWebView* view, GParamSpec*, gpointer)
{
    // During a load the change is left out, as the "finished" line gives the address then.
    if (! webkit_web_view_is_loading (view))   // a move within the page
        sendLine ({ "anchor", text (webkit_web_view_get_uri (view)), text (webkit_web_view_get_title (view)) });
}

gboolean loadFailed (WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer)
{
    // WebKit still signals the end of the load after a failure, so a "finished" line follows this
    // one.
    sendLine ({ "loadfailed", text (g_quark_to_string (error->domain)), std::to_string (error->code), text (error->message),
                text (uri) });
    return TRUE;   // no error page of the engine's own: the box reports the error
}

void resourceFailed (WebKitWebResource* resource, GError*, gpointer)
{
    // WebKit emits "finished" after "failed" for the same resource. The mark makes
    // resourceFinished stay silent, so that a failed resource is not reported twice.
    g_object_set_data (G_OBJECT (resource), "qor-failed", GINT_TO_POINTER (1));
    sendLine ({ "res", "failed" });
}

void resourceFinished (WebKitWebResource* resource, gpointer)
{
    if (g_object_get_data (G_OBJECT (resource), "qor-failed") == nullptr)
        sendLine ({ "res", "finished" });
}

void resourceStarted (WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer)
{
    sendLine ({ "res", "requested" });
    // Connected for each resource as it starts, so that its "requested" line is followed by a
    // result when its load ends.
    g_signal_connect (resource, "failed", G_CALLBACK (resourceFailed), nullptr);
    g_signal_connect (resource, "finished", G_CALLBACK (resourceFinished), nullptr);
}

// Items that would open new windows, download, or walk the engine's own history go.
bool dropped (WebKitContextMenuAction a)
{
    switch (a)
    {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
            return true;
        default:
            return false;
    }
}

gboolean contextMenu (WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    // Items are gathered first and removed afterwards, because removing one while walking the list
    // would free the node the loop stands on.
    std::vector<WebKitContextMenuItem*> gone;
    for (GList* l = webkit_context_menu_get_items (menu); l != nullptr; l = l->next)
    {
        auto* item = static_cast<WebKitContextMenuItem*> (l->data);
        if (dropped (webkit_context_menu_item_get_stock_action (item)))
            gone.push_back (item);
    }
    for (auto* item : gone)
        webkit_context_menu_remove (menu, item);
    // TRUE tells WebKit not to show the menu.
    return webkit_context_menu_get_n_items (menu) == 0 ? TRUE : FALSE;   // nothing left: no menu
}

void countedMatches (WebKitFindController* fc, guint count, gpointer)
{
    if (g_findlast.empty())
        return;
    // The text is copied and the global cleared before anything else, so that a further count
    // without a new findlast is ignored.
    const std::string t = g_findlast;
    g_findlast.clear();
    sendLine ({ "matches", t, std::to_string (count) });
    // The count is reported even when it is 0; the search runs just when there is something to
    // find. It goes backwards and may wrap from the start of the page to its end.
    if (count > 0)
        webkit_find_controller_search (fc, t.c_str(),
                                       WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND
                                           | WEBKIT_FIND_OPTIONS_BACKWARDS,
                                       G_MAXUINT);
}

// ---- Qor's commands ------------------------------------------------------------------------

void command (const std::vector<std::string>& f)
{
    // The caller must pass at least one field; input drops empty lists. A command with an unknown
    // name does nothing.
    const std::string& what = f[0];
    // A missing argument reads as an empty string, so short lines need no checks of their own.
    auto arg = [&f] (size_t i) { return i < f.size() ? f[i] : std::string(); };
    if (what == "load")
        webkit_web_view_load_uri (g_view, arg (1).c_str());
    else if (what == "reload")
        webkit_web_view_reload (g_view);
    else if (what == "exec")
    {
        const std::string c = arg (1);
        const char* cmd = c == "cut"         ? WEBKIT_EDITING_COMMAND_CUT
                        : c == "copy"        ? WEBKIT_EDITING_COMMAND_COPY
                        : c == "paste"       ? WEBKIT_EDITING_COMMAND_PASTE
                        : c == "selectall"   ? WEBKIT_EDITING_COMMAND_SELECT_ALL
                                             : nullptr;
        if (cmd != nullptr)
        {
            webkit_web_view_execute_editing_command (g_view, cmd);
            refreshCanStates();
        }
    }
    else if (what == "find")
    {
        WebKitFindController* fc = webkit_web_view_get_find_controller (g_view);
        long n = std::strtol (arg (2).c_str(), nullptr, 10);
        webkit_find_controller_search (fc, arg (1).c_str(),
                                       WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND, G_MAXUINT);
        // The search above already lands on the first match, so n = 3 takes two further steps. A
        // missing or non-numeric n parses as 0 and stops at the first match. The upper bound keeps
        // a huge n from holding up the main loop without end.
        for (long i = 1; i < n && i < 100000; ++i)
            webkit_find_controller_search_next (fc);
    }
    else if (what == "findlast")
    {
        // Set before the count is asked for, because countedMatches takes the text from here. An
        // empty text looks like no request there and gets no "matches" line.
        g_findlast = arg (1);
        webkit_find_controller_count_matches (webkit_web_view_get_find_controller (g_view), g_findlast.c_str(),
                                              WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE, G_MAXUINT);
    }
}

// Lives outside input because a read can end in the middle of a line, whose rest comes with a
// later call.
webhost::LineReader g_reader;

// Reads one block per call and returns TRUE to stay installed; if more is waiting, the main loop
// calls it again. The descriptor is read directly, so the channel serves just as something to
// watch.
gboolean input (GIOChannel*, GIOCondition, gpointer)
{
    char buf[16384];
    const ssize_t r = ::read (0, buf, sizeof buf);
    if (r < 0 && errno == EINTR)
        return TRUE;
    if (r <= 0)
    {
        gtk_main_quit();   // Qor closed its end
        return FALSE;
    }
    g_reader.feed (buf, (size_t) r);
    std::string line;
    std::vector<std::string> fields;
    // One block can hold several lines, so the reader is drained before returning. Lines that do
    // not decode are skipped.
    while (g_reader.next (line))
        if (webhost::decode_line (line, fields) && ! fields.empty())
            command (fields);
    return TRUE;
}

} // namespace

int main (int argc, char** argv)
{
    std::signal (SIGPIPE, SIG_IGN);
    // software drawing: the page is another process's window inside Qor's
    setenv ("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    // The checking form returns on failure where gtk_init would end the process, which leaves room
    // to send the reason first.
    if (! gtk_init_check (&argc, &argv))
    {
        sendLine ({ "fail", "the web view cannot open the display" });
        return 1;
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // the page's scripting object: it answers and sends nothing
    WebKitUserScript* script = webkit_user_script_new (
        "window.QorScript = { exec: function () { return \"A String\\n\"; } };", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // Injected at document start, so the object exists before the page's own scripts run. The
    // manager keeps its own reference, hence the unref that follows.
    webkit_user_content_manager_add_script (content, script);
    webkit_user_script_unref (script);
    g_view = WEBKIT_WEB_VIEW (webkit_web_view_new_with_user_content_manager (content));
    WebKitSettings* settings = webkit_web_view_get_settings (g_view);
    webkit_settings_set_user_agent_with_application_details (settings, "Safari", nullptr);
    webkit_settings_set_hardware_acceleration_policy (settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    g_signal_connect (g_view, "decide-policy", G_CALLBACK (decidePolicy), nullptr);
    g_signal_connect (g_view, "load-changed", G_CALLBACK (loadChanged), nullptr);
    g_signal_connect (g_view, "notify::title", G_CALLBACK (titleChanged), nullptr);
    g_signal_connect (g_view, "notify::uri", G_CALLBACK (uriChanged), nullptr);
    g_signal_connect (g_view, "load-failed", G_CALLBACK (loadFailed), nullptr);
    g_signal_connect (g_view, "resource-load-started", G_CALLBACK (resourceStarted), nullptr);
    g_signal_connect (g_view, "context-menu", G_CALLBACK (contextMenu), nullptr);
    g_signal_connect (g_view, "button-release-event", G_CALLBACK (afterInput), nullptr);
    g_signal_connect (g_view, "key-release-event", G_CALLBACK (afterInput), nullptr);
    g_signal_connect (webkit_web_view_get_find_controller (g_view), "counted-matches", G_CALLBACK (countedMatches), nullptr);

    // Made with id 0, as no socket is known yet: the embedding side learns the plug's id from the
    // "ready" line.
    GtkWidget* plug = gtk_plug_new (0);
    gtk_container_add (GTK_CONTAINER (plug), GTK_WIDGET (g_view));
    gtk_widget_show_all (plug);
    // The plug needs its window before it has an id to report, so it is realized ahead of
    // gtk_plug_get_id.
    gtk_widget_realize (plug);

    GIOChannel* channel = g_io_channel_unix_new (0);
    // Hang-up and error are watched too, so that input also wakes when the other end closes, reads
    // the end of the stream and leaves the main loop.
    g_io_add_watch (channel, GIOCondition (G_IO_IN | G_IO_HUP | G_IO_ERR), input, nullptr);
    sendLine ({ "ready", std::to_string ((unsigned long) gtk_plug_get_id (GTK_PLUG (plug))) });
    gtk_main();
    g_io_channel_unref (channel);
    return 0;
}
