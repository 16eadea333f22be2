/*
 * Gives a test its own directory behind LOCALAPPDATA, with helpers to list, read and write files
 * and to capture a command's output. The variable belongs to the whole process, so nested
 * ScratchAppData objects must end in reverse order of creation. The reading helpers give empty
 * results on failure, so a missing file and an empty one look alike.
 */
#pragma once
// A scratch LOCALAPPDATA for one test: created fresh, removed afterwards, the variable restored.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace mv::test {

class ScratchAppData {
  public:
    ScratchAppData() {
        char tmpl[] = "/tmp/mv-test-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
        root_ = ::mkdtemp(tmpl);
        // Copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("LOCALAPPDATA")) previous_ = old;
        ::setenv("LOCALAPPDATA", root_.c_str(), 1);
    }
    ~ScratchAppData() {
        // An unset variable is unset again, not left as an empty string.
        if (previous_) {
            ::setenv("LOCALAPPDATA", previous_->c_str(), 1);
        } else {
            ::unsetenv("LOCALAPPDATA");
        }
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ScratchAppData(const ScratchAppData&) = delete;
    ScratchAppData& operator=(const ScratchAppData&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path product() const { return root_ / "Mirevalta"; }

  private:
    std::filesystem::path root_;
    std::optional<std::string> previous_;
};

// The names in `dir` (not below it), sorted; none when it cannot be read.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // With an error code, a directory that cannot be opened gives the end iterator and the loop
    // does not run.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The standard output of a shell command, without its last newline.
inline std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    // Strips a whole run of newlines: "a\n\n" becomes "a".
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

}  // namespace mv::test
