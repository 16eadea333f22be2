/*
 * Rebuilds the next executable in memory from the running one and a patch, then installs it. The
 * cheap checks on headers and body come first, then reading, decompressing and patching; the
 * signature check stands between the rebuilt bytes and the first write to disk. Each failure ends
 * the update at once, most with a prefix naming the step. The registry entry and the log line come
 * after the swap, so they speak of a version already in place.
 */
#include "selfupdate/delta_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "common/private_folder.h"
#include "common/unique_fd.h"
#include "common/version.h"
#include "log/app_log.h"
#include "selfupdate/bspatch.h"
#include "selfupdate/executable_swap.h"
#include "selfupdate/patch_decompress.h"
#include "selfupdate/update_paths.h"
#include "selfupdate/update_signature.h"

namespace mv::selfupdate {
namespace fs = std::filesystem;

namespace {

// The whole file, read into a buffer of its size at once.
Result<ByteBuffer> read_whole_file(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return fail(last_os_error_text());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(last_os_error_text());
    ByteBuffer bytes;
    // The extra byte leaves room for the final read that returns 0, so a file of the expected size
    // needs no second growth.
    if (!bytes.reserve(static_cast<std::size_t>(st.st_size) + 1)) return fail(os_error_text(ENOMEM));
    for (;;) {
        // A read into zero bytes of room also returns 0 and would pass for the end of the file, so
        // a full buffer grows first. This covers a file longer than fstat reported.
        if (bytes.size() == bytes.capacity() && !bytes.reserve(bytes.capacity() * 2)) {
            return fail(os_error_text(ENOMEM));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + bytes.size(), bytes.capacity() - bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(last_os_error_text());
        }
        if (n == 0) return bytes;
        bytes.commit(static_cast<std::size_t>(n));
    }
}

}  // namespace

// For a 20 MiB executable this gives 96 MiB.
std::size_t patch_size_limit(std::size_t old_size) {
    return 4 * old_size + (std::size_t{16} << 20);
}

Status apply_delta_update(std::optional<std::string_view> raw_body, const HeaderLookup& header,
                          const manifest::AppManifest& manifest, const Result<fs::path>& running,
                          platform::Registry& registry) {
    Result<DeltaHeaders> headers = read_delta_headers(header);
    if (!headers) return fail(headers.error());
    // The differences are relative to the exact bytes of one version, so a patch for another is
    // refused before the executable is read.
    if (headers->from_version != APP_VERSION) {
        return fail("patch feito para a " + headers->from_version + ", este app é a " + APP_VERSION);
    }
    if (!raw_body) return fail("patch não veio em bytes");
    const std::string_view body = *raw_body;

    if (!running) return fail(running.error());
    const Result<ByteBuffer> old = read_whole_file(*running);
    if (!old) return fail("ler o executável atual: " + old.error());

    // The decompressed patch is about the new executable's size, which is about the old one's.
    const std::size_t capacity = old->size() + old->size() / 4;
    // The same limit bounds both the decompressed patch and the rebuilt output. The capacity is
    // only a first reservation: 25 MiB for a 20 MiB executable, and the output may grow beyond it
    // up to the limit.
    const std::size_t limit = patch_size_limit(old->size());
    const Result<ByteBuffer> patch = decompress_patch(body, limit, capacity);
    if (!patch) return fail("descompactar o patch: " + patch.error());

    ByteBuffer output;
    if (!output.reserve(capacity)) return fail("aplicar o patch: out of memory");
    if (Status patched = bspatch(old->view(), patch->view(), output, limit); !patched) {
        return fail("aplicar o patch: " + patched.error());
    }

    // Must stay ahead of everything below: up to here the rebuilt bytes exist only in memory. The
    // announced version is checked along with the signature, and the same version names the file
    // and the registry entry.
    if (Status signed_ok =
            verify_update_signature(manifest, output.view(), headers->signature, headers->version);
        !signed_ok) {
        return signed_ok;
    }

    const fs::path written = update_dir() / ("mirevalta-desktop-" + headers->version + ".exe");
    std::error_code ec;
    if (Status made = create_private_folders(update_dir()); !made) return made;
    if (Status saved = write_file_atomically(written, output.view()); !saved) {
        return fail("gravar o executável novo: " + saved.error());
    }

    // The swap copies from the written file, so that file can be removed only afterwards. The
    // result of the removal is ignored: a leftover does not undo an update that has succeeded.
    // When the swap fails, the written file stays in the update folder.
    if (Result<fs::path> swapped = swap_executable(running, written); !swapped) return fail(swapped.error());
    fs::remove(written, ec);

    registry.set_uninstall_display_version(headers->version);
    // The size logged is that of the compressed body, rounded down: 1,500,000 bytes show as 1464
    // KB.
    append_log_line("info", "atualizador",
                    "delta " + headers->from_version + " → " + headers->version + " aplicado (" +
                        std::to_string(body.size() / 1024) + " KB baixados em vez do instalador)");
    return {};
}

}  // namespace mv::selfupdate
