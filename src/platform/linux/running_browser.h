#pragma once
// A second start of the browser on a profile in use hands its command line to the browser already running
// there, over the socket that browser keeps in the profile for it, and ends. The program says the same
// itself to ask its running browser for the app window: a second browser process spent more than a hundred
// milliseconds loading the browser before it got as far as that socket, and the window waited for it.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"

namespace mv::platform {

// The socket's name in the profile folder.
inline constexpr char kRunningBrowserSocket[] = "SingletonSocket";

// What a second start writes: its start word, its working folder and its command line, NUL between each.
std::string running_browser_message(const std::string& folder, const std::vector<std::string>& argv);

// Whether `answer`, all the browser wrote back before it closed, is its word that it took the line.
bool running_browser_took(std::string_view answer);

// Connects to the socket in `user_data_dir`, checks that the process at the other end is `browser` itself
// (the profile is the user's alone, but the socket it names lies in a shared temporary folder), and writes
// the message for `argv`. The browser's answer is then read from the descriptor, which does not block.
Result<UniqueFd> ask_running_browser(const std::filesystem::path& user_data_dir, pid_t browser,
                                     const std::vector<std::string>& argv);

}  // namespace mv::platform
