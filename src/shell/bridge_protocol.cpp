/*
 * Builds and reads what passes between the page and the program. The init script gives the page
 * its side of the bridge; the address functions tell command addresses from asset addresses;
 * decode_payload and encode_answer convert a command's body and its answer. Channel messages and
 * events travel the other way, as script text that calls the bridge's receive function.
 */
#include "shell/bridge_protocol.h"

#include <sodium.h>

#include <stdexcept>

#include "common/large_buffer.h"

namespace mv::shell {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes each "%" with its two hexadecimal digits: "%2F" gives 2 * 16 + 15 = 47, which is "/".
// One broken escape refuses the whole text, and "+" stays a plus sign.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: in "a%4" the "%" is at 1 and 1 + 2 reaches the size 3, so the
        // text is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop's own step skips the "%".
        i += 2;
    }
    return out;
}

// The part of an app address after the origin, without query and fragment.
std::optional<std::string_view> app_path(std::string_view uri) {
    // The comparison is exact, letter case included. The bare origin is accepted and gives an
    // empty path.
    if (!uri.starts_with(kAppOrigin)) return std::nullopt;
    std::string_view rest = uri.substr(kAppOrigin.size());
    if (!rest.empty() && rest[0] != '/') return std::nullopt;  // another host ("http://app.localhostx")
    if (const auto end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
    return rest;
}

// The five names between "@" signs are filled in by bridge_init_script. A call stores its resolver
// under its id before sending, then sends one string: a JSON head, a newline, the body. JSON
// escapes newlines, so the first one ends the head. Ids count from 1; id 0 marks notes, which have
// no resolver. A large raw body is sent as an empty body part and waits in fileBodies; saveBody
// replaces the bytes there with their blob URL, and answer revokes that URL and drops the entry.
constexpr char kScript[] = R"JS((() => {
  "use strict";
  // Commands go through the page's binding; raw bodies and raw answers travel as base64 inside the one
  // string each way, except a large raw body: the browser carries a long string over its debugging channel
  // at a few tens of megabytes a second, so that body reaches the program as a file the browser saves for
  // it, once the program says it is ready to take it.
  const kFileBody = @FILE_BODY@;
  // A text body above this many bytes is refused here, before the browser carries it: the program would
  // refuse it anyway, after reading it. Its length in UTF-16 units never exceeds its length in bytes.
  const kTextBody = @TEXT_BODY@;
  const kTextTooLarge = @TEXT_TOO_LARGE@;
  const toBase64 = (bytes) => {
    if (typeof bytes.toBase64 === "function") return bytes.toBase64();
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const fromBase64 = (text) => {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text).buffer;
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes.buffer;
  };
  const pending = new Map();
  const fileBodies = new Map();
  let nextCall = 1;
  const send = (id, name, headers, body) => {
    const raw = typeof body !== "string";
    const file = raw && id !== 0 && body.byteLength >= kFileBody;
    const head = JSON.stringify({ id, key: bridge.key, name, headers, raw, file, size: file ? body.byteLength : undefined });
    if (file) fileBodies.set(id, body);
    window.@BINDING@(head + "\n" + (file ? "" : raw ? toBase64(body) : body));
  };
  const bridge = {
    key: "@KEY@",
    queue: [],
    receive(message) { bridge.queue.push(message); },
    // One command: `body` is text (JSON) or bytes (Uint8Array); answers {status, type, body} with the body
    // as text, or as an ArrayBuffer for a raw answer.
    call(name, headers, body) {
      return new Promise((resolve, reject) => {
        if (typeof body === "string" && body.length > kTextBody) {
          resolve({ status: 400, type: "text/plain; charset=utf-8", body: kTextTooLarge });
          return;
        }
        const id = nextCall++;
        pending.set(id, resolve);
        try {
          send(id, name, headers, body);
        } catch (error) {
          pending.delete(id);
          reject(error);
        }
      });
    },
    // The program is ready for call `id`'s body: the browser saves it under the name the program waits for.
    // The link is never in the document, so no handler of the page sees its click.
    saveBody(id) {
      const body = fileBodies.get(id);
      if (!(body instanceof Uint8Array)) return;
      const link = document.createElement("a");
      link.href = URL.createObjectURL(new Blob([body], { type: "application/octet-stream" }));
      link.download = "mv-body-" + id;
      link.click();
      fileBodies.set(id, link.href);
    },
    answer(id, status, type, body, raw) {
      const saved = fileBodies.get(id);
      if (typeof saved === "string") URL.revokeObjectURL(saved);
      fileBodies.delete(id);
      const done = pending.get(id);
      if (!done) return;
      pending.delete(id);
      done({ status, type, body: raw ? fromBase64(body) : body });
    },
  };
  const note = (name, args) => {
    try { send(0, name, { "Content-Type": "application/json" }, JSON.stringify(args)); } catch {}
  };
  Object.defineProperty(window, "__MV_SHELL__", { value: true, enumerable: false });
  Object.defineProperty(window, "__MV_BRIDGE__", { value: bridge, enumerable: false });
  // A new document: the channels of the one before are gone, and their senders are told so.
  note("__mv_page_started", {});
  // Links that would open a new window, and Ctrl- or Shift-clicked links, go to the system's handler.
  document.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link) return;
    const wantsNewWindow = link.target === "_blank" || event.ctrlKey || event.shiftKey;
    if (!wantsNewWindow) return;
    let url;
    try { url = new URL(link.href, document.baseURI); } catch { return; }
    // A relative link, or any other on the page's own origin, is the page's: the system's handler could
    // not open the program's own addresses.
    if (url.origin === location.origin) return;
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    event.preventDefault();
    note("plugin:opener|open_url", { url: url.href });
  });
})();
)JS";

}  // namespace

std::string make_invocation_key() {
    // sodium_init must come before the random bytes are drawn. It returns 1 when the library is
    // already running, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // Two digits for each of 32 bytes plus the terminating NUL make 65 characters; the returned
    // string ends at that NUL.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

std::string bridge_init_script(std::string_view key) {
    std::string script = kScript;
    // The numbers are the lengths of the placeholders, so renaming one means changing its count
    // too. If a placeholder is absent, find returns npos and replace throws. The key goes in
    // unescaped between quotes, so it must hold no quote, backslash or line break; the digits of
    // make_invocation_key meet that.
    script.replace(script.find("@KEY@"), 5, key);
    script.replace(script.find("@BINDING@"), 9, platform::kCommandBinding);
    script.replace(script.find("@FILE_BODY@"), 11, std::to_string(platform::kFileBodyBytes));
    script.replace(script.find("@TEXT_BODY@"), 11, std::to_string(platform::kMaxTextBody));
    // json_text supplies the quotes and escapes, so this placeholder stands unquoted in the
    // script, unlike the key.
    script.replace(script.find("@TEXT_TOO_LARGE@"), 16, json_text(platform::kTextBodyTooLargeText));
    return script;
}

std::optional<std::string> ipc_command_name(std::string_view uri) {
    const auto path = app_path(uri);
    if (!path || !path->starts_with(kIpcPrefix)) return std::nullopt;
    // The prefix is matched before decoding, so an escaped slash cannot form part of it.
    // "plugin%3Aopener%7Copen_url" decodes to "plugin:opener|open_url"; an address that ends at
    // the prefix gives an empty name, not an empty optional.
    return percent_decode(path->substr(kIpcPrefix.size()));
}

std::optional<std::string> asset_path(std::string_view uri) {
    const auto path = app_path(uri);
    if (!path) return std::nullopt;
    // Decoding follows the cut at "?" and "#", so an escaped "%3F" stays in the path as a question
    // mark.
    auto decoded = percent_decode(*path);
    if (!decoded) return std::nullopt;
    // The asset table's keys are the paths themselves, leading "/" included.
    if (decoded->empty() || *decoded == "/") return std::string("/index.html");
    return *decoded;
}

bool same_key(std::string_view a, std::string_view b) {
    // sodium_memcmp reads the same number of bytes from both sides, so the sizes have to be equal
    // before it is called.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool is_text_body(const platform::WebRequest& request) {
    const auto type = request.headers.find("content-type");
    // A request without the header counts as text. Matching only the start lets parameters follow
    // the type.
    return type == request.headers.end() || !type->second.starts_with("application/octet-stream");
}

// This uses up the request: after a moved raw body, a second call would no longer find the bytes.
// Call it once per request.
Result<std::variant<nlohmann::ordered_json, RawBytes>> decode_payload(platform::WebRequest& request) {
    if (!is_text_body(request)) {
        RawBytes raw;
        if (!request.raw_body.empty()) {
            raw.bytes = std::move(request.raw_body);
            request.raw_body.clear();
            return std::variant<nlohmann::ordered_json, RawBytes>(std::move(raw));
        }
        reserve_large(raw.bytes, request.body.size());
        raw.bytes.assign(request.body.begin(), request.body.end());
        return std::variant<nlohmann::ordered_json, RawBytes>(std::move(raw));
    }
    if (!request.raw_body.empty()) {
        // Bytes that the page sent under another type are read as the text they are.
        request.body.assign(request.raw_body.begin(), request.raw_body.end());
        // Wipes the bytes now that the text holds them. It must come before clear(), which sets
        // the size to 0 and would leave nothing to wipe.
        sodium_memzero(request.raw_body.data(), request.raw_body.size());
        request.raw_body.clear();
    }
    if (request.body.empty())
        return std::variant<nlohmann::ordered_json, RawBytes>(nlohmann::ordered_json::object());
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value and
    // becomes an ordinary failure below.
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(request.body, nullptr, false);
    if (value.is_discarded()) return fail("the command's arguments are not JSON");
    return std::variant<nlohmann::ordered_json, RawBytes>(std::move(value));
}

std::string json_text(const nlohmann::ordered_json& value) {
    // The -1 keeps the output on one line, and the false leaves characters outside ASCII
    // unescaped. The replace handler puts U+FFFD in place of invalid UTF-8, where the default
    // handler would throw.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

platform::WebResponse encode_answer(const CommandAnswer& answer) {
    platform::WebResponse r;
    if (const auto* json = std::get_if<nlohmann::ordered_json>(&answer)) {
        r.content_type = "application/json";
        r.body = json_text(*json);
    } else if (const auto* bytes = std::get_if<RawBytes>(&answer)) {
        r.content_type = "application/octet-stream";
        r.body.assign(bytes->bytes.begin(), bytes->bytes.end());
    } else {
        r.status = 400;
        r.content_type = "text/plain; charset=utf-8";
        // What is neither JSON nor bytes must be an Error here; std::get would throw for another
        // alternative.
        r.body = std::get<Error>(answer).text;
    }
    // Set on success and failure alike, so that the browser does not keep an answer and reuse it
    // for a later command.
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

std::string channel_json_script(std::uint64_t channel, const nlohmann::ordered_json& message) {
    // The JSON library reads a list of pairs that each begin with a string as an object, which
    // gives {"ch":...,"json":...}.
    return "__MV_BRIDGE__.receive(" + json_text(nlohmann::ordered_json{{"ch", channel}, {"json", message}}) +
           ")";
}

std::string channel_bytes_script(std::uint64_t channel, std::span<const std::uint8_t> bytes) {
    // The length includes the terminating NUL: 3 bytes need 5 characters, cut back to 4 below.
    std::string b64(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    b64.resize(b64.size() - 1);  // the terminating NUL
    // Put together by hand, since the base64 alphabet has no quote or backslash that would need
    // escaping.
    return "__MV_BRIDGE__.receive({\"ch\":" + std::to_string(channel) + ",\"b64\":\"" + b64 + "\"})";
}

std::string event_script(std::string_view event, const nlohmann::ordered_json& payload) {
    return "__MV_BRIDGE__.receive(" +
           json_text(nlohmann::ordered_json{{"event", event}, {"payload", payload}}) + ")";
}

}  // namespace mv::shell
