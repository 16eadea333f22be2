/*
 * Builds the log paths on one base folder, so changing that base moves the folder and both log
 * files together.
 */
#include "log/app_folders.h"

#include "platform/known_folders.h"

namespace mv {

std::filesystem::path product_dir() {
    return platform::local_app_data() / "Mirevalta";
}
std::filesystem::path log_dir() {
    return product_dir() / "logs";
}
std::filesystem::path log_file_path() {
    return log_dir() / "mirevalta.log";
}
std::filesystem::path previous_log_path() {
    return log_dir() / "mirevalta.1.log";
}

}  // namespace mv
