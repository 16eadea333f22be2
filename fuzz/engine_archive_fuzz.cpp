// The engine archive: any bytes unpacked into an engine folder that already holds an earlier engine with a
// link of its own. Whatever is taken, nothing lands outside the folder and no link in it leads outside.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "stream/engine_unpack.h"

namespace fs = std::filesystem;

namespace {

// A folder of this process's own under the temporary folder, removed when the process ends.
struct Scratch {
    fs::path root;
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "mv-fuzz-engine-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        root = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

const fs::path& scratch_root() {
    static const Scratch scratch;
    return scratch.root;
}

// Every link under `folder`, followed by the system, stays in it (or leads nowhere).
bool links_stay_inside(const fs::path& folder) {
    const fs::path real_folder = fs::canonical(folder);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        std::error_code resolve;
        const fs::path target = fs::weakly_canonical(it->path(), resolve);
        if (resolve) continue;
        const auto rel = target.lexically_relative(real_folder);
        if (rel.empty() || *rel.begin() == "..") return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& root = scratch_root();
    const fs::path folder = root / "engine";
    const fs::path archive = root / "engine.archive";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder / "lib", ec);
    { std::ofstream(folder / "ffmpeg") << "engine 1"; }
    fs::create_directory_symlink("lib", folder / "l", ec);
    {
        std::ofstream(archive, std::ios::binary)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    static_cast<void>(mv::stream::unpack_archive(archive, folder, "ffmpeg"));
    if (!links_stay_inside(folder)) __builtin_trap();
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        const auto name = entry.path().filename();
        if (name != "engine" && name != "engine.archive") __builtin_trap();  // something landed beside it
    }
    return 0;
}
