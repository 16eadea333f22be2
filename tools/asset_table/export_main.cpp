// mv-asset-export OUT_DIR [--streams]
// Writes every asset of the embedded table as the embedded-file protocol answers it (a page with its
// nonce filled in) under OUT_DIR/files, and OUT_DIR/headers.json with each path's content type and policy,
// so a test server can hand a browser exactly what the program would. With --streams, also each stored
// Brotli stream as OUT_DIR/streams/<path>.br, for comparing decoders.
#include <cstdio>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/atomic_file.h"
#include "manifest/app_manifest.h"
#include "manifest/build_config.h"
#include "manifest/embedded_assets.h"

int main(int argc, char** argv) {
    const bool streams = argc == 3 && std::string_view(argv[2]) == "--streams";
    if (argc != 2 && !streams) {
        std::fprintf(stderr, "uso: mv-asset-export PASTA [--streams]\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path out = argv[1];
    const mv::manifest::TableAssetSource source(
        mv::manifest::AssetTable(mv::manifest::embedded_asset_table_data()),
        mv::manifest::content_security_policy(mv::manifest::SERVICE_ORIGIN));
    const mv::manifest::AssetTable& table = source.table();
    nlohmann::ordered_json headers = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string key(table.entry(i).key);
        const auto asset = source.get(key);
        if (!asset) {
            std::fprintf(stderr, "mv-asset-export: %s não decodifica\n", key.c_str());
            return 1;
        }
        const fs::path target = out / "files" / key.substr(1);
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (auto s = mv::write_file_atomically(target, asset->bytes); !s) {
            std::fprintf(stderr, "mv-asset-export: %s\n", s.error().c_str());
            return 1;
        }
        if (streams) {
            const auto data = table.entry(i).data;
            const fs::path br = out / "streams" / (key.substr(1) + ".br");
            fs::create_directories(br.parent_path(), ec);
            const std::string_view stored(reinterpret_cast<const char*>(data.data()), data.size());
            if (auto s = mv::write_file_atomically(br, stored); !s) {
                std::fprintf(stderr, "mv-asset-export: %s\n", s.error().c_str());
                return 1;
            }
        }
        headers[key] = {{"type", asset->mime_type},
                        {"csp", asset->csp ? nlohmann::ordered_json(*asset->csp) : nullptr}};
    }
    if (auto s = mv::write_file_atomically(out / "headers.json", headers.dump(2)); !s) {
        std::fprintf(stderr, "mv-asset-export: %s\n", s.error().c_str());
        return 1;
    }
    return 0;
}
