// The bridge between a web box and its page: the page runs in a helper
// process (qor-webhost, one per bridge) that speaks the line protocol of
// webhost_protocol.h over two pipes. The bridge never waits on the host: it
// queues commands for its own I/O thread, and the host's events come back to
// the main thread through the main queue, where they turn into the plain
// callbacks the box sets. Edit-command queries answer from state the host
// pushes. A host that dies or cannot start is reported through the error
// callback; once the bridge is being freed no callback runs.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qor/qor.h"

typedef void (*t_qorweb_textfn) (void* context, const char* text);
typedef void (*t_qorweb_resourcefn) (void* context, int requested, int finished, int failed);
typedef void (*t_qorweb_qorurlfn) (void* context, long kind, const char* text);
typedef void (*t_qorweb_fn) (void* context);

class QorWeb
{
public:
    // Starts the host (or takes the test connection) for a box.
    explicit QorWeb (void* context);
    ~QorWeb();

    t_qorweb_textfn titleCallback = nullptr, historyCallback = nullptr, errorCallback = nullptr;
    t_qorweb_resourcefn resourceCallback = nullptr;
    t_qorweb_qorurlfn qorUrlCallback = nullptr;
    t_qorweb_fn finishLoadCallback = nullptr;
    // Called on the main thread when the host's window can be embedded.
    std::function<void (unsigned long)> onWindowReady;

    void load (const std::string& url);
    void reload();
    void exec (const char* command);   // "cut", "copy", "paste", "selectall"
    void searchForward (const std::string& text, bool newSearch);
    void searchBackward (const std::string& text, bool newSearch);

    bool canCut() const { return canCut_; }
    bool canCopy() const { return canCopy_; }
    bool canPaste() const { return canPaste_; }
    bool hostRunning() const { return ! hostGone_; }
    unsigned long windowId() const { return windowId_; }
    int requested() const { return resourceCount_; }
    int finished() const { return resourceCompletedCount_; }
    int failed() const { return resourceFailedCount_; }
    long findCounter() const { return findCounter_; }

    // Runs the events the host has sent so far (the main queue calls this).
    void deliver();
    // Events received and not yet delivered (for bounded polling in tests).
    size_t pendingEvents();

    // Tests: instead of starting the host, the bridge takes the connected
    // stream socket this returns (the host holds the other end); false makes
    // the start fail.
    using Connector = std::function<bool (int& socket)>;
    static void setConnectorForTests (Connector c);
    // The host program: $QOR_WEBHOST, else qor-webhost beside the running program.
    static std::string hostPath();

private:
    void send (const std::vector<std::string>& fields);
    void ioLoop();
    // Each answers false when a callback freed the bridge.
    bool handle (const std::vector<std::string>& f);
    bool titleAndHistory (const std::string& title, const std::string& uri);
    bool finishedLoad (const std::string& uri);
    void fail (const std::string& text);
    bool start();
    // Runs one of the box's callbacks; false when the bridge was freed by it
    // (the box may free itself from a callback's output): nothing of this
    // bridge may be touched after that.
    template <typename Call>
    bool callBox (Call&& call)
    {
        const std::shared_ptr<bool> alive = alive_;
        call();
        return *alive;
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool> (true);   // false once the destructor runs
    void* context_;
    t_object* courier_ = nullptr;   // receiver of the main-queue deliveries; freeing it drops pending ones
    int socket_ = -1, wakeRead_ = -1, wakeWrite_ = -1;
    int pid_ = -1;
    std::thread io_;
    std::mutex mutex_;
    std::string outgoing_;
    std::deque<std::vector<std::string>> incoming_;
    std::atomic<bool> stop_ { false }, deliveryQueued_ { false };
    bool freeing_ = false, hostGone_ = false, failed_ = false;
    unsigned long windowId_ = 0;
    int resourceCount_ = 0, resourceFailedCount_ = 0, resourceCompletedCount_ = 0;
    bool gotTitle_ = false;
    bool canCut_ = false, canCopy_ = false, canPaste_ = false;
    long findCounter_ = 0;   // one per bridge: several views or boxes never share it
    std::string findText_;
};

// The box's way in, as plain functions.
QorWeb* NewQorWebInstance (void* context);
void FreeQorWebInstance (QorWeb* x);
void SetTitleCallback (QorWeb* x, t_qorweb_textfn fn);
void SetResourceCallback (QorWeb* x, t_qorweb_resourcefn fn);
void SetHistoryCallback (QorWeb* x, t_qorweb_textfn fn);
void SetErrorCallback (QorWeb* x, t_qorweb_textfn fn);
void SetQorUrlCallback (QorWeb* x, t_qorweb_qorurlfn fn);
void SearchForward (QorWeb* x, const char* text, long newSearch);
void SearchBackward (QorWeb* x, const char* text, long newSearch);
void CopySelected (QorWeb* x);
void CutSelected (QorWeb* x);
void PasteSelected (QorWeb* x);
void SelectAll (QorWeb* x);
bool CanCopy (QorWeb* x);
bool CanCut (QorWeb* x);
bool CanPaste (QorWeb* x);
bool CanSelectAll (QorWeb* x);
