// What the remote-object client shares with the server in C++: the hand-over
// lock and condition (the server's `lock` and `signal`), which exist whether
// or not a server does, and test entry points.
#pragma once

#include <condition_variable>
#include <mutex>

#include "qor/qor_types.h"

std::mutex& qorserver_handoverlock();
std::condition_variable& qorserver_handoversignal();
// Queued requests a main-thread read may serve now (flag bit 0 clear); the
// caller holds the hand-over lock.
long qorserver_servablepending_locked();
// Starts the server on a listening atom (port or socket name) with the given
// peer URL, as "startqorserver" does for its own two forms (tests pair two
// servers this way). Makes the server when there is none.
t_object* qorserver_startwith(const t_atom* listen, t_symbol* peerurl);
// How long a client has to send its whole request from its connect, and how
// long it may stay connected after its reply (10 s each, also for 0; tests
// shorten them).
void qorserver_setreadtimeout(long ms, long lingerMs = 0);
// The name an entry of the server's table is bound through (tests), or null.
t_symbol* qorserver_entryname(t_atom_long id);
// Names another peer for the server there is (tests learn a peer's address late).
void qorserver_setremoteurl(t_symbol* url);
// A descriptor that turns readable whenever a request is queued (a main-thread
// client read polls it beside its socket), and its reset. Made on first use,
// kept for the process.
int qorserver_wakehandle();
void qorserver_drainwake();
// A main-thread read starts (1) or stops (0) polling the wake descriptor; it
// is written only while one does.
void qorserver_wakewatch(long on);

// A main loop that watches descriptors: the server calls the watcher with a
// descriptor and 1 when it starts listening, and with it and 0 before it stops;
// while watched, the loop calls qorserver_pollrequests(1) on the main thread
// whenever it turns readable. Set before the server starts; without one a
// listening thread reads the requests and hands them to the main thread.
using t_qorserver_watcher = void (*)(int fd, long on);
void qorserver_setwatcher(t_qorserver_watcher watcher);
// The descriptor being watched now, or -1.
long qorserver_pollhandle();
// Main thread: accepts and reads what has come, and serves the whole requests
// when serve is 1 (0: only queues them, for a caller that serves itself).
void qorserver_pollrequests(long serve);
