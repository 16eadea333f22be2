#pragma once
// The desktop's scheduling broker, RealtimeKit, the service the sound server asks for its own threads: it
// gives a thread of the caller's own user a higher priority (a negative nice level) than the user may set
// alone, up to a floor of its own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/priority.h"

typedef struct _GDBusConnection GDBusConnection;

namespace mv::platform {

class RealtimeKit {
  public:
    // The broker on the system bus, where desktops run it; `bus_address` names another bus instead.
    explicit RealtimeKit(std::string bus_address = {});
    ~RealtimeKit();
    RealtimeKit(const RealtimeKit&) = delete;
    RealtimeKit& operator=(const RealtimeKit&) = delete;

    // The lowest nice level it grants; nothing when no broker answers.
    std::optional<int> min_nice_level();
    // Asks for `nice` on thread `tid` of process `pid`; false when it refuses or is not there.
    bool make_thread_high_priority(std::uint32_t pid, std::uint32_t tid, int nice);

  private:
    GDBusConnection* connection();

    std::string bus_address_;
    GDBusConnection* connection_ = nullptr;
};

// The nice level to ask the broker for in place of `wanted`: its floor when that is higher; nothing when
// the broker grants no raised priority at all.
std::optional<int> granted_nice(int wanted, int broker_min_nice);

// Process priority that raises threads through `broker` and falls back to setting the nice level itself
// when the broker is absent or refuses.
std::unique_ptr<ProcessPriority> make_process_priority(std::unique_ptr<RealtimeKit> broker);

}  // namespace mv::platform
