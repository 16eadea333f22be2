// The files the program reads back at start: the update state and the local settings. Whatever a file
// holds, reading never fails hard, and what was read is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "selfupdate/update_state.h"
#include "shell/local_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const mv::selfupdate::State state = mv::selfupdate::parse_update_state(input);
    if (mv::selfupdate::parse_update_state(mv::selfupdate::format_update_state(state)) != state)
        __builtin_trap();
    if (auto settings = mv::shell::read_local_settings_json(input)) {
        auto again = mv::shell::read_local_settings_json(mv::shell::local_settings_file_text(*settings));
        if (!again || again->hardwareAcceleration != settings->hardwareAcceleration) __builtin_trap();
    }
    return 0;
}
