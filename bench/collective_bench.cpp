// Collectives against plain files. Reading: open a 1 MB entry of a 100 MB
// collective, read it whole and close it, beside the same on a plain 1 MB file
// (the entry is a window onto the collective's file, so the two should cost
// the same). Writing: a collective of 1,000 small patchers beside
// std::filesystem::copy_file of the same files into a folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/xpcoll.h"
#include "qor/qor.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    std::string dir;
    short folder = 0;
    short patchers = 0;
    t_xpcoll* big = nullptr;
    std::vector<char> buffer = std::vector<char>(1 << 20);

    Fixture()
    {
        char tmpl[] = "/tmp/collbench-XXXXXX";
        dir = mkdtemp(tmpl);
        fs::create_directory(dir + "/patchers");
        {
            std::ofstream(dir + "/.probe");
            std::ofstream(dir + "/patchers/.probe");
        }
        char name[MAX_FILENAME_CHARS];
        path_frompathname((dir + "/.probe").c_str(), &folder, name);
        path_frompathname((dir + "/patchers/.probe").c_str(), &patchers, name);
        // a plain 1 MB file
        std::string mb(1 << 20, 'p');
        std::ofstream(dir + "/plain.bin", std::ios::binary) << mb;
        std::ofstream(dir + "/plain16.bin", std::ios::binary) << std::string(16, 'h') << mb;
        // a 100 MB collective of 1 MB entries
        t_xpcoll* w = nullptr;
        xpcoll_beginwrite("big.qzf", folder, &w);
        t_handle h = sysmem_newhandle(1 << 20);
        std::memset(*h, 'c', 1 << 20);
        for (int i = 0; i < 100; ++i)
            xpcoll_addhandle(w, h, gensym(("part" + std::to_string(i) + ".bin").c_str()), 0x54455854, 0, 0, 0, 0);
        sysmem_freehandle(h);
        xpcoll_endwrite(w);
        xpcoll_free(w);
        big = xpcoll_open("big.qzf", folder, 0x717a4063, 0, 0, nullptr);
        xpcoll_reference(big);   // kept open while entries open and close
        // 1,000 patchers of about 2 KB
        std::string patcher = R"({"patcher":{"boxes":[)";
        for (int b = 0; b < 20; ++b)
            patcher += std::string(b ? "," : "") + R"({"box":{"qorclass":"newobj","text":"metro 100","id":"obj-)" +
                       std::to_string(b) + R"(","patching_rect":[10,10,60,22],"numinlets":2,"numoutlets":1}})";
        patcher += "]}}";
        for (int i = 0; i < 1000; ++i)
            std::ofstream(dir + "/patchers/p" + std::to_string(i) + ".qorpat") << patcher;
    }
    ~Fixture()
    {
        if (big)
            xpcoll_dereference(big);
        fs::remove_all(dir);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_read_entry_of_collective(benchmark::State& state)
{
    Fixture& f = fixture();
    const short vol = xpcoll_getvol(f.big);
    for (auto _ : state) {
        t_filehandle fh = nullptr;
        if (path_opensysfile("part57.bin", vol, &fh, READ_PERM) != 0)
            state.SkipWithError("open");
        t_ptr_uint n = f.buffer.size();
        sysfile_read(fh, &n, f.buffer.data());
        sysfile_close(fh);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}

void BM_read_plain_file(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        t_filehandle fh = nullptr;
        if (path_opensysfile("plain.bin", f.folder, &fh, READ_PERM) != 0)
            state.SkipWithError("open");
        t_ptr_uint n = f.buffer.size();
        sysfile_read(fh, &n, f.buffer.data());
        sysfile_close(fh);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}

void BM_build_collective_of_1000_patchers(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        t_xpcoll* w = nullptr;
        xpcoll_beginwrite("built.qzf", f.folder, &w);
        for (int i = 0; i < 1000; ++i) {
            const std::string name = "p" + std::to_string(i) + ".qorpat";
            xpcoll_addfile(w, name.c_str(), name.c_str(), f.patchers, 0x4a534f4e, 0, 0);
        }
        if (xpcoll_endwrite(w) != 0)
            state.SkipWithError("write");
        xpcoll_free(w);
    }
}

void BM_copy_1000_patchers_to_folder(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(f.dir + "/copies");
        fs::create_directory(f.dir + "/copies");
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i) {
            const std::string name = "/p" + std::to_string(i) + ".qorpat";
            fs::copy_file(f.dir + "/patchers" + name, f.dir + "/copies" + name);
        }
    }
}

}  // namespace

BENCHMARK(BM_read_plain_file)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_read_entry_of_collective)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_build_collective_of_1000_patchers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy_1000_patchers_to_folder)->Unit(benchmark::kMillisecond);

namespace {
// Reference points for the entry read: the same 1 MB read through a plain
// handle on the collective's file, at the entry's offset.
void BM_read_same_bytes_of_collective_file(benchmark::State& state)
{
    Fixture& f = fixture();
    t_xpcentry* e = xpcoll_getnamedentry(f.big, gensym("part57.bin"));
    for (auto _ : state) {
        t_filehandle fh = nullptr;
        if (path_opensysfile("big.qzf", f.folder, &fh, READ_PERM) != 0)
            state.SkipWithError("open");
        sysfile_setpos_64(fh, SYSFILE_FROMSTART, e->e_offset);
        t_ptr_uint n = f.buffer.size();
        sysfile_read(fh, &n, f.buffer.data());
        sysfile_close(fh);
        benchmark::DoNotOptimize(n);
    }
}
// A plain file whose 1 MB starts 16 bytes in, as entry data does after the
// collective's header: the read is no longer page-aligned.
void BM_read_plain_file_at_16(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        t_filehandle fh = nullptr;
        if (path_opensysfile("plain16.bin", f.folder, &fh, READ_PERM) != 0)
            state.SkipWithError("open");
        sysfile_setpos_64(fh, SYSFILE_FROMSTART, 16);
        t_ptr_uint n = f.buffer.size();
        sysfile_read(fh, &n, f.buffer.data());
        sysfile_close(fh);
        benchmark::DoNotOptimize(n);
    }
}
}  // namespace
BENCHMARK(BM_read_same_bytes_of_collective_file)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_read_plain_file_at_16)->Unit(benchmark::kMicrosecond);
