// The engine's state and controls: rate and vector size, start and stop with
// the chosen driver, the offline block runner, the scheduler takeover, and
// the calls signal objects read (rate, vector size, state, memory).
//
// Controls run on the main thread (or the test's thread). The state words are
// atomic because driver threads and signal objects read them.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "dspchain.h"
#include "qor/qor.h"

namespace qoraudio {
namespace {

// Both configured values only change through dsp_setconfig, which checks them first, so dsp_start
// can hand them to the null driver without checking again.
std::atomic<double> s_config_sr{44100.0};
std::atomic<long> s_config_vs{64};
std::atomic<int> s_driver_choice{0};   // 0 null, 1 device

// The registered device driver, and the frames of the current vector received so far.
t_dsp_devicedriver s_device = {nullptr, nullptr, nullptr};
bool s_have_device = false;
long s_device_frames = 0;

// Takeover bookkeeping (driver thread while running).
double s_t0 = 0;
t_int64 s_tv = 0;
double s_vector_ms = 0;

// Looked up by symbol at each call; the result is null while nothing is bound there, so callers
// test it.
t_sched_takeover* takeover_record(void)
{
    return static_cast<t_sched_takeover*>(gensym("__takeover")->s_thing);
}

bool valid_config(double sr, long vs)
{
    // Written as a negated range so that a NaN rate, for which both comparisons are false, is
    // refused too.
    if (!(sr > 0 && sr <= 768000)) {
        post("dsp: sample rate %g is out of range (above 0, at most 768000)", sr);
        return false;
    }
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64 and
    // is refused. Zero would pass that test, hence the separate lower bound.
    if (vs < 1 || vs > 8192 || (vs & (vs - 1)) != 0) {
        post("dsp: vector size %ld is not a power of two from 1 to 8192", vs);
        return false;
    }
    return true;
}

void begin_running(double sr, long vs, const char* driver)
{
    EngineState& e = engine();
    // Rate and size go in first because takeover_begin reads them back to work out the vector's
    // duration.
    e.sr.store(sr);
    e.vs.store(vs);
    chain_compile(sr, vs);
    e.vectors.store(0);
    takeover_begin();
    e.driver.store(driver);
    e.running.store(1);   // last: drivers run vectors only from here on
}

}  // namespace

EngineState& engine(void)
{
    static EngineState state;
    return state;
}

double config_sr(void)
{
    return s_config_sr.load();
}

long config_vs(void)
{
    return s_config_vs.load();
}

void takeover_begin(void)
{
    EngineState& e = engine();
    // Milliseconds per vector: 64 samples at 48000 Hz give 64 * 1000 / 48000, about 1.333.
    s_vector_ms = static_cast<double>(e.vs.load()) * 1000.0 / e.sr.load();
    s_tv = 0;
    t_sched_takeover* o = takeover_record();
    if (!o)
        return;
    if (o->set_takeover)
        o->set_takeover(&e);
    double now = 0;
    scheduler_gettime(nullptr, &now);
    const double engine_time = std::atomic_ref<double>(o->time).load(std::memory_order_relaxed);
    // Starts from the later of the two clocks, so the time written to the record never steps back
    // at a start.
    s_t0 = engine_time > now ? engine_time : now;
    std::atomic_ref<double>(o->time).store(s_t0, std::memory_order_relaxed);
}

void takeover_vector(bool poll)
{
    ++s_tv;
    // Multiplied out from the start instead of adding to the last time, so rounding errors don't
    // pile up over a long run.
    const double t = s_t0 + static_cast<double>(s_tv) * s_vector_ms;
    t_sched_takeover* o = takeover_record();
    if (!o)
        return;
    std::atomic_ref<double>(o->time).store(t, std::memory_order_relaxed);
    if (o->action)
        o->action();
    // A record without a preempt flag counts as overdrive off. Only the offline runner passes
    // `poll` as true, so only there do due clocks run from this function.
    const bool overdrive = o->preempt && std::atomic_ref<t_uint8>(*o->preempt).load(std::memory_order_relaxed);
    if (poll && !overdrive)
        scheduler_run(scheduler_fromobject(nullptr), t);
}

void takeover_end(void)
{
    t_sched_takeover* o = takeover_record();
    if (o && o->set_takeover)
        o->set_takeover(nullptr);
}

}  // namespace qoraudio

using namespace qoraudio;

QORAUDIO_API long dsp_setconfig(double sr, long vs)
{
    if (!valid_config(sr, vs))
        return -1;
    s_config_sr.store(sr);
    s_config_vs.store(vs);
    // During a run the engine state keeps describing the running chain; dsp_stop copies the new
    // values over for the next start.
    if (!engine().running.load()) {
        engine().sr.store(sr);
        engine().vs.store(vs);
    }
    return 0;
}

QORAUDIO_API long dsp_setdriver(const char* name)
{
    if (name && std::strcmp(name, "null") == 0)
        s_driver_choice.store(0);
    else if (name && std::strcmp(name, "device") == 0)
        s_driver_choice.store(1);
    else
        return -1;
    return 0;
}

QORAUDIO_API const char* dsp_drivername(void)
{
    return engine().driver.load();
}

QORAUDIO_API long dsp_start(void)
{
    engine_init();
    if (engine().running.load())
        return -1;
    if (s_driver_choice.load() == 1) {
        double sr = s_config_sr.load();
        // Passed by address: the device may replace both with the rate and block size it really
        // opened with.
        long vs = s_config_vs.load();
        // blocks that arrive before the chain is built are dropped (not yet running)
        if (s_have_device && s_device.open && s_device.open(s_device.ctx, &sr, &vs) == 0) {
            if (!valid_config(sr, vs)) {
                // the device's blocks are buffered into vectors: keep the configured size
                vs = s_config_vs.load();
                if (!valid_config(sr, vs)) {
                    if (s_device.close)
                        s_device.close(s_device.ctx);
                    sr = 0;
                }
            }
            if (sr > 0) {
                // Drops the part of a vector left over from an earlier run.
                s_device_frames = 0;
                begin_running(sr, vs, "device");
                return 0;
            }
        }
        post("dsp: no audio device, using the null driver");
    }
    begin_running(s_config_sr.load(), s_config_vs.load(), "null");
    // Must follow begin_running: the thread takes its period from the engine's rate and size and
    // runs the chain at once.
    nulldriver_start();
    return 0;
}

QORAUDIO_API void dsp_setdevicedriver(const t_dsp_devicedriver* driver)
{
    // Ignored during a run, so that dsp_stop closes the same driver that dsp_start opened.
    if (engine().running.load())
        return;
    if (driver) {
        s_device = *driver;
        s_have_device = true;
    } else {
        s_device = {nullptr, nullptr, nullptr};
        s_have_device = false;
    }
}

QORAUDIO_API void dsp_device_process(long nframes)
{
    EngineState& e = engine();
    if (!e.running.load() || std::strcmp(e.driver.load(), "device") != 0 || nframes <= 0)
        return;
    const long vs = e.vs.load();
    s_device_frames += nframes;
    // Device blocks need not match the vector size. With 64-sample vectors, a first block of 100
    // frames runs one vector and leaves 36; a second makes 136, which runs two and leaves 8.
    while (s_device_frames >= vs) {
        s_device_frames -= vs;
        chain_run();
        e.vectors.fetch_add(1);
        takeover_vector(false);
    }
}

QORAUDIO_API void dsp_stop(void)
{
    EngineState& e = engine();
    if (!e.running.load())
        return;
    // The driver's name decides how to stop, so it is compared before being set to "off". An
    // offline run has no thread or device to end.
    if (std::strcmp(e.driver.load(), "null") == 0)
        nulldriver_stop();
    else if (std::strcmp(e.driver.load(), "device") == 0 && s_device.close)
        s_device.close(s_device.ctx);
    e.running.store(0);
    takeover_end();
    e.driver.store("off");
    // The device may have run at its own rate; from here the getters report the configuration of
    // the next start.
    e.sr.store(s_config_sr.load());
    e.vs.store(s_config_vs.load());
}

// The count survives a stop and returns to zero in begin_running.
QORAUDIO_API t_int64 dsp_vectorcount(void)
{
    return engine().vectors.load();
}

QORAUDIO_API long dsp_offline_start(double sr, long vs)
{
    engine_init();
    if (!valid_config(sr, vs) || engine().running.load())
        return -1;
    begin_running(sr, vs, "offline");
    return 0;
}

QORAUDIO_API long dsp_offline_run(long nvectors)
{
    EngineState& e = engine();
    if (!e.running.load() || std::strcmp(e.driver.load(), "offline") != 0)
        return 0;
    long done = 0;
    for (; done < nvectors; ++done) {
        chain_run();
        e.vectors.fetch_add(1);
        takeover_vector(true);
    }
    return done;
}

// Leaves a run by the null or device driver alone.
QORAUDIO_API void dsp_offline_stop(void)
{
    if (std::strcmp(engine().driver.load(), "offline") == 0)
        dsp_stop();
}

QORAUDIO_API float sys_getsr(void)
{
    return static_cast<float>(engine().sr.load());
}

QORAUDIO_API int sys_getblksize(void)
{
    return static_cast<int>(engine().vs.load());
}

QORAUDIO_API int sys_getdspstate(void)
{
    return engine().running.load();
}

// The block is zero-filled; a size of zero or less gives null. Release it with t_freebytes, which
// ignores its size argument.
QORAUDIO_API char* t_getbytes(t_ptr_int size)
{
    if (size <= 0)
        return nullptr;
    return static_cast<char*>(std::calloc(1, static_cast<size_t>(size)));
}

QORAUDIO_API void t_freebytes(void* ptr, t_ptr_int)
{
    std::free(ptr);
}
