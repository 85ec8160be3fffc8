// tirp~: a signal object that finds the spectral peaks of its input, weights
// them with a psychoacoustic model (threshold in quiet, critical bands,
// masking, level excess, spectral weight) and sends them out as lists.
//
// Threads: message handlers on the thread that delivers messages; the perform
// routine (the analysis, a state machine doing a bounded number of steps per
// signal vector) on the audio engine's thread; the two clock routines on the
// scheduler. Words written on one side and read on the other go through
// relaxed atomic accesses. "send_lists" and "print" only post a request that
// the perform routine takes when idle; the finished analysis is copied into
// one of three output records, so the output clock never reads peaks that the
// next analysis is rewriting. No lock, and no allocation after creation.
#include "tirp/tirp~.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tirp/fft_hartley.h"
#include "tirp/window.h"

namespace {

// Null until ext_main has registered the class. tirp_new allocates its objects from it, and a
// second call of ext_main sees it set and returns at once.
t_class* tirp_class = nullptr;

constexpr const char* k_version = "11/2012 (3)";
// Covers both decimator histories in one block: tirp_new places y_hist TIRP_HIST floats after
// x_hist. Each history needs nine old values plus up to TIRP_MAX_DECIM_VECTOR new ones, so this
// size, TIRP_HIST and that limit have to change together.
constexpr t_ptr_int k_decim_bytes = 16456;
constexpr t_ptr_int k_peaks_bytes = TIRP_MAX_PEAKS * sizeof(t_peak);
constexpr t_ptr_int k_list_bytes = TIRP_MAX_PEAKS * sizeof(t_peak*);
constexpr t_ptr_int k_outputs_bytes = 3 * sizeof(t_tirp_output);
// Flag bit in output_ready, above the two bits that hold a record index from 0 to 2. A finished
// record 1 is posted as 5, and masking with 3 gives the 1 back.
constexpr t_int32 k_ready_fresh = 4;

// Recursive low-pass filters of order eight, run by decim ahead of the sample dropping. The
// leading 1 of the a tables is the weight of the output itself, which is why the feedback loop
// starts at index 1. The gain at zero frequency is the sum of b over the sum of a, here 1.5448 /
// 1.6365, about 0.94.
const float k_a_half[9] = {1, -1.4811f, 3.3448f, -3.4836f, 3.7570f, -2.6300f, 1.5845f, -0.6243f, 0.1692f};
const float k_b_half[9] = {0.0261f, 0.0869f, 0.1943f, 0.2948f, 0.3406f, 0.2948f, 0.1943f, 0.0869f, 0.0261f};
// The sum of this table is only about 0.0087, a small difference of large terms, so changing one
// coefficient by 0.0001 already moves the gain at zero frequency by about one percent. Do not
// round these values further.
const float k_a_quarter[9] = {1, -5.7605f, 15.6903f, -26.0063f, 28.5124f, -21.1018f, 10.2835f, -3.0188f, 0.4099f};
const float k_b_quarter[9] = {0.0038f, -0.0085f, 0.0161f, -0.0174f, 0.0203f, -0.0174f, 0.0161f, -0.0085f, 0.0038f};

const char* const k_assist_out[TIRP_NOUTLETS] = {
    "(lists) Peak #, Freq [Hz], Level [Lin], Weight",
    "(int) Number of Peaks detected",
    "(int) Number of Spectral Pattern Peaks detected",
    "(float) Reference Level [dB] used",
    "(float) Maximum SPL Level [dB] found",
    "(float) Maximum Linear Level found",
    "(int) Computational speed factor",
    "(int) FFT size",
    "(int) First point of FFT to search for Peaks",
    "(int) Last point of FFT to search for Peaks",
    "(int) Downsampling factor",
    "(symbol) set (Name of analysis window)",
    "(float) Resulting resolution of FFT [Hz]",
    "(int) Sampling rate",
    "(int) Vector size",
};
// The position in this table is the window type number: tirp_set_window_type searches it by name
// and window_init receives the same number, so the order must match the window constants.
const char* const k_window_names[6] = {"Hanning", "Hamming", "Blackman", "Cosine", "Triangle", "Rectangle"};

// Words shared between threads.
template <typename T>
T ld(T& field)
{
    // Relaxed order makes the single word indivisible but orders nothing around it. Settings that
    // belong together can therefore be seen half updated, and data handed over in bulk needs the
    // acquire-release exchange on output_ready instead.
    return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}
template <typename T>
void st(T& field, T value)
{
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// The step through a plain void (*)(void) pointer lets any handler signature be stored as a method
// without a function-type warning. The compiler then checks nothing, so the argument types given
// at registration must agree with the handler's parameters.
template <typename F>
method as_method(F* f)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

bool power_of_two(long v)
{
    // v & (v - 1) clears the lowest set bit, so nothing remains when there was one bit: 1024 &
    // 1023 is 0, but 12 & 11 is 8. Zero would pass that test too and is excluded, with the
    // negative values, by v > 0.
    return v > 0 && (v & (v - 1)) == 0;
}

bool dsp_running(void)
{
    // Decides how a setting is reported. With audio off the perform routine takes nothing over, so
    // the handlers send the new value themselves; with audio on they mark a bit and the value goes
    // out after it has taken effect.
    return sys_getdspstate() != 0;
}

// --- output -----------------------------------------------------------------------

void update_internal_outlets(t_tirp* x)
{
    // Fetches and clears all bits in one step before sending. A bit that a handler sets while the
    // outlets are being served stays in the word for the next run of this clock instead of being
    // lost.
    const t_uint32 bits = std::atomic_ref<t_uint32>(x->changed).exchange(0, std::memory_order_relaxed);
    if (bits & 0x1)
        outlet_int(x->out[7], ld(x->run_fft_size));
    if (bits & 0x2)
        outlet_int(x->out[8], ld(x->run_first));
    if (bits & 0x4)
        outlet_int(x->out[9], ld(x->run_last));
    if (bits & 0x8)
        outlet_int(x->out[10], ld(x->run_down_sampling));
    if (bits & 0x10) {
        t_int32 type = ld(x->run_window_type);
        if (type < 0 || type > 5)
            type = TIRP_BLACKMAN;
        atom_setsym(&x->window_atom, x->window_names[type]);
        outlet_anything(x->out[11], x->sym_set, 1, &x->window_atom);
    }
    // The resolution is kept in kHz per bin and sent in Hz. At 44100 Hz, factor 1 and size 1024 it
    // is 0.04307 kHz, sent as 43.07.
    if (bits & 0x20)
        outlet_float(x->out[12], static_cast<double>(ld(x->resolution) * 1000.0f));
    if (bits & 0x40) {
        outlet_int(x->out[13], static_cast<t_atom_long>(ld(x->sample_rate)));
        outlet_int(x->out[14], ld(x->vector_size));
    }
    if (bits & 0x80)
        outlet_int(x->out[6], ld(x->run_speed_factor));
    if (bits & 0x100)
        outlet_float(x->out[3], static_cast<double>(ld(x->run_ref_level)));
}

void output_lists(t_tirp* x, const t_tirp_output& o)
{
    // Decibels to an amplitude factor: an output level of -6 dB gives 0.501, and 0 dB leaves the
    // amplitudes unchanged.
    const double gain = std::pow(10.0, 0.05 * static_cast<double>(o.out_level));
    const t_int32 form = ld(x->list_form);
    // Form 0 needs three atoms, but the first output after a form with a fourth column still sends
    // four. That column is then 0 and overwrites the old values at the receiver; last_list_form,
    // updated at the end, shortens the following output to three.
    const short natoms = (form == 1 || form == 2 || x->last_list_form != 0) ? 4 : 3;
    t_atom* a = x->list_atoms;
    for (t_int32 i = 0; i < o.n; ++i) {
        const t_tirp_entry& e = o.entries[i];
        atom_setlong(&a[0], i + 1);
        // Peak frequencies are stored in kHz. A peak at 0.44 with a transposition factor of 2 and
        // a shift of 10 leaves as 890 Hz: the factor applies before the shift.
        atom_setfloat(&a[1], 1000.0 * e.freq * static_cast<double>(o.transpo) + static_cast<double>(o.shift));
        atom_setfloat(&a[2], gain * e.amp);
        atom_setfloat(&a[3], form == 1 ? e.ws : form == 2 ? e.lx : 0.0);
        outlet_list(x->out[0], nullptr, natoms, a);
    }
    atom_setfloat(&a[1], 0.0);
    atom_setfloat(&a[2], 0.0);
    atom_setfloat(&a[3], 0.0);
    // Blanks the numbers that the previous output used and this one does not. After 8 peaks, an
    // output of 5 also sends zero lists for 6, 7 and 8. The starting value of 40 in tirp_new makes
    // the first output clear that many places.
    for (t_int32 j = o.n + 1; j <= x->n_lists_sent; ++j) {
        atom_setlong(&a[0], j);
        outlet_list(x->out[0], nullptr, natoms, a);
    }
    x->n_lists_sent = o.n;
    // A list numbered -1, with zeros behind it, marks the end of this output.
    atom_setlong(&a[0], -1);
    outlet_list(x->out[0], nullptr, natoms, a);
    x->last_list_form = form;
}

void update_analysis_outlets(t_tirp* x)
{
    // take the newest finished analysis, if there is one not read yet
    if (ld(x->output_ready) & k_ready_fresh)
        x->output_front =
            std::atomic_ref<t_int32>(x->output_ready).exchange(x->output_front, std::memory_order_acq_rel) & 3;
    // output_front belongs to this clock routine until its next exchange, so the record can be
    // read here without further synchronisation. The outlets are served from right to left, so a
    // receiver already holds the maxima and counts when the lists arrive.
    const t_tirp_output& o = x->outputs[x->output_front];
    outlet_float(x->out[5], static_cast<double>(o.max_linear));
    outlet_float(x->out[4], static_cast<double>(o.max_spl));
    outlet_int(x->out[2], o.n_sp_peaks);
    outlet_int(x->out[1], o.n_peaks);
    output_lists(x, o);
}

// Copies what the output sends and hands it to the output clock (audio thread).
void publish_output(t_tirp* x)
{
    // output_back belongs to the audio thread alone. The values are copied rather than the
    // pointers, because the next analysis reuses the same t_peak slots.
    t_tirp_output& o = x->outputs[x->output_back];
    const bool sp = x->run_peak_set == 1;
    t_peak** list = sp ? x->sp_list : x->peak_list;
    const t_int32 count = sp ? x->n_sp_peaks : x->n_peaks;
    o.n_peaks = x->n_peaks;
    o.n_sp_peaks = x->n_sp_peaks;
    // The two counts above report everything that was found; o.n is the shorter number that is
    // sent as lists, limited by the list setting.
    o.n = std::max<t_int32>(0, std::min(count, x->run_nmax_list_peaks));
    o.max_spl = x->max_spl;
    o.max_linear = x->max_linear;
    o.out_level = x->run_out_level;
    o.transpo = x->run_transpo;
    o.shift = x->run_shift;
    for (t_int32 i = 0; i < o.n; ++i)
        o.entries[i] = {list[i]->freq, list[i]->amp, list[i]->ws, list[i]->lx};
    // Posts the filled record and receives the one that was waiting, which becomes the next to
    // fill. Release order makes the contents visible to the clock with the index. Starting from
    // back 0, ready 1, front 2, a first publish stores 4 and gets 1; the clock then swaps in 2 and
    // gets record 0. An unread record is simply taken back and overwritten by a later analysis,
    // and the three indices always stay different.
    x->output_back = std::atomic_ref<t_int32>(x->output_ready)
                         .exchange(x->output_back | k_ready_fresh, std::memory_order_acq_rel) &
                     3;
}

void print_lists(t_tirp* x)
{
    // Called from the last state of the perform routine, where no analysis is rewriting the peaks,
    // so they are read in place. It posts the whole selected set, without the list limit, the
    // transposition or the shift that apply to the outlet.
    st(x->print_pending, 0);
    if (x->n_peaks == 0) {
        post("NO PEAK DETECTED");
        return;
    }
    post("%d PEAK%s DETECTED", x->n_peaks, x->n_peaks == 1 ? "" : "S");
    post("%d SP PEAK%s DETECTED", x->n_sp_peaks, x->n_sp_peaks == 1 ? "" : "S");
    const bool sp = x->run_peak_set == 1;
    t_peak** list = sp ? x->sp_list : x->peak_list;
    const t_int32 count = sp ? x->n_sp_peaks : x->n_peaks;
    for (t_int32 i = 0; i < count; ++i) {
        const t_peak* p = list[i];
        post("Peak %d: \tf=%4.0f Hz, \tL=%3.3f dB, \tLX=%3.3f dB, \tWS=%3.3f", i + 1, 1000.0 * p->freq, p->level,
             p->lx, p->ws);
    }
}

// --- settings taken over ------------------------------------------------------------

// Window and size, rate-dependent resolution, bin range ("dsp" and every idle vector).
void take_over_frame_settings(t_tirp* x)
{
    const t_int32 type = ld(x->window_type);
    const t_int32 size = ld(x->fft_size);
    // The window is computed again only for a new type or size, since this runs in every idle
    // vector. It must not happen while a frame is being collected, because collect multiplies each
    // sample by this table as it arrives; step therefore calls it in state 0 only.
    if (type != x->run_window_type || size != x->run_fft_size) {
        st(x->run_window_type, type);
        st(x->run_fft_size, size);
        x->run_half = size / 2;
        window_init(x->window_buf, type, size);
    }
    st(x->run_down_sampling, ld(x->down_sampling));
    st(x->resolution, x->sample_rate / static_cast<float>(x->run_down_sampling * x->run_fft_size * 1000));
    // The bounds are kept as floats because a change of size scales them. Rounding outwards keeps
    // the requested range inside: 100.5 to 200.5 becomes 100 to 201.
    st(x->run_first, static_cast<t_int32>(std::floor(ld(x->first_to_search))));
    st(x->run_last, static_cast<t_int32>(std::ceil(ld(x->last_to_search))));
}

// --- the analysis cycle ---------------------------------------------------------------

void set_state(t_tirp* x, t_int32 state)
{
    st(x->state, state);   // read by "send_lists" and "print" on another thread
    // States 4 to 10 tell their first portion by substep 1 and set up their cursors there, so a
    // state entered with an old substep would skip that set-up.
    x->substep = 1;
}

void advance(t_tirp* x)
{
    // From state 12 this leads to 13, which step handles in its default branch and turns back into
    // 0.
    set_state(x, x->state + 1);
}

void next_substep(t_tirp* x)
{
    x->substep += 1;
}

// Collects the current vector into the frame, through the decimator when
// downsampling. Vectors longer than the decimator's histories are filtered in
// pieces; the frame keeps the first output sample and every D-th after it.
void collect(t_tirp* x)
{
    const long n = x->run_fft_size;
    const long v = x->vector_size;
    const long d = x->run_down_sampling;
    float* frame = x->fft_buf;
    const float* w = x->window_buf;
    if (d >= 2) {
        // Number of frame samples this vector yields: 64 samples at factor 4 give 16. A vector
        // longer than the whole frame needs is cut off at n.
        const long count = v > d * n ? n : v / d;
        long taken = 0;
        for (long offset = 0; offset < v && taken < count; offset += TIRP_MAX_DECIM_VECTOR) {
            const long len = std::min<long>(TIRP_MAX_DECIM_VECTOR, v - offset);
            decim(x, x->input + offset, len);
            // Keeps the sampling phase across pieces by starting at the first position whose
            // distance from the start of the vector is a multiple of d. With d = 4, a piece at
            // offset 6 would start at i = 2, which is sample 8 of the vector.
            for (long i = (d - offset % d) % d; i < len && taken < count; i += d, ++taken) {
                if (x->fft_cursor >= n)
                    break;
                // The filtered samples start at index 9 of y_hist, behind the nine values of
                // history. The window is applied while copying, so the frame is ready for the
                // transform when it is full.
                frame[x->fft_cursor++] = x->y_hist[9 + i] * w[x->window_cursor++];
            }
        }
    } else {
        const long start = x->fft_cursor;
        // Bounded by the room left in the frame, so neither the frame nor the window table is
        // overrun when the vector is longer than the remainder.
        const long count = std::min({v, n, n - start});
        const float* in = x->input;
        float* dst = frame + start;
        const float* win = w + x->window_cursor;
        for (long i = 0; i < count; ++i)
            dst[i] = in[i] * win[i];
        x->fft_cursor = static_cast<t_int32>(start + count);
        x->window_cursor = static_cast<t_int32>(x->window_cursor + count);
    }
    // After the last vector the state becomes 3, which is not a waiting state, so the perform loop
    // can begin the transform in the same call if its budget allows.
    if (--x->vectors_left <= 0)
        set_state(x, 3);
}

void start_analysis(t_tirp* x)
{
    // Cleared at the start, not at the end: a bang that arrives during the analysis stays pending
    // and starts another one at the next idle vector. The run_ copies taken below keep the
    // settings constant for this analysis while handlers change the originals.
    st(x->bang_pending, 0);
    st(x->output_pending, 1);
    if (x->run_down_sampling > 1)
        init_decim(x);
    x->run_out_level = ld(x->out_level);
    x->run_keep_under_TH = ld(x->keep_under_TH);
    x->run_threshold = ld(x->threshold);
    x->run_width = ld(x->width);
    // Bins needed on both sides of a candidate. The interpolation in find_peaks reads two bins to
    // one side, so a width of 1 still needs a margin of 2; larger widths need as many bins as they
    // compare.
    x->margin = x->run_width == 1 ? 2 : x->run_width;
    x->search_first = std::max(x->margin, x->run_first);
    // Keeps each neighbour of a searched bin inside the half spectrum. With size 1024, range 0 to
    // 512 and width 2, the margin is 2, the search runs from 2 to 510, and bin_count is 4 - 2 +
    // 510 = 512, that is bins 0 to 511.
    x->search_last = x->margin + x->run_last > x->run_half ? x->run_half - x->margin : x->run_last;
    x->bin_count = 2 * x->margin - x->search_first + x->search_last;
    x->fft_cursor = 0;
    x->window_cursor = 0;
    x->run_nmax_peaks = ld(x->nmax_peaks);
    const long product = static_cast<long>(x->run_down_sampling) * x->run_fft_size;
    // Vectors needed to fill the frame: size 1024 at factor 4 with vectors of 64 takes 4096 / 64 =
    // 64. A vector that covers the whole frame by itself counts as one.
    x->vectors_left = x->vector_size < product ? static_cast<t_int32>(product / x->vector_size) : 1;
    set_state(x, 2);
}

void step(t_tirp* x)
{
    // Both counts are read before the switch, so they are those left by the earlier steps. States
    // 7 to 10 cut their portions from them, which works because a count is complete before the
    // state that divides it begins.
    const t_int32 n = x->n_peaks;
    const t_int32 m = x->n_sp_peaks;
    switch (x->state) {
    case 0: {
        take_over_frame_settings(x);
        st(x->run_speed_factor, ld(x->speed_factor));
        st(x->run_ref_level, ld(x->ref_level));
        // Tested after the settings have been taken over, because the clock sends the run_ copies
        // and would otherwise report old values.
        if (ld(x->changed) != 0)
            clock_delay(x->param_clock, 0);
        // Takes a posted request and jumps to the sorting state, past the whole analysis, so the
        // peaks of the last analysis are used again with the current order and peak set.
        if (const t_int32 r = std::atomic_ref<t_int32>(x->request).exchange(0, std::memory_order_relaxed)) {
            if (r & TIRP_REQUEST_SEND)
                st(x->output_pending, 1);
            if (r & TIRP_REQUEST_PRINT)
                st(x->print_pending, 1);
            set_state(x, 11);
            break;
        }
        // The vector that finds the trigger is already the first of the frame, hence collect
        // directly after start_analysis.
        if (ld(x->bang_pending) || ld(x->auto_mode)) {
            start_analysis(x);
            collect(x);
        }
        break;
    }
    case 1:
        start_analysis(x);
        collect(x);
        break;
    case 2:
        collect(x);
        break;
    case 3:
        // a vector size that does not divide the frame leaves its tail unfilled
        std::fill(x->fft_buf + std::min(x->fft_cursor, x->run_fft_size), x->fft_buf + x->run_fft_size, 0.0f);
        // fft_buf has room for four times the maximum size: the frame lies at the front, and the
        // part starting at max_fft_size serves as the scratch space of the transform.
        fht_transform(x->fft_buf, x->fft_buf + x->max_fft_size, x->run_fft_size);
        advance(x);
        break;
    case 4:
        if (x->substep == 1) {
            x->fft_cursor = x->search_first - x->margin;
            x->mirror_cursor = x->run_fft_size - x->fft_cursor;
            // Large frames are handled in two halves so that one step stays short. The second half
            // takes bin_count - bin_count / 2, which covers an odd count: 4095 splits into 2047
            // and 2048. The cursors remember the place in between.
            if (x->run_fft_size >= 8192) {
                square_amp_hartley(x, x->bin_count / 2);
                next_substep(x);
            } else {
                square_amp_hartley(x, x->bin_count);
                advance(x);
            }
        } else {
            square_amp_hartley(x, x->bin_count - x->bin_count / 2);
            advance(x);
        }
        break;
    case 5:
        if (x->substep == 1) {
            // Starting value for the maximum, set in the first portion only so that the second one
            // continues from the first one's result.
            x->max_spl = -150.0f;
            x->fft_cursor = x->search_first - x->margin;
            x->spl_cursor = x->fft_cursor;
            if (x->run_fft_size >= 8192) {
                SPL_fft(x, x->bin_count / 2);
                next_substep(x);
            } else {
                SPL_fft(x, x->bin_count);
                advance(x);
            }
        } else {
            SPL_fft(x, x->bin_count - x->bin_count / 2);
            advance(x);
        }
        break;
    case 6:
        if (x->substep == 1) {
            x->resume_bin = x->search_first;
            // The last sort has permuted peak_list, so its first entry must point to slot 0 again;
            // find_peaks sets the later entries as it accepts peaks.
            x->peak_list[0] = &x->peaks[0];
            x->n_peaks = 0;
            x->n_sp_peaks = 0;
            x->peaks[0].freq = x->peaks[0].level = x->peaks[0].lx = x->peaks[0].ws = 0;
            // The four portions end at fixed bins, a quarter, half, three quarters and all of
            // search_last: 127, 255, 382 and 510 for a last bin of 510. resume_bin carries the
            // position over, and a portion that ends before it does nothing.
            find_peaks(x, x->search_last / 4);
            next_substep(x);
        } else if (x->substep == 2) {
            find_peaks(x, x->search_last / 2);
            next_substep(x);
        } else if (x->substep == 3) {
            find_peaks(x, 3 * x->search_last / 4);
            next_substep(x);
        } else {
            find_peaks(x, x->search_last);
            advance(x);
        }
        break;
    case 7:
        if (x->substep == 1) {
            // These ranges count peaks from 1 and include both ends. Seven peaks split into 1 to 3
            // and 4 to 7; a single peak gives the empty range 1 to 0 and then 1 to 1.
            CritBand_Slopes(x, 1, n / 2);
            next_substep(x);
        } else {
            CritBand_Slopes(x, n / 2 + 1, n);
            advance(x);
        }
        break;
    case 8: {
        const t_int32 k = x->substep;
        // Eight portions without gaps or overlap, as each starts one past the end of the one
        // before: 20 peaks give 1 to 2, 3 to 5, 6 to 7 and so on up to 20.
        Sigma1Sigma2(x, (k - 1) * n / 8 + 1, k * n / 8);
        if (k >= 8) {
            // Level_excess appends to sp_list in the next state, so the count has to be zero
            // before its first portion.
            x->n_sp_peaks = 0;
            advance(x);
        } else {
            next_substep(x);
        }
        break;
    }
    case 9:
        if (x->substep == 1) {
            Level_excess(x, 1, n / 2);
            next_substep(x);
        } else {
            Level_excess(x, n / 2 + 1, n);
            advance(x);
        }
        break;
    case 10:
        if (x->substep == 1) {
            Weights(x, 1, m / 2);
            next_substep(x);
        } else {
            Weights(x, m / 2 + 1, m);
            advance(x);
        }
        break;
    case 11:
        // Read here rather than at the start of the analysis, so that a request arriving through
        // state 0 also sorts with the newest choice.
        x->run_order = ld(x->order);
        x->run_peak_set = ld(x->peak_set);
        reorder_peaks(x);
        advance(x);
        break;
    case 12:
        x->run_nmax_list_peaks = ld(x->nmax_list_peaks);
        // These are also fresh for a repeated output. The output level is not: it was fixed by
        // start_analysis and keeps that value until the next analysis.
        x->run_transpo = ld(x->transpo);
        x->run_shift = ld(x->shift);
        // A print request leaves output_pending at 0, so it passes through here without sending
        // lists and is served by the next state.
        if (ld(x->output_pending)) {
            publish_output(x);
            st(x->output_pending, 0);
            clock_delay(x->result_clock, 0);
        }
        advance(x);
        break;
    default:
        if (ld(x->print_pending))
            print_lists(x);
        set_state(x, 0);
        break;
    }
}

// --- message handlers ----------------------------------------------------------------

float resolution_now(t_tirp* x)
{
    // In Hz per bin, unlike the resolution field, and from the requested settings instead of the
    // run_ copies, which lag behind while audio is off.
    return x->sample_rate / static_cast<float>(ld(x->down_sampling) * ld(x->fft_size));
}

void mark(t_tirp* x, t_uint32 bits)
{
    // An atomic or, so that bits set by several handlers before the clock runs add up.
    std::atomic_ref<t_uint32>(x->changed).fetch_or(bits, std::memory_order_relaxed);
}

void tirp_dsp(t_tirp* x, t_signal** sp, short* count)
{
    // count[0] is zero when no signal is connected to the inlet; the perform routine is then not
    // added to the chain.
    if (!count[0])
        return;
    x->vector_size = static_cast<t_int32>(sp[0]->s_n);
    x->sample_rate = sp[0]->s_sr;
    take_over_frame_settings(x);
    mark(x, 0x60);
    clock_delay(x->param_clock, 0);
    // Drops whatever was triggered or half done under the old vector size and rate, and forgets
    // the old peaks so that a request cannot send them. Automatic mode is switched off too and has
    // to be requested again after each start of the audio.
    st(x->bang_pending, 0);
    st(x->auto_mode, 0);
    st(x->request, 0);
    set_state(x, 0);
    x->n_peaks = 0;
    x->n_sp_peaks = 0;
    // The two arguments arrive in the perform routine as w[1] and w[2], which is why it returns w
    // + 3.
    dsp_add(tirp_perform, 2, sp[0]->s_vec, x);
}

void tirp_set_speed_factor(t_tirp* x, t_atom_long v)
{
    st(x->speed_factor, static_cast<t_int32>(std::clamp<t_atom_long>(v, 1, 8)));
    if (!dsp_running())
        outlet_int(x->out[6], x->speed_factor);
    else
        mark(x, 0x80);
}

void tirp_set_fft_size(t_tirp* x, t_atom_long v)
{
    // The upper limit is the maximum given at creation, because the window, frame and level
    // buffers were allocated for that size and do not grow.
    if (!power_of_two(static_cast<long>(v)) || v < TIRP_MIN_FFT || v > x->max_fft_size) {
        error("tirp~: fft size must be a power of two \nbetween %d and %d", TIRP_MIN_FFT, x->max_fft_size);
        return;
    }
    // Scales the search range so that it covers the same frequencies: bins 100 to 200 at size 1024
    // become 200 to 400 at 2048.
    const float ratio = static_cast<float>(v) / static_cast<float>(x->fft_size);
    st(x->first_to_search, x->first_to_search * ratio);
    st(x->last_to_search, x->last_to_search * ratio);
    st(x->fft_size, static_cast<t_int32>(v));
    if (!dsp_running()) {
        outlet_int(x->out[7], x->fft_size);
        outlet_int(x->out[8], static_cast<t_atom_long>(std::floor(x->first_to_search)));
        outlet_int(x->out[9], static_cast<t_atom_long>(std::ceil(x->last_to_search)));
        if (const float r = resolution_now(x); r != 0)
            outlet_float(x->out[12], static_cast<double>(r));
    } else {
        // Size, first bin, last bin and resolution all change together: 0x1, 0x2, 0x4 and 0x20.
        mark(x, 0x27);
    }
}

void tirp_set_first_to_search(t_tirp* x, t_atom_long v)
{
    const float value = static_cast<float>(v < 0 ? 0 : v);
    // The first bin cannot pass the current last one. To move a range of 10 to 50 up to 100 to
    // 200, set the last bin first; otherwise the 100 is cut to 50.
    st(x->first_to_search, std::min(value, x->last_to_search));
    if (!dsp_running())
        outlet_int(x->out[8], static_cast<t_atom_long>(std::floor(x->first_to_search)));
    else
        mark(x, 0x2);
}

void tirp_set_last_to_search(t_tirp* x, t_atom_long v)
{
    const t_atom_long top = x->fft_size / 2;
    const float value = static_cast<float>(v > top ? top : v);
    // Cannot fall below the first bin; a negative argument therefore ends up equal to it.
    st(x->last_to_search, std::max(value, x->first_to_search));
    if (!dsp_running())
        outlet_int(x->out[9], static_cast<t_atom_long>(std::ceil(x->last_to_search)));
    else
        mark(x, 0x4);
}

void tirp_set_down_sampling(t_tirp* x, t_atom_long v)
{
    // Filter coefficients exist for factors 2 and 4 only, and factor 1 bypasses the filter.
    if (v != 1 && v != 2 && v != 4) {
        error("tirp~: downsampling factors must be 1, 2 or 4");
        return;
    }
    st(x->down_sampling, static_cast<t_int32>(v));
    if (!dsp_running()) {
        outlet_int(x->out[10], x->down_sampling);
        if (const float r = resolution_now(x); r != 0)
            outlet_float(x->out[12], static_cast<double>(r));
    } else {
        mark(x, 0x28);
    }
}

void tirp_set_window_type(t_tirp* x, t_symbol*, long argc, t_atom* argv)
{
    long type = -1;
    if (argc >= 1 && argv) {
        if (argv[0].a_type == A_LONG) {
            type = static_cast<long>(argv[0].a_w.w_long);
        } else if (argv[0].a_type == A_FLOAT) {
            const double f = argv[0].a_w.w_float;
            // Only whole floats in range are accepted; 2.5 leaves type at -1 and reaches the error
            // message.
            if (f == std::floor(f) && f >= 0 && f <= 5)
                type = static_cast<long>(f);
        } else if (argv[0].a_type == A_SYM) {
            // Comparing pointers is enough, since gensym returns the same symbol for equal names.
            for (long i = 0; i < 6; ++i)
                if (argv[0].a_w.w_sym == x->window_names[i])
                    type = i;
        }
    }
    if (type < 0 || type > 5) {
        error("tirp~: there are only 6 valid types of windows:");
        post("\t(0) Hanning, (1) Hamming, (2) Blackman");
        post("\t(3) Cosine, (4) Triangle, (5) Rectangle");
        return;
    }
    st(x->window_type, static_cast<t_int32>(type));
    if (!dsp_running()) {
        atom_setsym(&x->window_atom, x->window_names[type]);
        outlet_anything(x->out[11], x->sym_set, 1, &x->window_atom);
    } else {
        mark(x, 0x10);
    }
}

void tirp_set_ref_level(t_tirp* x, double v)
{
    st(x->ref_level, static_cast<float>(std::clamp(v, -90.0, 300.0)));
    if (!dsp_running())
        outlet_float(x->out[3], static_cast<double>(x->ref_level));
    else
        mark(x, 0x100);
}

void tirp_keep_peaks_under_TH(t_tirp* x, t_atom_long v)
{
    // Stored as given: find_peaks only distinguishes zero, which drops peaks under the threshold
    // in quiet, from anything else.
    st(x->keep_under_TH, static_cast<t_int32>(v));
}

void tirp_set_out_level(t_tirp* x, double v)
{
    st(x->out_level, static_cast<float>(v));
}

void tirp_set_threshold(t_tirp* x, double v)
{
    st(x->threshold, static_cast<float>(std::clamp(v, 0.0, 15.0)));
}

void tirp_set_width(t_tirp* x, t_atom_long v)
{
    st(x->width, static_cast<t_int32>(std::clamp<t_atom_long>(v, 1, 16)));
}

void tirp_set_nmax_peaks(t_tirp* x, t_atom_long v)
{
    // The upper limit is the number of slots in peaks and peak_list, which find_peaks relies on
    // for its indices. Zero is allowed and makes it return without a search.
    st(x->nmax_peaks, static_cast<t_int32>(std::clamp<t_atom_long>(v, 0, TIRP_MAX_PEAKS)));
}

void tirp_set_nmax_list_peaks(t_tirp* x, t_atom_long v)
{
    st(x->nmax_list_peaks, static_cast<t_int32>(std::clamp<t_atom_long>(v, 0, TIRP_MAX_PEAKS)));
}

void tirp_set_transpo(t_tirp* x, double semitones)
{
    semitones = std::clamp(semitones, -120.0, 120.0);
    // Stored as a frequency factor: 12 semitones give 2, -12 give 0.5.
    st(x->transpo, static_cast<float>(std::pow(2.0, semitones / 12.0)));
}

void tirp_set_shift(t_tirp* x, double hz)
{
    st(x->shift, static_cast<float>(std::clamp(hz, -10000.0, 10000.0)));
}

// Asks the idle perform routine to sort the last analysis again and send or
// post it; refused while an analysis runs, in auto mode, or while another
// request waits.
void request(t_tirp* x, t_int32 what)
{
    if (ld(x->state) != 0 || ld(x->auto_mode) != 0)
        return;
    t_int32 none = 0;
    // Stores the request only if none is waiting, in one indivisible step, so the perform routine
    // cannot take a word that is half replaced.
    std::atomic_ref<t_int32>(x->request).compare_exchange_strong(none, what, std::memory_order_relaxed);
}

void tirp_send_lists(t_tirp* x)
{
    request(x, TIRP_REQUEST_SEND);
}

void tirp_print(t_tirp* x)
{
    request(x, TIRP_REQUEST_PRINT);
}

// The order numbers are the cases of reorder_peaks, and the list forms are those tested in
// output_lists. The handlers only store them; they take effect at the next sort or output.
void tirp_f_order(t_tirp* x) { st(x->order, 0); }
void tirp_L_order(t_tirp* x) { st(x->order, 1); }
void tirp_LX_order(t_tirp* x) { st(x->order, 2); }
void tirp_WS_L_order(t_tirp* x) { st(x->order, 3); }
void tirp_WS_LX_order(t_tirp* x) { st(x->order, 4); }
void tirp_list_nfL(t_tirp* x) { st(x->list_form, 0); }
void tirp_list_nfLWS(t_tirp* x) { st(x->list_form, 1); }
void tirp_list_nfLLX(t_tirp* x) { st(x->list_form, 2); }
void tirp_all_peaks(t_tirp* x) { st(x->peak_set, 0); }
void tirp_LX_peaks(t_tirp* x) { st(x->peak_set, 1); }
void tirp_man_trigger(t_tirp* x) { st(x->auto_mode, 0); }
void tirp_auto_trigger(t_tirp* x) { st(x->auto_mode, 1); }

void tirp_assist(t_tirp* x, void*, long kind, long index, char* text)
{
    if (!text)
        return;
    const char* s = nullptr;
    if (kind == 1)
        s = x->assist_in;
    else if (index >= 0 && index < TIRP_NOUTLETS)
        s = x->assist_out[index];
    if (s)
        std::snprintf(text, 256, "%s", s);
}

void tirp_bang(t_tirp* x)
{
    // Only leaves a flag for the idle state, so several bangs during one analysis lead to a single
    // further one. A print still waiting is withdrawn, but a waiting send request is kept.
    st(x->bang_pending, 1);
    st(x->print_pending, 0);
    std::atomic_ref<t_int32>(x->request).fetch_and(~TIRP_REQUEST_PRINT, std::memory_order_relaxed);
}

// --- creation and freeing ----------------------------------------------------------------

void tirp_free(t_tirp* x)
{
    // Has to come first: it takes the object out of the signal chain, so the perform routine no
    // longer runs when the buffers below are released.
    z_dsp_free(&x->header);
    if (x->param_clock)
        freeobject(reinterpret_cast<t_object*>(x->param_clock));
    if (x->result_clock)
        freeobject(reinterpret_cast<t_object*>(x->result_clock));
    // The sizes given back must equal those requested in tirp_new, so a change to a buffer has to
    // be made in both places. The null tests serve objects that tirp_new gave up part of the way.
    const t_ptr_int max = x->max_fft_size;
    if (x->decim_buf)
        t_freebytes(x->decim_buf, k_decim_bytes);
    if (x->window_buf)
        t_freebytes(x->window_buf, 4 * max);
    if (x->fft_buf)
        t_freebytes(x->fft_buf, 16 * max);
    if (x->spl_buf)
        t_freebytes(x->spl_buf, 2 * max);
    if (x->peaks)
        t_freebytes(x->peaks, k_peaks_bytes);
    if (x->peak_list)
        t_freebytes(x->peak_list, k_list_bytes);
    if (x->sp_list)
        t_freebytes(x->sp_list, k_list_bytes);
    if (x->outputs)
        t_freebytes(x->outputs, k_outputs_bytes);
}

// Gives up a half-made object.
void* refuse(t_tirp* x)
{
    // object_free runs the class's free routine, tirp_free, which releases what has been allocated
    // so far.
    object_free(x);
    return nullptr;
}

template <typename T>
T* allocate(t_ptr_int bytes, const char* failure, bool& failed)
{
    // Reports a failure through the flag instead of stopping, so tirp_new can request all buffers
    // in a row and check once at the end.
    T* p = reinterpret_cast<T*>(t_getbytes(bytes));
    if (!p) {
        error("%s", failure);
        failed = true;
    }
    return p;
}

void* tirp_new(t_atom_long maxfft, t_atom_long fft, t_atom_long first, t_atom_long last, t_atom_long down)
{
    auto* x = static_cast<t_tirp*>(object_alloc(tirp_class));
    if (!x)
        return nullptr;
    if (maxfft == 0) {
        error("tirp~: first argument missing (maximum fft size from %d to %d)", TIRP_MIN_FFT, TIRP_MAX_FFT);
        return refuse(x);
    }
    if (!power_of_two(static_cast<long>(maxfft)) || maxfft < TIRP_MIN_FFT || maxfft > TIRP_MAX_FFT) {
        error("tirp~: maximum fft size must be a power of two between %d and %d", TIRP_MIN_FFT, TIRP_MAX_FFT);
        return refuse(x);
    }
    x->max_fft_size = static_cast<t_int32>(maxfft);
    // the default size never exceeds the buffers
    t_atom_long n = std::min<t_atom_long>(1024, maxfft);
    if (fft != 0) {
        if (!power_of_two(static_cast<long>(fft)) || fft < TIRP_MIN_FFT || fft > maxfft) {
            error("tirp~: fft size must be a power of two between %d and %d", TIRP_MIN_FFT, x->max_fft_size);
            return refuse(x);
        }
        n = fft;
    }
    const t_atom_long half = n / 2;
    // Bounds outside 1 to half the size fall back to the full range, and a last bin below the
    // first is raised to it: 300 and 200 at size 1024 give 300 to 300. The optional arguments
    // default to 0, which thus means the default value.
    const t_atom_long first_bin = (first >= 1 && first <= half) ? first : 0;
    t_atom_long last_bin = (last >= 1 && last <= half) ? last : half;
    last_bin = std::max(last_bin, first_bin);
    if (down == 0)
        down = 1;
    if (down != 1 && down != 2 && down != 4) {
        error("tirp~: downsampling factor must be 1, 2 or 4");
        return refuse(x);
    }

    bool failed = false;
    const t_ptr_int max = x->max_fft_size;
    x->decim_buf = allocate<char>(k_decim_bytes, "decimation: can't allocate buffer", failed);
    // Sizes in bytes for floats of four bytes: the window has one value per sample, the frame
    // buffer four times the maximum size, and the level buffer one value per bin of the half
    // spectrum.
    x->window_buf = allocate<float>(4 * max, "window: can't allocate buffer", failed);
    x->fft_buf = allocate<float>(16 * max, "fft: can't allocate buffer", failed);
    x->spl_buf = allocate<float>(2 * max, "SPL fft: can't allocate buffer", failed);
    x->peaks = allocate<t_peak>(k_peaks_bytes, "peaks structures: can't allocate buffer", failed);
    x->peak_list = allocate<t_peak*>(k_list_bytes, "peaks structures: can't allocate buffer", failed);
    x->sp_list = allocate<t_peak*>(k_list_bytes, "peaks structures: can't allocate buffer", failed);
    x->outputs = allocate<t_tirp_output>(k_outputs_bytes, "peaks structures: can't allocate buffer", failed);
    if (failed) {
        ouchstring("Could not allocate memory for tirp~");
        return refuse(x);
    }

    x->param_clock = clock_new(x, as_method(update_internal_outlets));
    x->result_clock = clock_new(x, as_method(update_analysis_outlets));
    z_dsp_setup(&x->header, 1);

    // Outlets are created from right to left, since each new one is placed to the left of the
    // others. The order of these calls fixes which outlet is which.
    x->out[14] = intout(x);
    x->out[13] = intout(x);
    x->out[12] = floatout(x);
    x->out[11] = outlet_new(x, nullptr);
    for (int i = 0; i < 6; ++i)
        x->window_names[i] = gensym(k_window_names[i]);
    x->sym_set = gensym("set");
    for (int i = 10; i >= 6; --i)
        x->out[i] = intout(x);
    for (int i = 5; i >= 3; --i)
        x->out[i] = floatout(x);
    x->out[2] = intout(x);
    x->out[1] = intout(x);
    x->out[0] = listout(x);

    x->assist_in = "(signal) Input, (Messages) Control";
    for (int i = 0; i < TIRP_NOUTLETS; ++i)
        x->assist_out[i] = k_assist_out[i];
    x->x_hist = reinterpret_cast<float*>(x->decim_buf);
    x->y_hist = x->x_hist + TIRP_HIST;
    std::memcpy(x->a_half, k_a_half, sizeof k_a_half);
    std::memcpy(x->b_half, k_b_half, sizeof k_b_half);
    std::memcpy(x->a_quarter, k_a_quarter, sizeof k_a_quarter);
    std::memcpy(x->b_quarter, k_b_quarter, sizeof k_b_quarter);
    x->decim_a = x->a_half;
    x->decim_b = x->b_half;
    x->n_a = x->n_b = 9;

    // The run_ copies start equal to the settings, so the first report by the clock is right even
    // before the perform routine has run.
    x->speed_factor = x->run_speed_factor = 8;
    x->vector_size = sys_getblksize();
    x->sample_rate = sys_getsr();
    x->fft_size = x->run_fft_size = static_cast<t_int32>(n);
    x->run_half = static_cast<t_int32>(half);
    x->first_to_search = static_cast<float>(first_bin);
    x->run_first = static_cast<t_int32>(first_bin);
    x->last_to_search = static_cast<float>(last_bin);
    x->run_last = static_cast<t_int32>(last_bin);
    x->down_sampling = x->run_down_sampling = static_cast<t_int32>(down);
    x->resolution = x->sample_rate / static_cast<float>(x->run_down_sampling * x->run_fft_size * 1000);
    x->window_type = x->run_window_type = TIRP_BLACKMAN;
    window_init(x->window_buf, TIRP_BLACKMAN, n);
    x->ref_level = x->run_ref_level = 90.0f;

    x->keep_under_TH = 0;
    x->out_level = 0.0f;
    x->width = 2;
    x->threshold = 2.0f;
    x->nmax_peaks = 100;
    x->nmax_list_peaks = 40;
    x->transpo = 1.0f;
    x->shift = 0.0f;
    x->n_lists_sent = 40;
    // The three records start with one owner each: the audio thread, the hand-over word and the
    // output clock. Any other start must also use three different indices.
    x->output_back = 0;
    x->output_ready = 1;
    x->output_front = 2;

    // All nine report bits, so a new object announces each of its settings once the clock runs.
    x->changed = 0x1FF;
    clock_delay(x->param_clock, 0);
    return x;
}

}  // namespace

// --- the front end ----------------------------------------------------------------------

void init_decim(t_tirp* x)
{
    // start_analysis calls this for every downsampled analysis, so each frame starts with the
    // filter at rest and owes nothing to the sound before the trigger.
    if (x->run_down_sampling == 4) {
        x->decim_a = x->a_quarter;
        x->decim_b = x->b_quarter;
    } else {
        x->decim_a = x->a_half;
        x->decim_b = x->b_half;
    }
    x->n_a = x->n_b = 9;
    // the next call takes its history from the nine positions after the vector
    const long v = std::clamp<long>(x->vector_size, 1, TIRP_MAX_DECIM_VECTOR);
    for (int i = 0; i < 9; ++i) {
        x->x_hist[v + i] = 0.0f;
        x->y_hist[v + i] = 0.0f;
    }
    // Must be the same v as in the loop above, since decim uses it to find the history. With
    // vectors of 64 the zeros lie at 64 to 72, and the next call moves them to 0 to 8.
    x->decim_len = static_cast<t_int32>(v);
}

void decim(t_tirp* x, const float* in, long n)
{
    if (n > TIRP_MAX_DECIM_VECTOR)
        n = TIRP_MAX_DECIM_VECTOR;
    float* xh = x->x_hist;
    float* yh = x->y_hist;
    // the previous call's last nine values sit right after its samples
    const long prev = std::clamp<long>(x->decim_len, 1, TIRP_MAX_DECIM_VECTOR);
    // The history must be moved before the new samples overwrite it. The previous n samples began
    // at index 9, so their last nine begin at index n. memmove is needed because a previous length
    // under nine makes the two ranges overlap.
    std::memmove(xh, xh + prev, 9 * sizeof(float));
    std::memcpy(xh + 9, in, static_cast<size_t>(n) * sizeof(float));
    std::memmove(yh, yh + prev, 9 * sizeof(float));
    x->decim_len = static_cast<t_int32>(n);
    const float* a = x->decim_a;
    const float* b = x->decim_b;
    for (long i = 0; i < n; ++i) {
        // Each output is the sum of b times the current and eight earlier inputs, less the sum of
        // a times eight earlier outputs. The negative indices reach into the history for the first
        // samples of a piece.
        const float* xp = xh + 9 + i;
        float* yp = yh + 9 + i;
        float y = 0.0f;
        for (int j = 0; j < 9; ++j)
            y += b[j] * xp[-j];
        for (int j = 1; j < 9; ++j)
            y -= a[j] * yp[-j];
        *yp = y;
    }
}

void square_amp_hartley(t_tirp* x, long nbins)
{
    float* h = x->fft_buf;
    const long n = x->run_fft_size;
    const float tiny = 1e-15f;
    long k = x->fft_cursor;
    if (k < 0 || nbins <= 0)
        return;
    const long end = std::min(k + nbins, n / 2);
    if (k == 0 && end > 0) {
        // bin 0 packs the first coefficient with the one before the middle
        const float a = h[0], b = h[n / 2 - 1];
        h[0] = 4.0f * (a * a + b * b) + tiny;
        k = 1;
    }
    // For a Hartley transform the squares of coefficient k and its mirror n - k add up to twice
    // the squared magnitude of complex bin k. Results overwrite the lower half while the upper
    // half is only read, so the work can be split between two steps. The tiny term keeps silence
    // positive for the logarithm, at -150 dB before the offset.
    for (long i = k; i < end; ++i)
        h[i] = h[i] * h[i] + tiny + h[n - i] * h[n - i];
    if (end > x->fft_cursor) {
        x->fft_cursor = static_cast<t_int32>(end);
        x->mirror_cursor = static_cast<t_int32>(n - end);
    }
}

// log10 of a positive normal float, to within 2 units in the last place:
// x = m 2^e with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh((m - 1) / (m + 1))
// as an odd series. Branch-free, so level loops vectorise.
static inline float log10_fast(float v)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    // exponent relative to sqrt(1/2): move mantissas above sqrt(2) to the next octave
    const std::uint32_t shifted = bits + (0x3f800000u - 0x3f3504f3u);
    // Example: for 1.5 the addition carries into the exponent, so e is 1 and m becomes 0.75, the
    // same value as 2 * 0.75. Without the shift m would run from 1 to 2 and the series would
    // converge more slowly.
    const int e = static_cast<int>(shifted >> 23) - 127;
    const float m = std::bit_cast<float>((shifted & 0x007fffffu) + 0x3f3504f3u);
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    // The factors are 2, 2/3, 2/5, 2/7 and 2/9. With m between 0.707 and 1.414, s stays within
    // 0.172, so the terms shrink quickly and five suffice. The last line adds e times ln 2 and
    // multiplies by 1 / ln 10.
    const float series = s * (2.0f + s2 * (0.6666667f + s2 * (0.4f + s2 * (0.2857143f + s2 * 0.2222222f))));
    return (series + static_cast<float>(e) * 0.6931472f) * 0.4342945f;
}

void SPL_fft(t_tirp* x, long nbins)
{
    const long n = x->run_fft_size;
    const float r = x->run_ref_level;
    // Scales for the frame size and adds the reference level: for size 1024 and 90 dB it is 90 -
    // 54.19 = 35.81. The power values need 10 log10, the size correction 20 log10 because it is an
    // amplitude.
    const float offset = static_cast<float>(std::log10(static_cast<double>(n) * 0.5)) * -20.0f + r;
    const float* p = x->fft_buf;
    float* spl = x->spl_buf;
    float top = x->max_spl;
    const long k0 = x->spl_cursor;
    const long count = std::max(0L, std::min(nbins, n / 2 - k0));
    float* __restrict out = spl + k0;
    const float* __restrict in = p + k0;
    for (long i = 0; i < count; ++i)
        out[i] = 10.0f * log10_fast(in[i]) + offset;
    // the highest level, eight lanes at a time
    float lanes[8];
    // Each lane starts from the maximum of the earlier portion, so splitting the spectrum over two
    // calls does not lose it. Independent lanes let the compiler vectorise the comparison; the
    // remainder and the lanes are merged afterwards.
    std::fill(lanes, lanes + 8, top);
    long i = 0;
    for (; i + 8 <= count; i += 8)
        for (int j = 0; j < 8; ++j)
            lanes[j] = out[i + j] > lanes[j] ? out[i + j] : lanes[j];
    for (; i < count; ++i)
        top = std::max(top, out[i]);
    for (float lane : lanes)
        top = std::max(top, lane);
    x->spl_cursor = static_cast<t_int32>(k0 + count);
    x->fft_cursor = static_cast<t_int32>(k0 + count);
    x->max_spl = top;
    // The peak level relative to the reference, as a linear amplitude: 84 dB at a reference of 90
    // gives 0.501.
    x->max_linear = static_cast<float>(std::pow(10.0, static_cast<double>((top - r) / 20.0f)));
}

// --- peaks -------------------------------------------------------------------------------

float pmax(float y0, float y1, float y2, float y3, float* level)
{
    const double d0 = y0, d1 = y1, d2 = y2, d3 = y3;
    // Coefficients of the cubic c3 x^3 + c2 x^2 + c1 x + d0 through the four values at x = 0, 1, 2
    // and 3. Its extremes are the roots of the derivative, of which the higher one is taken. For
    // 0, 5, 6, 0 the cubic is -0.5 x^3 - 0.5 x^2 + 6 x, with its maximum of about 6.30 at x =
    // 1.694.
    const double c1 = (-11.0 * d0 + 18.0 * d1 - 9.0 * d2 + 2.0 * d3) / 6.0;
    const double c2 = d0 - 2.5 * d1 + 2.0 * d2 - 0.5 * d3;
    const double c3 = (-d0 + 3.0 * static_cast<double>(y1 - y2) + d3) / 6.0;
    const double disc = 4.0 * c2 * c2 - 12.0 * c1 * c3;
    if (disc < 0)
        return -1.0f;
    const double s = static_cast<float>(std::sqrt(disc));
    const double x1 = (-2.0 * c2 + s) / (6.0 * c3);
    const double x2 = (-2.0 * c2 - s) / (6.0 * c3);
    const double p1 = ((c3 * x1 + c2) * x1 + c1) * x1 + d0;
    const double p2 = ((c3 * x2 + c2) * x2 + c1) * x2 + d0;
    const bool first = p1 > p2;
    const float xm = static_cast<float>(first ? x1 : x2);
    const float value = static_cast<float>(first ? p1 : p2);
    // a flat cubic (c3 = 0) gives no finite position: no interpolated peak
    if (!std::isfinite(xm) || !std::isfinite(value))
        return -1.0f;
    *level = value;
    // A maximum outside the four points would be extrapolated and is refused. The level has
    // already been written by then, so callers must test the returned position first; -1 cannot be
    // a valid one, as those lie between 0 and 3.
    if (xm < 0.0f || xm > 3.0f)
        return -1.0f;
    return xm;
}

namespace {

constexpr float k_tq_floor = -5.1f;

double threshold_in_quiet(double f)
{
    // The frequency is in kHz and the result in dB: at 1 kHz the terms give 3.64 - 0.27 + 0.001,
    // about 3.37.
    const double f2 = f * f;
    return 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) + 0.001 * (f2 * f2);
}

}  // namespace

double tirp_threshold_in_quiet(double f)
{
    return threshold_in_quiet(f);
}

void find_peaks(t_tirp* x, long end_bin)
{
    if (x->n_peaks >= x->run_nmax_peaks)
        return;
    const float* s = x->spl_buf;
    const long w = x->run_width;
    const float t = x->run_threshold;
    long k = x->resume_bin;
    // The next free slot. A rejected candidate leaves it in place to be overwritten by the
    // following one.
    t_peak* p = x->peak_list[x->n_peaks];
    while (k < end_bin) {
        const float here = s[k];
        bool candidate = s[k - 1] < here && s[k + 1] < here;
        // The direct neighbours need only be lower; those from 2 to the width must be at least t
        // lower. At 60 dB with a threshold of 2, a bin at 58.5 rejects the candidate. The margin
        // from start_analysis keeps these indices inside the buffer.
        for (long j = 2; candidate && j <= w; ++j)
            if (s[k - j] > here - t || s[k + j] > here - t)
                candidate = false;
        if (!candidate) {
            ++k;
            continue;
        }
        float position = static_cast<float>(k);
        float level = here;
        // With equal neighbours the peak lies exactly on the bin. Otherwise the four points extend
        // towards the higher neighbour, where the true maximum lies, and xm counts from the
        // leftmost of them. Levels 0, 5, 6, 0 around bin 100 start at bin 98, so the position is
        // 98 + 1.694 = 99.694.
        if (s[k - 1] != s[k + 1]) {
            const bool right = s[k + 1] > s[k - 1];
            float interpolated = 0.0f;
            const float xm = right ? pmax(s[k - 1], s[k], s[k + 1], s[k + 2], &interpolated)
                                   : pmax(s[k - 2], s[k - 1], s[k], s[k + 1], &interpolated);
            if (xm == -1.0f) {
                error("tirp~: Problem with Lagrange interpolation for peak %d", x->n_peaks);
                position = static_cast<float>(k) + (right ? 0.25f : -0.25f);
            } else {
                position = static_cast<float>(right ? k - 1 : k - 2) + xm;
                level = interpolated;
            }
        }
        const double f = static_cast<double>(x->resolution * position);
        p->freq = f;
        p->level = level;
        // the threshold in quiet never falls below -5.1 dB: lower levels are dropped unseen
        const bool surely_below = x->run_keep_under_TH == 0 && level < k_tq_floor;
        if (!surely_below) {
            p->amp = std::pow(10.0, (static_cast<double>(level) - x->run_ref_level) / 20.0);
            p->tq = threshold_in_quiet(f);
        }
        // The order of the tests matters: tq was not computed for a peak that is surely below, and
        // the slot may still hold the value of an earlier peak.
        if (!surely_below && !(p->tq > p->level && x->run_keep_under_TH == 0)) {
            x->n_peaks += 1;
            if (x->n_peaks >= x->run_nmax_peaks) {
                // The limit is reached: the slot after the last one must not be touched, as the
                // limit may equal the size of the array. Later portions return at the first test.
                x->resume_bin = static_cast<t_int32>(k + w + 1);
                return;
            }
            p = &x->peaks[x->n_peaks];
            x->peak_list[x->n_peaks] = p;
        }
        // With a positive threshold none of the next w bins can be a peak, as this one is higher
        // than they are. The position may pass end_bin, and the next portion then starts from
        // there.
        k += w + 1;
    }
    x->resume_bin = static_cast<t_int32>(k);
}

void CritBand_Slopes(t_tirp* x, long first, long last)
{
    for (long v = std::max(1L, first); v <= last && v <= x->n_peaks; ++v) {
        t_peak& p = x->peaks[v - 1];
        const double f = p.freq;
        // Critical-band rate from the frequency in kHz: 1 kHz gives about 8.51 Bark. Sigma1Sigma2
        // measures the distance between peaks on this scale.
        p.bark = 13.0 * std::atan(0.76 * f) + 3.5 * std::atan((f / 7.5) * (f / 7.5));
        // Slope in dB per Bark of the masking towards higher frequencies, flatter for louder
        // peaks: at 1 kHz and 60 dB it is -0.23 - 24 + 12 = -12.23.
        p.slope = -0.23 / f - 24.0 + 0.2 * p.level;
        // Weights only visits peaks with a positive excess. The slots are reused, so without this
        // reset the others would keep an old weight and spoil the sort by weight.
        p.ws = 0;
    }
}

void Sigma1Sigma2(t_tirp* x, long first, long last)
{
    const long n = x->n_peaks;
    const t_peak* pk = x->peaks;
    for (long v = std::max(1L, first); v <= last && v <= n; ++v) {
        // Works on the peaks array, which find_peaks fills in rising frequency, not on peak_list,
        // which gets sorted otherwise. Lower indices are thus lower frequencies. bark and slope
        // must already be set for every peak, as neighbours outside the given range are read.
        const double zv = pk[v - 1].bark;
        double s1 = 0;
        for (long u = std::max(1L, v - 15); u <= v - 1; ++u)
            s1 += std::pow(10.0, 0.05 * (pk[u - 1].level - (pk[u - 1].bark - zv) * pk[u - 1].slope));
        double s2 = 0;
        for (long u = v + 1; u <= std::min(v + 4, n); ++u)
            s2 += std::pow(10.0, 0.05 * ((pk[u - 1].bark - zv) * -27.0 + pk[u - 1].level));
        x->peaks[v - 1].sigma1 = s1;
        x->peaks[v - 1].sigma2 = s2;
    }
}

void Level_excess(t_tirp* x, long first, long last)
{
    for (long v = std::max(1L, first); v <= last && v <= x->n_peaks; ++v) {
        t_peak& p = x->peaks[v - 1];
        const double sum = p.sigma1 + p.sigma2;
        // The masking amplitude is squared to a power and added to that of the threshold in quiet;
        // the excess is what the level has above both. Without masking it is the level less the
        // threshold: 60 - 3.37 = 56.63 dB.
        p.lx = p.level - 10.0 * std::log10(sum * sum + std::pow(10.0, 0.1 * p.tq));
        if (p.lx > 0 && x->n_sp_peaks < TIRP_MAX_PEAKS)
            x->sp_list[x->n_sp_peaks++] = &p;
    }
}

void Weights(t_tirp* x, long first, long last)
{
    for (long v = std::max(1L, first); v <= last && v <= x->n_sp_peaks; ++v) {
        t_peak& p = *x->sp_list[v - 1];
        const double f = p.freq;
        // Zero at 0.7 kHz, where the weight is greatest, and growing in both directions: 1.5 at
        // 1.4 kHz, which lowers the weight by the factor 0.93. The excess part saturates: 15 dB
        // gives 0.63. It is positive for each peak in sp_list, as their lx is above 0.
        const double r = f / 0.7 - 0.7 / f;
        p.ws = (1.0 - std::exp(p.lx / -15.0)) * std::pow(1.0 + 0.07 * r * r, -0.5);
    }
}

namespace {

// Selection sort of positions [from, to) of the list, scanning to the end;
// a later entry wins only with a strictly better key.
template <typename Better>
void select_sort(t_peak** list, long from, long to, long end, Better better)
{
    // Only the pointers move; the peaks themselves keep their frequency order. With `to` below
    // `end` just the front of the list is put in its final order, and the rest is left for a
    // second key.
    for (long i = from; i < to; ++i) {
        long best = i;
        for (long j = i + 1; j < end; ++j)
            if (better(*list[j], *list[best]))
                best = j;
        std::swap(list[i], list[best]);
    }
}

}  // namespace

void reorder_peaks(t_tirp* x)
{
    const bool sp = x->run_peak_set == 1;
    t_peak** list = sp ? x->sp_list : x->peak_list;
    const long n = sp ? x->n_sp_peaks : x->n_peaks;
    const auto by_freq = [](const t_peak& a, const t_peak& b) { return a.freq < b.freq; };
    const auto by_level = [](const t_peak& a, const t_peak& b) { return a.level > b.level; };
    const auto by_lx = [](const t_peak& a, const t_peak& b) { return a.lx > b.lx; };
    const auto by_ws = [](const t_peak& a, const t_peak& b) { return a.ws > b.ws; };
    switch (x->run_order) {
    case 0: select_sort(list, 0, n, n, by_freq); break;
    case 1: select_sort(list, 0, n, n, by_level); break;
    case 2: select_sort(list, 0, n, n, by_lx); break;
    case 3:
    case 4: {
        // As many peaks have a weight above 0 as there are in sp_list, so these fill the front by
        // weight and the others follow by level or excess. With 5 of 12 weighted, places 0 to 4 go
        // by weight and 5 to 11 by the second key. The set of sp_list has no such remainder.
        const long weighted = std::min<long>(x->n_sp_peaks, n);
        select_sort(list, 0, weighted, n, by_ws);
        if (!sp) {
            if (x->run_order == 3)
                select_sort(list, weighted, n, n, by_level);
            else
                select_sort(list, weighted, n, n, by_lx);
        }
        break;
    }
    default: break;
    }
}

// --- the perform routine -------------------------------------------------------------------

t_int* tirp_perform(t_int* w)
{
    auto* x = reinterpret_cast<t_tirp*>(w[2]);
    x->input = reinterpret_cast<float*>(w[1]);
    // Number of steps allowed in this vector: 64 samples with a factor of 8 give 8 steps, with a
    // factor of 1 a single one. A lower factor spreads the analysis over more vectors.
    long budget = (static_cast<long>(x->vector_size) * x->run_speed_factor) / 64;
    for (;;) {
        step(x);
        budget -= 1;
        if (budget == 0)
            break;
        const t_int32 s = x->state;
        // These states wait for new samples. Going on after collect would put the same input
        // vector into the frame twice.
        if (s == 0 || s == 1 || s == 2)
            break;
    }
    return w + 3;
}

// --- the class ---------------------------------------------------------------------------------

int ext_main(void)
{
    // Registers the class once; a repeated call changes nothing.
    if (tirp_class)
        return 0;
    fht_init();
    // The argument types must follow the parameters of tirp_new: the maximum size is required, and
    // the four optional ones arrive as 0 when omitted.
    t_class* c = class_new("tirp~", as_method(tirp_new), as_method(tirp_free), sizeof(t_tirp), nullptr, A_LONG,
                           A_DEFLONG, A_DEFLONG, A_DEFLONG, A_DEFLONG, 0);
    // Adds the standard methods of a signal object. The "dsp" and "assist" messages are marked
    // A_CANT because the host calls them with its own arguments and patches cannot send them.
    class_dspinit(c);
    class_addmethod(c, as_method(tirp_dsp), "dsp", A_CANT, 0);
    class_addmethod(c, as_method(tirp_set_speed_factor), "set_speed_factor", A_LONG, 0);
    class_addmethod(c, as_method(tirp_set_fft_size), "set_fft_size", A_LONG, 0);
    class_addmethod(c, as_method(tirp_set_first_to_search), "set_first_to_search", A_LONG, 0);
    class_addmethod(c, as_method(tirp_set_last_to_search), "set_last_to_search", A_LONG, 0);
    class_addmethod(c, as_method(tirp_set_down_sampling), "set_down_sampling", A_LONG, 0);
    // A second name for the same handler, as with set_out_vol, set_nmaxpeaks and
    // set_nmaxListpeaks. Patches may use either name, so both must stay registered.
    class_addmethod(c, as_method(tirp_set_down_sampling), "set_down_factor", A_LONG, 0);
    class_addmethod(c, as_method(tirp_set_window_type), "set_window_type", A_GIMME, 0);
    class_addmethod(c, as_method(tirp_set_ref_level), "set_ref_level", A_FLOAT, 0);
    class_addmethod(c, as_method(tirp_keep_peaks_under_TH), "keep_peaks_under_TH", A_LONG, 0);
    class_addmethod(c, as_method(tirp_set_out_level), "set_out_level", A_FLOAT, 0);
    class_addmethod(c, as_method(tirp_set_out_level), "set_out_vol", A_FLOAT, 0);
    class_addmethod(c, as_method(tirp_set_threshold), "set_threshold", A_FLOAT, 0);
    class_addmethod(c, as_method(tirp_set_width), "set_width", A_LONG, 0);
    class_addmethod(c, as_method(tirp_set_nmax_peaks), "set_nmax_peaks", A_LONG, 0);
    class_addmethod(c, as_method(tirp_set_nmax_peaks), "set_nmaxpeaks", A_LONG, 0);
    class_addmethod(c, as_method(tirp_set_nmax_list_peaks), "set_nmax_list_peaks", A_LONG, 0);
    class_addmethod(c, as_method(tirp_set_nmax_list_peaks), "set_nmaxListpeaks", A_LONG, 0);
    class_addmethod(c, as_method(tirp_set_transpo), "set_transpo", A_FLOAT, 0);
    class_addmethod(c, as_method(tirp_set_shift), "set_shift", A_FLOAT, 0);
    class_addmethod(c, as_method(tirp_send_lists), "send_lists", 0);
    class_addmethod(c, as_method(tirp_print), "print", 0);
    class_addmethod(c, as_method(tirp_f_order), "f_order", 0);
    class_addmethod(c, as_method(tirp_L_order), "L_order", 0);
    class_addmethod(c, as_method(tirp_LX_order), "LX_order", 0);
    class_addmethod(c, as_method(tirp_WS_L_order), "WS_L_order", 0);
    class_addmethod(c, as_method(tirp_WS_LX_order), "WS_LX_order", 0);
    class_addmethod(c, as_method(tirp_list_nfL), "list_nfL", 0);
    class_addmethod(c, as_method(tirp_list_nfLWS), "list_nfLWS", 0);
    class_addmethod(c, as_method(tirp_list_nfLLX), "list_nfLLX", 0);
    class_addmethod(c, as_method(tirp_all_peaks), "all_peaks", 0);
    class_addmethod(c, as_method(tirp_LX_peaks), "LX_peaks", 0);
    class_addmethod(c, as_method(tirp_man_trigger), "man_trigger", 0);
    class_addmethod(c, as_method(tirp_auto_trigger), "auto_trigger", 0);
    class_addmethod(c, as_method(tirp_assist), "assist", A_CANT, 0);
    class_addmethod(c, as_method(tirp_bang), "bang", 0);
    class_register(gensym("box"), c);
    tirp_class = c;
    post("tirp~, version %s", k_version);
    return 0;
}
