#include "stream/engine_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <string>

namespace mv::stream {
namespace fs = std::filesystem;

namespace {

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

bool climbs_out(const fs::path& normal) {
    return normal.empty() || *normal.begin() == "..";
}

// True when an existing component of `relative` below `folder` (the entry itself excluded) is a link, so
// writing the entry would go through it.
bool passes_through_link(const fs::path& folder, const fs::path& relative) {
    fs::path at = folder;
    for (auto it = relative.begin(); it != relative.end();) {
        at /= *it;
        if (++it == relative.end()) break;
        struct stat st {};
        if (::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
    }
    return false;
}

std::string archive_text(archive* a) {
    const char* s = archive_error_string(a);
    return s ? s : "archive error";
}

}  // namespace

std::optional<fs::path> entry_path_inside(std::string_view name) {
    if (name.empty()) return std::nullopt;
    const fs::path p(name);
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return std::nullopt;
    fs::path normal = p.lexically_normal();
    // "dir/" normalises to "dir/" with an empty last element; keep the folder itself.
    if (!normal.empty() && normal.filename().empty()) normal = normal.parent_path();
    if (climbs_out(normal) || normal == ".") return std::nullopt;
    return normal;
}

bool link_target_inside(const fs::path& entry, std::string_view target) {
    if (target.empty()) return false;
    const fs::path t(target);
    if (t.is_absolute() || t.has_root_directory()) return false;
    const fs::path resolved = (entry.parent_path() / t).lexically_normal();
    return !climbs_out(resolved);
}

Status unpack_archive(const fs::path& archive_path, const fs::path& folder) {
    std::unique_ptr<archive, ReadFree> in(archive_read_new());
    std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
    if (!in || !out) return fail("libarchive could not be set up");
    archive_read_support_format_all(in.get());
    archive_read_support_filter_all(in.get());
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                  ARCHIVE_EXTRACT_UNLINK | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(out.get());
    if (archive_read_open_filename(in.get(), archive_path.c_str(), 8192) != ARCHIVE_OK) {
        return fail(archive_text(in.get()));
    }
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return fail(archive_text(in.get()));
        const char* raw_name = archive_entry_pathname(entry);
        const auto relative = entry_path_inside(raw_name ? raw_name : "");
        if (!relative) return fail(std::string("entry leaves the folder: ") + (raw_name ? raw_name : ""));
        const auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            return fail("entry of an unsupported kind: " + relative->string());
        }
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !link_target_inside(*relative, target)) {
                return fail("link points outside the folder: " + relative->string());
            }
        }
        if (const char* hard = archive_entry_hardlink(entry)) {
            const auto hard_rel = entry_path_inside(hard);
            if (!hard_rel) return fail(std::string("link points outside the folder: ") + hard);
            archive_entry_copy_hardlink(entry, (folder / *hard_rel).c_str());
        }
        if (passes_through_link(folder, *relative)) {
            return fail("entry would be written through a link: " + relative->string());
        }
        archive_entry_copy_pathname(entry, (folder / *relative).c_str());
        // Owners are never taken from the archive, and set-id bits never kept.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return fail(archive_text(out.get()));
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int rb = archive_read_data_block(in.get(), &block, &size, &offset);
                if (rb == ARCHIVE_EOF) break;
                if (rb < ARCHIVE_WARN) return fail(archive_text(in.get()));
                if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN) {
                    return fail(archive_text(out.get()));
                }
            }
        }
        if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return fail(archive_text(out.get()));
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK) return fail(archive_text(out.get()));
    return {};
}

}  // namespace mv::stream
