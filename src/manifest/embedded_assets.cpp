/*
 * Turns a table lookup into a response: the decoded bytes get a content type, and that type alone
 * decides whether the asset is treated as a page with a policy and nonce or passed on unchanged.
 */
#include "manifest/embedded_assets.h"

#include <utility>

#include "manifest/app_manifest.h"
#include "manifest/build_config.h"
#include "manifest/content_type.h"
#include "manifest/page_policy.h"

namespace mv::manifest {

TableAssetSource::TableAssetSource(AssetTable table, std::string policy)
    : table_(table), policy_(std::move(policy)) {
    // Fails here, at context build, rather than at the first page load.
    (void)make_style_nonce();
}

std::optional<Asset> TableAssetSource::get(std::string_view path) const {
    std::optional<std::string> bytes = table_.lookup(path);
    if (!bytes) return std::nullopt;
    Asset asset;
    asset.mime_type = std::string(content_type_for(path, *bytes));
    if (asset.mime_type == kPageType) {
        // One nonce per response, used for both the policy and the markup. Two separate calls
        // would give different values, and the browser would then refuse the page's style element.
        const std::string nonce = make_style_nonce();
        const std::vector<std::string_view> hashes = table_.script_hashes(path);
        asset.csp = page_policy(policy_, hashes, nonce);
        asset.bytes = insert_style_nonce(std::move(*bytes), nonce);
    } else {
        asset.bytes = std::move(*bytes);
    }
    return asset;
}

std::unique_ptr<AssetSource> embedded_asset_source() {
    return std::make_unique<TableAssetSource>(AssetTable(embedded_asset_table_data()),
                                              content_security_policy(SERVICE_ORIGIN));
}

}  // namespace mv::manifest
