// Applying a delta patch to an executable of this release's size (about 19 MB): the Brotli decode and the
// patch, in memory, against Debian's bspatch (a process of its own, reading and writing files) on the same
// change. The change is made like a release: bytes changed here and there and blocks inserted, diffed by
// Debian's bsdiff and re-framed into the patch format.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "../tests/selfupdate/patch_fixtures.h"
#include "selfupdate/bspatch.h"
#include "selfupdate/delta_update.h"
#include "selfupdate/patch_decompress.h"

namespace {
namespace fs = std::filesystem;

constexpr std::size_t kExeSize = 19u << 20;

// Real machine code: the system's shared libraries, one after another.
std::string machine_code(std::size_t size) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator("/usr/lib/x86_64-linux-gnu")) {
        if (e.is_regular_file() && !e.is_symlink() &&
            e.path().filename().string().find(".so") != std::string::npos) {
            files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::string out;
    for (const fs::path& f : files) {
        if (out.size() >= size) break;
        out += mv::test::slurp(f);
    }
    std::mt19937 rng(3);
    while (out.size() < size)
        out.push_back(static_cast<char>(rng() % 32));
    out.resize(size);
    return out;
}

struct Fixture {
    fs::path dir;
    std::string old_exe, new_exe, body;

    Fixture() {
        char tmpl[] = "/tmp/mv-bench-delta-XXXXXX";
        dir = ::mkdtemp(tmpl);
        old_exe = machine_code(kExeSize);
        new_exe = old_exe;
        std::mt19937 rng(1);
        for (int i = 0; i < 2000; ++i)
            new_exe[rng() % new_exe.size()] = static_cast<char>(rng());
        for (int i = 0; i < 20; ++i) {
            std::string block(100 + rng() % 4900, '\0');
            for (char& c : block)
                c = static_cast<char>(rng());
            new_exe.insert(rng() % new_exe.size(), block);
        }
        mv::test::spill(dir / "old", old_exe);
        mv::test::spill(dir / "new", new_exe);
        body = mv::test::brotli(mv::test::bsdiff_records(dir / "old", dir / "new"), 9, 24);
        // Debian's own patch of the same change, for bspatch.
        mv::test::run_tool(
            {"bsdiff", (dir / "old").string(), (dir / "new").string(), (dir / "patch").string()});
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_ApplyDeltaPatch(benchmark::State& state) {
    const Fixture& f = fixture();
    const std::size_t capacity = f.old_exe.size() + f.old_exe.size() / 4;
    const std::size_t limit = mv::selfupdate::patch_size_limit(f.old_exe.size());
    bool same = false;
    for (auto _ : state) {
        // As the command does it: fresh buffers every time.
        const mv::Result<mv::selfupdate::ByteBuffer> patch =
            mv::selfupdate::decompress_patch(f.body, limit, capacity);
        mv::selfupdate::ByteBuffer out;
        if (!patch || !out.reserve(capacity) ||
            !mv::selfupdate::bspatch(f.old_exe, patch->view(), out, limit).ok()) {
            state.SkipWithError("patch failed");
            break;
        }
        same = out.view() == f.new_exe;
    }
    if (!same) state.SkipWithError("output differs from the new executable");
    state.counters["body_kB"] = static_cast<double>(f.body.size()) / 1024;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.new_exe.size()));
}
BENCHMARK(BM_ApplyDeltaPatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DebianBspatch(benchmark::State& state) {
    const Fixture& f = fixture();
    const std::string old = (f.dir / "old").string(), out = (f.dir / "out").string(),
                      patch = (f.dir / "patch").string();
    for (auto _ : state) {
        if (mv::test::run_tool({"bspatch", old, out, patch}) != 0) {
            state.SkipWithError("bspatch failed");
            break;
        }
    }
    state.counters["patch_kB"] = static_cast<double>(fs::file_size(f.dir / "patch")) / 1024;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.new_exe.size()));
}
BENCHMARK(BM_DebianBspatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
