/*
 * Reads and writes the small JSON record of versions and failed starts. Loading turns the file's
 * text into a State through a strict parse and typed field readers, and any refusal gives the
 * default State, never a partly filled one. Saving builds the text by hand in a fixed layout and
 * replaces the file. Callers load, change and save the whole record, so a field left untouched is
 * written back as it was read.
 */
#include "selfupdate/update_state.h"

#include <filesystem>
#include <limits>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/atomic_file.h"
#include "common/private_folder.h"
#include "common/small_file.h"
#include "log/app_log.h"
#include "selfupdate/update_paths.h"

namespace mv::selfupdate {

namespace {

using json = nlohmann::ordered_json;

// Null is a valid value and means no version; any type other than null or text is refused.
bool read_text_field(const json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return true;
    }
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

bool read_count(const json& v, std::uint32_t& out) {
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        // Checked before narrowing: 4294967296 would otherwise become 0.
        if (n > std::numeric_limits<std::uint32_t>::max()) return false;
        out = static_cast<std::uint32_t>(n);
        return true;
    }
    // The parser stores numbers without a minus sign as unsigned, so parsed text reaches this
    // branch with negative ones. A value such as 3.0 is a float and falls through to the refusal.
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return false;
        out = static_cast<std::uint32_t>(n);
        return true;
    }
    return false;
}

// Parses strictly and reports keys that repeat within one object, which the JSON library would merge.
std::optional<json> parse_strict(std::string_view text) {
    // One set of keys for each object still open, innermost last. {"a":1,"b":{"a":2}} has no
    // repeat, since the inner "a" goes into its own set; {"a":1,"a":2} has one.
    std::vector<std::set<std::string>> keys;
    bool duplicate = false;
    auto on_event = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                keys.emplace_back();
                break;
            case json::parse_event_t::object_end:
                if (!keys.empty()) keys.pop_back();
                break;
            case json::parse_event_t::key:
                if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
                break;
            default:
                break;
        }
        // Keeps every parsed element; a repeat is only noted here and refused after the parse.
        return true;
    };
    // The JSON library skips a byte-order mark; the file format has none.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    // With exceptions off, a syntax error or text after the value gives a discarded value.
    json value = json::parse(text.begin(), text.end(), on_event, /*allow_exceptions=*/false);
    if (value.is_discarded() || duplicate) return std::nullopt;
    return value;
}

void append_json_string(std::string& out, const std::string& s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (const char ch : s) {
        // Without the cast, UTF-8 bytes from 0x80 up could be negative and be taken for control
        // characters below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0xF]);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

void append_text_value(std::string& out, const std::optional<std::string>& v) {
    if (v) {
        append_json_string(out, *v);
    } else {
        out += "null";
    }
}

}  // namespace

State parse_update_state(std::string_view text) {
    const auto parsed = parse_strict(text);
    if (!parsed) return {};
    const json& v = *parsed;
    State s;
    if (v.is_object()) {
        const auto count = v.find("failedStarts");
        // The count is the one required key. The two versions may be absent, and unknown keys are
        // ignored.
        if (count == v.end() || !read_count(*count, s.failedStarts)) return {};
        if (const auto it = v.find("knownGood"); it != v.end() && !read_text_field(*it, s.knownGood))
            return {};
        if (const auto it = v.find("lastVersion"); it != v.end() && !read_text_field(*it, s.lastVersion))
            return {};
        return s;
    }
    // The array form goes by position: known-good version, last version, failed starts, as in
    // ["1.0","1.1",2].
    if (v.is_array() && v.size() == 3) {
        if (!read_text_field(v[0], s.knownGood) || !read_text_field(v[1], s.lastVersion) ||
            !read_count(v[2], s.failedStarts)) {
            return {};
        }
        return s;
    }
    return {};
}

// For a State read from an object or an array alike, the object form is written, with absent
// versions as null.
std::string format_update_state(const State& state) {
    std::string out = "{\n  \"knownGood\": ";
    append_text_value(out, state.knownGood);
    out += ",\n  \"lastVersion\": ";
    append_text_value(out, state.lastVersion);
    out += ",\n  \"failedStarts\": ";
    out += std::to_string(state.failedStarts);
    out += "\n}";
    return out;
}

State load_update_state() {
    const SmallFile file = read_small_file(state_file_path());
    if (!file.text) {
        // An empty reason means the problem is not worth a warning; the default State is answered
        // either way.
        if (const std::string_view why = small_file_refusal(file.problem); !why.empty())
            append_log_line("warn", "atualizador",
                            "state.json " + std::string(why) + ": vale o estado padrão");
        return {};
    }
    return parse_update_state(*file.text);
}

void save_update_state(const State& state) {
    // The folder is made first because the file is written inside it.
    static_cast<void>(create_private_folders(update_dir()));
    (void)write_file_atomically(state_file_path(), format_update_state(state));
}

}  // namespace mv::selfupdate
