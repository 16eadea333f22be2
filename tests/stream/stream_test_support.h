#pragma once
// Helpers of the streaming engine's tests: programs run to their end, archives made with libarchive, a
// local HTTPS server with a CA made for the test, a channel that records events, a publisher that only
// records how it was used, and a way to await a task from a test.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <asio/awaitable.hpp>

#include "common/async_runtime.h"
#include "common/channel.h"
#include "platform/child_process.h"
#include "whip/whip_publisher.h"

namespace mv::test {

namespace fs = std::filesystem;

// HOME and XDG_CONFIG_HOME pointed into `root` for one test (the Videos folder, and so the clips, follow),
// restored afterwards.
class ScratchHome {
  public:
    explicit ScratchHome(const fs::path& root) {
        for (auto& [name, value] : saved_) {
            // Copied into a string at once, because the setenv calls below may invalidate the
            // pointer getenv returned.
            if (const char* v = std::getenv(name)) value = v;
        }
        fs::create_directories(root / "home");
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
    }
    // A variable that was unset before is unset again rather than left empty, since programs can
    // tell the two apart.
    ~ScratchHome() {
        for (auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    // A copy would restore the environment a second time, possibly in the middle of another test.
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

  private:
    // The value stays nullopt when the variable was not set on construction.
    std::pair<const char*, std::optional<std::string>> saved_[2] = {{"HOME", {}}, {"XDG_CONFIG_HOME", {}}};
};

// Runs `program` with `args` to its end; answers its exit code (-1 when it could not start).
inline int run_program(const fs::path& program, const std::vector<std::string>& args) {
    platform::ChildSpec spec;
    spec.program = program;
    spec.args = args;
    auto child = platform::spawn_child(spec);
    return child ? child->wait() : -1;
}

// One entry for write_zip: content is written only for regular files and link only for symlinks.
// The mode is octal permission bits without the file type, which has its own field.
struct ArchiveEntry {
    std::string name;
    std::string content;
    unsigned mode = 0644;
    unsigned type = AE_IFREG;
    std::string link;  // symlink target

    static ArchiveEntry file(std::string name, std::string content, unsigned mode = 0644) {
        return {std::move(name), std::move(content), mode, AE_IFREG, {}};
    }
    static ArchiveEntry dir(std::string name) { return {std::move(name), {}, 0755, AE_IFDIR, {}}; }
    static ArchiveEntry symlink(std::string name, std::string target) {
        return {std::move(name), {}, 0777, AE_IFLNK, std::move(target)};
    }
};

// Writes the entries in the order given, so a test can decide, for example, that a symlink comes
// before a file whose path goes through it.
inline void write_zip(const fs::path& out, const std::vector<ArchiveEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, out.c_str());
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.mode);
        if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
        // The size belongs to the header, so it is set before the header is written; directories
        // and symlinks carry no data and declare 0.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.type == AE_IFREG ? e.content.size() : 0));
        archive_write_header(a, entry);
        if (e.type == AE_IFREG) archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory, which readers need to find the entries.
    archive_write_close(a);
    archive_write_free(a);
}

// Reads the bytes unchanged, zeros and line ends included; a file that cannot be opened gives an
// empty string.
inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A CA and a certificate for localhost and 127.0.0.1, made with openssl, and a server of `folder`; with
// `Transport::plain`, a plain-http server of `folder` on 127.0.0.1 (a local build's service) instead.
class LocalHttpsServer {
  public:
    enum class Transport { tls, plain };

    // Returns only once the server has reported its port or the setup has failed, so a test checks
    // ok() before it uses origin().
    explicit LocalHttpsServer(fs::path folder, Transport transport = Transport::tls)
        : folder_(std::move(folder)), plain_(transport == Transport::plain) {
        fs::create_directories(folder_);
        if (plain_) {
            // With no certificate paths the script receives the folder as its only argument.
            start_server({});
            return;
        }
        certs_ = folder_ / "certs";
        fs::create_directories(certs_);
        const std::string dir = certs_.string();
        const fs::path openssl = "/usr/bin/openssl";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before openssl reads it. Clients match the host they connect to against these
        // names, so both the name and the address are listed.
        std::ofstream(certs_ / "ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        // Each step needs the files of the one before: the self-signed CA, then the server's key
        // and signing request, then the certificate the CA signs from that request. The && chain
        // stops at the first program that does not exit with 0.
        ok_ = run_program(openssl,
                          {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                           "-nodes", "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem", "-days", "2",
                           "-subj", "/CN=mirevalta-test-ca", "-addext", "basicConstraints=critical,CA:TRUE",
                           "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) == 0 &&
              run_program(openssl, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                    "-nodes", "-keyout", dir + "/server.key", "-out", dir + "/server.csr",
                                    "-subj", "/CN=localhost"}) == 0 &&
              run_program(openssl, {"x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.pem",
                                    "-CAkey", dir + "/ca.key", "-CAcreateserial", "-out", dir + "/server.pem",
                                    "-days", "2", "-extfile", dir + "/ext.cnf"}) == 0;
        if (!ok_) return;
        start_server({dir + "/server.pem", dir + "/server.key"});
    }

    bool ok() const { return ok_; }
    // "https://localhost:{port}/", or "http://127.0.0.1:{port}/" for the plain server.
    std::string origin() const {
        return (plain_ ? "http://127.0.0.1:" : "https://localhost:") + std::to_string(port_) + "/";
    }
    // Exists only with Transport::tls; a client has to trust this file to accept the server.
    fs::path ca_file() const { return certs_ / "ca.pem"; }
    const fs::path& folder() const { return folder_; }
    // Counts the lines of requests.log in the served folder; a log that does not exist yet counts
    // as 0.
    int requests() const {
        std::ifstream in(folder_ / "requests.log");
        int n = 0;
        for (std::string l; std::getline(in, l);)
            ++n;
        return n;
    }

  private:
    void start_server(const std::vector<std::string>& certificate) {
        platform::ChildSpec spec;
        spec.program = "/usr/bin/python3";
        // The script is found relative to this header's own path at compile time, so the test's
        // working directory does not matter.
        spec.args = {(fs::path(__FILE__).parent_path() / "fixtures" / "https_server.py").string(),
                     folder_.string()};
        spec.args.insert(spec.args.end(), certificate.begin(), certificate.end());
        spec.stdin_mode = platform::ChildStdio::pipe;
        spec.stdout_mode = platform::ChildStdio::pipe;
        // The server's errors appear in the test's own output.
        spec.stderr_mode = platform::ChildStdio::inherit;
        auto child = platform::spawn_child(spec);
        if (!child) {
            ok_ = false;
            return;
        }
        server_ = std::move(*child);
        UniqueFd out = server_.take_stdout();
        std::string line;
        char c = 0;
        // Blocks until the script prints its first line or closes its output. A first line of
        // "45123" gives port 45123; an end of file before any character leaves the line empty, and
        // ok() is then false.
        while (::read(out.get(), &c, 1) == 1 && c != '\n')
            line += c;
        ok_ = !line.empty();
        port_ = ok_ ? std::stoi(line) : 0;
    }

    fs::path folder_;
    fs::path certs_;
    bool plain_ = false;
    bool ok_ = false;
    int port_ = 0;
    platform::ChildProcess server_;
};

// Records every JSON message; waits for a count of them.
class RecordingChannel final : public Channel {
  public:
    bool send_json(const nlohmann::ordered_json& message) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
        changed_.notify_all();
        return true;
    }
    // Raw bytes are refused and not recorded.
    bool send_bytes(std::span<const std::uint8_t>) override { return false; }

    // Returns a copy, so the caller can walk it while further messages arrive.
    std::vector<nlohmann::ordered_json> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Waits at most `timeout` until `pred(messages)` holds.
    template <class Pred>
    bool wait_for(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        // The predicate runs with the mutex held and gets the list as its argument; calling
        // messages() from inside it would deadlock. It is tested before the first wait, so
        // messages that came earlier count, and at the timeout its last result is returned.
        return changed_.wait_for(lock, timeout, [&] { return pred(messages_); });
    }
    bool wait_for_ended(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return wait_for([](const auto& m) { return ended_count(m) > 0; }, timeout);
    }
    static int ended_count(const std::vector<nlohmann::ordered_json>& m) {
        int n = 0;
        // Each comparison adds 0 or 1, and a message without a kind adds 0: kinds stats, ended,
        // stats give 1.
        for (const auto& e : m)
            n += e.value("kind", "") == "ended";
        return n;
    }
    static int stats_count(const std::vector<nlohmann::ordered_json>& m) {
        int n = 0;
        for (const auto& e : m)
            n += e.value("kind", "") == "stats";
        return n;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<nlohmann::ordered_json> messages_;
};

// What a fake publisher saw.
struct PublisherLog {
    std::mutex mutex;
    std::vector<whip::WhipStartRequest> starts;
    int closes = 0;
    // Atomic because the reader that video_bytes() hands out loads it without taking the mutex.
    std::atomic<std::uint64_t> video_bytes{0};  // what the fake says it carried of the main video
    std::promise<void> closed;
    bool closed_set = false;
    void note_close() {
        std::lock_guard lock(mutex);
        ++closes;
        // Every close is counted, but the promise is fulfilled only by the first, because a second
        // set_value would throw. A test can thus wait on closed and still see a repeated close in
        // closes.
        if (!closed_set) {
            closed_set = true;
            closed.set_value();
        }
    }
};

class FakePublisher final : public whip::WhipPublisher {
  public:
    FakePublisher(std::shared_ptr<PublisherLog> log, std::uint16_t video, std::optional<std::uint16_t> low,
                  std::optional<std::uint16_t> audio)
        : log_(std::move(log)), video_(video), low_(low), audio_(audio) {}
    std::uint16_t video_port() const override { return video_; }
    std::optional<std::uint16_t> low_port() const override { return low_; }
    std::optional<std::uint16_t> audio_port() const override { return audio_; }
    std::function<std::uint64_t()> video_bytes() const override {
        // Captures the log and not this, so the function stays valid after the publisher is
        // destroyed.
        return [log = log_] { return log->video_bytes.load(); };
    }
    // An asio awaitable starts suspended, so the close is recorded when the task is awaited, not
    // when this is called.
    asio::awaitable<void> close() override {
        log_->note_close();
        co_return;
    }

  private:
    std::shared_ptr<PublisherLog> log_;
    std::uint16_t video_;
    std::optional<std::uint16_t> low_, audio_;
};

// Polls `done` every 20 ms until it holds or `limit` passed; answers whether it held.
template <class Pred>
bool wait_until(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it runs at least once even with a limit of
    // zero, and once more after the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Runs `task` on the runtime and waits for its value.
template <class T>
T await_task(AsyncRuntime& rt, asio::awaitable<T> task) {
    std::promise<T> done;
    auto future = done.get_future();
    // The lambda captures nothing and takes the task and promise as parameters, which are moved
    // into the coroutine's frame. Captures would live in the temporary lambda, which is gone
    // before the coroutine finishes.
    rt.spawn([](asio::awaitable<T> t, std::promise<T> p) -> asio::awaitable<void> {
        p.set_value(co_await std::move(t));
    }(std::move(task), std::move(done)));
    return future.get();
}

// Separate from await_task because a promise of void is fulfilled without a value, after the task
// has completed.
inline void await_void(AsyncRuntime& rt, asio::awaitable<void> task) {
    std::promise<void> done;
    auto future = done.get_future();
    rt.spawn([](asio::awaitable<void> t, std::promise<void> p) -> asio::awaitable<void> {
        co_await std::move(t);
        p.set_value();
    }(std::move(task), std::move(done)));
    future.get();
}

}  // namespace mv::test
