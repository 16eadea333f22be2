#include "stream/engine_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/open_beneath.h"
#include "common/os_error.h"
#include "common/unique_fd.h"

namespace mv::stream {
namespace fs = std::filesystem;

namespace {

// As many links as the system itself follows in one lookup.
constexpr int kMaxLinksFollowed = 40;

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

fs::path joined(const std::vector<std::string>& parts) {
    fs::path p;
    for (const auto& part : parts)
        p /= part;
    return p;
}

// The unpacking folder, removed with everything in it unless it was moved into place.
class StagingFolder {
  public:
    static Result<StagingFolder> make_in(const fs::path& folder) {
        std::string tmpl = (folder / ".unpack-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) return fail(last_os_error_text());
        return StagingFolder(fs::path(tmpl));
    }
    StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    StagingFolder& operator=(StagingFolder&&) = delete;
    ~StagingFolder() {
        // remove_all takes links away without following them.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    explicit StagingFolder(fs::path p) : path_(std::move(p)) {}
    fs::path path_;
};

// Refuses an entry that would land on one already unpacked (folders excepted): replacing an entry lets a
// later link change what an earlier, checked one resolves to.
bool lands_on_existing(const fs::path& at, unsigned type) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return false;
    return !(type == AE_IFDIR && S_ISDIR(st.st_mode));
}

// Every link under `root`, checked once more now that all of them exist: a link may have resolved inside
// while a component of its target was still missing.
Status every_link_resolves_inside(const fs::path& root) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        const fs::path relative = it->path().lexically_relative(root);
        const fs::path target = fs::read_symlink(it->path(), ec);
        if (ec || !link_resolves_inside(root, relative, target.string()))
            return fail("link points outside the folder: " + relative.string());
    }
    if (ec) return fail(os_error_text(ec));
    return {};
}

// Whether the engine folder's entry `relative` is gone or replaced once the unpacked one moves in: the
// unpacked folder holds it, or holds something other than a folder at one of its parents.
bool replaced_by_unpacked(const fs::path& staging, const fs::path& relative) {
    fs::path at = staging;
    for (const auto& part : relative) {
        at /= part;
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) return false;
        if (!S_ISDIR(st.st_mode)) return true;
    }
    return true;
}

// Every link of the engine folder as it will stand once the unpacked entries are moved over it: those of
// this archive and those an earlier one left, each followed through both. Two archives that pass alone can
// still make a link of one and a link of the other lead outside together.
Status every_link_resolves_inside_merged(const fs::path& staging, const fs::path& folder) {
    const std::vector<fs::path> layers{staging, folder};
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(staging, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        const fs::path relative = it->path().lexically_relative(staging);
        const fs::path target = fs::read_symlink(it->path(), ec);
        if (ec || !link_resolves_inside_layers(layers, relative, target.string()))
            return fail("link points outside the folder: " + relative.string());
    }
    if (ec) return fail(os_error_text(ec));
    const fs::path own = staging.lexically_relative(folder);
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(folder);
        if (relative == own) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_symlink(ec) || replaced_by_unpacked(staging, relative)) continue;
        const fs::path target = fs::read_symlink(it->path(), ec);
        if (ec || !link_resolves_inside_layers(layers, relative, target.string()))
            return fail("link points outside the folder: " + relative.string());
    }
    if (ec) return fail(os_error_text(ec));
    return {};
}

Status unpack_into(archive* in, archive* out, const fs::path& staging) {
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in, &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return fail(archive_text(in));
        const char* raw_name = archive_entry_pathname(entry);
        const auto relative = entry_path_inside(raw_name ? raw_name : "");
        if (!relative) return fail(std::string("entry leaves the folder: ") + (raw_name ? raw_name : ""));
        const auto type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            return fail("entry of an unsupported kind: " + relative->string());
        }
        if (passes_through_link(staging, *relative)) {
            return fail("entry would be written through a link: " + relative->string());
        }
        if (lands_on_existing(staging / *relative, type)) {
            return fail("entry given twice: " + relative->string());
        }
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !link_target_inside(*relative, target) ||
                !link_resolves_inside(staging, *relative, target)) {
                return fail("link points outside the folder: " + relative->string());
            }
        }
        if (const char* hard = archive_entry_hardlink(entry)) {
            // A second name only for a plain file unpacked before, reached without a link.
            const auto hard_rel = entry_path_inside(hard);
            struct stat st {};
            if (!hard_rel || passes_through_link(staging, *hard_rel) ||
                ::lstat((staging / *hard_rel).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                return fail(std::string("link points outside the folder: ") + hard);
            }
            archive_entry_copy_hardlink(entry, (staging / *hard_rel).c_str());
        }
        archive_entry_copy_pathname(entry, (staging / *relative).c_str());
        // Owners are never taken from the archive, and set-id bits never kept.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(out, entry) < ARCHIVE_WARN) return fail(archive_text(out));
        if (type == AE_IFREG && archive_entry_size(entry) > 0) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int rb = archive_read_data_block(in, &block, &size, &offset);
                if (rb == ARCHIVE_EOF) break;
                if (rb < ARCHIVE_WARN) return fail(archive_text(in));
                if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) {
                    return fail(archive_text(out));
                }
            }
        }
        if (archive_write_finish_entry(out) < ARCHIVE_WARN) return fail(archive_text(out));
    }
    if (archive_write_close(out) != ARCHIVE_OK) return fail(archive_text(out));
    return {};
}

// The folder `relative` (empty: the engine folder itself) below the engine folder, reached without
// leaving it.
UniqueFd open_target_dir(int engine_fd, const fs::path& relative) {
    if (relative.empty()) return UniqueFd(::fcntl(engine_fd, F_DUPFD_CLOEXEC, 0));
    return open_beneath(engine_fd, relative.c_str(), O_PATH | O_DIRECTORY);
}

// Makes the name a real folder (not a link to one), replacing a file or link that stands there.
Status ensure_folder(int parent_fd, const fs::path& engine_path) {
    const std::string name = engine_path.filename().string();
    struct stat st {};
    if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        if (::unlinkat(parent_fd, name.c_str(), 0) != 0) return fail(last_os_error_text());
    }
    if (::mkdirat(parent_fd, name.c_str(), 0755) != 0) return fail(last_os_error_text());
    return {};
}

// Moves each unpacked entry over its place in the engine folder, folders first, each rename done
// relative to a folder opened inside the engine folder so that no older link there is followed out.
Status move_into_place(const fs::path& staging, const fs::path& folder) {
    const UniqueFd engine_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!engine_fd.valid()) return fail(last_os_error_text());
    std::error_code ec;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(staging, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(staging);
        if (it->is_symlink(ec) || !it->is_directory(ec)) {
            files.push_back(relative);
            continue;
        }
        const UniqueFd parent = open_target_dir(engine_fd.get(), relative.parent_path());
        if (!parent.valid()) return fail(last_os_error_text());
        if (Status made = ensure_folder(parent.get(), relative); !made) return made;
    }
    if (ec) return fail(os_error_text(ec));
    for (const fs::path& relative : files) {
        const UniqueFd parent = open_target_dir(engine_fd.get(), relative.parent_path());
        if (!parent.valid()) return fail(last_os_error_text());
        const std::string name = relative.filename().string();
        const fs::path from = staging / relative;
        if (::renameat(AT_FDCWD, from.c_str(), parent.get(), name.c_str()) == 0) continue;
        if (errno != EISDIR && errno != ENOTEMPTY && errno != EEXIST) return fail(last_os_error_text());
        // A folder of the earlier engine where this build has a file.
        fs::remove_all(folder / relative, ec);
        if (::renameat(AT_FDCWD, from.c_str(), parent.get(), name.c_str()) != 0)
            return fail(last_os_error_text());
    }
    return {};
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

bool link_resolves_inside(const fs::path& root, const fs::path& entry, std::string_view target) {
    return link_resolves_inside_layers({root}, entry, target);
}

bool link_resolves_inside_layers(const std::vector<fs::path>& layers, const fs::path& entry,
                                 std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    std::vector<std::string> at;
    for (const auto& part : entry.parent_path())
        at.push_back(part.string());
    std::deque<std::string> pending;
    for (const auto& part : fs::path(target))
        pending.push_back(part.string());
    int followed = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();
            continue;
        }
        at.push_back(part);
        // The first layer that holds the name decides what it is.
        const fs::path relative = joined(at);
        struct stat st {};
        fs::path here;
        for (const fs::path& layer : layers) {
            if (::lstat((layer / relative).c_str(), &st) == 0) {
                here = layer / relative;
                break;
            }
        }
        if (here.empty() || !S_ISLNK(st.st_mode)) continue;
        if (++followed > kMaxLinksFollowed) return false;
        std::error_code ec;
        const std::string next = fs::read_symlink(here, ec).string();
        if (ec || next.empty() || next.front() == '/') return false;
        at.pop_back();
        std::vector<std::string> parts;
        for (const auto& p : fs::path(next))
            parts.push_back(p.string());
        pending.insert(pending.begin(), parts.begin(), parts.end());
    }
    return true;
}

Status unpack_archive(const fs::path& archive_path, const fs::path& folder, const fs::path& must_hold) {
    std::unique_ptr<archive, ReadFree> in(archive_read_new());
    std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
    if (!in || !out) return fail("libarchive could not be set up");
    archive_read_support_format_all(in.get());
    archive_read_support_filter_all(in.get());
    // Entries are written by their full path inside the unpacking folder, which only this process fills
    // and whose every component below it is checked above; libarchive's link guard would also refuse
    // links above that folder (a home folder that is a link), so it is not asked for.
    archive_write_disk_set_options(
        out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    archive_write_disk_set_standard_lookup(out.get());
    if (archive_read_open_filename(in.get(), archive_path.c_str(), 8192) != ARCHIVE_OK) {
        return fail(archive_text(in.get()));
    }
    Result<StagingFolder> staging = StagingFolder::make_in(folder);
    if (!staging) return fail(staging.error());
    if (Status s = unpack_into(in.get(), out.get(), staging->path()); !s) return s;
    if (Status s = every_link_resolves_inside(staging->path()); !s) return s;
    if (Status s = every_link_resolves_inside_merged(staging->path(), folder); !s) return s;
    const UniqueFd unpacked(::open(staging->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!unpacked.valid() || !open_beneath(unpacked.get(), must_hold.c_str(), O_PATH).valid())
        return fail("the archive lacks " + must_hold.string());
    return move_into_place(staging->path(), folder);
}

}  // namespace mv::stream
