// JSON reading and writing on a 1 MB patcher-like document, beside RapidJSON
// parsing the same text into its DOM and writing that DOM: bytes per second of
// each (reading into dictionaries aims at >= 1/3 of the DOM parse; writing at
// least as fast as RapidJSON's writer).
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <string>

#include "patcher_json_gen.h"
#include "qor/qor.h"

namespace {

const std::string& document()
{
    static const std::string doc = qortest::PatcherJsonGenerator(42).make(1 << 20);
    return doc;
}

void BM_qor_read(benchmark::State& state)
{
    const std::string& doc = document();
    t_jsonreader* r = jsonreader_new();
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
}

void BM_rapidjson_dom_read(benchmark::State& state)
{
    const std::string& doc = document();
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
    const std::string& doc = document();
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
    const std::string& doc = document();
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

BENCHMARK(BM_qor_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rapidjson_dom_read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qor_write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rapidjson_write)->Unit(benchmark::kMillisecond);
