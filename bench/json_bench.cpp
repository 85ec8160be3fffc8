// JSON reading and writing on patcher-like documents, beside RapidJSON parsing
// the same text into its DOM and writing that DOM: bytes per second of each
// (reading into dictionaries aims at >= 1/3 of the DOM parse; writing at least
// as fast as RapidJSON's writer). The argument selects the document: 1 about
// 1 MB, 6 about 6 MB, 10 about 10 MB (nested subpatchers make the generator
// overshoot its target, so each target is chosen for the size it yields).
// Reading must scale linearly: bytes per second should not fall with size.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <string>

#include "patcher_json_gen.h"
#include "qor/qor.h"

namespace {

const std::string& document(int64_t which)
{
    static const std::string small = qortest::PatcherJsonGenerator(42).make(340 << 10);
    static const std::string large = qortest::PatcherJsonGenerator(42).make(1 << 20);
    static const std::string huge = qortest::PatcherJsonGenerator(42).make(1700 << 10);
    return which == 1 ? small : which == 6 ? large : huge;
}

void BM_qor_read(benchmark::State& state)
{
    const std::string& doc = document(state.range(0));
    t_jsonreader* r = jsonreader_new();
    // One untimed read first: a large document otherwise runs once, on memory
    // the process has never touched, while small ones and RapidJSON run warm.
    {
        t_atom out{};
        if (jsonreader_parse_len(r, doc.data(), static_cast<t_atom_long>(doc.size()), &out) == 0)
            object_free(out.a_w.w_obj);
    }
    for (auto _ : state) {
        t_atom out{};
        if (jsonreader_parse_len(r, doc.data(), static_cast<t_atom_long>(doc.size()), &out) != 0) {
            state.SkipWithError("parse failed");
            break;
        }
        object_free(out.a_w.w_obj);
    }
    object_free(r);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
    state.counters["bytes"] = static_cast<double>(doc.size());
}

void BM_rapidjson_dom_read(benchmark::State& state)
{
    const std::string& doc = document(state.range(0));
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(doc.data(), doc.size());
        if (d.HasParseError()) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(d.MemberCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_qor_write(benchmark::State& state)
{
    const std::string& doc = document(state.range(0));
    t_dictionary* d = dictionary_fromjson(doc.c_str());
    size_t bytes = 0;
    for (auto _ : state) {
        t_jsonwriter* w = jsonwriter_new();
        jsonwriter_writedictionary(w, d);
        t_handle h = nullptr;
        jsonwriter_getoutput(w, &h);
        bytes = std::strlen(*h);
        object_free(w);
    }
    object_free(d);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_rapidjson_write(benchmark::State& state)
{
    const std::string& doc = document(state.range(0));
    rapidjson::Document d;
    d.Parse(doc.data(), doc.size());
    size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer sb;
        rapidjson::Writer<rapidjson::StringBuffer> writer(sb);
        d.Accept(writer);
        bytes = sb.GetSize();
        benchmark::DoNotOptimize(sb.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

BENCHMARK(BM_qor_read)->Arg(1)->Arg(6)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rapidjson_dom_read)->Arg(1)->Arg(6)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qor_write)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rapidjson_write)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);
