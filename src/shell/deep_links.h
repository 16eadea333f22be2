#pragma once
// Deep links: the link a start was given (the program path and one argument whose scheme is one of the
// program's schemes), kept as the current link and announced to the page.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv::shell {

inline constexpr char kDeepLinkEvent[] = "deep-link://new-url";

// The link of a start's arguments, or nothing: exactly two arguments, the second an absolute URL whose
// scheme (compared without letter case) is one of `schemes`.
std::optional<std::string> deep_link_from_args(const std::vector<std::string>& args,
                                               const std::vector<std::string>& schemes);

// What a second start hands to the running instance: its arguments and working directory.
struct SecondStart {
    std::vector<std::string> args;
    std::string cwd;
};
std::string encode_second_start(const SecondStart& start);
std::optional<SecondStart> decode_second_start(const std::string& message);

// The desktop entry that makes the system start `executable` with a link of `scheme` as its only argument.
std::string scheme_handler_entry(const std::string& executable, const std::string& scheme);
// The start-at-logon entry: `executable` with "--minimized".
std::string autostart_entry(const std::string& executable);
// One argument of a desktop entry's Exec line, quoted as the entry format asks.
std::string desktop_exec_argument(const std::string& arg);

}  // namespace mv::shell
