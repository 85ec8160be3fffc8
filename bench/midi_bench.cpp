// MIDI parsing: a midiparse box fed a 1 MB MIDI byte stream (running status,
// system-exclusive messages, real-time bytes), byte by byte through its "int"
// method as a connection calls it, against a plain C++ loop that classifies
// the same bytes and decodes the same messages into a sum. And seq reading a
// 10,000-event standard MIDI file against a plain C++ loop over its bytes
// (delta times, running status, meta events). And the events of a
// 100,000-event sequence taken by index in order against a plain array walk.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "internals/builtins.h"
#include "internals/midiseq.h"
#include "qor/qor.h"

namespace {

// size is a lower bound, since whole groups are appended until it is reached. The longest group is
// a system-exclusive one of 1 + 43 + 1 = 45 bytes, so the overshoot is at most 44 and the 64 spare
// bytes avoid a reallocation. The fixed seed makes the stream the same in each run.
std::vector<t_uint8> make_stream(size_t size)
{
    std::vector<t_uint8> s;
    s.reserve(size + 64);
    std::mt19937 rng(7);
    while (s.size() < size) {
        // Out of 100 draws about 5 give a system-exclusive message, 3 a real-time byte and 92 a
        // group of channel messages.
        const unsigned r = rng() % 100;
        if (r < 5) {
            s.push_back(0xF0);
            // The body has 4 to 43 bytes. Masking with 127 keeps them below 0x80, where they can't
            // be taken for a status byte.
            const int n = 4 + static_cast<int>(rng() % 40);
            for (int i = 0; i < n; ++i)
                s.push_back(static_cast<t_uint8>(rng() & 127));
            s.push_back(0xF7);
        } else if (r < 8) {
            s.push_back(0xF8);
        } else {
            const t_uint8 kinds[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
            const t_uint8 status = static_cast<t_uint8>(kinds[rng() % 7] | (rng() & 15));
            s.push_back(status);
            const int msgs = 1 + static_cast<int>(rng() % 4);   // then running status
            // Kinds 0xC0 and 0xD0 carry one data byte, the others two. Status 0x93 with three
            // messages thus gives 1 + 3 * 2 = 7 bytes.
            const int len = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            for (int m = 0; m < msgs; ++m)
                for (int i = 0; i < len; ++i)
                    s.push_back(static_cast<t_uint8>(rng() & 127));
        }
    }
    return s;
}

// Generated on first use and shared, so both the plain loop and midiparse work on identical bytes.
const std::vector<t_uint8>& stream()
{
    static const std::vector<t_uint8> s = make_stream(1 << 20);
    return s;
}

// The reference: the same decoding in a plain loop.
void BM_plain_byte_loop(benchmark::State& state)
{
    const std::vector<t_uint8>& s = stream();
    for (auto _ : state) {
        // -1 in status means none has been seen yet, and -1 in first means no data byte is waiting
        // for its partner. Real data bytes are 0 to 127, so the two can't be confused.
        long status = -1, first = -1;
        int64_t sum = 0;
        for (t_uint8 b : s) {
            // A status byte drops a half-received message. Real-time bytes replace the status here
            // too; that loses nothing with this stream, because make_stream starts the group after
            // one with a new status.
            if (b >= 128) {
                status = b;
                first = -1;
                continue;
            }
            // Skips data before the first status and the body of a system-exclusive message, whose
            // 0xF0 is still the current status.
            if (status < 0x80 || status >= 0xF0)
                continue;
            const long kind = status & 0xF0;
            if (kind == 0xC0 || kind == 0xD0) {
                sum += (status & 15) + b;
            } else if (first < 0) {
                first = b;
            } else {
                // Channel plus both data bytes: 0x91, 60, 100 adds 1 + 60 + 100 = 161. Clearing
                // first while keeping status lets the next pair count as a running-status message.
                sum += (status & 15) + first + b;
                first = -1;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_plain_byte_loop);

// The bytes reach midiparse as they do from midiin: inside one delivery (an
// outlet frame is open), each byte a direct call of its "int" method.
struct Feeder {
    t_object ob;
    t_object* target;
    void (*fn)(t_object*, t_atom_long);
};

// One bang delivers the entire stream, which is why the benchmarks count s.size() bytes per
// iteration.
void feeder_bang(Feeder* x)
{
    for (t_uint8 b : stream())
        x->fn(x->target, b);
}

// The static local makes the class on the first call only, so both midiparse benchmarks share it.
t_class* feeder_class()
{
    static t_class* c = [] {
        t_class* k = class_new("midibench_feeder", nullptr, nullptr, sizeof(Feeder), nullptr, 0);
        class_addmethod(k, reinterpret_cast<method>(feeder_bang), "bang", 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

void BM_midiparse(benchmark::State& state)
{
    internals_initclass();
    const std::vector<t_uint8>& s = stream();
    auto* x = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("midiparse"), 0, nullptr));
    auto* feeder = static_cast<Feeder*>(object_alloc(feeder_class()));
    feeder->target = x;
    // The "int" method is looked up once and cast to its real signature, so the loop pays for a
    // direct call per byte and not for a lookup.
    feeder->fn = reinterpret_cast<void (*)(t_object*, t_atom_long)>(zgetfn(x, gensym("int")));
    // A second object of the class, used just as the owner of the outlet that bangs feeder. It
    // gets no bang itself, so its target and fn stay unset.
    auto* src = static_cast<Feeder*>(object_alloc(feeder_class()));
    void* out = outlet_new(src, nullptr);
    outlet_add(static_cast<t_outlet*>(out), feeder);
    for (auto _ : state)
        outlet_bang(out);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
    // Freed from the sending end: src, whose outlet leads to feeder, then feeder, which holds a
    // pointer to x, then x.
    object_free(src);
    object_free(feeder);
    object_free(x);
}
BENCHMARK(BM_midiparse);

// As a patch uses it: every outlet connected to a box that adds up what it
// gets (its "int" and "list" methods), as the reference adds up the messages.
struct Sink {
    t_object ob;
    // Keeps growing over all iterations. It is handed to DoNotOptimize after the loop.
    int64_t sum;
};

void sink_int(Sink* x, t_atom_long n)
{
    x->sum += n;
}

// Adds each element as an integer, so a list of 60 and 100 adds 160, just as two single numbers
// would.
void sink_list(Sink* x, t_symbol*, long ac, t_atom* av)
{
    for (long i = 0; i < ac; ++i)
        x->sum += atom_getlong(av + i);
}

t_class* sink_class()
{
    static t_class* c = [] {
        t_class* k = class_new("midibench_sink", nullptr, nullptr, sizeof(Sink), nullptr, 0);
        class_addmethod(k, reinterpret_cast<method>(sink_int), "int", A_LONG, 0);
        class_addmethod(k, reinterpret_cast<method>(sink_list), "list", A_GIMME, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

void BM_midiparse_connected(benchmark::State& state)
{
    internals_initclass();
    const std::vector<t_uint8>& s = stream();
    auto* x = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("midiparse"), 0, nullptr));
    auto* sink = static_cast<Sink*>(object_alloc(sink_class()));
    // Outlets 0 to 6 all lead to the one sink, so whatever midiparse sends from them ends up in a
    // single sum.
    for (long i = 0; i < 7; ++i)
        outlet_add(outlet_nth(x, i), sink);
    auto* feeder = static_cast<Feeder*>(object_alloc(feeder_class()));
    feeder->target = x;
    feeder->fn = reinterpret_cast<void (*)(t_object*, t_atom_long)>(zgetfn(x, gensym("int")));
    auto* src = static_cast<Feeder*>(object_alloc(feeder_class()));
    void* out = outlet_new(src, nullptr);
    outlet_add(static_cast<t_outlet*>(out), feeder);
    for (auto _ : state)
        outlet_bang(out);
    benchmark::DoNotOptimize(sink->sum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
    object_free(src);
    object_free(feeder);
    object_free(x);
    // The sink goes last because the outlets of x are connected to it.
    object_free(sink);
}
BENCHMARK(BM_midiparse_connected);

// Writes a MIDI variable-length quantity. Seven-bit groups are collected from the low end and then
// emitted in reverse, with 0x80 set on all but the last byte: 199 becomes 0x81 0x47. Zero still
// gives one byte, and five groups are enough for 32 bits.
void put_vlq(std::string& s, uint32_t v)
{
    t_uint8 tmp[5];
    int n = 0;
    tmp[n++] = static_cast<t_uint8>(v & 0x7F);
    while ((v >>= 7) != 0)
        tmp[n++] = static_cast<t_uint8>(0x80 | (v & 0x7F));
    while (n > 0)
        s.push_back(static_cast<char>(tmp[--n]));
}

// The track is built first in t, since its byte count has to be written in front of it. The result
// is made once and shared by both file benchmarks.
const std::string& smf10k()
{
    static const std::string f = [] {
        std::mt19937 rng(11);
        std::string t;
        put_vlq(t, 0);
        t += std::string("\xff\x51\x03\x07\xa1\x20", 6);
        for (int i = 0; i < 10000; ++i) {
            put_vlq(t, rng() % 200);
            // i = 0 takes this branch, so a status byte exists before the first running-status
            // event. Both statuses written here take two data bytes, so the pairs in the last
            // branch are complete whichever one is in force.
            if (i % 8 == 0) {
                t.push_back(static_cast<char>(0xB0 | (i & 15)));
                t.push_back(7);
                t.push_back(static_cast<char>(rng() & 127));
            } else if (i % 3 == 0) {
                t.push_back(static_cast<char>(0x90 | (i & 15)));
                t.push_back(static_cast<char>(rng() & 127));
                t.push_back(static_cast<char>(rng() & 127));
            } else {
                t.push_back(static_cast<char>(rng() & 127));   // running status
                t.push_back(static_cast<char>(rng() & 127));
            }
        }
        put_vlq(t, 0);
        // The length is given explicitly because the literal contains a zero byte, where a plain
        // conversion to string would stop.
        t += std::string("\xff\x2f\x00", 3);
        std::string f("MThd\0\0\0\6\0\0\0\1\0\x60MTrk", 18);
        const size_t n = t.size();
        // Chunk lengths in a MIDI file are big-endian, so the highest byte goes first.
        f.push_back(static_cast<char>(n >> 24));
        f.push_back(static_cast<char>((n >> 16) & 255));
        f.push_back(static_cast<char>((n >> 8) & 255));
        f.push_back(static_cast<char>(n & 255));
        return f + t;
    }();
    return f;
}

// The reference: a plain loop over the file's bytes, decoding delta times
// (in milliseconds at the file's tempo) and messages into a sum.
void BM_plain_smf_loop(benchmark::State& state)
{
    const std::string& f = smf10k();
    const auto* p0 = reinterpret_cast<const t_uint8*>(f.data());
    for (auto _ : state) {
        // Skips the 18 header bytes and the 4-byte track length that smf10k puts before the first
        // delta time.
        const t_uint8* p = p0 + 22;
        const t_uint8* end = p0 + f.size();
        int running = 0;
        double tps = 192, ms = 0;
        int64_t sum = 0;
        while (p < end) {
            uint32_t d = 0;
            // Takes seven bits per byte and stops at the first one without 0x80: 0x81 0x47 gives
            // (1 << 7) | 71 = 199. The limit of four is the longest form a MIDI file allows.
            for (int i = 0; i < 4 && p < end; ++i) {
                const t_uint8 b = *p++;
                d = (d << 7) | (b & 0x7F);
                if (!(b & 0x80))
                    break;
            }
            // Adding up step by step means a tempo change affects later delta times only. At 192
            // ticks per second, 96 ticks add 500 ms.
            ms += d * 1000.0 / tps;
            if (p >= end)
                break;
            t_uint8 b = *p++;
            if (b == 0xFF) {
                const t_uint8 type = *p++;
                const t_uint8 len = *p++;
                // The tempo is in microseconds per quarter note, with 96 ticks to the quarter. The
                // file's 500000 gives 96 * 1000000 / 500000 = 192, equal to the starting value.
                if (type == 0x51)
                    tps = 96 * 1000000.0 / ((p[0] << 16) | (p[1] << 8) | p[2]);
                // The tempo bytes were only peeked at, so the payload is skipped here for each
                // meta event, before the end-of-track test.
                p += len;
                if (type == 0x2F)
                    break;
                continue;
            }
            int d1;
            if (b & 0x80) {
                running = b;
                d1 = *p++;
            } else {
                // Running status: the byte already read is the first data byte, and running keeps
                // its value.
                d1 = b;
            }
            int d2 = 0;
            if ((running & 0xF0) != 0xC0 && (running & 0xF0) != 0xD0)
                d2 = *p++;
            sum += running + d1 + d2 + static_cast<int64_t>(ms);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_plain_smf_loop);

void BM_seq_read_smf(benchmark::State& state)
{
    internals_initclass();
    midiseq_initclass();
    const std::string& f = smf10k();
    auto* x = static_cast<t_midiseq*>(object_new_typed(gensym("box"), gensym("seq"), 0, nullptr));
    long n = 0;
    for (auto _ : state) {
        midiseq_parsebytes(x, reinterpret_cast<const t_uint8*>(f.data()), f.size(), false, "bench.mid");
        // Taken after each parse; the last value is reported, so the events counter shows how many
        // events one read yields.
        n = static_cast<long>(midiseq_eventcount(x));
    }
    state.counters["events"] = static_cast<double>(n);
    object_free(&x->ob);
}
BENCHMARK(BM_seq_read_smf);

constexpr t_atom_long kWalked = 100000;

// The reference: the same events in one plain array, summed in order.
void BM_plain_event_array(benchmark::State& state)
{
    std::vector<t_seqevent> ev(static_cast<size_t>(kWalked));
    // Masking with 1023 keeps the delay within uint16_t. With b[1] at 60, event 1025 adds 1 + 60 =
    // 61 to the sum.
    for (t_atom_long i = 0; i < kWalked; ++i)
        ev[static_cast<size_t>(i)] = t_seqevent{static_cast<uint16_t>(i & 1023), {0x90, 60, 1, 0}};
    for (auto _ : state) {
        int64_t sum = 0;
        for (const t_seqevent& e : ev)
            sum += e.delay + e.b[1];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWalked);
}
BENCHMARK(BM_plain_event_array);

void BM_seq_event_by_index(benchmark::State& state)
{
    internals_initclass();
    midiseq_initclass();
    auto* x = static_cast<t_midiseq*>(object_new_typed(gensym("box"), gensym("seq"), 0, nullptr));
    midiseq_record(x);
    for (t_atom_long i = 0; i < kWalked; ++i) {
        // lasttime is read once per message, before its bytes go in, and all three bytes are
        // recorded with the same time t.
        const double t = x->lasttime + static_cast<double>(i & 1023);
        midiseq_record_byte(x, 0x90, t);
        midiseq_record_byte(x, 60, t);
        midiseq_record_byte(x, 1, t);
    }
    // Recording ends before the timed loop begins to count and read the events.
    midiseq_stop(x);
    for (auto _ : state) {
        int64_t sum = 0;
        const t_atom_long n = midiseq_eventcount(x);
        for (t_atom_long i = 0; i < n; ++i) {
            const t_seqevent* e = midiseq_event(x, i);
            sum += e->delay + e->b[1];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWalked);
    object_free(&x->ob);
}
BENCHMARK(BM_seq_event_by_index);

}  // namespace
