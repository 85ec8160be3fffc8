// Asynchronous file reads of a 100 MB file in 1 MB requests, all queued at
// once and followed by a waited-for length request (which finishes after
// them), against the same reads made directly:
// - a pread loop that also drops each block from the file cache, as the
//   asynchronous reads do (the same I/O; the difference is the ring, the
//   worker hand-over and the callbacks);
// - a plain pread loop that leaves the file in the cache.
// The file lives beside the benchmark's working folder, on a real disk.
#include <benchmark/benchmark.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "qor/qor.h"

namespace {

constexpr size_t k_block = 1 << 20;
constexpr size_t k_blocks = 100;

const std::string& bench_file()
{
    static const std::string name = [] {
        std::string n = std::filesystem::current_path() / "asyncfile_bench.data";
        int fd = ::open(n.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> block(k_block);
        for (size_t i = 0; i < k_blocks; ++i) {
            for (size_t j = 0; j < k_block; j += 4096)
                block[j] = static_cast<char>(i + j);
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                break;
        }
        ::close(fd);
        return n;
    }();
    return name;
}

struct Cleanup {
    ~Cleanup() { std::filesystem::remove(std::filesystem::current_path() / "asyncfile_bench.data"); }
} s_cleanup;

std::atomic<long> s_done{0};
void count_done(t_asyncfilerequest*) { s_done.fetch_add(1, std::memory_order_relaxed); }

void BM_asyncfile_read(benchmark::State& state)
{
    t_asyncfilehandle* h = nullptr;
    if (asyncfile_create(bench_file().c_str(), 0, 1, 0, &h, 0)) {
        state.SkipWithError("cannot open the file");
        return;
    }
    std::vector<char> buffer(k_block * k_blocks);
    std::vector<t_asyncfilerequest> requests(k_blocks);
    for (auto _ : state) {
        s_done = 0;
        for (size_t i = 0; i < k_blocks; ++i) {
            t_asyncfilerequest& r = requests[i];
            asyncfile_params_default(&r);
            r.file = h;
            r.position = static_cast<t_int64>(i * k_block);
            r.requested = k_block;
            r.buffer = buffer.data() + i * k_block;
            r.callback = &count_done;
            if (asyncfile_read(&r))
                state.SkipWithError("refused");
        }
        t_int64 length = 0;
        asyncfile_geteof(h, &length);   // runs after every read queued before it
        if (s_done != static_cast<long>(k_blocks))
            state.SkipWithError("reads missing");
        benchmark::DoNotOptimize(buffer.data());
    }
    asyncfile_close(h);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_block * k_blocks));
}

void pread_loop(benchmark::State& state, bool drop_cache)
{
    int fd = ::open(bench_file().c_str(), O_RDONLY);
    std::vector<char> buffer(k_block * k_blocks);
    for (auto _ : state) {
        for (size_t i = 0; i < k_blocks; ++i) {
            const off_t at = static_cast<off_t>(i * k_block);
            if (::pread(fd, buffer.data() + i * k_block, k_block, at) != static_cast<ssize_t>(k_block))
                state.SkipWithError("short read");
            if (drop_cache)
                ::posix_fadvise(fd, at, k_block, POSIX_FADV_DONTNEED);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k_block * k_blocks));
}

void BM_pread_dropping_cache(benchmark::State& state) { pread_loop(state, true); }
void BM_pread(benchmark::State& state) { pread_loop(state, false); }

}  // namespace

BENCHMARK(BM_asyncfile_read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_pread_dropping_cache)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_pread)->Unit(benchmark::kMillisecond)->UseRealTime();
