#pragma once
// A file manager that records the files it was asked to show.
#include <vector>

#include "platform/clip_files_reveal.h"

namespace mv::platform {

class FakeFileReveal final : public FileReveal {
  public:
    Status show_in_folder(const std::filesystem::path& file) override {
        shown.push_back(file);
        return {};
    }

    std::vector<std::filesystem::path> shown;
};

}  // namespace mv::platform
