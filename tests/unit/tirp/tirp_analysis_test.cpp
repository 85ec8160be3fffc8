// tirp~ on the offline runner: peaks of sines at their frequencies and
// levels, silence, the list forms, the console print, the triggers and the
// hand-over of results to the output clock.
#include "tirp_support.h"

#include <chrono>
#include <thread>

using namespace tirptest;

namespace {

// Each test drives one object through the same cycle: a bang asks for an analysis, the engine's
// vectors feed and advance it, and the results arrive as outlet events in g_events. That event
// list is global, so it is emptied in SetUp, after start and before each bang, otherwise lists
// from an earlier step would be counted again.
struct Analysis : ::testing::Test {
    Engine engine;
    Sines input;
    void SetUp() override
    {
        boot();
        g_events.clear();
    }
    // Connects the input, starts signal processing and drops the echoes.
    void start(Wired& w, long vs = 64)
    {
        ASSERT_NE(w.x, nullptr);
        input.n = 0;
        // The injection stands in for a patch cord and has to be in place before the engine
        // starts, because an inlet without a signal gets no perform routine.
        ASSERT_EQ(dsp_inject(&w.x->header.z_ob, 0, Sines::fill, &input), 0);
        ASSERT_TRUE(engine.start(44100, vs));
        engine.run(1);
        g_events.clear();
    }
    // One analysis on bang; returns the lists of outlet 0.
    std::vector<Event> analyse(Wired& w, long vectors = 24)
    {
        g_events.clear();
        w.send("bang");
        engine.run(vectors);
        return events_on(0);
    }
};

// Coherent gain of the Blackman window, times the factor 2 of the two Hartley halves.
const double k_blackman_amp = 0.42 * std::sqrt(2.0);

TEST_F(Analysis, OneSineGivesItsFrequencyAndWindowedAmplitude)
{
    Wired w({1024});
    input.parts = {{1000, 0.5}};
    start(w);
    const std::vector<Event> lists = analyse(w);
    ASSERT_GE(lists.size(), 2u);
    // One bin is about 43.07 Hz wide and the tolerance is a twentieth of that, 2.15 Hz. The centre
    // of the nearest bin, 23, lies at 990.5 Hz, so the test passes only if the frequency is
    // refined between bins.
    const double resolution = 44100.0 / 1024;
    EXPECT_EQ(lists[0].nums[0], 1);
    EXPECT_NEAR(lists[0].nums[1], 1000.0, resolution / 20) << "first peak";
    EXPECT_NEAR(lists[0].nums[2], 0.5 * k_blackman_amp, 0.5 * k_blackman_amp * 0.03);
    EXPECT_EQ(lists[0].nums.size(), 3u);
    EXPECT_EQ(lists.back().nums, (std::vector<double>{-1, 0, 0}));
    // counts, levels: right to left before the lists
    const std::vector<int> order = outlet_order();
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 4), (std::vector<int>{5, 4, 2, 1}));
    const double max_spl = events_on(4)[0].nums[0];
    // Amplitude 1 corresponds to 90 dB. Here 90 + 20 log10(0.297) gives about 79.5 dB, and the
    // next check turns the reported level back into the amplitude sent from outlet 5.
    EXPECT_NEAR(max_spl, 90.0 + 20 * std::log10(0.5 * k_blackman_amp), 0.5);
    EXPECT_NEAR(events_on(5)[0].nums[0], std::pow(10.0, (max_spl - 90.0) / 20.0), 1e-4);
    EXPECT_GE(events_on(1)[0].nums[0], 1);
    EXPECT_GE(events_on(2)[0].nums[0], 1);
}

TEST_F(Analysis, TwoSinesInFrequencyOrderThenLevelOrder)
{
    Wired w({1024});
    // The higher sine is named first and is also the louder one, so frequency order and level
    // order give opposite results.
    input.parts = {{3000, 0.8}, {1000, 0.2}};
    start(w);
    std::vector<Event> lists = analyse(w);
    ASSERT_GE(lists.size(), 3u);
    EXPECT_NEAR(lists[0].nums[1], 1000.0, 10);
    EXPECT_NEAR(lists[1].nums[1], 3000.0, 10);
    EXPECT_GT(lists[1].nums[2], lists[0].nums[2]);
    w.send("L_order");
    lists = analyse(w);
    ASSERT_GE(lists.size(), 3u);
    EXPECT_NEAR(lists[0].nums[1], 3000.0, 10);
    EXPECT_NEAR(lists[1].nums[1], 1000.0, 10);
    // The first element is the position in the list as sent, so it is numbered afresh after
    // sorting by level.
    EXPECT_EQ(lists[0].nums[0], 1);
    EXPECT_EQ(lists[1].nums[0], 2);
}

TEST_F(Analysis, SilenceGivesNoPeaks)
{
    Wired w({1024});
    start(w);
    const std::vector<Event> lists = analyse(w);
    EXPECT_EQ(events_on(1)[0].nums[0], 0);
    EXPECT_EQ(events_on(2)[0].nums[0], 0);
    ASSERT_EQ(lists.size(), 41u);   // zero lists 1 to 40, then the end marker
    for (int j = 0; j < 40; ++j)
        EXPECT_EQ(lists[j].nums, (std::vector<double>{static_cast<double>(j + 1), 0, 0}));
    EXPECT_EQ(lists[40].nums, (std::vector<double>{-1, 0, 0}));
    // the next output clears nothing more
    EXPECT_EQ(analyse(w).size(), 1u);
    qortest::ConsoleCapture capture;
    w.send("print");
    engine.run(1);
    EXPECT_EQ(capture.texts(POSTLEVEL_POST), std::vector<std::string>{"NO PEAK DETECTED"});
}

TEST_F(Analysis, FirstOutputClearsUpToFortyThenOnlyWhatItUsed)
{
    Wired w({1024});
    input.parts = {{500, 0.3}, {2000, 0.3}, {5000, 0.3}};
    start(w);
    std::vector<Event> lists = analyse(w);
    // The count may exceed the three sines, so the expectations below are built from the reported
    // n.
    const long n = static_cast<long>(events_on(1)[0].nums[0]);
    ASSERT_GE(n, 3);
    ASSERT_EQ(lists.size(), 41u);
    for (long i = 0; i < n; ++i)
        EXPECT_EQ(lists[i].nums[0], i + 1);
    for (long j = n; j < 40; ++j)
        EXPECT_EQ(lists[j].nums, (std::vector<double>{static_cast<double>(j + 1), 0, 0}));
    EXPECT_EQ(lists[40].nums[0], -1);
    // only two now: lists 1 and 2, zero lists 3..n, end marker
    w.send("set_nmax_list_peaks", 2);
    lists = analyse(w);
    // Two peaks, n - 2 zero lists for the places used last time and the end marker make n + 1.
    // With n = 3 that is 1, 2, a zero list 3 and -1.
    ASSERT_EQ(lists.size(), static_cast<size_t>(n + 1));
    EXPECT_EQ(lists[0].nums[0], 1);
    EXPECT_EQ(lists[1].nums[0], 2);
    EXPECT_EQ(lists[2].nums, (std::vector<double>{3, 0, 0}));
    EXPECT_EQ(lists.back().nums[0], -1);
}

TEST_F(Analysis, ListFormsCarryWeightOrExcessAndPadAfterAFourthElement)
{
    Wired w({1024});
    input.parts = {{700, 0.5}};
    start(w);
    w.send("list_nfLWS");
    std::vector<Event> lists = analyse(w);
    ASSERT_GE(lists.size(), 2u);
    EXPECT_EQ(lists[0].nums.size(), 4u);
    const double ws = lists[0].nums[3];
    EXPECT_GT(ws, 0.9);   // at 0.7 kHz, ws = 1 - e^(-lx/15), lx large
    EXPECT_LE(ws, 1.0);
    w.send("list_nfLLX");
    lists = analyse(w);
    EXPECT_EQ(lists[0].nums.size(), 4u);
    // The two forms come from separate analyses of the same steady sine, so the excess from this
    // one must reproduce the weight from the one before. A weight above 0.9 means an excess of
    // more than about 34.5 dB.
    EXPECT_NEAR(ws, 1 - std::exp(-lists[0].nums[3] / 15.0), 1e-6);
    // Going back to three elements takes two outputs. The first still has a fourth element, set to
    // 0 in the end marker as well, so that a receiver does not keep the old value; the second has
    // three.
    w.send("list_nfL");
    lists = analyse(w);
    EXPECT_EQ(lists[0].nums.size(), 4u);
    EXPECT_EQ(lists[0].nums[3], 0);
    EXPECT_EQ(lists.back().nums, (std::vector<double>{-1, 0, 0, 0}));
    lists = analyse(w);
    EXPECT_EQ(lists[0].nums.size(), 3u);
}

TEST_F(Analysis, TranspositionShiftAndOutputLevel)
{
    Wired w({4096, 4096});
    input.parts = {{440, 0.5}};
    start(w);
    // A 4096-point frame takes 64 vectors just to collect, more than the default of 24.
    std::vector<Event> plain = analyse(w, 80);
    ASSERT_GE(plain.size(), 2u);
    w.sendf("set_transpo", 12);
    w.sendf("set_shift", 5);
    w.sendf("set_out_level", 6);
    std::vector<Event> moved = analyse(w, 80);
    ASSERT_GE(moved.size(), 2u);
    // The shift is added after the transposition: 440 Hz goes to 2 * 440 + 5 = 885 Hz. The other
    // order would give 890 Hz. The measured frequency is used as the base, which allows a much
    // tighter tolerance than the nominal one.
    EXPECT_NEAR(moved[0].nums[1], 2 * plain[0].nums[1] + 5, 1e-3);
    EXPECT_NEAR(plain[0].nums[1], 440, 2);
    // A gain of 6 dB is a factor of 10^(6/20), about 1.995, on the amplitude.
    EXPECT_NEAR(moved[0].nums[2] / plain[0].nums[2], std::pow(10.0, 0.3), 1e-3);
}

TEST_F(Analysis, PrintPostsEveryPeakWithoutTranspositionOrListLimit)
{
    Wired w({1024});
    input.parts = {{500, 0.3}, {1500, 0.3}, {2500, 0.3}, {4000, 0.3}, {6000, 0.3}};
    start(w);
    w.send("set_nmax_list_peaks", 2);
    w.sendf("set_transpo", 12);
    analyse(w);
    const long n = static_cast<long>(events_on(1)[0].nums[0]);
    const long m = static_cast<long>(events_on(2)[0].nums[0]);
    ASSERT_GE(n, 5);
    qortest::ConsoleCapture capture;
    g_events.clear();
    w.send("print");
    engine.run(1);
    EXPECT_TRUE(events_on(0).empty()) << "print alone sends nothing";
    const std::vector<std::string> lines = capture.texts(POSTLEVEL_POST);
    // Two heading lines come before one line per peak, so five peaks give seven lines even though
    // the lists are limited to two.
    ASSERT_EQ(lines.size(), static_cast<size_t>(n + 2));
    EXPECT_EQ(lines[0], std::to_string(n) + " PEAKS DETECTED");
    EXPECT_EQ(lines[1], std::to_string(m) + (m == 1 ? " SP PEAK DETECTED" : " SP PEAKS DETECTED"));
    char expected[256];
    const t_peak* p = w.x->peak_list[0];
    // The peak stores its frequency in kHz, hence the factor 1000. The text must match the
    // object's format exactly, tabs and field widths included.
    std::snprintf(expected, sizeof expected, "Peak 1: \tf=%4.0f Hz, \tL=%3.3f dB, \tLX=%3.3f dB, \tWS=%3.3f",
                  1000 * p->freq, p->level, p->lx, p->ws);
    EXPECT_EQ(lines[2], expected);
    // The width of 4 puts a blank before 500. With the transposition of 12 applied, the line would
    // start with f=1000 instead.
    EXPECT_EQ(lines[2].substr(0, 14), "Peak 1: \tf= 50");   // 500 Hz, no transposition
}

TEST_F(Analysis, OnePeakPrintsSingularAndSpectralPatternSetCanBeEmpty)
{
    Wired w({1024});
    input.parts = {{1000, 0.5}};
    start(w);
    w.send("set_nmax_peaks", 1);
    analyse(w);
    ASSERT_EQ(events_on(1)[0].nums[0], 1);
    // make the one peak no spectral-pattern peak
    w.x->n_sp_peaks = 0;
    qortest::ConsoleCapture capture;
    w.send("print");
    engine.run(1);
    std::vector<std::string> lines = capture.texts(POSTLEVEL_POST);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "1 PEAK DETECTED");
    EXPECT_EQ(lines[1], "0 SP PEAKS DETECTED");
    EXPECT_EQ(lines[2].substr(0, 8), "Peak 1: ");
    capture.clear();
    // In this mode print goes through the spectral-pattern peaks only. With none left, just the
    // two headings appear, still with the count of all peaks.
    w.send("LX_peaks");
    w.send("print");
    engine.run(1);
    lines = capture.texts(POSTLEVEL_POST);
    EXPECT_EQ(lines, (std::vector<std::string>{"1 PEAK DETECTED", "0 SP PEAKS DETECTED"}));
}

TEST_F(Analysis, SpectralPatternPeaksOnlyKeepTheCountOfAll)
{
    Wired w({1024});
    // The second sine is 60 dB weaker and 100 Hz away, about 2.3 bins, which puts it under the
    // main lobe of the strong one.
    input.parts = {{1000, 0.5}, {1100, 0.0005}};
    start(w);
    w.send("LX_peaks");
    w.send("set_threshold", 0);
    const std::vector<Event> lists = analyse(w);
    const long n = static_cast<long>(events_on(1)[0].nums[0]);
    const long m = static_cast<long>(events_on(2)[0].nums[0]);
    EXPECT_GE(n, m);
    long sent = 0;
    // A positive number leaves out the end marker, and a nonzero frequency leaves out the zero
    // lists that fill up to 40.
    for (const Event& e : lists)
        if (e.nums[0] > 0 && e.nums[1] != 0)
            ++sent;
    EXPECT_EQ(sent, std::min(m, 40L));
}

TEST_F(Analysis, SendListsResendsWithTheCurrentOrder)
{
    Wired w({1024});
    input.parts = {{3000, 0.8}, {1000, 0.2}};
    start(w);
    std::vector<Event> first = analyse(w);
    ASSERT_GE(first.size(), 3u);
    EXPECT_NEAR(first[0].nums[1], 1000, 10);
    g_events.clear();
    // No bang is sent, so the new order must be applied to the peaks already stored.
    w.send("L_order");
    w.send("send_lists");
    engine.run(1);
    std::vector<Event> again = events_on(0);
    ASSERT_GE(again.size(), 3u);
    EXPECT_NEAR(again[0].nums[1], 3000, 10);
    EXPECT_NEAR(again[1].nums[1], 1000, 10);
}

TEST_F(Analysis, SendListsAndPrintAreRefusedWhileAnalysingOrInAutoMode)
{
    Wired w({1024});
    input.parts = {{1000, 0.5}};
    start(w);
    w.send("bang");
    engine.run(3);   // collecting
    ASSERT_EQ(w.x->state, 2);
    w.send("print");
    w.send("send_lists");
    // A refused message leaves no request behind, so it is not carried out later when the analysis
    // ends.
    EXPECT_EQ(w.x->request, 0);
    // The remaining 13 collecting vectors and the calculation fit into these 30. The analysis is
    // over before auto mode is switched on, so the second refusal is due to the mode alone.
    engine.run(30);
    w.send("auto_trigger");
    w.send("print");
    EXPECT_EQ(w.x->request, 0);
    w.send("man_trigger");
}

TEST_F(Analysis, AutoModeRunsBackToBackUntilRestart)
{
    Wired w({1024});
    input.parts = {{1000, 0.5}};
    start(w);
    w.send("auto_trigger");
    g_events.clear();
    engine.run(19 * 5);   // 16 collecting vectors and 3 more per analysis
    long ends = 0;
    // One end marker closes each output, so counting them counts the finished analyses.
    for (const Event& e : events_on(0))
        if (e.nums[0] == -1)
            ++ends;
    EXPECT_EQ(ends, 5);
    dsp_offline_stop();
    ASSERT_TRUE(engine.start());
    EXPECT_EQ(w.x->auto_mode, 0);
    g_events.clear();
    // Forty vectors would be enough for two analyses, so an empty outlet shows that auto mode did
    // not survive the restart.
    engine.run(40);
    EXPECT_TRUE(events_on(0).empty());
}

TEST_F(Analysis, BangDuringAnAnalysisStartsTheNextOne)
{
    Wired w({1024});
    input.parts = {{1000, 0.5}};
    start(w);
    w.send("bang");
    engine.run(5);
    w.send("bang");
    // The total is 5 + 38 = 43 vectors. Two analyses of 19 need 38 and a third would need 57, so
    // exactly two end markers show that the second bang was kept and neither dropped nor repeated.
    engine.run(19 * 2);
    long ends = 0;
    for (const Event& e : events_on(0))
        if (e.nums[0] == -1)
            ++ends;
    EXPECT_EQ(ends, 2);
}

// The expected number of vectors is fft * down / vs, but at least 1: 1024 * 4 / 64 = 64, while a
// vector of 4096 samples covers a 1024-point frame at once.
struct FrameCase {
    long vs, fft, down, speed;
    long vectors_to_collect;
};

TEST_F(Analysis, FrameLengthInVectorsAndTheBudget)
{
    const FrameCase cases[] = {
        {64, 1024, 1, 8, 16}, {64, 1024, 2, 8, 32}, {64, 1024, 4, 8, 64},
        {4096, 1024, 1, 8, 1}, {32, 1024, 1, 1, 32},
    };
    for (const FrameCase& c : cases) {
        Wired w({4096, c.fft, 0, 0, c.down});
        input.parts = {{1000, 0.5}};
        // The setup is written out here because the fixture's start runs a vector before the speed
        // factor could be set.
        input.n = 0;
        ASSERT_EQ(dsp_inject(&w.x->header.z_ob, 0, Sines::fill, &input), 0);
        ASSERT_TRUE(engine.start(44100, c.vs));
        w.send("set_speed_factor", c.speed);
        engine.run(1);
        g_events.clear();
        w.send("bang");
        engine.run(1);
        // The first vector after the bang already counts as collected, so one less than the full
        // number is left.
        EXPECT_EQ(w.x->vectors_left, c.vectors_to_collect - 1) << c.vs << " " << c.down;
        long vectors = 1;
        // The count starts from the vector already run. The limit of 400 ends the loop if no list
        // ever comes, and the assertion below then reports the state.
        while (events_on(0).empty() && vectors < 400) {
            engine.run(1);
            ++vectors;
        }
        if (c.speed == 1) {   // budget 0: the call that collects the last vector finishes the analysis
            EXPECT_EQ(vectors, c.vectors_to_collect) << c.vs;
        }
        std::vector<Event> lists = events_on(0);
        ASSERT_FALSE(lists.empty()) << c.vs << " " << c.down << " state " << w.x->state;
        // The tolerance is one bin, which narrows with downsampling: about 43 Hz at factor 1 and
        // 10.8 Hz at factor 4.
        EXPECT_NEAR(lists[0].nums[1], 1000, 44100.0 / (c.down * c.fft)) << c.vs << " " << c.down;
        // Processing stops and the injection is removed before w goes out of scope at the end of
        // the pass, since both refer to its object.
        dsp_offline_stop();
        dsp_inject_clear();
    }
}

TEST_F(Analysis, DownsamplingLongVectorsStaysInsideTheHistories)
{
    // vectors longer than the decimator's 2048-sample histories
    Wired w({2048, 1024, 0, 0, 4});
    input.parts = {{1000, 0.5}};
    start(w, 8192);
    // One vector of 8192 samples becomes 2048 after decimation by 4, twice the frame length. A
    // single vector therefore fills the frame, and three are enough for the whole analysis.
    const std::vector<Event> lists = analyse(w, 3);
    ASSERT_FALSE(lists.empty());
    EXPECT_NEAR(lists[0].nums[1], 1000, 44100.0 / (4 * 1024));
}

TEST_F(Analysis, UnconnectedInletAddsNoRoutine)
{
    Wired w({1024});
    ASSERT_NE(w.x, nullptr);
    ASSERT_TRUE(engine.start());
    // The value 5 is a marker: a running perform routine would move the state on. The bang stays
    // pending for the same reason, as nothing picks it up.
    w.x->state = 5;
    w.send("bang");
    engine.run(30);
    EXPECT_EQ(w.x->state, 5);
    EXPECT_EQ(w.x->bang_pending, 1);
    EXPECT_TRUE(events_on(0).empty());
    w.x->state = 0;
}

TEST_F(Analysis, OutputClockReadsTheFinishedAnalysisNotTheOneInProgress)
{
    // The perform routine called by hand, the clock run late.
    Wired w({1024});
    ASSERT_NE(w.x, nullptr);
    std::vector<float> vec(64);
    t_signal sig{64, vec.data(), 44100.0f, 0};
    t_signal* sp[1] = {&sig};
    short count[1] = {1};
    ASSERT_TRUE(engine.start());   // sys_getdspstate on, no chain for this object
    // The dsp message is sent by hand with a connection count of 1, so the object prepares itself
    // as if its inlet were connected.
    object_method(w.x, gensym("dsp"), sp, count);
    // The array copies the layout the perform routine reads: its own address first, then the input
    // vector and the object.
    t_int words[3] = {reinterpret_cast<t_int>(&tirp_perform), reinterpret_cast<t_int>(vec.data()),
                      reinterpret_cast<t_int>(w.x)};
    // The two analyses get sines far apart, so the frequency in the lists tells which one the
    // clock has read.
    Sines a{{{1000, 0.5}}}, b{{{5000, 0.5}}};
    auto vector = [&](Sines& s) {
        Sines::fill(&s, vec.data(), 64);
        tirp_perform(words);
    };
    w.send("bang");
    // These 19 vectors finish the first analysis, 16 to collect and 3 to calculate. The scheduler
    // is not polled in between, so its results are still waiting when the second one begins.
    for (int i = 0; i < 19; ++i)
        vector(a);
    ASSERT_EQ(w.x->state, 0);
    w.send("bang");
    for (int i = 0; i < 17; ++i)   // the next analysis has rewritten the peaks, not handed over
        vector(b);
    // The states from 7 to 11 are the window in which the second analysis is still unfinished.
    // Outside it the check below would prove nothing.
    ASSERT_GE(w.x->state, 7);
    ASSERT_LT(w.x->state, 12);
    g_events.clear();
    poll();
    std::vector<Event> lists = events_on(0);
    ASSERT_GE(lists.size(), 2u);
    EXPECT_NEAR(lists[0].nums[1], 1000, 10);
}

TEST_F(Analysis, CycleOscillatorFeedsTheAnalysis)
{
    t_atom f;
    atom_setfloat(&f, 1000);
    auto* osc = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("cycle~"), 1, &f));
    ASSERT_NE(osc, nullptr);
    Wired w({1024});
    ASSERT_EQ(outlet_add(outlet_nth(osc, 0), w.x), 0);
    ASSERT_TRUE(engine.start());
    engine.run(1);
    const std::vector<Event> lists = analyse(w);
    ASSERT_GE(lists.size(), 2u);
    EXPECT_NEAR(lists[0].nums[1], 1000, 2);
    // The oscillator runs at full amplitude, so the expected value is the window gain itself,
    // without the factor 0.5 of the first test.
    EXPECT_NEAR(lists[0].nums[2], k_blackman_amp, k_blackman_amp * 0.03);
    // The oscillator is part of the running signal chain, so processing has to stop before it is
    // freed.
    dsp_offline_stop();
    object_free(osc);
}

TEST_F(Analysis, NullDriverRunsCycleIntoTirpHeadless)
{
    t_atom f;
    atom_setfloat(&f, 1000);
    auto* osc = static_cast<t_object*>(object_new_typed(gensym("box"), gensym("cycle~"), 1, &f));
    ASSERT_NE(osc, nullptr);
    Wired w({1024});
    ASSERT_EQ(outlet_add(outlet_nth(osc, 0), w.x), 0);
    ASSERT_EQ(dsp_setdriver("null"), 0);
    ASSERT_EQ(dsp_start(), 0);
    w.send("auto_trigger");
    qortest::ConsoleCapture capture;
    // the test thread stands in for the main-thread tick that polls the scheduler
    for (int i = 0; i < 5000 && events_on(0).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        poll();
    }
    w.send("man_trigger");
    dsp_stop();
    const std::vector<Event> lists = events_on(0);
    ASSERT_FALSE(lists.empty());
    EXPECT_NEAR(lists[0].nums[1], 1000, 2);
    object_free(osc);
}

}  // namespace
