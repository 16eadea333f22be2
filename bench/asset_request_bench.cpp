// Asset requests over the whole embedded table: lookup plus Brotli decode, measured in bytes of plain
// output per second (the budget is at least 300 MB/s). Beside it, the decoder's own one-shot decode of the
// same streams into buffers of the right size, the best the library can do with them.
#include <benchmark/benchmark.h>

#include <brotli/decode.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "manifest/app_manifest.h"
#include "manifest/build_config.h"
#include "manifest/embedded_assets.h"

namespace {

using mv::manifest::AssetTable;
using mv::manifest::embedded_asset_table_data;

std::vector<std::string> keys_of(const AssetTable& table) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < table.size(); ++i)
        keys.emplace_back(table.entry(i).key);
    return keys;
}

// Minor page faults of the process so far: memory that the heap handed back to the system and took again
// shows here, whatever the machine's load.
long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

std::int64_t plain_bytes(const AssetTable& table) {
    std::int64_t total = 0;
    for (const auto& key : keys_of(table))
        total += static_cast<std::int64_t>(table.lookup(key)->size());
    return total;
}

// What the embedded-file protocol does for each request: lookup, decode, content type, a page's policy.
void BM_AssetRequestWholeTable(benchmark::State& state) {
    const mv::manifest::TableAssetSource source(
        AssetTable(embedded_asset_table_data()),
        mv::manifest::content_security_policy(mv::manifest::SERVICE_ORIGIN));
    const auto keys = keys_of(source.table());
    for (auto _ : state) {
        for (const auto& key : keys)
            benchmark::DoNotOptimize(source.get(key));
    }
    state.SetBytesProcessed(state.iterations() * plain_bytes(source.table()));
}
BENCHMARK(BM_AssetRequestWholeTable)->Unit(benchmark::kMillisecond);

void BM_AssetLookupDecodeWholeTable(benchmark::State& state) {
    const AssetTable table(embedded_asset_table_data());
    const auto keys = keys_of(table);
    const long faults = minor_faults();
    for (auto _ : state) {
        for (const auto& key : keys)
            benchmark::DoNotOptimize(table.lookup(key));
    }
    state.counters["faults_per_table"] =
        static_cast<double>(minor_faults() - faults) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * plain_bytes(table));
}
BENCHMARK(BM_AssetLookupDecodeWholeTable)->Unit(benchmark::kMillisecond);

void BM_BrotliOneShotWholeTable(benchmark::State& state) {
    const AssetTable table(embedded_asset_table_data());
    std::vector<std::string> out;
    for (const auto& key : keys_of(table))
        out.push_back(*table.lookup(key));
    const long faults = minor_faults();
    for (auto _ : state) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            const auto stream = table.entry(i).data;
            std::size_t size = out[i].size();
            BrotliDecoderDecompress(stream.size(), stream.data(), &size,
                                    reinterpret_cast<std::uint8_t*>(out[i].data()));
            benchmark::DoNotOptimize(out[i].data());
        }
    }
    state.counters["faults_per_table"] =
        static_cast<double>(minor_faults() - faults) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * plain_bytes(table));
}
BENCHMARK(BM_BrotliOneShotWholeTable)->Unit(benchmark::kMillisecond);

// The lookup alone: one hash and one comparison per path.
void BM_AssetFind(benchmark::State& state) {
    const AssetTable table(embedded_asset_table_data());
    const auto keys = keys_of(table);
    for (auto _ : state) {
        for (const auto& key : keys)
            benchmark::DoNotOptimize(table.find(key));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
}
BENCHMARK(BM_AssetFind);

}  // namespace
