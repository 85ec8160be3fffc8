// tirp~: loading, creation with each argument form, the outlets and their
// first echo, every creation and setting error, the clamps and the echoes of
// the setting messages with signal processing off and on.
#include "tirp_support.h"

using namespace tirptest;

namespace {

// Exercises the object from outside, through creation arguments and messages, and checks both its
// fields and what leaves its outlets. Recorders write each outgoing message to the global
// g_events, which is emptied before each test and again wherever a test wants to look at later
// echoes only. A first scheduler poll delivers the echoes queued at creation, so tests that study
// a setting's own echo poll and clear first. With processing off, settings echo at once; with the
// offline engine running, they wait until a vector takes them over.
struct Tirp : ::testing::Test {
    void SetUp() override
    {
        boot();
        g_events.clear();
    }
};

TEST_F(Tirp, LoadingPostsTheVersionLineOnce)
{
    // boot() calls ext_main twice and gathers both calls' posts, so the exact match also proves
    // that the second call posts nothing.
    EXPECT_EQ(version_lines(), "tirp~, version 11/2012 (3)\n");
    EXPECT_NE(class_findbyname(gensym("box"), gensym("tirp~")), nullptr);
}

// Creation arguments in the order maximum size, size, first bin, last bin and down-sampling
// factor, followed by the values expected from them.
struct CreationCase {
    std::vector<long> args;
    t_int32 fft, first, last, down;
};

TEST_F(Tirp, CreationArgumentsGiveSizesBinsAndFactor)
{
    // Zeros and left-out arguments select defaults: size 1024 or the maximum if that is smaller,
    // first bin 0, last bin N/2, factor 1. A last bin below the first is raised to it, so 10 and 5
    // become 10 and 10, whereas a first bin beyond N/2 falls back to 0, as with 300 at size 512.
    const CreationCase cases[] = {
        {{1024}, 1024, 0, 512, 1},
        {{16384, 256, 10, 5}, 256, 10, 10, 1},
        {{4096, 2048, 3, 100, 2}, 2048, 3, 100, 2},
        {{4096, 0, 0, 0, 4}, 1024, 0, 512, 4},
        {{2048, 512, 300, 0}, 512, 0, 256, 1},   // first bin outside 1..N/2
        {{512}, 512, 0, 256, 1},                  // the default size never exceeds the maximum
        {{128}, 128, 0, 64, 1},
    };
    for (const CreationCase& c : cases) {
        t_tirp* x = make(c.args);
        ASSERT_NE(x, nullptr) << c.args[0];
        EXPECT_EQ(x->fft_size, c.fft) << c.args[0];
        // The run_ copy must already agree with the setting before any processing has started.
        EXPECT_EQ(x->run_fft_size, c.fft);
        EXPECT_EQ(x->max_fft_size, c.args[0]);
        EXPECT_FLOAT_EQ(x->first_to_search, static_cast<float>(c.first));
        EXPECT_FLOAT_EQ(x->last_to_search, static_cast<float>(c.last));
        EXPECT_EQ(x->down_sampling, c.down);
        EXPECT_EQ(x->window_type, 2);
        EXPECT_FLOAT_EQ(x->ref_level, 90.0f);
        EXPECT_EQ(outlet_count(&x->header.z_ob), 15);
        EXPECT_EQ(x->nmax_peaks, 100);
        EXPECT_EQ(x->nmax_list_peaks, 40);
        EXPECT_EQ(x->n_lists_sent, 40);
        EXPECT_EQ(x->speed_factor, 8);
        EXPECT_EQ(x->width, 2);
        EXPECT_FLOAT_EQ(x->threshold, 2.0f);
        EXPECT_FLOAT_EQ(x->transpo, 1.0f);
        object_free(x);
    }
}

TEST_F(Tirp, FirstClockEchoesEveryParameterInOrder)
{
    Wired w({1024});
    ASSERT_NE(w.x, nullptr);
    // The recorders are attached only after creation, so echoes sent by the constructor itself
    // would be lost. They have to wait for the clock that poll() fires.
    EXPECT_TRUE(g_events.empty());
    poll();
    // The order is part of what is tested: sizes and search range first, then factor, window,
    // resolution, sampling rate and vector size, and finally speed factor and reference level.
    EXPECT_EQ(outlet_order(), (std::vector<int>{7, 8, 9, 10, 11, 12, 13, 14, 6, 3}));
    ASSERT_EQ(g_events.size(), 10u);
    EXPECT_EQ(g_events[0].nums[0], 1024);
    EXPECT_EQ(g_events[1].nums[0], 0);
    EXPECT_EQ(g_events[2].nums[0], 512);
    EXPECT_EQ(g_events[3].nums[0], 1);
    EXPECT_EQ(g_events[4].sel, "set");
    EXPECT_EQ(g_events[4].syms, std::vector<std::string>{"Blackman"});
    // Bin width in Hz, for example 43.07 at 44100 Hz and size 1024.
    EXPECT_NEAR(g_events[5].nums[0], sys_getsr() / 1024.0, 1e-3);
    EXPECT_EQ(g_events[6].nums[0], static_cast<int>(sys_getsr()));
    EXPECT_EQ(g_events[7].nums[0], sys_getblksize());
    EXPECT_EQ(g_events[8].nums[0], 8);
    EXPECT_EQ(g_events[9].nums[0], 90);
    g_events.clear();
    // The clock fires once; another poll must not repeat the echoes.
    poll();
    EXPECT_TRUE(g_events.empty());
}

TEST_F(Tirp, OutletsAreTypedAndAssistTextsMatch)
{
    t_tirp* x = make({1024});
    ASSERT_NE(x, nullptr);
    // Outlet 11 has no type because it sends the message "set" with a window name, which none of
    // the typed outlets could carry.
    const char* types[15] = {"list", "int", "int", "float", "float", "float", "int", "int",
                             "int",  "int", "int", nullptr, "float", "int",   "int"};
    for (long i = 0; i < 15; ++i) {
        t_outlet* o = outlet_nth(&x->header.z_ob, i);
        ASSERT_NE(o, nullptr);
        if (types[i])
            EXPECT_EQ(o->o_type, gensym(types[i])) << i;
        else
            EXPECT_EQ(o->o_type, nullptr) << i;
    }
    char text[512];
    // The second argument chooses the side, 1 for inlets and 2 for outlets, and the third is the
    // index counted from 0.
    object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(1), reinterpret_cast<void*>(0), text);
    EXPECT_STREQ(text, "(signal) Input, (Messages) Control");
    object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(2), reinterpret_cast<void*>(0), text);
    EXPECT_STREQ(text, "(lists) Peak #, Freq [Hz], Level [Lin], Weight");
    object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(2), reinterpret_cast<void*>(11), text);
    EXPECT_STREQ(text, "(symbol) set (Name of analysis window)");
    object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(2), reinterpret_cast<void*>(14), text);
    EXPECT_STREQ(text, "(int) Vector size");
    // Index 15 is one past the last outlet. The prefilled text shows that the method writes
    // nothing for it.
    std::strcpy(text, "unchanged");
    object_method(x, gensym("assist"), nullptr, reinterpret_cast<void*>(2), reinterpret_cast<void*>(15), text);
    EXPECT_STREQ(text, "unchanged");
    object_free(x);
}

struct ErrorCase {
    std::vector<long> args;
    const char* text;
};

TEST_F(Tirp, CreationErrorsMakeNoObject)
{
    // An explicit 0 as the first argument counts as not given and has its own message. For the FFT
    // size, the upper limit in the text is the object's own maximum, 2048 here, not the general
    // 16384.
    const ErrorCase cases[] = {
        {{0}, "tirp~: first argument missing (maximum fft size from 128 to 16384)"},
        {{1000}, "tirp~: maximum fft size must be a power of two between 128 and 16384"},
        {{64}, "tirp~: maximum fft size must be a power of two between 128 and 16384"},
        {{32768}, "tirp~: maximum fft size must be a power of two between 128 and 16384"},
        {{-1024}, "tirp~: maximum fft size must be a power of two between 128 and 16384"},
        {{2048, 4096}, "tirp~: fft size must be a power of two between 128 and 2048"},
        {{2048, 100}, "tirp~: fft size must be a power of two between 128 and 2048"},
        {{2048, 64}, "tirp~: fft size must be a power of two between 128 and 2048"},
        {{2048, 1024, 0, 0, 3}, "tirp~: downsampling factor must be 1, 2 or 4"},
        {{2048, 1024, 0, 0, -2}, "tirp~: downsampling factor must be 1, 2 or 4"},
    };
    for (const ErrorCase& c : cases) {
        // A new capture for each case, so an error left from an earlier creation cannot satisfy
        // the check.
        qortest::ConsoleCapture capture;
        EXPECT_EQ(make(c.args), nullptr) << c.text;
        EXPECT_TRUE(capture.contains(POSTLEVEL_ERROR, c.text)) << c.text;
    }
    // the first argument is required: without it the object model refuses the creation
    qortest::ConsoleCapture capture;
    EXPECT_EQ(make({}), nullptr);
    EXPECT_GE(capture.lines(POSTLEVEL_ERROR).size(), 1u);
}

TEST_F(Tirp, SettingErrorsChangeNothing)
{
    Wired w({2048});
    ASSERT_NE(w.x, nullptr);
    // Delivers the creation echoes before the list is cleared, otherwise the final check for
    // silence would see them.
    poll();
    g_events.clear();
    qortest::ConsoleCapture capture;
    w.send("set_fft_size", 4096);
    w.send("set_fft_size", 1000);
    w.send("set_fft_size", 64);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "tirp~: fft size must be a power of two \nbetween 128 and 2048"),
              3u);
    EXPECT_EQ(w.x->fft_size, 1024);
    w.send("set_down_sampling", 3);
    // Both selectors reach the same setting, so the two refusals add up to two identical errors.
    w.send("set_down_factor", 8);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "tirp~: downsampling factors must be 1, 2 or 4"), 2u);
    EXPECT_EQ(w.x->down_sampling, 1);
    // Window names are case-sensitive: "Hamming" is accepted elsewhere, "hamming" is not.
    w.sends("set_window_type", "hamming");
    w.send("set_window_type", 6);
    w.send("set_window_type", -1);
    // A float is refused even though cutting it off would give the valid number 2.
    w.sendf("set_window_type", 2.5);
    object_method_typed(w.x, gensym("set_window_type"), 0, nullptr, nullptr);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_ERROR, "tirp~: there are only 6 valid types of windows:"), 5u);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "\t(0) Hanning, (1) Hamming, (2) Blackman"), 5u);
    EXPECT_EQ(capture.countContaining(POSTLEVEL_POST, "\t(3) Cosine, (4) Triangle, (5) Rectangle"), 5u);
    EXPECT_EQ(w.x->window_type, 2);
    // A refused value sends no echo either, so a connected display keeps showing the value in
    // force.
    EXPECT_TRUE(g_events.empty());
}

TEST_F(Tirp, FftSizeScalesTheSearchRangeAndEchoesNow)
{
    Wired w({2048, 1024, 10, 100});
    ASSERT_NE(w.x, nullptr);
    poll();
    g_events.clear();
    w.send("set_fft_size", 2048);
    EXPECT_EQ(w.x->fft_size, 2048);
    // Bins are scaled with the size so that the range covers the same frequencies: bin 10 of 1024
    // and bin 20 of 2048 are both about 431 Hz at 44100 Hz.
    EXPECT_FLOAT_EQ(w.x->first_to_search, 20);
    EXPECT_FLOAT_EQ(w.x->last_to_search, 200);
    // Only the values that depend on the size are sent again: size, both search bins and bin
    // width.
    EXPECT_EQ(outlet_order(), (std::vector<int>{7, 8, 9, 12}));
    EXPECT_EQ(g_events[0].nums[0], 2048);
    EXPECT_EQ(g_events[1].nums[0], 20);
    EXPECT_EQ(g_events[2].nums[0], 200);
    EXPECT_NEAR(g_events[3].nums[0], sys_getsr() / 2048.0, 1e-3);
    w.send("set_fft_size", 1024);
    EXPECT_FLOAT_EQ(w.x->first_to_search, 10);
    EXPECT_FLOAT_EQ(w.x->last_to_search, 100);
}

TEST_F(Tirp, SearchRangeKeepsFirstBelowLast)
{
    Wired w({1024, 0, 10, 100});
    ASSERT_NE(w.x, nullptr);
    poll();
    g_events.clear();
    // 5 lies below the first bin, 10, so the last bin stops there instead of pushing the first one
    // down.
    w.send("set_last_to_search", 5);
    EXPECT_FLOAT_EQ(w.x->last_to_search, 10);
    w.send("set_last_to_search", 9999);
    EXPECT_FLOAT_EQ(w.x->last_to_search, 512);
    w.send("set_first_to_search", -3);
    EXPECT_FLOAT_EQ(w.x->first_to_search, 0);
    w.send("set_first_to_search", 600);
    // The first bin may equal the last: 600 is cut to 512, which is also the last bin at this
    // point.
    EXPECT_FLOAT_EQ(w.x->first_to_search, 512);
    EXPECT_EQ(outlet_order(), (std::vector<int>{9, 9, 8, 8}));
}

TEST_F(Tirp, WindowByNameOrNumber)
{
    Wired w({1024});
    ASSERT_NE(w.x, nullptr);
    poll();
    g_events.clear();
    w.sends("set_window_type", "Hamming");
    EXPECT_EQ(w.x->window_type, 1);
    w.send("set_window_type", 1);
    EXPECT_EQ(w.x->window_type, 1);
    w.send("set_window_type", 5);
    EXPECT_EQ(w.x->window_type, 5);
    // The second message sets the window already in use and still echoes, hence three events. The
    // echo carries the name even when a number was sent.
    ASSERT_EQ(g_events.size(), 3u);
    EXPECT_EQ(g_events[0].sel, "set");
    EXPECT_EQ(g_events[0].syms, std::vector<std::string>{"Hamming"});
    EXPECT_EQ(g_events[2].syms, std::vector<std::string>{"Rectangle"});
}

// One message and the value expected in the field; is_float decides whether the argument goes out
// as a float or an integer atom.
struct ClampCase {
    const char* sel;
    double value;
    bool is_float;
    double expected;
};

TEST_F(Tirp, SettingsAreClamped)
{
    Wired w({1024});
    ASSERT_NE(w.x, nullptr);
    t_tirp* x = w.x;
    // Alternative selectors such as set_nmaxpeaks stand beside the main ones and must obey the
    // same limits. The output level takes -500 unchanged, and keep_peaks_under_TH stores 7 as it
    // is instead of reducing it to 1.
    const ClampCase cases[] = {
        {"set_speed_factor", 0, false, 1},      {"set_speed_factor", 20, false, 8},
        {"set_ref_level", -200, true, -90},     {"set_ref_level", 500, true, 300},
        {"set_threshold", 20, true, 15},        {"set_threshold", -1, true, 0},
        {"set_width", 0, false, 1},             {"set_width", 99, false, 16},
        {"set_nmax_peaks", 500, false, 200},    {"set_nmaxpeaks", -5, false, 0},
        {"set_nmax_list_peaks", 500, false, 200}, {"set_nmaxListpeaks", -1, false, 0},
        {"set_shift", 20000, true, 10000},      {"set_shift", -20000, true, -10000},
        {"set_out_level", 6, true, 6},          {"set_out_vol", -500, true, -500},
        {"keep_peaks_under_TH", 7, false, 7},
    };
    // Maps each selector, aliases included, to the field it sets; whatever is not listed falls
    // through to keep_under_TH.
    auto read = [x](const char* sel) -> double {
        const std::string s = sel;
        if (s == "set_speed_factor") return x->speed_factor;
        if (s == "set_ref_level") return x->ref_level;
        if (s == "set_threshold") return x->threshold;
        if (s == "set_width") return x->width;
        if (s == "set_nmax_peaks" || s == "set_nmaxpeaks") return x->nmax_peaks;
        if (s == "set_nmax_list_peaks" || s == "set_nmaxListpeaks") return x->nmax_list_peaks;
        if (s == "set_shift") return x->shift;
        if (s == "set_out_level" || s == "set_out_vol") return x->out_level;
        return x->keep_under_TH;
    };
    for (const ClampCase& c : cases) {
        if (c.is_float)
            w.sendf(c.sel, c.value);
        else
            w.send(c.sel, static_cast<long>(c.value));
        EXPECT_DOUBLE_EQ(read(c.sel), c.expected) << c.sel << " " << c.value;
    }
    w.sendf("set_transpo", 12);
    // Semitones become a frequency ratio, 2^(12/12) = 2. The input is limited to 120 semitones, so
    // 200 gives 2^10 = 1024, and -7 gives about 0.667.
    EXPECT_FLOAT_EQ(x->transpo, 2.0f);
    w.sendf("set_transpo", 200);
    EXPECT_FLOAT_EQ(x->transpo, 1024.0f);
    w.sendf("set_transpo", -7);
    EXPECT_FLOAT_EQ(x->transpo, static_cast<float>(std::pow(2.0, -7.0 / 12.0)));
}

TEST_F(Tirp, OrdersFormsSetsAndTriggers)
{
    Wired w({1024});
    ASSERT_NE(w.x, nullptr);
    // The numbers are the codes that reorder_peaks reads through run_order. f_order comes last, so
    // its 0 is really set from 4 and not just left over from creation.
    const std::pair<const char*, int> orders[] = {{"L_order", 1}, {"LX_order", 2}, {"WS_L_order", 3},
                                                  {"WS_LX_order", 4}, {"f_order", 0}};
    for (auto [sel, v] : orders) {
        w.send(sel);
        EXPECT_EQ(w.x->order, v) << sel;
    }
    w.send("list_nfLWS");
    EXPECT_EQ(w.x->list_form, 1);
    w.send("list_nfLLX");
    EXPECT_EQ(w.x->list_form, 2);
    w.send("list_nfL");
    EXPECT_EQ(w.x->list_form, 0);
    w.send("LX_peaks");
    EXPECT_EQ(w.x->peak_set, 1);
    w.send("all_peaks");
    EXPECT_EQ(w.x->peak_set, 0);
    w.send("auto_trigger");
    EXPECT_EQ(w.x->auto_mode, 1);
    w.send("man_trigger");
    EXPECT_EQ(w.x->auto_mode, 0);
    w.send("bang");
    // With processing off, the bang is only noted; nothing consumes the flag here.
    EXPECT_EQ(w.x->bang_pending, 1);
}

TEST_F(Tirp, EchoesWaitForTheNextIdleVectorWhileProcessing)
{
    Wired w({2048});
    ASSERT_NE(w.x, nullptr);
    poll();
    g_events.clear();
    // signal processing off: at once
    w.send("set_down_sampling", 2);
    // Changing the factor also changes the bin width, so outlet 12 follows outlet 10.
    EXPECT_EQ(outlet_order(), (std::vector<int>{10, 12}));
    EXPECT_EQ(g_events[0].nums[0], 2);
    EXPECT_NEAR(g_events[1].nums[0], sys_getsr() / 2048.0, 1e-3);

    Sines quiet;
    // Declared after the object and the signal source, so it is destroyed first and the engine
    // stops before either of them goes away.
    Engine engine;
    ASSERT_EQ(dsp_inject(&w.x->header.z_ob, 0, Sines::fill, &quiet), 0);
    ASSERT_TRUE(engine.start(44100, 64));
    g_events.clear();
    w.send("set_down_sampling", 4);
    w.sendf("set_ref_level", 80);
    w.send("set_speed_factor", 4);
    w.send("set_fft_size", 512);
    w.sends("set_window_type", "Hanning");
    EXPECT_TRUE(g_events.empty());
    // The messages have changed only the settings; the perform side still works with the old
    // factor until an idle vector copies the values over.
    EXPECT_EQ(w.x->run_down_sampling, 2);
    engine.run(1);
    // "dsp" queued 0x60; the idle vector took the rest over
    EXPECT_EQ(outlet_order(), (std::vector<int>{7, 8, 9, 10, 11, 12, 13, 14, 6, 3}));
    EXPECT_EQ(g_events[0].nums[0], 512);
    EXPECT_EQ(g_events[3].nums[0], 4);
    EXPECT_EQ(g_events[4].syms, std::vector<std::string>{"Hanning"});
    // New factor and new size act together: 44100 / (4 * 512) = 21.53 Hz.
    EXPECT_NEAR(g_events[5].nums[0], 44100.0 / (4 * 512), 1e-3);
    EXPECT_EQ(g_events[6].nums[0], 44100);
    EXPECT_EQ(g_events[7].nums[0], 64);
    EXPECT_EQ(g_events[8].nums[0], 4);
    EXPECT_EQ(g_events[9].nums[0], 80);
    g_events.clear();
    engine.run(3);
    // Handing over the settings clears the queued echoes, so later vectors stay silent.
    EXPECT_TRUE(g_events.empty());
}

TEST_F(Tirp, FreeingWhileProcessingStopsThePerformRoutine)
{
    Sines s{{{1000, 0.5}}};
    Engine engine;
    // Held as a plain pointer and not in a Wired, whose destructor would free the object a second
    // time.
    t_tirp* x = make({1024});
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(dsp_inject(&x->header.z_ob, 0, Sines::fill, &s), 0);
    ASSERT_TRUE(engine.start());
    // Automatic mode keeps analyses going, so the object is freed while it has work under way.
    object_method(x, gensym("auto_trigger"));
    engine.run(10);
    object_free(x);
    engine.run(40);   // the chain no longer calls the freed object
    SUCCEED();
}

}  // namespace
