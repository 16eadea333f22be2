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

}  // namespace mv::shell
