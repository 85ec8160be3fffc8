// tirp~: the object record, the peak record and the steps of the analysis,
// for the plug-in's own files and its tests.
#pragma once

#include <atomic>

#include "qor/qor.h"
#include "qor_audio.h"

#define TIRP_MIN_FFT 128
#define TIRP_MAX_FFT 16384
#define TIRP_MAX_PEAKS 200
#define TIRP_NOUTLETS 15
#define TIRP_HIST 2057          // floats per decimator history
#define TIRP_MAX_DECIM_VECTOR 2048

// One spectral peak.
typedef struct _peak {
    double freq;    // kHz
    double level;   // dB
    double amp;     // linear
    double bark;
    double slope;   // dB per Bark
    double tq;      // threshold in quiet, dB
    double sigma1;
    double sigma2;
    double lx;      // level excess, dB
    double ws;      // spectral weight
} t_peak;
static_assert(sizeof(t_peak) == 80);

// What one output sends: the counts and levels and the chosen list, copied by
// the analysis when it hands over, so the output clock never reads what the
// next analysis rewrites.
typedef struct _tirp_entry {
    double freq, amp, ws, lx;
} t_tirp_entry;

typedef struct _tirp_output {
    t_int32 n_peaks;
    t_int32 n_sp_peaks;
    t_int32 n;              // lists to send
    float max_spl;
    float max_linear;
    float out_level;
    float transpo;
    float shift;
    t_tirp_entry entries[TIRP_MAX_PEAKS];
} t_tirp_output;

// Requests of "send_lists" and "print", honoured by the perform routine when idle.
enum { TIRP_REQUEST_SEND = 1, TIRP_REQUEST_PRINT = 2 };

typedef struct _tirp {
    t_pxobject header;
    t_uint32 changed;
    t_clock* param_clock;
    t_clock* result_clock;
    float* decim_a;
    float* decim_b;
    float a_half[9], b_half[9], a_quarter[9], b_quarter[9];
    void* out[TIRP_NOUTLETS];
    char* decim_buf;
    float* window_buf;
    float* fft_buf;
    float* spl_buf;
    t_peak* peaks;
    t_peak** peak_list;
    t_peak** sp_list;
    float ref_level;
    t_int32 keep_under_TH;
    float out_level;
    t_int32 fft_size;
    float first_to_search;
    float last_to_search;
    t_int32 down_sampling;
    t_int32 window_type;
    t_int32 width;
    float threshold;
    t_int32 nmax_peaks;
    t_int32 nmax_list_peaks;
    t_int32 order;
    t_int32 peak_set;
    t_int32 list_form;
    float transpo;
    float shift;
    t_atom list_atoms[4];
    t_atom window_atom;
    const char* assist_in;
    const char* assist_out[TIRP_NOUTLETS];
    t_symbol* window_names[6];
    t_symbol* sym_set;
    t_int32 run_speed_factor, speed_factor;
    t_int32 vector_size;
    float sample_rate;
    float* input;
    float* x_hist;
    float* y_hist;
    t_int32 window_cursor, fft_cursor, mirror_cursor, spl_cursor;
    t_int32 n_a, n_b;
    t_int32 max_fft_size;
    t_int32 run_fft_size, run_half;
    t_int32 run_first, run_last;
    t_int32 search_first, search_last, margin, bin_count;
    t_int32 run_down_sampling, run_window_type, run_width;
    float run_threshold, run_ref_level;
    t_int32 run_keep_under_TH;
    float max_spl;
    float run_out_level;
    float max_linear;
    float resolution;   // kHz per bin
    float run_transpo, run_shift;
    t_int32 run_nmax_peaks;
    t_int32 n_peaks, n_sp_peaks;
    t_int32 run_nmax_list_peaks;
    t_int32 n_lists_sent;
    t_int32 state;
    t_int32 auto_mode;
    t_int32 bang_pending;
    t_int32 run_order, run_peak_set;
    t_int32 last_list_form;
    t_int32 output_pending, print_pending;
    t_int32 vectors_left;
    t_int32 resume_bin;
    t_int32 substep;
    // hand-over of results and requests between the threads
    t_int32 decim_len;           // samples of the decimator's last call (its history follows them)
    t_int32 request;             // TIRP_REQUEST_* bits, set by handlers, taken when idle
    t_tirp_output* outputs;      // three records: one written, one ready, one read
    t_int32 output_back;         // written by the analysis
    t_int32 output_ready;        // index | 4 when not yet read (atomic)
    t_int32 output_front;        // read by the output clock
} t_tirp;

// Entry point: defines and registers the class "tirp~" (once).
extern "C" __attribute__((visibility("default"))) int ext_main(void);

// Steps of the analysis (the perform routine's work), exposed for tests.
float pmax(float y0, float y1, float y2, float y3, float* level);
void init_decim(t_tirp* x);
void decim(t_tirp* x, const float* in, long n);
void square_amp_hartley(t_tirp* x, long nbins);
void SPL_fft(t_tirp* x, long nbins);
void find_peaks(t_tirp* x, long end_bin);
double tirp_threshold_in_quiet(double f_khz);
void CritBand_Slopes(t_tirp* x, long first, long last);
void Sigma1Sigma2(t_tirp* x, long first, long last);
void Level_excess(t_tirp* x, long first, long last);
void Weights(t_tirp* x, long first, long last);
void reorder_peaks(t_tirp* x);
t_int* tirp_perform(t_int* w);
