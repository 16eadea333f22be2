#pragma once
// The main window's browser arguments, chosen by the hardware-acceleration setting, and the switches of
// a start at logon.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv::shell {

// False only for the three GPU switches that a disabled hardware acceleration removes.
bool keep_browser_arg(std::string_view word);

// With acceleration on the text stays as it is (absent: empty); off, the GPU switches go and
// " --disable-gpu --disable-gpu-compositing" is appended.
std::string main_window_browser_args(const std::optional<std::string>& configured,
                                     bool hardware_acceleration);

// True when some process argument, the program path included, is exactly "--minimized".
bool started_minimized(const std::vector<std::string>& args);

}  // namespace mv::shell
