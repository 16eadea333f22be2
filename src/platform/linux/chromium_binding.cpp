/*
 * Turns the strings of the page binding into requests and the responses back into script calls.
 * binding_call_of reads a whole payload: a JSON head up to the first newline, then the body.
 * binding_head_of recovers just enough of a cut payload to answer it. Both build the same kind of
 * address and put the key under the same header, so a call looks alike whichever way it was read.
 * binding_answer_script then carries the status, content type and body back under the call's id.
 */
#include "platform/linux/chromium_binding.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "platform/linux/chromium_host.h"
#include "platform/linux/chromium_requests.h"

namespace mv::platform {

namespace {

using json = nlohmann::json;

// Only ASCII letters change, whatever the locale, so the bytes of UTF-8 text stay as they are.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A flag of the head: true only when it is there and the JSON true (another type is not a crash).
bool flag(const json& head, const char* name) {
    const auto it = head.find(name);
    return it != head.end() && it->is_boolean() && it->get<bool>();
}

// Spelled out as ranges so that the locale has no say; bytes from 0x80 up fail every range and are
// escaped.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

// Collects the head's own id, key and name from a head that may end in the middle: the bridge writes them
// first, before the headers that may be long.
struct HeadFields final : json::json_sax_t {
    // Objects and arrays both count: 1 is inside the head itself, 2 inside its headers, so a
    // header called "name" is not taken for the call's name.
    int depth = 0;
    std::string key_name;
    std::optional<std::uint64_t> id;
    std::optional<std::string> call_key, call_name;

    bool top() const { return depth == 1; }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    // The parser reports non-negative integers here and negative ones to number_integer, so an id
    // of -1 leaves the id unset.
    bool number_unsigned(number_unsigned_t value) override {
        if (top() && key_name == "id") id = value;
        return true;
    }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t& value) override {
        if (top() && key_name == "key") call_key = value;
        if (top() && key_name == "name") call_name = value;
        return true;
    }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        ++depth;
        return true;
    }
    bool key(string_t& value) override {
        key_name = value;
        return true;
    }
    bool end_object() override {
        --depth;
        return true;
    }
    bool start_array(std::size_t) override {
        ++depth;
        return true;
    }
    bool end_array() override {
        --depth;
        return true;
    }
    // Stops at the point where the head was cut; the fields gathered until then remain.
    bool parse_error(std::size_t, const std::string&, const json::exception&) override { return false; }
};

}  // namespace

Result<BindingCall> binding_head_of(std::string_view cut_payload) {
    HeadFields fields;
    // Without a newline find gives npos and the whole view is parsed. The parser's result is
    // ignored because a cut head is expected to end in an error; the fields found decide.
    json::sax_parse(cut_payload.substr(0, cut_payload.find('\n')), &fields);
    // The optionals tell a missing id from an id of 0, which is a valid call that waits for no
    // answer.
    if (!fields.id || !fields.call_key || !fields.call_name || fields.call_name->empty())
        return fail("a binding call without its id, key or name");
    BindingCall call;
    call.id = *fields.id;
    call.request.uri = std::string(kLocalOrigin) + kCommandPath + percent_encode(*fields.call_name);
    call.request.method = "POST";
    call.request.headers["x-mv-key"] = *fields.call_key;
    return call;
}

std::string percent_encode(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (const char ch : name) {
        // Without the cast a byte above 0x7F could be negative where char is signed, and would
        // index outside the digits.
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            // High half first, then the low: byte 0xC3 gives 12 and 3, so "%C3".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

Result<BindingCall> binding_call_of(std::string_view payload) {
    const auto end = payload.find('\n');
    if (end == std::string_view::npos) return fail("a binding call without its body line");
    // Only the head is parsed as JSON: the body, which may be many megabytes, is taken as it is.
    const json head = json::parse(payload.substr(0, end), nullptr, false);
    // Parsing is told not to throw, so broken JSON arrives as a discarded value and is turned away
    // here too.
    if (!head.is_object()) return fail("a binding call whose head is not a JSON object");
    const auto id = head.find("id");
    const auto key = head.find("key");
    const auto name = head.find("name");
    if (id == head.end() || !id->is_number_unsigned() || key == head.end() || !key->is_string() ||
        name == head.end() || !name->is_string() || name->get<std::string>().empty())
        return fail("a binding call without its id, key or name");
    BindingCall call;
    call.id = id->get<std::uint64_t>();
    WebRequest& r = call.request;
    r.uri = std::string(kLocalOrigin) + kCommandPath + percent_encode(name->get<std::string>());
    r.method = "POST";
    // Header names are lowercased to one spelling, and values that are not strings are skipped
    // without failing the call.
    if (const auto headers = head.find("headers"); headers != head.end() && headers->is_object())
        for (const auto& [header, value] : headers->items())
            if (value.is_string()) r.headers[lower(header)] = value.get<std::string>();
    // Set after the page's headers, so the head's own key replaces a header the page sent as
    // "X-Mv-Key".
    r.headers["x-mv-key"] = key->get<std::string>();
    // Later newlines belong to the body, since only the first one ends the head; a payload ending
    // at that newline has an empty body.
    const std::string_view body = payload.substr(end + 1);
    // A call with id 0 is not treated as one with a file, even when flagged so; its body is read
    // from the payload below.
    call.body_in_file = flag(head, "file") && call.id != 0;
    if (call.body_in_file) {
        if (!body.empty()) return fail("a binding call with its body both inline and in a file");
        if (const auto size = head.find("size"); size != head.end() && size->is_number_unsigned())
            call.file_size = size->get<std::size_t>();
    } else if (flag(head, "raw")) {
        auto bytes = base64_decode(body);
        if (!bytes) return fail("a binding call whose raw body is not base64");
        r.body = std::move(*bytes);
    } else {
        r.body = std::string(body);
    }
    return call;
}

std::string binding_answer_script(std::uint64_t id, const WebResponse& response) {
    // Matched as a prefix, so a content type with parameters after it still counts as raw.
    const bool raw = response.content_type.starts_with("application/octet-stream");
    std::string script = "window.__MV_BRIDGE__.answer(" + std::to_string(id) + "," +
                         std::to_string(response.status) + "," + json(response.content_type).dump() + ",";
    if (raw) {
        // Base64 needs no escaping inside a string literal.
        std::string body = base64_encode(response.body);
        // The quotes and the ending add 8 characters, so 10 is enough to append a large body
        // without growing the string again.
        script.reserve(script.size() + body.size() + 10);
        script += '"';
        script += body;
        script += "\",true)";
    } else {
        // Dumping as JSON gives a quoted, escaped literal; bytes that are not valid UTF-8 become
        // the replacement character, where the default handler would throw and leave the call
        // unanswered.
        script += json(response.body).dump(-1, ' ', false, json::error_handler_t::replace);
        script += ",false)";
    }
    return script;
}

}  // namespace mv::platform
