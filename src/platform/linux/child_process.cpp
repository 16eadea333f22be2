/*
 * Starts programs with posix_spawn and owns them until they are reaped. spawn_child sets up the
 * three standard streams, the descriptors and the signal settings of the child, then hands its
 * process id and the parent's pipe ends to a ChildProcess. That object closes the pipes, kills a
 * running child and waits for it when it is destroyed or assigned over, and it remembers the exit
 * code after the first wait.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "common/os_error.h"

extern char** environ;

namespace mv::platform {
namespace {

// Writing to the pipe of a child that has ended then fails with EPIPE instead of ending this
// process. The setting applies to the whole process.
void ignore_broken_pipe_signal() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Owns the posix_spawn helper structures for one start.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attr{};
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

struct PipePair {
    UniqueFd read;
    UniqueFd write;
};

Result<PipePair> make_pipe() {
    int fds[2];
    // Close-on-exec keeps both ends out of children; the copies that dup2 makes in the child lose
    // the flag and stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_os_error_text());
    return PipePair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

ChildProcess::ChildProcess(pid_t pid, UniqueFd stdin_pipe, UniqueFd stdout_pipe, UniqueFd stderr_pipe)
    : pid_(pid),
      stdin_(std::move(stdin_pipe)),
      stdout_(std::move(stdout_pipe)),
      stderr_(std::move(stderr_pipe)) {}

// The source is left with pid -1 and no exit code, so its destructor has no child to kill.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release_all();
        pid_ = std::exchange(other.pid_, -1);
        exit_code_ = std::exchange(other.exit_code_, std::nullopt);
        stdin_ = std::move(other.stdin_);
        stdout_ = std::move(other.stdout_);
        stderr_ = std::move(other.stderr_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    release_all();
}

void ChildProcess::release_all() {
    stdin_.reset();
    stdout_.reset();
    stderr_.reset();
    if (running()) {
        terminate();
        wait();
    }
    pid_ = -1;
}

void ChildProcess::terminate() {
    if (running()) ::kill(pid_, SIGKILL);
}

int ChildProcess::wait() {
    // A child can be reaped only once, so later calls answer the stored code. Death by a signal
    // gives 128 plus its number: SIGKILL from terminate() gives 137.
    if (exit_code_) return *exit_code_;
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        exit_code_ = -1;
    } else if (WIFEXITED(status)) {
        exit_code_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exit_code_ = 128 + WTERMSIG(status);
    } else {
        exit_code_ = -1;
    }
    return *exit_code_;
}

Result<ChildProcess> spawn_child(const ChildSpec& spec) {
    ignore_broken_pipe_signal();
    SpawnSetup setup;

    UniqueFd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_fd.valid()) return fail(last_os_error_text());

    // The child's ends close when this function returns; if the parent kept a write end,
    // read_to_end() would never see the end of the output.
    UniqueFd parent_ends[3];
    UniqueFd child_ends[3];
    const ChildStdio modes[3] = {spec.stdin_mode, spec.stdout_mode, spec.stderr_mode};
    for (int i = 0; i < 3; ++i) {
        if (modes[i] == ChildStdio::inherit) continue;
        int source = null_fd.get();
        if (modes[i] == ChildStdio::pipe) {
            Result<PipePair> p = make_pipe();
            if (!p) return fail(p.error());
            // Standard input: the child reads; the other two: the child writes.
            parent_ends[i] = i == 0 ? std::move(p->write) : std::move(p->read);
            child_ends[i] = i == 0 ? std::move(p->read) : std::move(p->write);
            source = child_ends[i].get();
        }
        ::posix_spawn_file_actions_adddup2(&setup.actions, source, i);
    }
    // Nothing else of this process reaches the child, whatever a library opened without close-on-exec.
    ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    if (spec.working_dir) {
        ::posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir->c_str());
    }

    // Ignored signals and the signal mask pass through exec, so the child gets SIGPIPE back at its
    // default and an empty mask.
    sigset_t defaults;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    sigset_t empty;
    ::sigemptyset(&empty);
    ::posix_spawnattr_setsigmask(&setup.attr, &empty);
    ::posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> storage;
    storage.reserve(spec.args.size() + 1);
    storage.push_back(spec.program.string());
    storage.insert(storage.end(), spec.args.begin(), spec.args.end());
    // The pointers lead into storage, which must be complete before they are taken and must
    // outlive the spawn.
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (auto& s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    // The program path is used without a PATH search, and a relative one is resolved after the
    // change to working_dir. The error is the return value, not errno.
    const int rc =
        ::posix_spawn(&pid, spec.program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0) return fail(os_error_text(rc));
    return ChildProcess(pid, std::move(parent_ends[0]), std::move(parent_ends[1]), std::move(parent_ends[2]));
}

// Blocks until every write end is closed. A read error ends the loop just as the end of the data
// does, and the text read up to then is returned; fd stays open.
std::string read_to_end(int fd) {
    std::string out;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return out;
}

}  // namespace mv::platform

namespace mv::platform {
std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(::getpid());
}
}  // namespace mv::platform
