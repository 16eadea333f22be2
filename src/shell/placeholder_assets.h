#pragma once
// The page shown until the web client's asset table is built into the program.
#include <memory>

#include "manifest/asset_source.h"

namespace mv::shell {

std::unique_ptr<manifest::AssetSource> placeholder_assets();

}  // namespace mv::shell
