#include "asset_pack.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include <brotli/encode.h>
#include <sodium.h>

namespace mv::tools {

namespace fs = std::filesystem;

namespace {

Result<std::string> read_whole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return fail("não foi possível ler " + p.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("não foi possível ler " + p.string());
    return bytes;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Position of `needle` in `hay` from `from`, ignoring ASCII letter case.
std::size_t find_nocase(std::string_view hay, std::string_view needle, std::size_t from) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        bool same = true;
        for (std::size_t j = 0; j < needle.size() && same; ++j) {
            same = ascii_lower(hay[i + j]) == ascii_lower(needle[j]);
        }
        if (same) return i;
    }
    return std::string_view::npos;
}

// Whether an opening tag's attribute text names a "src" attribute.
bool has_src_attribute(std::string_view attributes) {
    std::size_t at = 0;
    while ((at = find_nocase(attributes, "src", at)) != std::string_view::npos) {
        const bool starts = at == 0 || attributes[at - 1] == ' ' || attributes[at - 1] == '\t' ||
                            attributes[at - 1] == '\n' || attributes[at - 1] == '\r';
        std::size_t after = at + 3;
        while (after < attributes.size() && (attributes[after] == ' ' || attributes[after] == '\t'))
            ++after;
        if (starts && after < attributes.size() && attributes[after] == '=') return true;
        at += 3;
    }
    return false;
}

std::string escaped_literal(std::string_view s) {
    static constexpr char kOctal[] = "01234567";
    std::string out = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            out += '\\';
            out += kOctal[(u >> 6) & 7];
            out += kOctal[(u >> 3) & 7];
            out += kOctal[u & 7];
        }
    }
    out += "\"sv";
    return out;
}

}  // namespace

Result<std::vector<SourceFile>> collect_build_output(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        return fail("saída da compilação do cliente não encontrada: " + dir.string());
    std::vector<SourceFile> files;
    fs::recursive_directory_iterator it(dir, fs::directory_options::none, ec);
    if (ec) return fail("não foi possível ler " + dir.string() + ": " + ec.message());
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) return fail("não foi possível ler " + dir.string() + ": " + ec.message());
        const fs::path& p = it->path();
        if (it->is_directory(ec)) continue;
        if (!it->is_regular_file(ec)) return fail("não é um arquivo comum: " + p.string());
        std::string key;
        for (const fs::path& part : fs::relative(p, dir))
            key += "/" + part.string();
        auto bytes = read_whole(p);
        if (!bytes) return fail(bytes.error());
        files.push_back({std::move(key), std::move(*bytes)});
    }
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
    return files;
}

std::string script_digest(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char text[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(text) + "'";
}

std::vector<std::string> inline_script_digests(std::string_view html) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = find_nocase(html, "<script", at)) != std::string_view::npos) {
        const std::size_t tag_end = html.find('>', at);
        if (tag_end == std::string_view::npos) break;
        const std::string_view attributes = html.substr(at + 7, tag_end - at - 7);
        // "<scripts>" or "<script-x>" is another element.
        if (!attributes.empty() && attributes[0] != ' ' && attributes[0] != '\t' && attributes[0] != '\n' &&
            attributes[0] != '\r' && attributes[0] != '/') {
            at += 7;
            continue;
        }
        const std::size_t close = find_nocase(html, "</script", tag_end + 1);
        if (close == std::string_view::npos) break;
        if (!has_src_attribute(attributes)) {
            out.push_back(script_digest(html.substr(tag_end + 1, close - tag_end - 1)));
        }
        at = close + 8;
    }
    return out;
}

Result<std::string> brotli_compress(std::string_view plain, int quality) {
    // The streaming encoder without a size hint: the one-shot call shrinks the window of small inputs,
    // and every stream of the table announces the same window.
    std::unique_ptr<BrotliEncoderState, decltype(&BrotliEncoderDestroyInstance)> s(
        BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), &BrotliEncoderDestroyInstance);
    if (!s ||
        !BrotliEncoderSetParameter(s.get(), BROTLI_PARAM_QUALITY, static_cast<std::uint32_t>(quality)) ||
        !BrotliEncoderSetParameter(s.get(), BROTLI_PARAM_LGWIN, kBrotliWindowBits) ||
        !BrotliEncoderSetParameter(s.get(), BROTLI_PARAM_MODE, BROTLI_MODE_GENERIC)) {
        return fail("falha na compressão Brotli");
    }
    std::string out;
    std::array<std::uint8_t, 1 << 16> chunk;
    std::size_t available_in = plain.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(plain.data());
    while (!BrotliEncoderIsFinished(s.get())) {
        std::size_t available_out = chunk.size();
        std::uint8_t* next_out = chunk.data();
        if (!BrotliEncoderCompressStream(s.get(), BROTLI_OPERATION_FINISH, &available_in, &next_in,
                                         &available_out, &next_out, nullptr)) {
            return fail("falha na compressão Brotli");
        }
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
    }
    return out;
}

Result<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys) {
    if (std::set<std::string_view>(keys.begin(), keys.end()).size() != keys.size()) {
        return fail("chaves repetidas na tabela de arquivos");
    }
    const std::size_t n = keys.size();
    PerfectHash out;
    if (n == 0) return out;
    const std::size_t buckets = (n + 3) / 4;
    constexpr std::uint32_t kUnused = 0xffffffffu;
    for (std::uint64_t seed = 0; seed < 4096; ++seed) {
        std::vector<manifest::HashParts> parts;
        parts.reserve(n);
        std::vector<std::vector<std::uint32_t>> members(buckets);
        for (std::size_t i = 0; i < n; ++i) {
            parts.push_back(manifest::split_hash(manifest::asset_path_hash(keys[i], seed), buckets));
            members[parts.back().bucket].push_back(static_cast<std::uint32_t>(i));
        }
        std::vector<std::uint32_t> order(buckets);
        for (std::uint32_t b = 0; b < buckets; ++b)
            order[b] = b;
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return members[a].size() > members[b].size();
        });

        std::vector<std::uint32_t> slots(n, kUnused);
        std::vector<manifest::SlotDisplacement> displacements(buckets);
        bool placed_all = true;
        for (const std::uint32_t b : order) {
            if (members[b].empty()) continue;
            bool placed = false;
            std::vector<std::size_t> chosen;
            for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
                for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                    chosen.clear();
                    const manifest::SlotDisplacement d{d1, d2};
                    bool fits = true;
                    for (const std::uint32_t k : members[b]) {
                        const std::size_t s = manifest::displaced_slot(parts[k], d, n);
                        if (slots[s] != kUnused ||
                            std::find(chosen.begin(), chosen.end(), s) != chosen.end()) {
                            fits = false;
                            break;
                        }
                        chosen.push_back(s);
                    }
                    if (!fits) continue;
                    for (std::size_t j = 0; j < chosen.size(); ++j)
                        slots[chosen[j]] = members[b][j];
                    displacements[b] = d;
                    placed = true;
                }
            }
            if (!placed) {
                placed_all = false;
                break;
            }
        }
        if (placed_all) {
            out.seed = seed;
            out.displacements = std::move(displacements);
            out.slots = std::move(slots);
            return out;
        }
    }
    return fail("não foi possível montar o hash perfeito da tabela de arquivos");
}

Result<PackedTable> pack_assets(const std::vector<SourceFile>& files, int quality) {
    if (files.empty()) return fail("a saída da compilação do cliente está vazia");
    std::vector<std::optional<Result<std::string>>> streams(files.size());
    std::atomic<std::size_t> next{0};
    const unsigned workers = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
    {
        std::vector<std::jthread> pool;
        for (unsigned w = 0; w < workers; ++w) {
            pool.emplace_back([&] {
                for (std::size_t i = next++; i < files.size(); i = next++) {
                    streams[i] = brotli_compress(files[i].bytes, quality);
                }
            });
        }
    }

    PackedTable table;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!*streams[i]) return fail(streams[i]->error() + ": " + files[i].key);
        const std::string& stream = **streams[i];
        table.entries.push_back({files[i].key, table.blob.size(), stream.size(), files[i].bytes.size()});
        table.blob += stream;
        keys.push_back(files[i].key);
        if (ends_with(files[i].key, ".js")) table.script_hashes.push_back(script_digest(files[i].bytes));
        if (ends_with(files[i].key, ".html")) {
            table.page_hashes.emplace_back(files[i].key, inline_script_digests(files[i].bytes));
        }
    }
    std::sort(table.script_hashes.begin(), table.script_hashes.end());
    auto hash = build_perfect_hash(keys);
    if (!hash) return fail(hash.error());
    table.hash = std::move(*hash);
    return table;
}

std::string render_index_source(const PackedTable& table, std::string_view blob_symbol) {
    std::string s;
    s += "// Generated by the asset-table generator from the web client's build output. Do not edit.\n";
    s += "#include <cstdint>\n#include <string_view>\n\n#include \"manifest/embedded_assets.h\"\n\n";
    s += "extern \"C\" const std::uint8_t " + std::string(blob_symbol) + "_begin[];\n\n";
    s += "namespace mv::manifest {\n\nnamespace {\n\nusing namespace std::string_view_literals;\n\n";

    s += "constexpr AssetRecord kEntries[] = {\n";
    for (const PackedEntry& e : table.entries) {
        s += "    {" + escaped_literal(e.key) + ", " + std::to_string(e.offset) + "u, " +
             std::to_string(e.size) + "u, " + std::to_string(e.plain_size) + "u},\n";
    }
    s += "};\n\nconstexpr SlotDisplacement kDisplacements[] = {\n";
    for (const auto& d : table.hash.displacements) {
        s += "    {" + std::to_string(d.d1) + "u, " + std::to_string(d.d2) + "u},\n";
    }
    s += "};\n\nconstexpr std::uint32_t kSlots[] = {\n";
    for (const std::uint32_t slot : table.hash.slots)
        s += "    " + std::to_string(slot) + "u,\n";
    s += "};\n\n";

    const auto list = [&](const std::string& name, const std::vector<std::string>& items) {
        if (items.empty()) return;
        s += "constexpr std::string_view " + name + "[] = {\n";
        for (const std::string& item : items)
            s += "    " + escaped_literal(item) + ",\n";
        s += "};\n\n";
    };
    list("kScriptHashes", table.script_hashes);
    for (std::size_t i = 0; i < table.page_hashes.size(); ++i) {
        list("kPageDigests" + std::to_string(i), table.page_hashes[i].second);
    }
    if (!table.page_hashes.empty()) {
        s += "constexpr PageHashes kPageHashes[] = {\n";
        for (std::size_t i = 0; i < table.page_hashes.size(); ++i) {
            const bool empty = table.page_hashes[i].second.empty();
            s += "    {" + escaped_literal(table.page_hashes[i].first) + ", " +
                 (empty ? std::string("{}") : "kPageDigests" + std::to_string(i)) + "},\n";
        }
        s += "};\n\n";
    }
    s += "}  // namespace\n\n";
    s += "AssetTableData embedded_asset_table_data() {\n    return {kEntries,\n            " +
         std::to_string(table.hash.seed) +
         "u,\n            kDisplacements,\n            kSlots,\n            {" + std::string(blob_symbol) +
         "_begin, " + std::to_string(table.blob.size()) + "u},\n            " +
         (table.script_hashes.empty() ? "{}" : "kScriptHashes") + ",\n            " +
         (table.page_hashes.empty() ? "{}" : "kPageHashes") + "};\n}\n\n}  // namespace mv::manifest\n";
    return s;
}

}  // namespace mv::tools
