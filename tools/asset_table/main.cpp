// mv-asset-pack BUILD_OUTPUT BLOB INDEX [--quality=N]
// Writes the web client's build output as the asset table: BLOB holds the Brotli streams back to back,
// INDEX the C++ source of the table over them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sodium.h>

#include "asset_pack.h"
#include "common/atomic_file.h"

namespace {

// Arguments are checked first, then libsodium is started and the build output is collected and
// packed in memory; the two output files are written only once all of that has succeeded. Bad
// arguments exit with 2 through the usage text, a failed later step with 1 and a message on
// stderr.
int usage() {
    std::fprintf(stderr, "uso: mv-asset-pack SAIDA_DO_CLIENTE BLOB INDICE [--quality=N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) return usage();
    // 11 is Brotli's highest quality, used when no option is given.
    int quality = 11;
    if (argc == 5) {
        const std::string_view opt = argv[4];
        if (opt.rfind("--quality=", 0) != 0) return usage();
        // Skips the 10 characters of the prefix, so "--quality=5" is parsed from "5".
        quality = std::atoi(argv[4] + 10);
        if (quality < 0 || quality > 11) return usage();
    }
    // A repeated initialisation returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) {
        std::fprintf(stderr, "mv-asset-pack: libsodium não iniciou\n");
        return 1;
    }
    auto files = mv::tools::collect_build_output(argv[1]);
    if (!files) {
        std::fprintf(stderr, "mv-asset-pack: %s\n", files.error().c_str());
        return 1;
    }
    auto table = mv::tools::pack_assets(*files, quality);
    if (!table) {
        std::fprintf(stderr, "mv-asset-pack: %s\n", table.error().c_str());
        return 1;
    }
    std::uint64_t plain = 0;
    for (const auto& e : table->entries)
        plain += e.plain_size;
    // Blob and index come from the same table and belong together, so replace them as a pair.
    if (auto s = mv::write_file_atomically(argv[2], table->blob); !s) {
        std::fprintf(stderr, "mv-asset-pack: %s: %s\n", argv[2], s.error().c_str());
        return 1;
    }
    if (auto s = mv::write_file_atomically(argv[3], mv::tools::render_index_source(*table, "mv_web_assets"));
        !s) {
        std::fprintf(stderr, "mv-asset-pack: %s: %s\n", argv[3], s.error().c_str());
        return 1;
    }
    // The cast matches %llu on platforms where std::uint64_t is unsigned long.
    std::printf("asset table: %zu files, %zu scripts, %llu bytes plain, %zu compressed\n",
                table->entries.size(), table->script_hashes.size(), static_cast<unsigned long long>(plain),
                table->blob.size());
    return 0;
}
