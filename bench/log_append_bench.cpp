// Log append throughput: lines per second through the whole append (lock, size check, open, write, close).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "log/app_log.h"

namespace {

void BM_AppendLogLine(benchmark::State& state) {
    char tmpl[] = "/tmp/mv-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(tmpl);
    ::setenv("LOCALAPPDATA", root.c_str(), 1);
    const std::string message(static_cast<std::size_t>(state.range(0)), 'm');
    for (auto _ : state)
        mv::append_log_line("info", "motor", message);
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_AppendLogLine)->Arg(80)->Arg(2000)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace
