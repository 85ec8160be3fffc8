// Asynchronous files: requests carried out in the order queued, reads and
// writes at positions, lengths, bad requests, a full ring refusing and then
// accepting, requests from several threads, a failed close, waits refused on
// the worker itself, and refusal once quitting has begun.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/files/asyncfile_internal.h"
#include "fresh_process.h"
#include "qor/qor.h"

namespace {

namespace fs = std::filesystem;

// A new directory for each test, deleted with its contents at the end. Tests declare it first so
// that it is destroyed last, after the locals that refer to its files.
struct Folder {
    fs::path path;
    Folder()
    {
        // mkdtemp writes the final name into this array, so it can't be a string literal.
        char tmpl[] = "/tmp/qor_asyncfile_XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Folder() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

constexpr t_fourcc k_data = 0x44415441;   // 'DATA'

// Permission 3 opens for reading and writing, 1 for reading. The 77 is an arbitrary flags value
// that the first test looks for in the handle. A failed create gives null, which callers assert
// on, as EXPECT_EQ alone doesn't stop them.
t_asyncfilehandle* create(const std::string& name, long permission = 3)
{
    t_asyncfilehandle* h = nullptr;
    EXPECT_EQ(asyncfile_create(name.c_str(), 0, permission, k_data, &h, 77), 0) << name;
    return h;
}

// Callback log: which requests finished, in order (worker thread).
struct Log {
    // Guards order, which the worker appends to and the test thread reads.
    std::mutex lock;
    std::vector<long> order;
    // The position serves as the request's identity in the log, so tests give each logged request
    // a telling one.
    static void record(t_asyncfilerequest* r)
    {
        auto* log = static_cast<Log*>(r->userdata);
        std::lock_guard<std::mutex> held(log->lock);
        log->order.push_back(static_cast<long>(r->position));
    }
};

// Leaves type and callback empty; asyncfile_read and asyncfile_write choose the type themselves.
// Without ASYNCFILE_WAIT the block and its buffer must stay in place until the worker has finished
// with them, since the queue works on the caller's block.
t_asyncfilerequest request(t_asyncfilehandle* h, t_int64 position, t_int64 count, void* buffer, long flags = 0)
{
    t_asyncfilerequest r = {};
    r.file = h;
    r.position = position;
    r.requested = count;
    r.buffer = buffer;
    r.flags = static_cast<t_int32>(flags);
    return r;
}

TEST(AsyncFile, WritesReadsAndLengths)
{
    Folder dir;
    const std::string name = dir.file("a.bin");
    t_asyncfilehandle* h = create(name);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->flags, 77);
    EXPECT_EQ(h->permission, 3);
    std::vector<unsigned char> bytes(1000);
    // 7 is odd, so the pattern doesn't repeat within 256 bytes, and data read from a slightly
    // wrong position would not match.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    t_asyncfilerequest w = request(h, 0, 1000, bytes.data(), ASYNCFILE_WAIT);
    // The return value says whether the request was queued; how the operation went is in w.result,
    // which can be read at once because the call waited.
    ASSERT_EQ(asyncfile_write(&w), 0);
    EXPECT_EQ(w.type, ASYNCFILE_WRITE);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.actual, 1000);
    t_int64 length = -1;
    EXPECT_EQ(asyncfile_geteof(h, &length), 0);
    EXPECT_EQ(length, 1000);

    struct Case {
        t_int64 position, requested, actual;
    };
    // The file has 1000 bytes: 100 from position 990 give 10, and a read that starts at the end
    // gives 0 and is still accepted.
    for (const Case c : {Case{0, 100, 100}, Case{990, 100, 10}, Case{500, 500, 500}, Case{1000, 10, 0}}) {
        std::vector<unsigned char> in(static_cast<size_t>(c.requested), 0xEE);
        // The read overwrites requested with the count it delivered, so a block that is used again
        // needs the field set anew.
        t_asyncfilerequest r = request(h, c.position, c.requested, in.data(), ASYNCFILE_WAIT);
        ASSERT_EQ(asyncfile_read(&r), 0);
        EXPECT_EQ(r.actual, c.actual) << c.position;
        EXPECT_EQ(r.requested, c.actual) << c.position << ": the count the read gave back";
        EXPECT_TRUE(std::equal(in.begin(), in.begin() + c.actual, bytes.begin() + c.position)) << c.position;
    }

    EXPECT_EQ(asyncfile_seteof(h, 300), 0);
    EXPECT_EQ(asyncfile_geteof(h, &length), 0);
    EXPECT_EQ(length, 300);
    EXPECT_EQ(asyncfile_close(h), 0);
    EXPECT_EQ(fs::file_size(name), 300u);

    // opening for reading only: writes fail in the request's result
    h = create(name, 1);
    ASSERT_NE(h, nullptr);
    unsigned char one = 1;
    t_asyncfilerequest denied = request(h, 0, 1, &one, ASYNCFILE_WAIT);
    ASSERT_EQ(asyncfile_write(&denied), 0);
    EXPECT_NE(denied.result, 0);
    EXPECT_EQ(asyncfile_close(h), 0);

    // creating again replaces the file
    h = create(name);
    EXPECT_EQ(asyncfile_geteof(h, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(asyncfile_close(h), 0);

    // A non-null start value shows that a failed create clears the pointer. The create fails
    // because the folder "none" doesn't exist.
    t_asyncfilehandle* missing = reinterpret_cast<t_asyncfilehandle*>(1);
    EXPECT_NE(asyncfile_create(dir.file("none/x").c_str(), 0, 1, k_data, &missing, 0), 0);
    EXPECT_EQ(missing, nullptr);
}

TEST(AsyncFile, RequestsRunInTheOrderQueued)
{
    Folder dir;
    t_asyncfilehandle* h = create(dir.file("o.bin"));
    ASSERT_NE(h, nullptr);
    std::vector<unsigned char> block(4096, 3);
    Log log;
    std::vector<t_asyncfilerequest> requests;
    // The worker holds the addresses of queued elements, so the vector must not move them while it
    // grows.
    requests.reserve(300);
    // Even requests write and odd ones read, each 16 bytes further on. The last write is number
    // 298, which ends at 298 * 16 + 16 = 4784, the length expected below.
    for (long i = 0; i < 300; ++i) {
        requests.push_back(request(h, i * 16, 16, block.data()));
        requests.back().callback = asyncfile_callback_new(&Log::record);
        requests.back().userdata = &log;
        ASSERT_EQ(i % 2 ? asyncfile_read(&requests.back()) : asyncfile_write(&requests.back()), 0) << i;
    }
    // a waited-for request finishes after everything queued before it
    t_int64 length = 0;
    // This wait also guarantees that the log is complete and that no queued request still uses the
    // local vectors.
    EXPECT_EQ(asyncfile_geteof(h, &length), 0);
    EXPECT_EQ(length, 299 * 16);   // the last write ended there; the last read reads past it
    std::lock_guard<std::mutex> held(log.lock);
    ASSERT_EQ(log.order.size(), 300u);
    for (long i = 0; i < 300; ++i)
        EXPECT_EQ(log.order[static_cast<size_t>(i)], i * 16);
    asyncfile_callback_free(&Log::record);
    EXPECT_EQ(asyncfile_close(h), 0);
}

TEST(AsyncFile, BadRequestsAreRefusedOrFailInTheirResult)
{
    Folder dir;
    t_asyncfilehandle* h = create(dir.file("b.bin"));
    ASSERT_NE(h, nullptr);
    // A null request can't carry a result, so here the return value itself reports the failure.
    EXPECT_EQ(asyncfile_read(nullptr), -1);
    EXPECT_EQ(asyncfile_write(nullptr), -1);
    EXPECT_EQ(asyncfile_makerequest(nullptr), -1);
    t_asyncfilehandle closed = {};   // a handle whose file is gone
    unsigned char byte = 0;
    struct Case {
        const char* what;
        t_asyncfilehandle* file;
        t_int32 type;
        t_int64 position, requested;
        void* buffer;
    };
    const std::vector<Case> cases = {
        {"no handle", nullptr, ASYNCFILE_READ, 0, 1, &byte},
        {"no file", &closed, ASYNCFILE_READ, 0, 1, &byte},
        {"unknown type", h, 9, 0, 1, &byte},
        {"negative position", h, ASYNCFILE_READ, -5, 1, &byte},
        {"negative count", h, ASYNCFILE_WRITE, 0, -1, &byte},
        {"no buffer", h, ASYNCFILE_READ, 0, 10, nullptr},
        {"negative length", h, ASYNCFILE_SETEOF, -1, 0, nullptr},
    };
    for (const auto& c : cases) {
        // These go through asyncfile_makerequest so that the type can be chosen freely. Each is
        // accepted with 0 and fails in result. For ASYNCFILE_SETEOF the new length travels in the
        // position field, hence -1 there.
        t_asyncfilerequest r = request(c.file, c.position, c.requested, c.buffer, ASYNCFILE_WAIT);
        r.type = c.type;
        ASSERT_EQ(asyncfile_makerequest(&r), 0) << c.what;
        EXPECT_NE(r.result, 0) << c.what;
    }
    t_int64 length = 0;
    EXPECT_EQ(asyncfile_geteof(h, &length), 0);
    EXPECT_EQ(length, 0) << "nothing was written";
    EXPECT_EQ(asyncfile_close(h), 0);
    EXPECT_EQ(asyncfile_close(nullptr), 0);
}

// The worker held inside a callback until the test lets it go.
struct Gate {
    // Guards both flags. The gate has to outlive the callback that is waiting on it.
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, open = false;
    // Runs on the worker: reports that it has arrived, then blocks until release(). The wait gives
    // up the mutex meanwhile, so release() can take it, and the condition covers spurious
    // wake-ups.
    static void hold(t_asyncfilerequest* r)
    {
        auto* g = static_cast<Gate*>(r->userdata);
        std::unique_lock<std::mutex> held(g->lock);
        g->entered = true;
        g->changed.notify_all();
        g->changed.wait(held, [g] { return g->open; });
    }
    // Returns at once if the worker is already inside, because the flag is tested before sleeping.
    void wait_entered()
    {
        std::unique_lock<std::mutex> held(lock);
        changed.wait(held, [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> held(lock);
        open = true;
        changed.notify_all();
    }
};

TEST(AsyncFile, AFullRingRefusesUntilARequestIsFinished)
{
    Folder dir;
    t_asyncfilehandle* h = create(dir.file("f.bin"));
    ASSERT_NE(h, nullptr);
    Gate gate;
    Log log;
    unsigned char byte = 0;
    // One request is held by the gate, ASYNCFILE_RING_SLOTS - 1 fill the other slots, and the
    // extra element is for the request posted after the release. The vector has its full size from
    // the start, so addresses stay fixed.
    std::vector<t_asyncfilerequest> requests(ASYNCFILE_RING_SLOTS + 1);
    requests[0] = request(h, 0, 1, &byte);
    requests[0].callback = &Gate::hold;
    requests[0].userdata = &gate;
    ASSERT_EQ(asyncfile_read(&requests[0]), 0);
    gate.wait_entered();   // its slot is in use while the worker carries it out
    for (size_t i = 1; i < ASYNCFILE_RING_SLOTS; ++i) {
        requests[i] = request(h, static_cast<t_int64>(i), 1, &byte);
        requests[i].callback = &Log::record;
        requests[i].userdata = &log;
        ASSERT_EQ(asyncfile_read(&requests[i]), 0) << i;
    }
    t_asyncfilerequest refused = request(h, 0, 1, &byte);
    refused.callback = &Log::record;
    refused.userdata = &log;
    EXPECT_EQ(asyncfile_read(&refused), -1) << "every slot is in use";
    t_int64 length = 5;
    // The length query needs a slot as well, so it is refused too, and it sets the caller's length
    // to 0.
    EXPECT_EQ(asyncfile_geteof(h, &length), -1);
    EXPECT_EQ(length, 0);
    gate.release();
    // accepted as soon as the worker has finished one request (bounded poll)
    auto& last = requests[ASYNCFILE_RING_SLOTS];
    // Position -1 is invalid, so this request fails when carried out, yet its callback still runs.
    // That makes -1 a clear mark for the last log entry.
    last = request(h, -1, 1, &byte);
    last.callback = &Log::record;
    last.userdata = &log;
    bool accepted = false;
    // A refused request isn't kept by the queue, so posting the same block again is fine. The
    // limit turns an endless refusal into a test failure.
    for (long tries = 0; tries < 100000000 && !accepted; ++tries) {
        accepted = asyncfile_read(&last) == 0;
        if (!accepted)
            std::this_thread::yield();
    }
    EXPECT_TRUE(accepted);
    // a waited-for request is refused while the ring is still full; once
    // accepted it finishes after everything queued before it
    t_errorcode drained = -1;
    // -1 is the answer for a refusal and the one that is retried; any other result ends the loop.
    for (long tries = 0; tries < 100000000 && drained == -1; ++tries) {
        drained = asyncfile_geteof(h, &length);
        if (drained == -1)
            std::this_thread::yield();
    }
    ASSERT_EQ(drained, 0) << "the requests still queued use this test's blocks";
    std::lock_guard<std::mutex> held(log.lock);
    // The held request uses the gate's callback and isn't logged, so the loop's
    // ASYNCFILE_RING_SLOTS - 1 entries plus the last one make up the count.
    ASSERT_EQ(log.order.size(), size_t(ASYNCFILE_RING_SLOTS)) << "the refused request never ran";
    EXPECT_EQ(log.order.back(), -1);
    EXPECT_EQ(asyncfile_close(h), 0);
}

TEST(AsyncFile, ThreadsWritingAtOnceLoseNothing)
{
    Folder dir;
    const std::string name = dir.file("t.bin");
    t_asyncfilehandle* h = create(name);
    ASSERT_NE(h, nullptr);
    // Together the threads write 800 bytes, each thread its own stretch of 200, so no two requests
    // touch the same offset.
    constexpr int k_threads = 4, k_each = 200;
    std::vector<std::thread> threads;
    std::vector<int> refused(k_threads, 0);
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([h, t, &refused] {
            for (int i = 0; i < k_each; ++i) {
                // The byte is the offset modulo 256: thread 2 with i = 50 writes 194 at offset
                // 450. The check at the end uses the same rule.
                unsigned char value = static_cast<unsigned char>(t * k_each + i);
                const long at = t * k_each + i;
                // Every third request waits, so its block and byte can live on this thread's
                // stack.
                t_asyncfilerequest r = request(h, at, 1, &value, (i % 3 == 0) ? ASYNCFILE_WAIT : 0);
                if (i % 3 != 0) {
                    // a block that outlives the request: freed by the worker's callback
                    auto* kept = asyncfile_params_new();
                    *kept = r;
                    auto* v = new unsigned char(value);
                    // The copied block still points to the stack byte, which is gone by the time
                    // the worker gets there, so it receives a heap byte instead.
                    kept->buffer = v;
                    // Ownership passes to the worker once the request is accepted. The callback
                    // frees the block, so neither side may touch it afterwards.
                    kept->callback = [](t_asyncfilerequest* done) {
                        delete static_cast<unsigned char*>(done->buffer);
                        asyncfile_params_free(done);
                    };
                    // A refused request gets no callback, so the poster frees both pieces here.
                    if (asyncfile_write(kept)) {
                        ++refused[t];
                        delete v;
                        asyncfile_params_free(kept);
                    }
                } else if (asyncfile_write(&r) || r.result) {
                    // Each thread changes its own element, and the counts are read after join, so
                    // no lock is needed.
                    ++refused[t];
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    t_int64 length = 0;
    // This request is queued after all the writes and waits, so they have finished by the time it
    // answers.
    EXPECT_EQ(asyncfile_geteof(h, &length), 0);
    EXPECT_EQ(length, k_threads * k_each);
    EXPECT_EQ(asyncfile_close(h), 0);
    for (int t = 0; t < k_threads; ++t)
        EXPECT_EQ(refused[t], 0) << t;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < k_threads * k_each; ++i)
        EXPECT_EQ(std::fgetc(f), i & 0xFF) << i;
    std::fclose(f);
}

TEST(AsyncFile, FailedCloseStillFreesTheHandleAndWaitsOnTheWorkerAreRefused)
{
    Folder dir;
    t_asyncfilehandle* h = create(dir.file("c.bin"));
    ASSERT_NE(h, nullptr);
    // a waited-for request from a callback would wait for the worker itself
    struct Inside {
        t_asyncfilehandle* h;
        // Starts at a value that neither success nor refusal gives, so a callback that didn't run
        // would be noticed.
        t_errorcode answer = 99;
        // Runs on the worker, where a waiting request has to be refused with -1; waiting there
        // would block the one thread that could finish it.
        static void ask(t_asyncfilerequest* r)
        {
            auto* in = static_cast<Inside*>(r->userdata);
            t_int64 length = 0;
            in->answer = asyncfile_geteof(in->h, &length);
        }
    } inside{h};
    t_asyncfilerequest r = request(h, 0, 0, nullptr, ASYNCFILE_WAIT);
    r.type = ASYNCFILE_GETEOF;
    r.callback = &Inside::ask;
    r.userdata = &inside;
    // The answer is read right after this call, which relies on the callback having run before the
    // wait ends.
    ASSERT_EQ(asyncfile_makerequest(&r), 0);
    EXPECT_EQ(inside.answer, -1);

    // a close that fails: the handle is still freed (the leak and memory
    // checkers see the rest)
    ::close(h->file->f_refnum);
    EXPECT_EQ(asyncfile_close(h), 0);

    // the failed close request reports its error and leaves no released file in the handle
    h = create(dir.file("d.bin"));
    ASSERT_NE(h, nullptr);
    ::close(h->file->f_refnum);
    // Posts the close by hand to see its result, which asyncfile_close doesn't pass on. The
    // request drops the file but not the handle, so asyncfile_close is still needed below.
    t_asyncfilerequest c = {};
    c.file = h;
    c.type = ASYNCFILE_CLOSE;
    c.flags = ASYNCFILE_WAIT;
    ASSERT_EQ(asyncfile_makerequest(&c), 0);
    EXPECT_NE(c.result, 0);
    EXPECT_EQ(h->file, nullptr) << "the handle keeps no file the handle layer released";
    EXPECT_EQ(asyncfile_close(h), 0);
}

TEST(AsyncFileParams, NewDefaultAndFree)
{
    t_asyncfilerequest* p = asyncfile_params_new();
    ASSERT_NE(p, nullptr);
    const t_asyncfilerequest zero = {};
    EXPECT_EQ(std::memcmp(p, &zero, sizeof zero), 0);
    // Filling the block with a non-zero pattern shows that the default call clears all of it, not
    // just some fields.
    std::memset(p, 0x5A, sizeof *p);
    asyncfile_params_default(p);
    EXPECT_EQ(std::memcmp(p, &zero, sizeof zero), 0);
    asyncfile_params_default(nullptr);
    asyncfile_params_free(p);
    asyncfile_params_free(nullptr);
    EXPECT_EQ(asyncfile_callback_new(&Log::record), &Log::record);
}

TEST(AsyncFileQuit, RequestsAfterQuitAreRefusedAndNeverCalledBack)
{
    // Quitting stops the worker for the whole process, so any test that ran after this one in the
    // same process would have its requests refused.
    QORTEST_IN_FRESH_PROCESS();
    Folder dir;
    const std::string name = dir.file("q.bin");
    t_asyncfilehandle* h = create(name);
    ASSERT_NE(h, nullptr);
    Log log;
    unsigned char byte = 4;
    // Posted without waiting, so its callback depends on asyncfile_terminate finishing the queue.
    // The block, byte and log outlive that call.
    t_asyncfilerequest before = request(h, 0, 1, &byte);
    before.callback = &Log::record;
    before.userdata = &log;
    ASSERT_EQ(asyncfile_write(&before), 0);
    asyncfile_terminate();   // the worker finishes what was queued, then stops
    {
        std::lock_guard<std::mutex> held(log.lock);
        EXPECT_EQ(log.order.size(), 1u);
    }
    EXPECT_EQ(fs::file_size(name), 1u);
    t_asyncfilerequest after = request(h, 5, 1, &byte);
    after.callback = &Log::record;
    after.userdata = &log;
    EXPECT_EQ(asyncfile_read(&after), -1);
    // As with a full ring, a refused query returns -1 and sets the length to 0, replacing the 9.
    t_int64 length = 9;
    EXPECT_EQ(asyncfile_geteof(h, &length), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(asyncfile_seteof(h, 0), -1);
    EXPECT_EQ(asyncfile_close(h), 0);   // closes the file here and frees the handle
    asyncfile_terminate();              // a second time does nothing
    std::lock_guard<std::mutex> held(log.lock);
    EXPECT_EQ(log.order.size(), 1u) << "no callback after quit";
}

}  // namespace
