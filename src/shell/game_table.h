#pragma once
// The games the program knows by their executable's file name.
#include <array>
#include <string_view>

namespace mv::shell {

struct GameRow {
    std::string_view exe;   // lower case, with ".exe"
    std::string_view name;  // what the web client shows
};

extern const std::array<GameRow, 78> GAME_TABLE;

// Native Linux builds of games of the table: the executable's file name in lower case, and the row's
// executable name it stands for.
struct NativeGameName {
    std::string_view linux_exe;
    std::string_view exe;
};

extern const std::array<NativeGameName, 14> NATIVE_GAME_NAMES;

}  // namespace mv::shell
