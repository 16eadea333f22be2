#pragma once
// The desktop shell as assembled at start: its facilities, in the one order they are configured.
#include <array>
#include <vector>

#include "platform/process.h"
#include "shell/instance_claim.h"

namespace mv::shell {

enum class Facility {
    SingleInstance,  // a second start hands its arguments over and ends
    DeepLink,
    Notification,
    Updater,
    ProcessControl,
    Opener,
    Autostart,  // launched with "--minimized"
    GlobalShortcut,
};

inline constexpr std::array kFacilityOrder{
    Facility::SingleInstance, Facility::DeepLink, Facility::Notification, Facility::Updater,
    Facility::ProcessControl, Facility::Opener,   Facility::Autostart,    Facility::GlobalShortcut,
};

struct ShellBuilder {
    platform::ProcessInfo process;
    std::vector<Facility> facilities;
    InstanceDecision instance;  // taken before the update state is written
};

// The builder with every facility in `kFacilityOrder`.
ShellBuilder assemble_shell(platform::ProcessInfo process);

}  // namespace mv::shell
