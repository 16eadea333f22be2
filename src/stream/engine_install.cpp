/*
 * Installs an engine build as a chain of blocking steps, each of which must succeed before the
 * next: download, digest check, unpacking, a check that the executable is there, and the version
 * record. The archive lies in the engine folder only while it is worked on.
 */
#include "stream/engine_install.h"

#include <fcntl.h>

#include <cstdio>
#include <system_error>

#include "common/atomic_file.h"
#include "common/open_beneath.h"
#include "common/os_error.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "stream/encoder_probe.h"
#include "stream/engine_download.h"
#include "stream/engine_paths.h"
#include "stream/engine_unpack.h"
#include "stream/file_digest.h"

namespace mv::stream {
namespace fs = std::filesystem;

namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void remove_quietly(const fs::path& p) {
    // The error_code overload does not throw on a file system error, so a failed removal cannot
    // hide the result being returned.
    std::error_code ec;
    fs::remove(p, ec);
}

}  // namespace

bool digest_matches(std::string_view expected, std::string_view actual_hex) {
    const std::string_view e = trim_unicode_white_space(expected);
    // Without the equal length, a shortened digest would pass as a matching prefix, and the loop
    // could read past the end of actual_hex.
    if (e.size() != actual_hex.size()) return false;
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (ascii_lower(e[i]) != ascii_lower(actual_hex[i])) return false;
    }
    return true;
}

Status install_engine_blocking(std::string url, std::string sha256, std::string version,
                               const DownloadOptions& download) {
    const fs::path folder = engine_dir();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(os_error_text(ec));
    const fs::path archive = folder / "engine.zip";

    const DownloadResult got = download_to_file(url, archive, download);
    if (got.outcome == DownloadOutcome::could_not_start)
        return fail("não foi possível baixar o motor: " + got.cause);
    if (got.outcome == DownloadOutcome::failed) return fail(kDownloadFailed);

    Result<std::string> digest = sha256_file_hex(archive);
    if (!digest) return fail(digest.error());
    if (!digest_matches(sha256, *digest)) {
        remove_quietly(archive);
        return fail(kDigestMismatch);
    }

    // unpack_archive wants the required file relative to the folder; here that is "ffmpeg".
    const fs::path engine = engine_ffmpeg_path().lexically_relative(folder);
    const Status unpacked = unpack_archive(archive, folder, engine);
    // Done before the result is looked at, so the archive goes away on both outcomes.
    remove_quietly(archive);
    if (!unpacked) return fail(kExtractFailed);

    // From here on the folder is reached by its descriptor and nothing in it is followed outside.
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) return fail(last_os_error_text());
    if (!open_beneath(dir.get(), engine.c_str(), O_PATH).valid()) return fail(kExtractFailed);

    // Written last, so a new version is recorded only once its executable was found in place.
    const Status written = write_file_atomically_at(dir.get(), "version.txt", version);
    if (!written) return fail(written.error());
    // The remembered name was tested with the previous engine; the next probe runs the new one.
    H264_ENCODER.clear();
    return {};
}

}  // namespace mv::stream
