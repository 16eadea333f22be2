#pragma once
// A Windows program run by Wine (or Proton, which is Wine) shows on Linux as the Wine loader: its executable
// is "wine64-preloader" or the like. The program itself is named in the process's command line: Wine puts
// the Windows path of the program in argument 0 once it runs it ("C:\...\cs2.exe"); before that, the
// loader's own arguments come first and the program's path follows them.
#include <optional>
#include <string>
#include <string_view>

namespace mv::platform {

// Whether an executable's file name is one of Wine's loaders.
bool is_wine_loader(std::string_view exe_name);

// The file name of the Windows program in `cmdline` (the NUL-separated arguments of /proc/PID/cmdline),
// or nothing when no argument names a ".exe" file.
std::optional<std::string> wine_program_name(std::string_view cmdline);

}  // namespace mv::platform
