// bench/message_text_bench.cpp: message text lexing, reading into a buffer and
// printing, and binary message data loading, in bytes per second, beside
// strtoll/strtod (and snprintf for printing) over the same numbers; evaluating
// a buffer and an atom list of messages beside the same messages sent directly.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qor/qor.h"

namespace {

// The cast goes through void (*)(void), a type GCC's cast warnings accept as a match for all
// function types, so handlers with different parameter lists can be registered as a method without
// a warning. The caller must still use the function's real signature.
template <typename F>
method as_method(F f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

struct Corpus {
    std::string text;                   // about 1 MB of message text
    std::vector<std::string> integers;  // its integer tokens
    std::vector<std::string> floats;    // its float tokens
    // Length of all number tokens plus one separator each. The two C library references use it as
    // their byte count, so their rates leave out the "set" and "name" words.
    size_t numberbytes = 0;
};

// Built on the first call and then shared by reference, so the generation cost stays out of the
// timed loops. The fixed seed gives the same text in each run.
const Corpus& corpus()
{
    static Corpus c = [] {
        Corpus k;
        unsigned seed = 12345;
        auto next = [&seed] {
            // The unsigned product wraps, which is well defined. The low bits of such a generator
            // repeat after a short period, so the lowest eight are dropped and the next 24 kept:
            // values run from 0 to 16777215.
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) & 0xFFFFFF;
        };
        char buf[64];
        // The size is tested between messages only, so the text ends with a complete line and may
        // pass 1048576 bytes by part of one.
        while (k.text.size() < (1u << 20)) {
            k.text += "set ";
            for (int i = 0; i < 4; ++i) {
                // The cast to int comes before the subtraction, which would wrap in unsigned
                // arithmetic. The range is -100000 to 99999.
                std::snprintf(buf, sizeof buf, "%d", static_cast<int>(next() % 200000) - 100000);
                k.integers.push_back(buf);
                k.text += buf;
                k.text += ' ';
                std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(next()) / 977.0);
                k.floats.push_back(buf);
                k.text += buf;
                k.text += ' ';
            }
            std::snprintf(buf, sizeof buf, "name%u", next() % 500);
            k.text += buf;
            k.text += ";\n";
        }
        for (const auto& s : k.integers)
            k.numberbytes += s.size() + 1;
        for (const auto& s : k.floats)
            k.numberbytes += s.size() + 1;
        return k;
    }();
    return c;
}

// Copies the text into a fresh handle that the caller must free with sysmem_freehandle. No
// terminating zero is copied, so the length has to travel with the handle.
t_handle text_handle()
{
    const std::string& t = corpus().text;
    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(t.size()));
    std::memcpy(*h, t.data(), t.size());
    return h;
}

void BM_lex(benchmark::State& state)
{
    const std::string& t = corpus().text;
    std::vector<char> token(LEX_TOKEN_MAX);
    // readatom takes a char**, so the const is cast away. This is the shared corpus, not a copy: a
    // write through p would change the input of the other benchmarks.
    char* p = const_cast<char*>(t.data());
    for (auto _ : state) {
        // The position restarts at 0 in each iteration. readatom gets its address and the inner
        // loop runs until readatom returns zero, so one iteration covers the whole text.
        t_int64 pos = 0;
        t_atom a;
        long n = 0;
        while (readatom(token.data(), &p, &pos, static_cast<t_int64>(t.size()), &a))
            ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.size()));
}
BENCHMARK(BM_lex)->Unit(benchmark::kMillisecond);

// Reference: the C library's conversions over the same number tokens.
void BM_strtoll_strtod_reference(benchmark::State& state)
{
    const Corpus& c = corpus();
    for (auto _ : state) {
        // Both sums go to DoNotOptimize, otherwise the compiler could drop conversions whose
        // results nobody uses.
        long long si = 0;
        double sf = 0;
        for (const auto& s : c.integers)
            si += std::strtoll(s.c_str(), nullptr, 10);
        for (const auto& s : c.floats)
            sf += std::strtod(s.c_str(), nullptr);
        benchmark::DoNotOptimize(si);
        benchmark::DoNotOptimize(sf);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.numberbytes));
}
BENCHMARK(BM_strtoll_strtod_reference)->Unit(benchmark::kMillisecond);

void BM_binbuf_text(benchmark::State& state)
{
    t_handle h = text_handle();
    t_binbuf* b = binbuf_new();
    for (auto _ : state)
        binbuf_text(b, h, sysmem_handlesize(h));
    // The handle's size is the byte count here, so this line has to run before the handle is
    // freed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * sysmem_handlesize(h));
    object_free(b);
    sysmem_freehandle(h);
}
BENCHMARK(BM_binbuf_text)->Unit(benchmark::kMillisecond);

void BM_binbuf_totext(benchmark::State& state)
{
    t_handle h = text_handle();
    t_binbuf* b = binbuf_new();
    // Parsing happens once, before the timed loop, so only the printing is measured.
    binbuf_text(b, h, sysmem_handlesize(h));
    t_handle out = sysmem_newhandle(0);
    t_ptr_int size = 0;
    for (auto _ : state)
        binbuf_totext(b, out, &size);
    // The rate counts the bytes printed, as left in size by the last pass, not the bytes of the
    // source text.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    sysmem_freehandle(out);
    object_free(b);
    sysmem_freehandle(h);
}
BENCHMARK(BM_binbuf_totext)->Unit(benchmark::kMillisecond);

// Reference for printing: snprintf of the same numbers.
void BM_snprintf_reference(benchmark::State& state)
{
    const Corpus& c = corpus();
    // The tokens are converted to numbers up front, which leaves only snprintf inside the timed
    // loop.
    std::vector<long long> ints;
    std::vector<double> floats;
    for (const auto& s : c.integers)
        ints.push_back(std::strtoll(s.c_str(), nullptr, 10));
    for (const auto& s : c.floats)
        floats.push_back(std::strtod(s.c_str(), nullptr));
    char buf[64];
    for (auto _ : state) {
        size_t total = 0;
        for (long long v : ints)
            total += static_cast<size_t>(std::snprintf(buf, sizeof buf, "%lld", v));
        for (double v : floats)
            total += static_cast<size_t>(std::snprintf(buf, sizeof buf, "%f", v));
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(c.numberbytes));
}
BENCHMARK(BM_snprintf_reference)->Unit(benchmark::kMillisecond);

// The corpus as binary message data in a memory handle.
t_handle binary_handle()
{
    t_handle text = text_handle();
    t_binbuf* b = binbuf_new();
    binbuf_text(b, text, sysmem_handlesize(text));
    t_handle h = sysmem_newhandle(0);
    // bf_putatom is given no handle, so the destination set here is state held between the calls.
    // Open, put and close must stay in this order, with no other bf_ writing in between.
    bf_writetohandle(h);
    // Both cursors start at 0 and are advanced through their addresses; the first nonzero result
    // from binbuf_getatom ends the copy.
    long p1 = 0, p2 = 0;
    t_atom a;
    while (binbuf_getatom(b, &p1, &p2, &a) == 0)
        bf_putatom(&a);
    bf_closewrite();
    object_free(b);
    sysmem_freehandle(text);
    return h;
}

void BM_binary_read_memory(benchmark::State& state)
{
    t_handle h = binary_handle();
    t_binbuf* b = binbuf_new();
    for (auto _ : state)
        binbuf_newread(b, "bench", h, static_cast<long>(sysmem_handlesize(h)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * sysmem_handlesize(h));
    // Atoms held after the last load, which lets a reader turn the byte rate into a rate per atom.
    state.counters["atoms"] = static_cast<double>(binbuf_countatoms(b));
    object_free(b);
    sysmem_freehandle(h);
}
BENCHMARK(BM_binary_read_memory)->Unit(benchmark::kMillisecond);

void BM_binary_read_file(benchmark::State& state)
{
    t_handle h = binary_handle();
    // The process id in the name keeps two runs at the same time from overwriting each other's
    // file.
    const std::string name =
        (std::filesystem::temp_directory_path() / ("qor_bench_" + std::to_string(::getpid()) + ".qorb")).string();
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(*h, 1, static_cast<size_t>(sysmem_handlesize(h)), f);
    // Closing flushes the buffered bytes, so the file is complete before the first timed read.
    std::fclose(f);
    t_binbuf* b = binbuf_new();
    for (auto _ : state)
        binbuf_read(b, name.c_str(), 0, 1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * sysmem_handlesize(h));
    object_free(b);
    sysmem_freehandle(h);
    std::remove(name.c_str());
}
BENCHMARK(BM_binary_read_file)->Unit(benchmark::kMillisecond);

// ---- evaluation ----

struct EvalTarget {
    t_object ob;
    t_atom_long atoms;
};

// Registered as A_GIMME, hence the symbol, count and atom array. "set 8 2.5 7 arg word8" adds 5,
// as the selector is not among the atoms.
void eval_target_set(EvalTarget* x, t_symbol*, long argc, t_atom*)
{
    x->atoms += argc;
}

// Created once and never freed, because the symbol's s_thing keeps pointing at it. Messages that
// name evalbench_receiver and those sent to the object passed to eval therefore reach the same
// counter.
EvalTarget* eval_target()
{
    static EvalTarget* x = [] {
        t_class* c = class_new("evalbench_target", nullptr, nullptr, sizeof(EvalTarget), nullptr, 0);
        class_addmethod(c, as_method(eval_target_set), "set", A_GIMME, 0);
        class_register(gensym("nobox"), c);
        auto* t = static_cast<EvalTarget*>(object_alloc(c));
        gensym("evalbench_receiver")->s_thing = &t->ob;
        return t;
    }();
    return x;
}

// 4000 messages of six atoms with two arguments ("$1", "$2"), most after a
// comma, every eighth sent again through a named receiver after a semicolon.
constexpr int k_eval_messages = 4000;

std::string eval_text()
{
    std::string t;
    for (int i = 0; i < k_eval_messages; ++i) {
        // i = 0 takes this branch, so the text begins "; evalbench_receiver set 0 2.5 $1 $2 word0,
        // set 1". Of the 4000 messages, 500 name the receiver.
        if (i % 8 == 0)
            t += "; evalbench_receiver ";
        else
            t += ", ";
        t += "set " + std::to_string(i) + " 2.5 $1 $2 word" + std::to_string(i % 50);
    }
    return t;
}

// The values for $1 and $2. The typedmess reference writes them into its atoms with this same
// function, which keeps all three benchmarks on equal messages.
void eval_arguments(t_atom* args)
{
    atom_setlong(&args[0], 7);
    atom_setsym(&args[1], gensym("arg"));
}

void BM_binbuf_eval(benchmark::State& state)
{
    EvalTarget* x = eval_target();
    const std::string text = eval_text();
    t_handle h = sysmem_newhandle(static_cast<t_ptr_int>(text.size()));
    std::memcpy(*h, text.data(), text.size());
    t_binbuf* b = binbuf_new();
    binbuf_text(b, h, sysmem_handlesize(h));
    t_atom args[2];
    eval_arguments(args);
    for (auto _ : state)
        binbuf_eval(b, 2, args, x);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * k_eval_messages);
    object_free(b);
    sysmem_freehandle(h);
}
BENCHMARK(BM_binbuf_eval)->Unit(benchmark::kMicrosecond);

void BM_atombuf_eval(benchmark::State& state)
{
    EvalTarget* x = eval_target();
    const std::string text = eval_text();
    // Starts as null and is filled in through its address by atombuf_text; atombuf_free releases
    // it at the end.
    t_atombuf* a = nullptr;
    atombuf_text(&a, text.c_str(), static_cast<t_ptr_int>(text.size()));
    t_atom args[2];
    eval_arguments(args);
    for (auto _ : state)
        atombuf_eval(a, 2, args, x);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * k_eval_messages);
    atombuf_free(a);
}
BENCHMARK(BM_atombuf_eval)->Unit(benchmark::kMicrosecond);

// Reference: the same messages, already substituted, sent with typedmess.
void BM_typedmess_reference(benchmark::State& state)
{
    EvalTarget* x = eval_target();
    t_symbol* set = gensym("set");
    // One flat array with five atoms per message, the selector being passed separately. Message 2
    // starts at index 10 and its word is at index 14.
    std::vector<t_atom> atoms(static_cast<size_t>(k_eval_messages) * 5);
    for (int i = 0; i < k_eval_messages; ++i) {
        t_atom* m = &atoms[static_cast<size_t>(i) * 5];
        atom_setlong(&m[0], i);
        atom_setfloat(&m[1], 2.5);
        eval_arguments(&m[2]);
        atom_setsym(&m[4], gensym(("word" + std::to_string(i % 50)).c_str()));
    }
    for (auto _ : state)
        for (int i = 0; i < k_eval_messages; ++i)
            typedmess(&x->ob, set, 5, &atoms[static_cast<size_t>(i) * 5]);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * k_eval_messages);
}
BENCHMARK(BM_typedmess_reference)->Unit(benchmark::kMicrosecond);

}  // namespace
