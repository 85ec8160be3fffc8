// Opening a 1,000-box patcher document in a window, from loading it to its
// first painted frame, beside loading the same document headless. Needs a
// display (run under xvfb-run -a); without one the window cases report an
// error. The window is the application's own document window.
//
// Every case counts the process's CPU time and its page faults per phase:
//   headless: load, free;   window: load, show (the view and its components),
//   first frame, close (closing the window frees the patcher).
// Two ratios against the headless case measured in the same run:
//   to_first_frame_x: load + show + first frame against the headless load
//                     (what the issue asks: command line to first frame);
//   open_close_x:     load + show + first frame + close against the headless
//                     load + free (the whole round trip).
// BM_open_* repeat the open in one process (warm heap): BM_open_in_window as
// the program's only window, BM_open_second_window beside a first document's
// window (a second document opened in a running program). BM_first_open runs
// each case once in a fresh process of this program, as a command-line open
// does: its headless and window cases are measured in turn, in pairs (its
// time column is the wall time of both processes; its counters are the figures,
// to_first_frame_x_median the median of the pairs' ratios). Run the program
// pinned to one core (taskset -c N): the children inherit it.
// BM_first_open_instructions (only with QOR_WINOPEN_INSTRUCTIONS set) runs
// the same pair under callgrind and compares instruction counts: the firm figure.
// BM_window_repaint paints an open window again, whole or a small area.
// BM_fresh_window_sized_image touches a fresh shared-memory image of the
// window's size, as the toolkit does for a new window's first frame.
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "core/files/loader_patcher.h"
#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/windows/QorTopLevelWindow.h"
#include "jpatcherlib/windows/jwind.h"
#include "juceext/QorLookAndFeel.h"
#include "juceext/XDisplay.h"
#include "qor/qor.h"
#include "jpatcherlib/view/patcherview.h"

// last: the X headers' macros (None, Bool) would clash with the headers above
#include <valgrind/callgrind.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

extern char** environ;

namespace {

t_class* s_pass = nullptr;

void* pass_new(t_symbol*, long, t_atom*)
{
    t_object* x = static_cast<t_object*>(object_alloc(s_pass));
    inlet_new(x, nullptr);
    outlet_new(x, nullptr);
    return x;
}

void setup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // as the application does first: the probe makes the window-manager atoms
    // a bare server lacks before the toolkit reads them (without them every
    // bounds change of a shown box asks the server about a missing atom)
    qor::xdisplay::available();
    juce::initialiseJuce_GUI();
    jpatcher_api_init();
    jwind_initclass();
    patcherview_initclass();   // the real view shows documents in windows
    // fontconfig starts on a thread of its own at start-up; the application
    // asks for its first window after that, so its CPU time is not counted in
    // a case's phases (each process is pinned to one core by the caller)
    jfont_wait_fontconfig();
    // as does Xlib's locale data, which the first window title needs (the
    // application's start-up, patcherview_initclass's toolkit start, begins it)
    qor::xdisplay::finishLocaleWarmUp();
    // as is the default font's typeface loaded on its thread
    if (auto* lf = dynamic_cast<QorLookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()))
        lf->finishTypefaceWarmUp();
    s_pass = class_new("wbench_pass", reinterpret_cast<method>(pass_new), nullptr, sizeof(t_object), nullptr,
                       A_GIMME, 0);
    class_register(gensym("box"), s_pass);
}

const std::string& document()
{
    static std::string d;
    if (!d.empty())
        return d;
    d = "{\"patcher\":{\"fileversion\":1,\"rect\":[40.0,40.0,800.0,600.0],\"bgcolor\":[0.9,0.9,0.85,1.0],\"boxes\":[";
    for (long i = 1; i <= 1000; ++i) {
        if (i > 1)
            d += ",";
        d += "{\"box\":{\"qorclass\":\"newobj\",\"text\":\"wbench_pass " + std::to_string(i) +
             "\",\"patching_rect\":[" + std::to_string(10 + (i % 25) * 60) + ".0," + std::to_string(10 + (i / 25) * 30) +
             ".0,50.0,22.0],\"id\":\"obj-" + std::to_string(i) + "\",\"numinlets\":2,\"numoutlets\":1}}";
    }
    d += "],\"lines\":[";
    for (long i = 1; i < 1000; ++i) {
        if (i > 1)
            d += ",";
        d += "{\"patchline\":{\"source\":[\"obj-" + std::to_string(i) + "\",0],\"destination\":[\"obj-" +
             std::to_string(i + 1) + "\",0]}}";
    }
    d += "]}}";
    return d;
}

t_object* load()
{
    const std::string& doc = document();
    return lowload_jpatcher_frombuffer(doc.c_str(), static_cast<t_ptr_int>(doc.size()));
}

// The process's CPU milliseconds and page faults so far.
struct WinOpenMark {
    double ms = 0;
    double faults = 0;
};

WinOpenMark winopen_mark()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return {static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6,
            static_cast<double>(u.ru_minflt + u.ru_majflt)};
}

// Under callgrind (the instruction-count case below), turns counting on at a
// case's first counted phase and off after its last; nothing otherwise.
void winopen_count()
{
    CALLGRIND_TOGGLE_COLLECT;
}

// One phase's sums over the iterations.
struct WinOpenPhase {
    double ms = 0;
    double faults = 0;
    void add(const WinOpenMark& a, const WinOpenMark& b)
    {
        ms += b.ms - a.ms;
        faults += b.faults - a.faults;
    }
};

// The phases of one case; a headless open has only load and close (its free).
struct WinOpenPhases {
    WinOpenPhase load, show, first, close;
};

// One headless open: load, then free.
bool winopen_headless_once(WinOpenPhases& ph)
{
    winopen_count();
    const WinOpenMark a = winopen_mark();
    t_object* p = load();
    const WinOpenMark b = winopen_mark();
    winopen_count();
    if (!p)
        return false;
    object_free(p);
    const WinOpenMark c = winopen_mark();
    ph.load.add(a, b);
    ph.close.add(b, c);
    return true;
}

void winopen_settle();

// One open in a window: load, show, first frame, close. Returns an error text.
const char* winopen_window_once(WinOpenPhases& ph)
{
    winopen_count();
    const WinOpenMark a = winopen_mark();
    t_object* p = load();
    if (!p)
        return "load failed";
    const WinOpenMark b = winopen_mark();
    object_method(p, gensym("vis"));
    const WinOpenMark c = winopen_mark();
    auto* w = reinterpret_cast<t_jwind*>(jwind_getat(jwind_getcount() - 1));
    if (!w || !w->window || !w->window->getPeer())
        return "no window";
    w->window->getPeer()->performAnyPendingRepaintsNow();   // the first frame
    const WinOpenMark d = winopen_mark();
    winopen_count();
    jwind_close(w);   // frees the window and the patcher
    const WinOpenMark e = winopen_mark();
    winopen_settle();
    ph.load.add(a, b);
    ph.show.add(b, c);
    ph.first.add(c, d);
    ph.close.add(d, e);
    return nullptr;
}

}  // namespace

namespace juce {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);   // the toolkit's own, on Linux
}

namespace {

// After a close, uncounted: the messages and events waiting are handled, as
// the running program's loop does before the user opens the next document
// (the image of a window closed last is kept a few seconds for the next one,
// as it is when the user opens another document soon after closing one).
// Events the X connection read into its queue outside the toolkit's handler
// wait there for the wake message the program then sends itself; its loop
// sleeps until that arrives and handles them all. So does this, briefly: left
// waiting, they piled up from one open to the next, and every scan of the
// queue (the toolkit's close of a window scans it) grew with them. With no
// window left no wake comes, and they wait for the next window, as they do in
// the program.
void winopen_settle()
{
    ::Display* d = juce::XWindowSystem::getInstance()->getDisplay();
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i) {
        }
        if (d == nullptr || XEventsQueued(d, QueuedAlready) == 0)
            break;
        pollfd x {ConnectionNumber(d), POLLIN, 0};
        if (poll(&x, 1, 20) <= 0)
            break;
    }
}

// The headless figures of this run, per open, for the window case's ratios.
bool s_winopen_have_headless = false;
double s_winopen_headless_load = 0, s_winopen_headless_free = 0;

void winopen_counters(benchmark::State& state, const WinOpenPhases& ph, double n, bool window)
{
    state.counters["load_ms"] = ph.load.ms / n;
    state.counters["load_faults"] = ph.load.faults / n;
    if (window) {
        state.counters["show_ms"] = ph.show.ms / n;
        state.counters["show_faults"] = ph.show.faults / n;
        state.counters["first_frame_ms"] = ph.first.ms / n;
        state.counters["first_frame_faults"] = ph.first.faults / n;
        state.counters["close_ms"] = ph.close.ms / n;
        state.counters["close_faults"] = ph.close.faults / n;
    } else {
        state.counters["free_ms"] = ph.close.ms / n;
        state.counters["free_faults"] = ph.close.faults / n;
    }
}

void winopen_ratios(benchmark::State& state, const WinOpenPhases& win, double wn, double headLoad, double headFree)
{
    if (headLoad <= 0)
        return;
    state.counters["to_first_frame_x"] = (win.load.ms + win.show.ms + win.first.ms) / wn / headLoad;
    state.counters["open_close_x"] =
        (win.load.ms + win.show.ms + win.first.ms + win.close.ms) / wn / (headLoad + headFree);
}

void BM_open_headless(benchmark::State& state)
{
    setup();
    WinOpenPhases ph;
    for (auto _ : state) {
        if (!winopen_headless_once(ph)) {
            state.SkipWithError("load failed");
            return;
        }
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    winopen_counters(state, ph, n, false);
    s_winopen_have_headless = true;
    s_winopen_headless_load = ph.load.ms / n;
    s_winopen_headless_free = ph.close.ms / n;
}

void BM_open_in_window(benchmark::State& state)
{
    setup();
    if (!qor::xdisplay::available()) {
        state.SkipWithError("no display");
        return;
    }
    WinOpenPhases ph;
    for (auto _ : state) {
        if (const char* err = winopen_window_once(ph)) {
            state.SkipWithError(err);
            return;
        }
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    winopen_counters(state, ph, n, true);
    if (s_winopen_have_headless)   // the headless case ran first in this process
        winopen_ratios(state, ph, n, s_winopen_headless_load, s_winopen_headless_free);
}

// The test patcher loaded and shown in a window of its own; null (the
// benchmark skipped with the reason) when there is no display or window.
t_jwind* open_shown(benchmark::State& state)
{
    setup();
    if (!qor::xdisplay::available()) {
        state.SkipWithError("no display");
        return nullptr;
    }
    t_object* p = load();
    if (!p) {
        state.SkipWithError("load failed");
        return nullptr;
    }
    object_method(p, gensym("vis"));
    auto* w = reinterpret_cast<t_jwind*>(jwind_getat(jwind_getcount() - 1));
    if (!w || !w->window || !w->window->getPeer()) {
        state.SkipWithError("no window");
        return nullptr;
    }
    return w;
}

// The warm open as users meet it: a second document opened in a running
// program that shows a first one (its window open and painted). Each
// iteration opens and closes the second.
void BM_open_second_window(benchmark::State& state)
{
    t_jwind* fw = open_shown(state);
    if (!fw)
        return;
    fw->window->getPeer()->performAnyPendingRepaintsNow();
    winopen_settle();
    WinOpenPhases ph;
    const char* err = nullptr;
    for (auto _ : state)
        if (!err)
            err = winopen_window_once(ph);
    jwind_close(fw);
    winopen_settle();
    if (err) {
        state.SkipWithError(err);
        return;
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    winopen_counters(state, ph, n, true);
    if (s_winopen_have_headless)
        winopen_ratios(state, ph, n, s_winopen_headless_load, s_winopen_headless_free);
}

// --- the first open in a fresh process ---

// In a child process (QOR_WINOPEN_CHILD names the case, QOR_WINOPEN_OUT the
// file for its figures): one open after the same set-up, phases written as
// "load show first close" milliseconds, then the same four page-fault counts.
void BM_first_open_child(benchmark::State& state)
{
    const char* which = std::getenv("QOR_WINOPEN_CHILD");
    const char* out = std::getenv("QOR_WINOPEN_OUT");
    const bool window = which != nullptr && std::strcmp(which, "window") == 0;
    setup();
    if (window && !qor::xdisplay::available()) {
        state.SkipWithError("no display");
        return;
    }
    WinOpenPhases ph;
    const char* err = nullptr;
    for (auto _ : state)
        if (!err)
            err = window ? winopen_window_once(ph) : (winopen_headless_once(ph) ? nullptr : "load failed");
    if (err) {
        state.SkipWithError(err);
        return;
    }
    if (FILE* f = out ? std::fopen(out, "w") : nullptr) {
        std::fprintf(f, "%.6f %.6f %.6f %.6f %.0f %.0f %.0f %.0f\n", ph.load.ms, ph.show.ms, ph.first.ms, ph.close.ms,
                     ph.load.faults, ph.show.faults, ph.first.faults, ph.close.faults);
        std::fclose(f);
    }
}

// Runs one case in a fresh process of this program and adds its figures.
// With instructions given, the process runs under callgrind, counting only the
// case's counted phases, and *instructions gets the count.
bool winopen_run_child(const char* which, const std::string& out, WinOpenPhases& ph, double* instructions = nullptr)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QOR_WINOPEN_", 12) != 0)
            env.emplace_back(*e);
    env.push_back(std::string("QOR_WINOPEN_CHILD=") + which);
    env.push_back("QOR_WINOPEN_OUT=" + out);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char exe[] = "/proc/self/exe";
    char filter[] = "--benchmark_filter=^BM_first_open_child/";
    char quiet[] = "--benchmark_format=csv";
    std::vector<std::string> args;
    const std::string counts = out + ".callgrind";
    if (instructions) {
        char self[4096] = {};
        const ssize_t len = readlink(exe, self, sizeof self - 1);
        if (len <= 0)
            return false;
        args = {"valgrind", "--tool=callgrind", "--collect-atstart=no", "--callgrind-out-file=" + counts,
                std::string(self, static_cast<size_t>(len))};
    } else {
        args = {exe};
    }
    args.insert(args.end(), {filter, quiet});
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::remove(out.c_str());
    std::remove(counts.c_str());
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    FILE* f = std::fopen(out.c_str(), "r");
    if (!f)
        return false;
    double v[8] = {};
    const int got = std::fscanf(f, "%lf %lf %lf %lf %lf %lf %lf %lf", v, v + 1, v + 2, v + 3, v + 4, v + 5, v + 6, v + 7);
    std::fclose(f);
    std::remove(out.c_str());
    if (got != 8)
        return false;
    if (instructions) {
        // callgrind's "totals:" line: the instructions of the counted phases
        FILE* c = std::fopen(counts.c_str(), "r");
        if (!c)
            return false;
        char line[512];
        double total = -1;
        while (std::fgets(line, sizeof line, c))
            if (std::strncmp(line, "totals:", 7) == 0)
                total = std::strtod(line + 7, nullptr);
        std::fclose(c);
        std::remove(counts.c_str());
        if (total < 0)
            return false;
        *instructions += total;
    }
    ph.load.ms += v[0];
    ph.show.ms += v[1];
    ph.first.ms += v[2];
    ph.close.ms += v[3];
    ph.load.faults += v[4];
    ph.show.faults += v[5];
    ph.first.faults += v[6];
    ph.close.faults += v[7];
    return true;
}

// The file the child processes write their figures to, or empty (the case
// skipped) when there is no display for the window child.
std::string winopen_outfile(benchmark::State& state)
{
    if (!qor::xdisplay::available()) {
        state.SkipWithError("no display");
        return {};
    }
    return juce::File::getSpecialLocation(juce::File::tempDirectory)
        .getNonexistentChildFile("qor_winopen", ".txt")
        .getFullPathName()
        .toStdString();
}

// Each iteration: a fresh process loads the document headless, then another
// opens it in a window; the counters are the window case's phases, the
// headless load and free, and the ratios of the pairs.
void BM_first_open(benchmark::State& state)
{
    const std::string out = winopen_outfile(state);
    if (out.empty())
        return;
    WinOpenPhases head, win;
    std::vector<double> pairRatios;   // each pair's command line to first frame against headless load
    for (auto _ : state) {
        WinOpenPhases h, w;
        if (!winopen_run_child("headless", out, h) || !winopen_run_child("window", out, w)) {
            state.SkipWithError("child failed");
            return;
        }
        if (h.load.ms > 0)
            pairRatios.push_back((w.load.ms + w.show.ms + w.first.ms) / h.load.ms);
        for (auto [sum, one] : {std::pair {&head, &h}, std::pair {&win, &w}})
            for (auto [a, b] : {std::pair {&sum->load, &one->load}, std::pair {&sum->show, &one->show},
                                std::pair {&sum->first, &one->first}, std::pair {&sum->close, &one->close}}) {
                a->ms += b->ms;
                a->faults += b->faults;
            }
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    winopen_counters(state, win, n, true);
    state.counters["headless_load_ms"] = head.load.ms / n;
    state.counters["headless_load_faults"] = head.load.faults / n;
    state.counters["headless_free_ms"] = head.close.ms / n;
    state.counters["headless_free_faults"] = head.close.faults / n;
    winopen_ratios(state, win, n, head.load.ms / n, head.close.ms / n);
    // the median pair: a swing of the machine's load during one pair moves
    // the mean, not this
    if (!pairRatios.empty()) {
        std::sort(pairRatios.begin(), pairRatios.end());
        const size_t m = pairRatios.size();
        state.counters["to_first_frame_x_median"] =
            m % 2 ? pairRatios[m / 2] : (pairRatios[m / 2 - 1] + pairRatios[m / 2]) / 2;
    }
}

// The firm figure on a noisy machine: each case once in a fresh process under
// callgrind, counting the instructions of the phases the ratio compares (the
// headless load; the window's load, show and first frame). Instruction counts
// do not move with the machine's load. They leave out the kernel's work (page
// faults, which the CPU-time cases count and which dominate the headless load
// in a fresh process), so their ratio is higher than the CPU-time one and is
// the figure to compare before and after a change, not against the CPU-time
// goal. Slow (about a minute on a loaded machine): registered only
// when QOR_WINOPEN_INSTRUCTIONS is set, and needs valgrind on the path.
void BM_first_open_instructions(benchmark::State& state)
{
    const std::string out = winopen_outfile(state);
    if (out.empty())
        return;
    WinOpenPhases head, win;
    double headIr = 0, winIr = 0;
    for (auto _ : state) {
        if (!winopen_run_child("headless", out, head, &headIr) || !winopen_run_child("window", out, win, &winIr)) {
            state.SkipWithError("child under callgrind failed (is valgrind installed?)");
            return;
        }
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["headless_load_Minstr"] = headIr / n / 1e6;
    state.counters["window_to_first_frame_Minstr"] = winIr / n / 1e6;
    if (headIr > 0)
        state.counters["to_first_frame_instr_x"] = winIr / headIr;
}

// The reference for the first frame's largest cost: the toolkit paints a
// window's first frame into a fresh shared-memory image the size of the
// window (800 x 600, rounded up to 32 rows: about 1.9 MB) and clears it
// first. This touches such a segment the same way, so the cost of its page
// faults on this machine shows beside the cases above.
// Argument 0 clears it page by page, as the toolkit did; 1 first maps all its
// pages in one call (MADV_POPULATE_WRITE), as the toolkit's images now are
// (the application's shmat), then clears it.
void BM_fresh_window_sized_image(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(800) * 608 * 4;
    const bool populate = state.range(0) != 0;
    WinOpenPhase ph;
    for (auto _ : state) {
        const WinOpenMark a = winopen_mark();
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) {
            state.SkipWithError("shmget failed");
            return;
        }
        // the system call itself: this program's shmat maps every page at once
        void* p = reinterpret_cast<void*>(syscall(SYS_shmat, id, nullptr, 0));
        shmctl(id, IPC_RMID, nullptr);
        if (p == reinterpret_cast<void*>(-1)) {
            state.SkipWithError("shmat failed");
            return;
        }
        if (populate && madvise(p, bytes, MADV_POPULATE_WRITE) != 0) {
            state.SkipWithError("MADV_POPULATE_WRITE failed");
            shmdt(p);
            return;
        }
        std::memset(p, 0, bytes);
        benchmark::DoNotOptimize(p);
        shmdt(p);
        ph.add(a, winopen_mark());
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["touch_ms"] = ph.ms / n;
    state.counters["faults"] = ph.faults / n;
    if (ph.faults > 0)
        state.counters["us_per_fault"] = ph.ms * 1e3 / ph.faults;
}

// Later paints of an open window, the hot path the window image serves:
// argument 0 repaints the whole window, 1 a box-sized area inside the patcher.
// The window is opened and given its first frame before the timing; each
// iteration paints and then waits for the server to be done with the image
// (as the toolkit does before its next paint).
void BM_window_repaint(benchmark::State& state)
{
    t_jwind* w = open_shown(state);
    if (!w)
        return;
    juce::ComponentPeer* peer = w->window->getPeer();
    auto* xws = juce::XWindowSystem::getInstance();
    const auto handle = reinterpret_cast<::Window>(peer->getNativeHandle());
    auto settle = [&] {
        XSync(xws->getDisplay(), False);
        xws->processPendingPaintsForWindow(handle);
    };
    peer->performAnyPendingRepaintsNow();   // the first frame
    settle();
    const bool whole = state.range(0) == 0;
    const juce::Rectangle<int> area = whole ? peer->getComponent().getLocalBounds() : juce::Rectangle<int>(300, 300, 56, 28);
    WinOpenPhase ph;
    for (auto _ : state) {
        const WinOpenMark a = winopen_mark();
        peer->repaint(area);
        peer->performAnyPendingRepaintsNow();
        settle();
        ph.add(a, winopen_mark());
    }
    jwind_close(w);
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["paint_ms"] = ph.ms / n;
    state.counters["paint_faults"] = ph.faults / n;
}

BENCHMARK(BM_open_headless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_window_repaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_in_window)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_open_second_window)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_first_open)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_fresh_window_sized_image)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The child case exists only in the processes BM_first_open starts.
const bool s_winopen_child_registered = [] {
    if (std::getenv("QOR_WINOPEN_CHILD") != nullptr)
        benchmark::RegisterBenchmark("BM_first_open_child", BM_first_open_child)->Iterations(1);
    else if (std::getenv("QOR_WINOPEN_INSTRUCTIONS") != nullptr)
        benchmark::RegisterBenchmark("BM_first_open_instructions", BM_first_open_instructions)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    return true;
}();

}  // namespace
