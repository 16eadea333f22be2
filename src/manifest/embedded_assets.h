#pragma once
// The asset source of the embedded-file protocol: answers each request from the asset table, never from
// the disk.
#include <memory>
#include <string>

#include "manifest/asset_source.h"
#include "manifest/asset_table.h"

namespace mv::manifest {

// The table the build linked into this executable (generated from the web client's build output).
AssetTableData embedded_asset_table_data();

class TableAssetSource final : public AssetSource {
  public:
    // `policy` is the manifest's content security policy, sent with every page.
    TableAssetSource(AssetTable table, std::string policy);

    // The plain bytes of exactly `path` with their content type; a page also gets its policy with the
    // script digests and a fresh style nonce, which replaces the page's placeholder. Nothing for an
    // unknown path or a stream that does not decode.
    std::optional<Asset> get(std::string_view path) const override;

    const AssetTable& table() const { return table_; }

  private:
    AssetTable table_;
    std::string policy_;
};

// The source over the embedded table with the built-in policy; what the start-up hands to the context.
std::unique_ptr<AssetSource> embedded_asset_source();

}  // namespace mv::manifest
