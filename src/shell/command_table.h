#pragma once
// The program's own commands: the fixed table of names and how each runs.
#include <array>
#include <optional>
#include <string_view>

namespace mv::shell {

enum class CommandMode {
    Sync,  // runs inside the dispatcher on the main thread
    Task,  // runs as a task of the asynchronous runtime and answers when done
};

struct CommandSpec {
    std::string_view name;
    CommandMode mode;
};

inline constexpr std::array<CommandSpec, 29> kCommands{{
    {"app_log", CommandMode::Sync},
    {"read_app_log", CommandMode::Sync},
    {"current_version_info", CommandMode::Sync},
    {"get_local_settings", CommandMode::Sync},
    {"set_hardware_acceleration", CommandMode::Sync},
    {"secret_get", CommandMode::Sync},
    {"secret_set", CommandMode::Sync},
    {"secret_delete", CommandMode::Sync},
    {"keep_awake", CommandMode::Sync},
    {"system_idle_ms", CommandMode::Sync},
    {"media_boost", CommandMode::Sync},
    {"gpu_scheduling", CommandMode::Sync},
    {"running_game", CommandMode::Sync},
    {"game_monitor", CommandMode::Sync},
    {"native_monitors", CommandMode::Sync},
    {"native_windows", CommandMode::Sync},
    {"native_clip_read", CommandMode::Sync},
    {"native_clip_reveal", CommandMode::Sync},
    {"engine_status", CommandMode::Sync},
    {"app_audio_start", CommandMode::Sync},
    {"app_audio_stop", CommandMode::Sync},
    {"mark_healthy", CommandMode::Sync},
    {"apply_delta_update", CommandMode::Sync},
    {"engine_install", CommandMode::Task},
    {"engine_encoder", CommandMode::Task},
    {"engine_av1", CommandMode::Task},
    {"native_clip_save", CommandMode::Task},
    {"native_stream_start", CommandMode::Task},
    {"native_stream_stop", CommandMode::Task},
}};

// The table entry whose name equals `name` byte for byte.
constexpr std::optional<CommandSpec> find_command(std::string_view name) {
    for (const CommandSpec& c : kCommands) {
        if (c.name == name) return c;
    }
    return std::nullopt;
}

}  // namespace mv::shell
