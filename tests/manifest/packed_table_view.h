/*
 * Turns a tools::PackedTable into the AssetTableData that an AssetTable reads. The constructor
 * does all the work: it builds the record, script and page lists in vectors of its own, then fills
 * data_ from them. The blob bytes and the text of the hashes stay where they are in the packed
 * table, which therefore has to outlive the view.
 */
#pragma once
// An AssetTable over a table the generator packed in memory, as the generated index would lay it down.
#include <string_view>
#include <vector>

#include "asset_pack.h"
#include "manifest/asset_table.h"

namespace mv::test {

class PackedTableView {
  public:
    explicit PackedTableView(const tools::PackedTable& t) {
        for (const auto& e : t.entries)
            records_.push_back({e.key, e.offset, e.size, e.plain_size});
        for (const auto& h : t.script_hashes)
            scripts_.push_back(h);
        // Room for one digest list per page is made first, so digests_ does not reallocate while
        // pages_ is being built from digests_.back().
        digests_.reserve(t.page_hashes.size());
        for (const auto& [page, list] : t.page_hashes) {
            digests_.emplace_back(list.begin(), list.end());
            pages_.push_back({page, digests_.back()});
        }
        data_.entries = records_;
        data_.seed = t.hash.seed;
        data_.displacements = t.hash.displacements;
        data_.slots = t.hash.slots;
        data_.blob = {reinterpret_cast<const std::uint8_t*>(t.blob.data()), t.blob.size()};
        data_.script_hashes = scripts_;
        data_.page_hashes = pages_;
    }
    PackedTableView(const PackedTableView&) = delete;
    PackedTableView& operator=(const PackedTableView&) = delete;

    manifest::AssetTable table() const { return manifest::AssetTable(data_); }
    const manifest::AssetTableData& data() const { return data_; }

  private:
    std::vector<manifest::AssetRecord> records_;
    std::vector<std::string_view> scripts_;
    std::vector<std::vector<std::string_view>> digests_;
    std::vector<manifest::PageHashes> pages_;
    manifest::AssetTableData data_;
};

}  // namespace mv::test
