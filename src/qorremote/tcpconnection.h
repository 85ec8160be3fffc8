// Stream connections of the remote-object protocol: the class "tcpconnection"
// (TCP through the toolkit's StreamingSocket, or a local socket) and the class
// "namedpipeconnection" (the toolkit's NamedPipe), with one set of messages:
// "connect", "disconnect", "startlistening", "stoplistening", "isconnected",
// "write", "read", "readline" and "waitforclientdisconnect". A listening
// connection hands each accepted client, as a new connection on a detached
// thread of its own, to its handler's "handleconnection".
//
// Threads: a connection is used by one thread at a time; its listening thread
// runs beside it until "stoplistening". Reading is buffered (one connection
// carries one message, so bytes read ahead belong to it): "readline" and
// "read" take from the buffer first.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

namespace qor::remote {

// The bytes under a connection. readSome waits for data at most timeoutMs
// (negative: no limit) and answers the count read, 0 at the end of the stream
// or -1 on an error or time-out; writeAll answers n or -1; shutdownNow may be
// called from any thread and wakes a blocked read.
class ByteStream
{
public:
    virtual ~ByteStream() = default;
    virtual int readSome(void* buf, int n, int timeoutMs) = 0;
    virtual int writeAll(const void* buf, int n) = 0;
    virtual bool isConnected() const = 0;
    virtual void close() = 0;
    virtual void shutdownNow() {}
    // The descriptor under the stream, or -1 (memory streams).
    virtual int handle() const { return -1; }
};

// The header line of a message found whole in a connection's buffer, as it
// was parsed there: the line (CR bytes dropped), its fields, and where the
// line ends. The connection keeps it so that the read that follows takes the
// message without finding and parsing its line again.
struct MessageHead {
    std::string line;
    long long flags = 0;
    long long announced = 0;   // the body's length, 0 without one
    size_t rest = 0;           // where, in line, what follows the fields begins
    bool bad = false;          // flags given that do not read as a number
    size_t start = 0;          // where, in the bytes, the line begins
    size_t next = 0;           // where, in the bytes, the line's LF is passed
};

// An in-memory stream: reads deliver the given bytes (in pieces of at most
// `chunk` bytes, 0: all at once), then the end; writes are kept.
std::unique_ptr<ByteStream> makeMemoryStream(const void* data, size_t size, size_t chunk = 0);
// The bytes written to a memory stream so far.
const char* memoryStreamWritten(ByteStream* s, size_t* size);

// Longest line "readline" accepts (longer: -1), and the longest body.
constexpr long kMaxLineBytes = 1L << 20;
constexpr long kMaxBodyBytes = 64L << 20;
// The most atoms the reader parses from one message's argument text.
constexpr long kMaxMessageAtoms = 0x100000;
// At most this many accepted connections have a handler thread at once.
constexpr int kMaxHandlerThreads = 64;
// At most this many clients are held at once by a listener in request mode
// (reading their request, handed over, or waiting for them to close after
// their reply); beyond it the client held longest after its reply, else the
// oldest still sending its request, is closed to make room.
constexpr int kMaxRequestClients = 256;

}  // namespace qor::remote

QOR_BEGIN_C

// Registers "tcpconnection" and "namedpipeconnection" in "nobox"; once.
QOR_INTERNAL void tcpconnection_initclass(void);
QOR_INTERNAL void namedpipeconnection_initclass(void);

// Splits a URL: after the first "://" (or the whole text), at most 2047
// characters; with a ':' the host before it and the port after it, else the
// whole text is a socket name. 0, or -1 for missing arguments.
QOR_INTERNAL long tcpconnection_grokurl(t_symbol* url, t_symbol** host, long* port, t_symbol** socketname);
// The local socket path of a name ("/tmp/com.yutbek.<euid>/<name>"); false
// when it would exceed 103 bytes.
QOR_INTERNAL long tcpconnection_getsocketpath(const char* name, char* path, size_t size);
// Tests move the folder of local sockets: the prefix to which the euid is
// appended ("/tmp/com.yutbek." by default); null restores it.
QOR_INTERNAL void tcpconnection_setsocketprefix(const char* prefix);

// The read time-out of a connection in ms (negative: none, the default).
QOR_INTERNAL void tcpconnection_setreadtimeout(t_object* connection, long ms);
// The port a listening TCP connection is bound to, or -1.
QOR_INTERNAL long tcpconnection_getboundport(t_object* connection);
// An accepted connection leaves its listener's count of handler threads (the
// server calls it once the request has been handed over); later calls do nothing.
QOR_INTERNAL void tcpconnection_leavelistener(t_object* connection);
// Wakes every accepted connection of a listener that is still reading (its
// reads then fail) and waits, at most timeoutMs, until their handler threads
// that have not left (above) have returned. Answers how many are left.
QOR_INTERNAL long tcpconnection_drainclients(t_object* listener, long timeoutMs);
// Handler threads running now, over every listener of the process.
QOR_INTERNAL long tcpconnection_handlerthreads(void);

// Request mode of a listener (set before "startlistening"; later calls change
// the times of clients accepted afterwards): the listening thread itself reads
// each client's whole request, which must arrive within requestMs of its
// connect (else the client is dropped), and only then hands the connection,
// its request already buffered, to the handler's "handleconnection" on the
// listening thread (the handler must not block). Once the handler has
// replied it gives the connection back with tcpconnection_linger: the
// listening thread waits, at most lingerMs, for the client to close, and
// closes it. No thread per client.
QOR_INTERNAL void tcpconnection_setrequestmode(t_object* listener, long requestMs, long lingerMs);
// After the reply: a connection accepted in request mode goes back to its
// listener to wait for its client to close; any other is closed now. The
// connection object stays (closed) for its owner to free.
QOR_INTERNAL void tcpconnection_linger(t_object* connection);
// A request-mode listener without a listening thread (set before
// "startlistening"): its owner's thread does the listening thread's work, a
// round at a time, whenever the poll handle (a descriptor) turns readable;
// the handle also turns readable at the clients' deadlines. Every descriptor
// of the listener is then the owner thread's alone, and so is each handed-over
// connection: tcpconnection_linger is called on that thread.
QOR_INTERNAL void tcpconnection_setownerdriven(t_object* listener, long on);
// The poll handle of a listener driven so, or -1 (not listening so).
QOR_INTERNAL long tcpconnection_pollhandle(t_object* listener);
// One round without waiting: accepts, reads, hands over whole requests
// ("handleconnection", on this thread), closes clients past their deadline.
// 0, or -1 for a listener not driven so.
QOR_INTERNAL long tcpconnection_pollrequests(t_object* listener);
// The clients a request-mode listener holds now (reading, handed over or
// lingering), and the most it held at once since it started listening.
QOR_INTERNAL long tcpconnection_requestclients(t_object* listener, long* most);

// The descriptor under a connection, or -1 (none, or a memory stream).
QOR_INTERNAL long tcpconnection_handle(t_object* connection);
// Reads, without waiting, what has arrived behind the bytes the connection
// holds: the count added, 0 at the end of the stream, -1 on an error, -2 when
// nothing has arrived.
QOR_INTERNAL long tcpconnection_readavailable(t_object* connection);
// qorremote_messagelength of the bytes the connection holds; a message found
// whole keeps its parsed header line for the read that follows.
QOR_INTERNAL long tcpconnection_bufferedmessage(t_object* connection, size_t* scan);
// Whether the connection holds a whole message whose header line was parsed
// where it was found (above, or by the listener that read the request).
QOR_INTERNAL long tcpconnection_hasmessagehead(t_object* connection);

// Whether the bytes hold one whole message: its length in bytes (the line, and
// the body it announces) when they do, 0 while more are needed, -1 when they
// can never make one the reader accepts (a line over the limit, a length out
// of bounds, no "remote "). *scan (0 at first) keeps where the search resumes.
QOR_INTERNAL long qorremote_messagelength(const char* bytes, size_t size, size_t* scan);

QOR_END_C

// The same, keeping the parsed header line in *head when the message is whole.
long qorremote_messagehead(const char* bytes, size_t size, size_t* scan, qor::remote::MessageHead* head);
// Takes the header line a connection keeps (tcpconnection_hasmessagehead) and
// moves its read position behind that line: true, or false when it keeps none
// or its bytes were read meanwhile (the line is then read as usual).
bool tcpconnection_takemessagehead(t_object* connection, qor::remote::MessageHead* head);

namespace juce {
class StreamingSocket;
class NamedPipe;
}  // namespace juce

// A connection object around a socket or pipe already open (an accepted
// socket, a pipe made or opened elsewhere); the connection owns it from then
// on and deletes it when freed.
t_object* tcpconnection_newwithstreamingsocket(juce::StreamingSocket* socket);
t_object* namedpipeconnection_newwithnamedpipe(juce::NamedPipe* pipe);

// A connection object around any byte stream (tests feed memory streams), and
// the stream under a connection (null for none).
t_object* tcpconnection_newwithstream(std::unique_ptr<qor::remote::ByteStream> stream);
qor::remote::ByteStream* tcpconnection_stream(t_object* connection);
// Runs a job on a thread of the layer's worker threads (one job per thread at
// a time; an idle thread is reused, else one more starts). False when no
// thread could start.
bool qorremote_runonworker(std::function<void()> job);
