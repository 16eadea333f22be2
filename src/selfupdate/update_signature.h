#pragma once
// The decision whether a rebuilt executable is the maker's build of the announced version.
#include <string_view>

#include "common/result.h"
#include "manifest/app_manifest.h"

namespace mv::selfupdate {

// Checks `signature_text` (base64 of a minisign signature file) over `executable` with the updater key of
// the configuration (plugins → updater → pubkey), and that the trusted comment names
// "file:mirevalta-desktop-{version}.exe".
Status verify_update_signature(const manifest::AppManifest& config, std::string_view executable,
                               std::string_view signature_text, std::string_view version);

}  // namespace mv::selfupdate
