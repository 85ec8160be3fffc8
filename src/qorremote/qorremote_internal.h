// The remote-object layer inside the program: start-up of its classes and
// symbols, the message writer and reader, the trace, and what the client and
// the server share (the hand-over lock and condition, the queue of requests).
// The exported client calls and the two exported server calls are in
// qor/qor_remote.h.
#pragma once

#include <cstdarg>

#include "core/object/internal_linkage.h"
#include "qor/qor_remote.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Defines the classes ("qorserver", "qorservercontext", "serverobject",
// "remoteobject", "tcpconnection", "namedpipeconnection") and interns the
// protocol's selectors; once, on the first use of the layer. Main thread.
QOR_INTERNAL void qorremote_init(void);
QOR_INTERNAL void qorremote_initsyms(void);

// The trace ("debugipc"): on or off, and one line of it (indent, format).
QOR_INTERNAL void qorremote_setdebug(long on);
QOR_INTERNAL long qorremote_getdebug(void);
QOR_INTERNAL void qorremote_cpost(long indent, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Writes one message (selector, atoms, flags, body) to a connection: 0, or -1
// when a write falls short.
QOR_INTERNAL long qorremote_sendmessage(t_object* connection, t_symbol* selector, long ac, t_atom* av,
                                        t_atom_long flags, long bodylength, const char* body);
// Reads one message. Every output but the selector may be null; atoms and
// body are new blocks the caller frees (sysmem_freeptr); a body is followed by
// one NUL byte beyond its length. On the main thread the reading runs on a
// second thread while the main thread serves queued requests. 0, or -1 (a
// line without "remote " or "message ", a length out of bounds, a short body,
// a transport error).
QOR_INTERNAL long qorremote_readmessage(t_object* connection, t_symbol** selector, long* ac, t_atom** av,
                                        t_atom_long* flags, long* bodylength, char** body);
// The same, always on the calling thread.
QOR_INTERNAL long qorremote_doreadmessage(t_object* connection, t_symbol** selector, long* ac, t_atom** av,
                                          t_atom_long* flags, long* bodylength, char** body);

// The argument text of atoms as the protocol writes it (new block, caller frees).
QOR_INTERNAL long qorremote_argtext(long ac, t_atom* av, long* size, char** text);

// Server side (qorserver.cpp) the client's main-thread read uses.
QOR_INTERNAL long qorserver_readmessage_lock(void);
QOR_INTERNAL long qorserver_readmessage_unlock(void);
QOR_INTERNAL long qorserver_readmessage_wait(void);
QOR_INTERNAL long qorserver_readmessage_signal(void);
QOR_INTERNAL long qorserver_connectionspending(void);
QOR_INTERNAL void qorserver_serviceconnections(long skipdeferred);
QOR_INTERNAL t_object* qorserver_new(void);
QOR_INTERNAL t_object* qorserver_getinstance(void);
QOR_INTERNAL void qorserver_initclass(void);
// The qor object's "startqorserver" (atoms: port, name or none) and "stopqorserver".
QOR_INTERNAL void qorserver_startcommand(long ac, t_atom* av);
QOR_INTERNAL void qorserver_stopcommand(void);
// Where qorserver_getremoteurl reads the application's command line (all
// arguments joined by single spaces, or null when none was kept).
typedef const char* (*t_qorserver_commandline)(void);
QOR_INTERNAL void qorserver_setcommandlinesource(t_qorserver_commandline source);
// Set by an application that cannot keep its command line at all: without a
// kept command line qorserver_getremoteurl then starts the server on the
// default local socket "xov64_619" (off by default).
QOR_INTERNAL void qorserver_setcommandlinemissing(long missing);
// The listening connection of the server, or null (tests: its bound port).
QOR_INTERNAL t_object* qorserver_getlistener(void);
// Requests the server has queued since it was made, and those answered.
QOR_INTERNAL long qorserver_servedcount(void);

QOR_INTERNAL void remoteobject_initclass(void);
// Registers the layer's hooks at start-up: the qor object's server messages
// and the client calls of the files layer's search-path synchronisation.
QOR_INTERNAL void qorremote_connect(void);

QOR_END_C
