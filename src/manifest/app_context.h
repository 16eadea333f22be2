#pragma once
// Everything the program carries built in, gathered once at start and moved into the desktop shell whole.
#include <memory>
#include <optional>

#include "manifest/app_manifest.h"
#include "manifest/asset_source.h"
#include "manifest/package_info.h"
#include "manifest/permission_catalogue.h"
#include "manifest/permission_set.h"
#include "platform/icon.h"

namespace mv::manifest {

struct AppContext {
    AppManifest config;
    PackageInfo package;
    std::optional<platform::RgbaImage> default_window_icon;
    std::unique_ptr<AssetSource> assets;
    // The access control's tables: every facility's permissions, and what the window "main" is granted.
    PermissionCatalogue catalogue;
    PermissionSet permissions;
};

// Builds the context in its fixed order: configuration, asset source, icon, package information,
// permission catalogue, permission set. The start-up passes embedded_asset_source() (embedded_assets.h).
// Throws only on a broken constant (a program fault).
AppContext build_app_context(std::unique_ptr<AssetSource> assets);

}  // namespace mv::manifest
