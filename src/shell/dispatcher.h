#pragma once
// The program's own commands: each group registers its bodies here from its own file; the shell hands
// every request that is not one of its facility commands to `dispatch`.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "common/async_runtime.h"
#include "shell/command_request.h"

namespace mv::shell {

// Runs on the main thread, reads its own arguments and answers before it returns.
using SyncCommand = std::function<CommandAnswer(const CommandRequest&)>;
// Runs as a task on the runtime's workers; it owns its request and answers when its work is done.
using TaskCommand = std::function<asio::awaitable<CommandAnswer>(CommandRequest)>;

// The answer of a command of the table whose body this build does not carry.
std::string not_available_text(std::string_view name);

// "Command {} not found": the shell's refusal of a name that is none of the commands.
std::string command_not_found_text(std::string_view name);

class Dispatcher {
  public:
    explicit Dispatcher(AsyncRuntime& runtime) : runtime_(runtime) {}
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Registers a body. The name must be a command of the table with that mode, registered once; anything
    // else is a program fault and throws std::logic_error at start.
    void add_sync(std::string_view name, SyncCommand body);
    void add_task(std::string_view name, TaskCommand body);

    // Takes the request when its name is one of the commands (compared byte for byte) and answers it
    // through `reply`, now or later; answers false, touching neither, when the name is none of them.
    bool dispatch(CommandRequest& request, Reply& reply);

    AsyncRuntime& runtime() { return runtime_; }

  private:
    AsyncRuntime& runtime_;
    std::map<std::string, SyncCommand, std::less<>> sync_;
    std::map<std::string, TaskCommand, std::less<>> tasks_;
};

}  // namespace mv::shell
