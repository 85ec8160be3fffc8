// Parameter value text: display text in each unit style against snprintf of
// the same format, and typed text read back against strtod.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "parameter/param_object.h"
#include "qor/qor.h"

namespace {

// The conversions in fmt must match the arguments BM_Snprintf passes for that style: a long, a
// string and a long, or a double.
struct Style {
    int32_t style;
    double value;
    const char* fmt;   // what snprintf does for the same value
};

// The benchmark argument is an index into this table, so a row added or removed changes the
// DenseRange bounds below.
const Style kStyles[] = {
    {PARAM_UNIT_INT, 42.4, "%ld"},        {PARAM_UNIT_FLOAT, 3.14159, "%.2f"},
    {PARAM_UNIT_MS, 500, "%.0f ms"},      {PARAM_UNIT_HZ, 2500, "%.2f kHz"},
    {PARAM_UNIT_DB, -6, "%.1f dB"},       {PARAM_UNIT_PERCENT, 49.9, "%.1f %%"},
    {PARAM_UNIT_PAN, -20, "%ldL"},        {PARAM_UNIT_SEMITONES, 3.2, "+%ld st"},
    {PARAM_UNIT_MIDI, 60, "%s%ld"},       {PARAM_UNIT_NATIVE, 3.14159, "%.2f"},
};

// Defaults go in first, since they could otherwise overwrite the fields set here. The range -1000
// to 100000 holds every value in kStyles.
t_param_object makeRecord(int32_t style)
{
    t_param_object p{};
    param_object_setdefaults(&p);
    p.parameter_unitstyle = style;
    p.parameter_mmin = -1000;
    p.parameter_mmax = 100000;
    return p;
}

void BM_DisplayText(benchmark::State& state)
{
    const Style& s = kStyles[state.range(0)];
    t_param_object p = makeRecord(s.style);
    char buf[256];
    for (auto _ : state) {
        param_object_parameter_valuetostring(&p, buf, sizeof buf, s.value);
        benchmark::DoNotOptimize(buf);
    }
}

void BM_Snprintf(benchmark::State& state)
{
    const Style& s = kStyles[state.range(0)];
    char buf[256];
    double v = s.value;
    for (auto _ : state) {
        // Makes the compiler treat v as changed in each pass, so the formatting cannot be worked
        // out once ahead of the loop.
        benchmark::DoNotOptimize(v);
        // These formats take a long: 42.4 becomes 42.9 and is cut to 42, and 3.2 becomes 3.7 and
        // prints "+3 st".
        if (s.style == PARAM_UNIT_INT || s.style == PARAM_UNIT_PAN || s.style == PARAM_UNIT_SEMITONES)
            std::snprintf(buf, sizeof buf, s.fmt, static_cast<long>(v + 0.5));
        else if (s.style == PARAM_UNIT_MIDI)
            std::snprintf(buf, sizeof buf, s.fmt, "C", static_cast<long>(v) / 12 - 2);
        else if (s.style == PARAM_UNIT_HZ)
            std::snprintf(buf, sizeof buf, s.fmt, v / 1000);
        else
            std::snprintf(buf, sizeof buf, s.fmt, v);
        benchmark::DoNotOptimize(buf);
    }
}

void BM_CustomText(benchmark::State& state)
{
    t_param_object p = makeRecord(PARAM_UNIT_CUSTOM);
    // The symbol is made ahead of the loop, which leaves gensym out of the timing.
    p.parameter_units = gensym("half");
    char buf[256];
    for (auto _ : state) {
        param_object_parameter_valuetostring(&p, buf, sizeof buf, 3.14159);
        benchmark::DoNotOptimize(buf);
    }
}

void BM_TypedText(benchmark::State& state)
{
    t_param_object p = makeRecord(PARAM_UNIT_HZ);
    for (auto _ : state) {
        double v = 0;
        param_object_parameter_stringtovalue(&p, &v, "1.5 khz");
        benchmark::DoNotOptimize(v);
    }
}

void BM_Strtod(benchmark::State& state)
{
    const char* text = "1.5 khz";
    for (auto _ : state) {
        benchmark::DoNotOptimize(text);
        // Parsing stops at the space and returns 1.5, so the reference covers the number but not
        // the unit.
        double v = std::strtod(text, nullptr);
        benchmark::DoNotOptimize(v);
    }
}

}   // namespace

// Both ends are included: ten runs, one per row of kStyles. Equal arguments here and in
// BM_Snprintf compare the same style and value.
BENCHMARK(BM_DisplayText)->DenseRange(0, 9);
BENCHMARK(BM_Snprintf)->DenseRange(0, 9);
BENCHMARK(BM_CustomText);
BENCHMARK(BM_TypedText);
BENCHMARK(BM_Strtod);
