/*
 * Recognises a deep link in a start's arguments, carries a second start to the running instance as
 * JSON text, and builds the desktop entries that start the program. The entry with a link field
 * and the argument check belong together: the launcher passes one link, and the check accepts
 * exactly that form.
 */
#include "shell/deep_links.h"

#include <cctype>

namespace mv::shell {

namespace {

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The scheme of an absolute URL: a letter, then letters, digits, "+", "-" or ".", then ":"; and something
// after it without spaces or control characters.
std::optional<std::string> url_scheme(const std::string& url) {
    const auto colon = url.find(':');
    // Refuses an empty scheme (`:x`) and a link with nothing after the colon (`app:`).
    if (colon == std::string::npos || colon == 0 || colon + 1 >= url.size()) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    // Covers the whole URL, not just the scheme. Bytes from 0x80 up pass, so unescaped UTF-8 text
    // is accepted.
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    }
    return lower(url.substr(0, colon));
}

}  // namespace

std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes) {
    if (args.size() != 2) return std::nullopt;
    const auto scheme = url_scheme(args[1]);
    if (!scheme) return std::nullopt;
    for (const std::string& s : schemes) {
        if (lower(s) == *scheme) return args[1];
    }
    return std::nullopt;
}

std::string encode_second_start(const SecondStart& start) {
    // Arguments may hold bytes that are not UTF-8; the replace handler substitutes them, where the
    // default one would throw.
    return nlohmann::ordered_json{{"args", start.args}, {"cwd", start.cwd}}.dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<SecondStart> decode_second_start(const std::string& message) {
    // With exceptions off, malformed text parses to a discarded value, which is no object and so
    // gives nothing.
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(message, nullptr, false);
    if (!j.is_object() || !j.contains("args") || !j["args"].is_array()) return std::nullopt;
    SecondStart start;
    for (const auto& a : j["args"]) {
        // One argument that is not text rejects the whole message, while a missing or non-text
        // `cwd` just stays empty.
        if (!a.is_string()) return std::nullopt;
        start.args.push_back(a.get<std::string>());
    }
    if (const auto cwd = j.find("cwd"); cwd != j.end() && cwd->is_string())
        start.cwd = cwd->get<std::string>();
    return start;
}

std::string desktop_exec_argument(const std::string& arg) {
    // Inside double quotes the entry format reserves '"', '`', '$' and '\'; '%' starts a field code.
    std::string out = "\"";
    for (const char c : arg) {
        if (c == '\\') {
            // Writes four backslashes for one, because a reader unescapes twice: first the entry's
            // string value, then the quoted argument. By the same rule `$` below is written as two
            // backslashes and `$`.
            out += "\\\\\\\\";
        } else if (c == '"' || c == '`' || c == '$') {
            out += "\\\\";
            out += c;
        } else if (c == '%') {
            out += "%%";
        } else if (c == '\n') {
            // A raw line break would end the Exec line early.
            out += ' ';
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string scheme_handler_entry(const std::string& executable, const std::string& scheme) {
    return "[Desktop Entry]\nType=Application\nName=Mirevalta\nExec=" + desktop_exec_argument(executable) +
           " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/" + scheme + ";\n";
}

std::string autostart_entry(const std::string& executable) {
    return "[Desktop Entry]\nType=Application\nName=Mirevalta\nExec=" + desktop_exec_argument(executable) +
           " --minimized\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

}  // namespace mv::shell
