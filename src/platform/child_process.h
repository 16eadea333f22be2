#pragma once
// Child processes that this program waits for or talks to through pipes (the engine, its test encodes,
// the clip muxing). Every pipe end kept here is close-on-exec, so no other child inherits it.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/unique_fd.h"

namespace mv::platform {

enum class ChildStdio {
    null_device,  // connected to /dev/null
    pipe,         // a new pipe; the parent's end is handed out in `ChildProcess`
    inherit,      // the parent's own stream
};

struct ChildSpec {
    std::filesystem::path program;  // started by this path, never searched for, never through a shell
    std::vector<std::string> args;  // argument 0 excluded
    std::optional<std::filesystem::path> working_dir;
    ChildStdio stdin_mode = ChildStdio::null_device;
    ChildStdio stdout_mode = ChildStdio::null_device;
    ChildStdio stderr_mode = ChildStdio::null_device;
};

// One started child. It is always reaped: a child still unreaped when its owner lets go is terminated and
// waited for, so none is left behind as a zombie.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(pid_t pid, UniqueFd stdin_pipe, UniqueFd stdout_pipe, UniqueFd stderr_pipe);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !exit_code_; }

    // The parent's ends of the pipes asked for; each can be taken once.
    UniqueFd take_stdin() { return std::move(stdin_); }
    UniqueFd take_stdout() { return std::move(stdout_); }
    UniqueFd take_stderr() { return std::move(stderr_); }
    bool holds_stdin() const { return stdin_.valid(); }
    void close_stdin() { stdin_.reset(); }

    // Ends the child at once (it cannot catch this). Does nothing once the child has been reaped.
    void terminate();
    // Waits without a time limit and answers the exit code; a child ended by a signal answers 128 plus the
    // signal's number. Later calls answer the same code.
    int wait();

  private:
    void release_all();

    pid_t pid_ = -1;
    std::optional<int> exit_code_;
    UniqueFd stdin_;
    UniqueFd stdout_;
    UniqueFd stderr_;
};

// Starts a child as `spec` says; fails with the system's error text. Broken-pipe signals are ignored by this
// process from the first start on (a write to a pipe whose reader is gone fails instead), while the child
// starts with default signal handling.
Result<ChildProcess> spawn_child(const ChildSpec& spec);

// Reads `fd` to its end; answers everything read (interrupted reads are retried, a read error ends it).
std::string read_to_end(int fd);

}  // namespace mv::platform

namespace mv::platform {
// This process's own id.
std::uint32_t current_process_id();
}  // namespace mv::platform
