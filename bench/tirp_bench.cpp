// tirp~ against FFTW. (1) One whole analysis at the default sizes (N = 1024,
// Blackman window, 64-sample vectors, speed 8: every perform call of one
// analysis, from the bang to idle again) against a reference pass that does
// the same windowing of the same frame and an FFTW transform of the same size.
// (2) The Hartley transform alone against FFTW's DHT (measured plans) at
// 1024, 4096 and 16384 points.
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <cmath>
#include <vector>

#include "qor/qor.h"
#include "qor_audio_driver.h"
#include "tirp/fft_hartley.h"
#include "tirp/tirp~.h"
#include "tirp/window.h"

namespace {

// One perform call covers 64 samples, so the 1024-sample test frame holds exactly 16 vectors and
// wraps without a short one.
constexpr long k_vs = 64;
constexpr long k_n = 1024;

// Three partials at 1000, 3100 and 7700 Hz for a 44100 Hz rate. Their amplitudes add up to 0.75,
// so the signal stays within full scale.
std::vector<float> test_signal(long n)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        v[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * i / 44100.0) +
                                  0.2 * std::sin(2 * M_PI * 3100.0 * i / 44100.0) +
                                  0.05 * std::sin(2 * M_PI * 7700.0 * i / 44100.0));
    return v;
}

t_tirp* analysis_object()
{
    // Built on the first call only, so class set-up and the dsp message stay out of the timed
    // loop. The signal, its vector and both arrays are static, so pointers to them remain valid
    // after the lambda returns.
    static t_tirp* x = [] {
        ext_main();
        t_atom a;
        atom_setlong(&a, 1024);
        auto* made = static_cast<t_tirp*>(object_new_typed(gensym("box"), gensym("tirp~"), 1, &a));
        static std::vector<float> vec(k_vs);
        static t_signal sig{k_vs, vec.data(), 44100.0f, 0};
        static t_signal* sp[1] = {&sig};
        static short count[1] = {1};
        object_method(made, gensym("dsp"), sp, count);
        return made;
    }();
    return x;
}

void BM_tirp_analysis(benchmark::State& state)
{
    t_tirp* x = analysis_object();
    const std::vector<float> input = test_signal(k_n);
    // Laid out as a perform routine's argument words: the routine's own address, the input vector
    // (filled in before each call) and the object.
    t_int words[3] = {reinterpret_cast<t_int>(&tirp_perform), 0, reinterpret_cast<t_int>(x)};
    for (auto _ : state) {
        object_method(x, gensym("bang"));
        long offset = 0;
        // The test comes after the call, so at least one vector is processed per bang; state 0
        // means idle again. An analysis longer than 16 vectors rereads the frame: at offset 1024
        // the pointer is back at sample 0.
        do {
            words[1] = reinterpret_cast<t_int>(input.data() + (offset % k_n));
            tirp_perform(words);
            offset += k_vs;
        } while (x->state != 0);
        benchmark::DoNotOptimize(x->n_peaks);
    }
    state.counters["peaks"] = x->n_peaks;
}

void BM_reference_window_fftw(benchmark::State& state)
{
    const std::vector<float> input = test_signal(k_n);
    std::vector<float> w(k_n), frame(k_n), out(k_n);
    window_init(w.data(), TIRP_BLACKMAN, k_n);
    // FFTW_MEASURE overwrites both arrays while planning, so the frame is filled only afterwards,
    // inside the loop. The plan stays bound to these two buffers, which must not be reallocated
    // before the last execute.
    fftwf_plan p = fftwf_plan_r2r_1d(k_n, frame.data(), out.data(), FFTW_DHT, FFTW_MEASURE);
    for (auto _ : state) {
        for (long i = 0; i < k_n; ++i)
            frame[i] = input[i] * w[i];
        fftwf_execute(p);
        benchmark::DoNotOptimize(out.data());
    }
    fftwf_destroy_plan(p);
}

void BM_fht(benchmark::State& state)
{
    const long n = state.range(0);
    const std::vector<float> input = test_signal(n);
    std::vector<float> data(input), work(n);
    for (auto _ : state) {
        // Restores the input on every pass, because the transform gets data as a writable buffer.
        // BM_fftw_dht makes the same copy, so both timings carry its cost.
        std::copy(input.begin(), input.end(), data.begin());
        fht_transform(data.data(), work.data(), n);
        benchmark::DoNotOptimize(data.data());
    }
}

void BM_fftw_dht(benchmark::State& state)
{
    const long n = state.range(0);
    const std::vector<float> input = test_signal(n);
    std::vector<float> data(n), out(n);
    // Planned before the loop, so the measuring is not timed.
    fftwf_plan p = fftwf_plan_r2r_1d(static_cast<int>(n), data.data(), out.data(), FFTW_DHT, FFTW_MEASURE);
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), data.begin());
        fftwf_execute(p);
        benchmark::DoNotOptimize(out.data());
    }
    fftwf_destroy_plan(p);
}

}  // namespace

BENCHMARK(BM_tirp_analysis);
BENCHMARK(BM_reference_window_fftw);
BENCHMARK(BM_fht)->Arg(1024)->Arg(4096)->Arg(16384);
BENCHMARK(BM_fftw_dht)->Arg(1024)->Arg(4096)->Arg(16384);
