#include "platform/linux/devtools_connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/linux/devtools_framing.h"
#include "platform/main_thread.h"
#include "platform/thread.h"
#include "platform/web_window.h"

namespace mv::platform {

// What the main thread owns; the reader's posts reach it only while the connection lives.
struct DevToolsConnection::State {
    DevToolsHandlers handlers;
    PendingCalls calls;
    bool closed = false;

    void close(const std::string& why) {
        if (closed) return;
        closed = true;
        calls.fail_all("the browser has gone: " + why);
        if (handlers.on_closed) handlers.on_closed(why);
    }
};

namespace {

// The largest message the browser sends the program: a command's text body at its limit, every byte of it
// escaped as the six of "\u00XX", with room for the rest of the message. A larger one is dropped unread.
constexpr std::size_t kMaxMessageBytes = 6 * kMaxTextBody + 1024 * 1024;

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A socket: MSG_NOSIGNAL keeps a browser that has gone from raising SIGPIPE in the program.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// `text` with each of its strings cut to its first kCutStringBytes bytes as written (an escape kept whole or
// not at all), then read; discarded when it is not JSON. The cut is a scan for quotes and backslashes: the
// JSON reader would take seconds over the many megabytes, and the pipe's later messages would wait.
nlohmann::json cut_message(std::string_view text) {
    std::string kept;
    bool in_string = false;
    std::size_t string_bytes = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!in_string) {
            const std::size_t quote = std::min(text.find('"', i), text.size());
            kept.append(text.substr(i, quote - i + (quote < text.size() ? 1 : 0)));
            i = quote + 1;
            in_string = true;
            string_bytes = 0;
            continue;
        }
        if (string_bytes >= kCutStringBytes) {
            // The rest of a long string, skipped to its closing quote.
            i = std::min(text.find_first_of("\\\"", i), text.size());
            if (i == text.size()) break;
        }
        const char c = text[i];
        if (c == '"') {
            kept += c;
            in_string = false;
            ++i;
            continue;
        }
        const std::size_t length = std::min<std::size_t>(c != '\\'                      ? 1
                                                         : text.substr(i + 1, 1) == "u" ? 6
                                                                                        : 2,
                                                         text.size() - i);
        if (string_bytes + length <= kCutStringBytes) kept.append(text.substr(i, length));
        string_bytes += length;
        i += length;
    }
    return nlohmann::json::parse(kept, nullptr, false);
}

}  // namespace

DevToolsConnection::DevToolsConnection(UniqueFd to_browser, UniqueFd from_browser, DevToolsHandlers handlers)
    : state_(std::make_shared<State>()),
      to_browser_(std::move(to_browser)),
      from_browser_(std::move(from_browser)),
      wake_(::eventfd(0, EFD_CLOEXEC)) {
    state_->handlers = std::move(handlers);
    reader_ = std::thread([this, fd = from_browser_.get(), wake = wake_.get()] { read_loop(fd, wake); });
}

DevToolsConnection::~DevToolsConnection() {
    const std::uint64_t one = 1;
    if (wake_.valid()) (void)!::write(wake_.get(), &one, sizeof one);
    if (reader_.joinable()) reader_.join();
    state_->closed = true;  // posts still queued find a closed state and do nothing
}

bool DevToolsConnection::closed() const {
    return state_->closed;
}

void DevToolsConnection::call(const std::string& method, const nlohmann::json& params,
                              const std::string& session_id, DevToolsAnswer done, const Base64Param* extra) {
    if (state_->closed) {
        if (done) done(fail("the browser has gone"));
        return;
    }
    const std::uint64_t id = state_->calls.add(done ? std::move(done) : [](Result<nlohmann::json>) {});
    if (!write_all(to_browser_.get(),
                   frame_message(devtools_command_text(id, method, params, session_id, extra)))) {
        state_->close(std::string("writing to the pipe failed: ") + std::strerror(errno));
    }
}

void DevToolsConnection::read_loop(int fd, int wake_fd) {
    set_current_thread_name("mv-devtools");
    std::weak_ptr<State> weak = state_;
    FrameSplitter splitter;
    std::vector<char> buffer(1 << 20);
    std::string why;
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            why = std::string("poll failed: ") + std::strerror(errno);
            break;
        }
        if (fds[1].revents != 0) return;  // the connection is going away; nothing more is reported
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0) {
            why = "the pipe was closed";
            break;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            why = std::string("reading the pipe failed: ") + std::strerror(errno);
            break;
        }
        for (std::string& text :
             splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
            if (text.size() > kMaxMessageBytes) {
                // Larger than anything the program asks for or takes: not read as it is. An event of it is
                // still told, cut down, so that a call the page waits on can be answered.
                nlohmann::json cut = cut_message(text);
                const std::size_t size = text.size();
                std::string().swap(text);
                post_to_main_thread([weak, size, cut = std::move(cut)] {
                    const auto state = weak.lock();
                    if (!state || state->closed) return;
                    const bool event = cut.is_object() && !cut.contains("id") && cut.contains("method");
                    try {
                        if (event && state->handlers.on_oversized) {
                            state->handlers.on_oversized(
                                DevToolsEvent{cut.value("method", std::string()),
                                              cut.value("params", nlohmann::json::object()),
                                              cut.value("sessionId", std::string())});
                            return;
                        }
                    } catch (const nlohmann::json::exception&) {
                    }
                    if (state->handlers.on_unreadable)
                        state->handlers.on_unreadable("a message of " + std::to_string(size) + " bytes");
                });
                continue;
            }
            auto message = nlohmann::json::parse(text, nullptr, false);
            if (message.is_discarded()) continue;  // not JSON: nothing to settle
            post_to_main_thread([weak, message = std::move(message)] {
                const auto state = weak.lock();
                if (!state || state->closed) return;
                // The browser is outside input too: a message its readers cannot take apart is dropped,
                // never the end of the program.
                try {
                    if (auto event = state->calls.take(message); event && state->handlers.on_event)
                        state->handlers.on_event(*event);
                } catch (const nlohmann::json::exception& e) {
                    if (state->handlers.on_unreadable) state->handlers.on_unreadable(e.what());
                }
            });
        }
    }
    post_to_main_thread([weak, why] {
        if (const auto state = weak.lock()) state->close(why);
    });
}

}  // namespace mv::platform
