/*
 * Reads, writes and tidies up after one small JSON settings file. Loading takes the text under a
 * size bound, runs it through a strict reader and falls back to the defaults when either step
 * fails. The reader parses twice: the first pass checks the syntax and looks for repeated keys,
 * which a parsed value no longer shows, and the second builds the value whose types are checked.
 * Saving makes the folder first and then replaces the file as a whole.
 */
#include "shell/local_settings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "common/private_folder.h"
#include "common/small_file.h"
#include "log/app_folders.h"
#include "log/app_log.h"

namespace mv::shell {

namespace {

// Finds a key given twice in one object, which the reader refuses; the rest of the checking is done on the
// parsed value.
struct DuplicateKeyFinder : nlohmann::json_sax<nlohmann::ordered_json> {
    // One set for each object or array still open. Arrays push one too, so the size is the nesting
    // depth.
    std::vector<std::set<std::string>> keys;
    bool duplicate = false;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        keys.emplace_back();
        return true;
    }
    bool key(string_t& k) override {
        // Only keys of the outermost object are compared: in {"a":{"b":1,"b":2}} the inner keys
        // meet a depth of 2 and pass. Returning false ends the parse at once.
        if (keys.size() == 1 && !keys.back().insert(k).second) duplicate = true;
        return !duplicate;
    }
    bool end_object() override {
        keys.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        keys.emplace_back();
        return true;
    }
    bool end_array() override {
        keys.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }
};

}  // namespace

std::filesystem::path local_settings_path() {
    return product_dir() / "local-settings.json";
}

Result<LocalSettings> read_local_settings_json(std::string_view text) {
    // The reader takes JSON only: a byte-order mark is not white space.
    if (text.starts_with("\xEF\xBB\xBF")) return fail("invalid local settings");
    DuplicateKeyFinder finder;
    if (!nlohmann::ordered_json::sax_parse(text, &finder) || finder.duplicate)
        return fail("invalid local settings");
    // Does not throw for bad syntax, since the first pass has accepted the same text.
    const nlohmann::ordered_json value = nlohmann::ordered_json::parse(text);
    LocalSettings settings;
    // Stays null for {} and [], which therefore give the defaults. A value that is present but
    // null is refused, as it is no boolean.
    const nlohmann::ordered_json* field = nullptr;
    if (value.is_object()) {
        if (const auto it = value.find("hardwareAcceleration"); it != value.end()) field = &*it;
    } else if (value.is_array()) {
        if (value.size() > 1) return fail("invalid local settings");
        if (value.size() == 1) field = &value[0];
    } else {
        return fail("invalid local settings");
    }
    if (field != nullptr) {
        if (!field->is_boolean()) return fail("invalid local settings");
        settings.hardwareAcceleration = field->get<bool>();
    }
    return settings;
}

LocalSettings load_local_settings() {
    const SmallFile file = read_small_file(local_settings_path());
    if (!file.text) {
        // A folder, FIFO, device or huge file in its place is put aside, and said so; a missing or
        // unreadable file simply means the defaults.
        if (const std::string_view why = small_file_refusal(file.problem); !why.empty())
            append_log_line("warn", "ajustes",
                            "local-settings.json " + std::string(why) + ": valem os ajustes padrão");
        return {};
    }
    auto read = read_local_settings_json(*file.text);
    // A file with invalid content is treated like a missing one, without a log line.
    return read ? *read : LocalSettings{};
}

std::string local_settings_file_text(const LocalSettings& settings) {
    return std::string("{\n  \"hardwareAcceleration\": ") +
           (settings.hardwareAcceleration ? "true" : "false") + "\n}";
}

void remove_local_settings_leftovers() {
    // What a save cut short by a crash left: "local-settings.json.tmp-" and its random letters and digits.
    const std::string prefix = local_settings_path().filename().string() + ".tmp-";
    std::error_code ec;
    // If the folder cannot be opened the loop does not run, and a failing step ends it early;
    // either way the cleanup gives up without reporting an error.
    for (std::filesystem::directory_iterator it(local_settings_path().parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code ignored;
        // The length test demands at least one character after the prefix, since `all_of` over
        // nothing is true. A suffix of "a1B2" matches, while "a1.bak" is kept because of its dot.
        if (name.size() > prefix.size() && name.starts_with(prefix) &&
            std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }) &&
            it->is_regular_file(ignored))
            std::filesystem::remove(it->path(), ignored);
    }
}

Status save_local_settings(const LocalSettings& settings) {
    const std::filesystem::path path = local_settings_path();
    if (path.has_parent_path()) {
        // When the folder cannot be made, its error is returned and the settings file is not
        // touched.
        if (Status made = create_private_folders(path.parent_path()); !made) return made;
    }
    return write_file_atomically(path, local_settings_file_text(settings));
}

}  // namespace mv::shell
