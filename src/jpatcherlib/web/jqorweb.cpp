// The web bridge: the host process, its socket, the I/O thread and the
// events turned into the box's callbacks on the main thread.
#include "jpatcherlib/web/jqorweb.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

#include "core/object/prelude.h"
#include "jpatcherlib/web/webhost_protocol.h"
#include "qor/qor_sched.h"

// Runs a web page in a separate host process and talks to it in encoded lines over a socket.
// Commands are appended to outgoing_ and written by an I/O thread, which also decodes the host's
// lines into incoming_. A deferred call to a courier object then brings the main thread into
// deliver(), which empties the queue and has handle() turn each event into box callbacks. mutex_
// guards both queues. The courier must exist before start(), since a failed start already queues
// an event, and the thread must be joined before its descriptors are closed.
extern char** environ;

namespace {

// defer_low needs an object as its target and the bridge is a plain C++ class, so this small
// object stands in for it and points back.
struct t_courier {
    t_object ob;
    QorWeb* web;
};

t_class* s_courier = nullptr;

void courier_deliver (t_courier* x, t_symbol*, short, t_atom*)
{
    if (x->web != nullptr)
        x->web->deliver();
}

t_object* courier_new (QorWeb* web)
{
    // The class is registered with the first bridge; later bridges reuse it.
    if (s_courier == nullptr)
    {
        s_courier = class_new ("jweb_courier", nullptr, nullptr, sizeof (t_courier), nullptr, 0);
        class_register (gensym ("nobox"), s_courier);
    }
    auto* x = static_cast<t_courier*> (object_alloc (s_courier));
    if (x != nullptr)
        x->web = web;
    return &x->ob;
}

std::mutex& connectorMutex()
{
    // Built on first use, so it also works when called during the static initialisation of another
    // source file.
    static std::mutex m;
    return m;
}

QorWeb::Connector& connector()
{
    static QorWeb::Connector c;
    return c;
}

void setNonBlocking (int fd)
{
    // The flags already set are read first and kept; if they can't be read, the descriptor is left
    // as it is.
    const int fl = ::fcntl (fd, F_GETFL);
    if (fl >= 0)
        ::fcntl (fd, F_SETFL, fl | O_NONBLOCK);
}

// A number the host sent, whole: one out of range reads as the nearest end
// (never cut to a smaller type, where 2^32 + 302 would read as 302).
long toLong (const std::string& s)
{
    return std::strtol (s.c_str(), nullptr, 10);
}

} // namespace

// Affects only bridges constructed afterwards, because start() reads the connector once.
void QorWeb::setConnectorForTests (Connector c)
{
    std::lock_guard<std::mutex> lock (connectorMutex());
    connector() = std::move (c);
}

std::string QorWeb::hostPath()
{
    // A variable that is set but empty counts as unset, and the host beside the running executable
    // is used.
    if (const char* e = std::getenv ("QOR_WEBHOST"); e != nullptr && *e != 0)
        return e;
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getSiblingFile ("qor-webhost")
        .getFullPathName()
        .toStdString();
}

QorWeb::QorWeb (void* context) : context_ (context)
{
    // Comes before start(), because fail() defers its delivery to the courier.
    courier_ = courier_new (this);
    int wake[2];
    // Both ends are non-blocking: a write to a full pipe returns at once instead of stalling the
    // main thread, and the loop that drains the pipe ends when it is empty.
    if (::pipe2 (wake, O_CLOEXEC | O_NONBLOCK) == 0)
    {
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
    }
    // Without a host no thread runs; the queued failure event still reaches the error callback
    // through the courier.
    if (! start())
        return;
    io_ = std::thread ([this] { ioLoop(); });
}

bool QorWeb::start()
{
    // The connector is copied under the lock and called outside it, so it may itself call
    // setConnectorForTests without a deadlock.
    Connector c;
    {
        std::lock_guard<std::mutex> lock (connectorMutex());
        c = connector();
    }
    if (c)
    {
        int fd = -1;
        if (! c (fd) || fd < 0)
        {
            fail ("the web host could not be started");
            return false;
        }
        // The bridge now owns this descriptor and closes it in the destructor.
        socket_ = fd;
    }
    else
    {
        const std::string path = hostPath();
        if (::access (path.c_str(), X_OK) != 0)
        {
            fail ("the web host was not found: " + path);
            return false;
        }
        int sv[2];
        if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        {
            fail (std::string ("the web host could not be started: ") + std::strerror (errno));
            return false;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init (&fa);
        // The host gets its end as standard input and output. The duplicates lose the
        // close-on-exec flag while both originals keep it, so the host inherits no further copy of
        // the pair.
        posix_spawn_file_actions_adddup2 (&fa, sv[1], 0);
        posix_spawn_file_actions_adddup2 (&fa, sv[1], 1);
        char* argv[] = { const_cast<char*> (path.c_str()), nullptr };
        pid_t pid = -1;
        const int err = ::posix_spawn (&pid, path.c_str(), &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy (&fa);
        ::close (sv[1]);
        // posix_spawn returns its error number instead of setting errno, hence strerror (err). The
        // parent's copy of the host's end is closed by now in either case; while it stayed open,
        // the death of the host would never show as end of file.
        if (err != 0)
        {
            ::close (sv[0]);
            fail (std::string ("the web host could not be started: ") + std::strerror (err));
            return false;
        }
        pid_ = pid;
        socket_ = sv[0];
    }
    setNonBlocking (socket_);
    return true;
}

QorWeb::~QorWeb()
{
    *alive_ = false;
    freeing_ = true;
    onWindowReady = nullptr;
    // Set before the wake byte is written, so the thread, once woken from its endless poll, finds
    // the flag and leaves.
    stop_ = true;
    if (wakeWrite_ >= 0)
    {
        const char b = 1;
        [[maybe_unused]] auto n = ::write (wakeWrite_, &b, 1);
    }
    // The thread uses the socket and the pipe until it returns, so they are closed only after the
    // join. It is not joinable when start() failed.
    if (io_.joinable())
        io_.join();
    if (socket_ >= 0)
        ::close (socket_);
    // Only a real process id may pass: kill with 0 or -1 would signal a whole group of processes.
    if (pid_ > 0)
    {
        // The host keeps nothing worth saving: stop it at once, never wait on it.
        ::kill (pid_, SIGKILL);
        int status = 0;
        // Collects the killed process so that no zombie remains; a wait interrupted by a signal is
        // repeated.
        while (::waitpid (pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    if (wakeRead_ >= 0)
        ::close (wakeRead_);
    if (wakeWrite_ >= 0)
        ::close (wakeWrite_);
    // drops a delivery still waiting in the main queue
    object_free (courier_);
}

void QorWeb::send (const std::vector<std::string>& fields)
{
    // Once the host is gone nothing would empty outgoing_, so further commands are dropped.
    if (hostGone_ || freeing_)
        return;
    {
        std::lock_guard<std::mutex> lock (mutex_);
        outgoing_ += webhost::encode_line (fields);
    }
    if (wakeWrite_ >= 0)
    {
        const char b = 1;
        [[maybe_unused]] auto n = ::write (wakeWrite_, &b, 1);   // a full wake pipe already wakes the thread
    }
}

void QorWeb::ioLoop()
{
    webhost::LineReader reader;
    bool writeBroken = false;
    // Queues the event first and raises the flag second, while deliver() clears the flag before it
    // reads the queue, so no event is left without a delivery. Three events posted before the main
    // thread runs cause one deferred call, which handles all three.
    auto post = [this] (std::vector<std::string> event) {
        {
            std::lock_guard<std::mutex> lock (mutex_);
            incoming_.push_back (std::move (event));
        }
        if (! deliveryQueued_.exchange (true))
            defer_low (courier_, qor::fn_cast<method> (courier_deliver), nullptr, 0, nullptr);
    };
    while (! stop_)
    {
        // The socket is listed twice so that waiting for room to write can be left out by passing
        // a count of 2. An idle socket is nearly always writable, and asking for it with nothing
        // to send would make poll return at once, over and over.
        pollfd fds[3] = { { socket_, POLLIN, 0 }, { wakeRead_, POLLIN, 0 }, { socket_, POLLOUT, 0 } };
        bool pending = false;
        {
            std::lock_guard<std::mutex> lock (mutex_);
            pending = ! outgoing_.empty() && ! writeBroken;
        }
        const nfds_t n = pending ? 3 : 2;
        if (::poll (fds, n, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            post ({ "exit" });
            return;
        }
        if (fds[1].revents & POLLIN)
        {
            char drain[64];
            while (::read (wakeRead_, drain, sizeof drain) > 0) {}
        }
        if (stop_)
            return;
        if (pending && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)))
        {
            std::lock_guard<std::mutex> lock (mutex_);
            // MSG_NOSIGNAL turns a write to a closed socket into an error instead of a SIGPIPE
            // that would end the program. MSG_DONTWAIT keeps the time under the lock short. A
            // partial write is normal: if 40 of 100 bytes are taken, the other 60 stay for the
            // next round.
            const ssize_t w = ::send (socket_, outgoing_.data(), outgoing_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0)
                outgoing_.erase (0, (size_t) w);
            else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            {
                writeBroken = true;   // the host is gone; its end of file follows
                outgoing_.clear();
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
        {
            char buf[16384];
            const ssize_t r = ::recv (socket_, buf, sizeof buf, MSG_DONTWAIT);
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            // End of file or a real error: the last event is "exit", and the thread ends.
            if (r <= 0)
            {
                post ({ "exit" });
                return;
            }
            reader.feed (buf, (size_t) r);
            std::string line;
            std::vector<std::string> fields;
            // One read may hold several lines. Lines that don't decode or have no fields are
            // skipped, since handle() reads the first field unchecked.
            while (reader.next (line))
                if (webhost::decode_line (line, fields) && ! fields.empty())
                    post (fields);
        }
    }
}

size_t QorWeb::pendingEvents()
{
    // Counts the events still queued; one that deliver() has already taken out is not included.
    std::lock_guard<std::mutex> lock (mutex_);
    return incoming_.size();
}

// Queued rather than reported directly: during construction the callbacks are not set yet, and
// this way the owner can set them before the message arrives.
void QorWeb::fail (const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock (mutex_);
        incoming_.push_back ({ "fail", text });
    }
    hostGone_ = true;
    if (! deliveryQueued_.exchange (true))
        defer_low (courier_, qor::fn_cast<method> (courier_deliver), nullptr, 0, nullptr);
}

void QorWeb::deliver()
{
    // Cleared before the queue is read, so an event that arrives after the last look at the queue
    // schedules a new delivery.
    deliveryQueued_ = false;
    for (;;)
    {
        std::vector<std::string> event;
        {
            std::lock_guard<std::mutex> lock (mutex_);
            if (incoming_.empty())
                return;
            // Moved into a local before the callbacks run: the lock is free during them, and the
            // strings outlive the bridge if a callback frees it.
            event = std::move (incoming_.front());
            incoming_.pop_front();
        }
        if (freeing_)
            return;
        // a callback may free the box and this bridge with it: then stop at once
        if (! handle (event))
            return;
    }
}

// Answers false when a callback has freed the bridge; the caller must then return without touching
// a member. An empty address gives no history entry.
bool QorWeb::titleAndHistory (const std::string& title, const std::string& uri)
{
    if (titleCallback != nullptr && ! callBox ([&] { titleCallback (context_, title.c_str()); }))
        return false;
    if (! uri.empty() && historyCallback != nullptr && ! callBox ([&] { historyCallback (context_, uri.c_str()); }))
        return false;
    return true;
}

bool QorWeb::finishedLoad (const std::string& uri)
{
    // A page that sent no title since "started" is titled with its address, or "Untitled" if that
    // is empty too.
    if (! gotTitle_ && ! titleAndHistory (uri.empty() ? "Untitled" : uri, uri))
        return false;
    if (finishLoadCallback != nullptr)
        return callBox ([&] { finishLoadCallback (context_); });
    return true;
}

bool QorWeb::handle (const std::vector<std::string>& f)
{
    const std::string& what = f[0];
    // A field the host left out reads as an empty string, so short events need no checks of their
    // own.
    auto arg = [&f] (size_t i) -> const std::string& {
        static const std::string none;
        return i < f.size() ? f[i] : none;
    };
    if (what == "ready")
    {
        // A missing or unreadable id gives 0, which is taken as no window.
        windowId_ = std::strtoul (arg (1).c_str(), nullptr, 10);
        if (windowId_ != 0 && onWindowReady)
        {
            const auto ready = onWindowReady;   // the call may replace or free it
            return callBox ([&] { ready (windowId_); });
        }
    }
    else if (what == "fail" || what == "exit")
    {
        // A "fail" may be followed by an "exit"; only the first of them reaches the error
        // callback.
        const bool first = ! failed_;
        failed_ = true;
        hostGone_ = true;
        canCut_ = canCopy_ = canPaste_ = false;
        if (first && errorCallback != nullptr)
            return callBox ([&] { errorCallback (context_, what == "fail" ? arg (1).c_str() : "the web host stopped"); });
    }
    else if (what == "started")
    {
        gotTitle_ = false;
        resourceCount_ = resourceCompletedCount_ = resourceFailedCount_ = 0;
    }
    else if (what == "title")
    {
        if (! titleAndHistory (arg (1), arg (2)))
            return false;
        // Set only after the callbacks, and only if the bridge survived them.
        gotTitle_ = true;
    }
    else if (what == "finished")
        return finishedLoad (arg (1));
    else if (what == "anchor")
    {
        const std::string& uri = arg (1);
        const std::string& title = arg (2);
        if (! titleAndHistory (! title.empty() ? title : ! uri.empty() ? uri : std::string ("Untitled"), uri))
            return false;
        if (finishLoadCallback != nullptr)
            return callBox ([&] { finishLoadCallback (context_); });
    }
    else if (what == "loadfailed")
    {
        switch (webhost::classify_load_failure (arg (1), toLong (arg (2))))
        {
            case webhost::LoadFailure::ignore:
                break;
            case webhost::LoadFailure::finished:
                return finishedLoad (arg (4));
            case webhost::LoadFailure::report:
                if (errorCallback != nullptr)
                    return callBox ([&] { errorCallback (context_, arg (3).c_str()); });
                break;
        }
    }
    else if (what == "res")
    {
        const std::string& kind = arg (1);
        if (kind == "requested")
            ++resourceCount_;
        else if (kind == "finished")
            ++resourceCompletedCount_;
        else if (kind == "failed")
            ++resourceFailedCount_;
        else
            return true;
        if (resourceCallback != nullptr)
            return callBox ([&] { resourceCallback (context_, resourceCount_, resourceCompletedCount_, resourceFailedCount_); });
    }
    else if (what == "program")
    {
        long kind = 0;
        std::string text;
        if (webhost::program_url (arg (1), &kind, &text) && qorUrlCallback != nullptr)
            return callBox ([&] { qorUrlCallback (context_, kind, text.c_str()); });
    }
    else if (what == "can")
    {
        canCut_ = arg (1) == "1";
        canCopy_ = arg (2) == "1";
        canPaste_ = arg (3) == "1";
    }
    else if (what == "matches")
    {
        // a count no page can have (negative, or the largest number) is ignored
        const long count = toLong (arg (2));
        // The text is compared because an answer to an earlier search may arrive after a new one
        // has begun. Leaving out the largest number keeps count + 1 from overflowing.
        if (arg (1) == findText_ && count >= 0 && count < std::numeric_limits<long>::max())
            findCounter_ = count + 1;
    }
    return true;
}

void QorWeb::load (const std::string& url) { send ({ "load", url }); }
void QorWeb::reload() { send ({ "reload" }); }
void QorWeb::exec (const char* command) { send ({ "exec", command }); }

// The counter is the number of the match a forward search shows next.
void QorWeb::searchForward (const std::string& text, bool newSearch)
{
    // A changed text starts again at the first match even when no new search is asked for.
    if (newSearch || text != findText_)
        findCounter_ = 1;
    findText_ = text;
    send ({ "find", text, std::to_string (findCounter_) });
    ++findCounter_;
}

void QorWeb::searchBackward (const std::string& text, bool newSearch)
{
    if (newSearch || text != findText_)
        findCounter_ = 1;
    findText_ = text;
    // After two forward searches match 2 is shown and the counter is 3, so the target is 1 and the
    // counter becomes 2. One more step back gives target 0 and asks for the last match; if the
    // host then reports 5 matches, the counter becomes 6 and the next step back goes to 4.
    const long target = findCounter_ - 2;   // the match before the one shown
    if (target <= 0)
    {
        findCounter_ = 0;   // the host's count of matches sets it
        send ({ "findlast", text });
    }
    else
    {
        send ({ "find", text, std::to_string (target) });
        findCounter_ = target + 1;
    }
}

// ---- plain functions ---------------------------------------------------------------------------

QorWeb* NewQorWebInstance (void* context) { return new QorWeb (context); }
void FreeQorWebInstance (QorWeb* x) { delete x; }
void SetTitleCallback (QorWeb* x, t_qorweb_textfn fn) { x->titleCallback = fn; }
void SetResourceCallback (QorWeb* x, t_qorweb_resourcefn fn) { x->resourceCallback = fn; }
void SetHistoryCallback (QorWeb* x, t_qorweb_textfn fn) { x->historyCallback = fn; }
void SetErrorCallback (QorWeb* x, t_qorweb_textfn fn) { x->errorCallback = fn; }
void SetQorUrlCallback (QorWeb* x, t_qorweb_qorurlfn fn) { x->qorUrlCallback = fn; }
// The text becomes a std::string, so it must not be null; the same holds for SearchBackward.
void SearchForward (QorWeb* x, const char* text, long newSearch) { x->searchForward (text, newSearch != 0); }
void SearchBackward (QorWeb* x, const char* text, long newSearch) { x->searchBackward (text, newSearch != 0); }
void CopySelected (QorWeb* x) { x->exec ("copy"); }
void CutSelected (QorWeb* x) { x->exec ("cut"); }
void PasteSelected (QorWeb* x) { x->exec ("paste"); }
void SelectAll (QorWeb* x) { x->exec ("selectall"); }
// Answers from the last state the host sent, without asking it; after the host has stopped, this
// and the next two answer false.
bool CanCopy (QorWeb* x) { return x->canCopy(); }
bool CanCut (QorWeb* x) { return x->canCut(); }
bool CanPaste (QorWeb* x) { return x->canPaste(); }
// The host reports no state for this command, so it is offered at all times.
bool CanSelectAll (QorWeb*) { return true; }
