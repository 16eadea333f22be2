#pragma once
// The product's per-user folders. Each function only computes its path; whoever writes creates the folder.
#include <filesystem>

namespace mv {

// "<local application data>/Mirevalta".
std::filesystem::path product_dir();
// "<product>/logs".
std::filesystem::path log_dir();
// "<product>/logs/mirevalta.log".
std::filesystem::path log_file_path();
// "<product>/logs/mirevalta.1.log".
std::filesystem::path previous_log_path();

}  // namespace mv
