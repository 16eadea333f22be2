#pragma once
// Showing a file in the desktop's file manager.
#include <filesystem>
#include <memory>

#include "common/result.h"

namespace mv::platform {

class FileReveal {
  public:
    virtual ~FileReveal() = default;
    // Opens a file manager window with `file` selected (or its folder, when no file manager can select);
    // not waited for. Fails with the system's text when nothing could be opened.
    virtual Status show_in_folder(const std::filesystem::path& file) = 0;
};

std::unique_ptr<FileReveal> make_file_reveal();

}  // namespace mv::platform
