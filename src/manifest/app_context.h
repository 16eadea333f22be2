#pragma once
// Everything the program carries built in, gathered once at start and moved into the desktop shell whole.
#include <memory>
#include <optional>

#include "manifest/app_manifest.h"
#include "manifest/asset_source.h"
#include "manifest/package_info.h"
#include "platform/icon.h"

namespace mv::manifest {

struct AppContext {
    AppManifest config;
    PackageInfo package;
    std::optional<platform::RgbaImage> default_window_icon;
    std::unique_ptr<AssetSource> assets;
};

// Builds the context in its fixed order. Throws only on a broken constant (a program fault).
AppContext build_app_context(std::unique_ptr<AssetSource> assets);

}  // namespace mv::manifest
