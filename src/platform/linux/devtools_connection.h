#pragma once
// A DevTools client over the browser's debugging pipe: commands are written from the main thread, one
// reader thread takes the browser's messages apart, and answers and events run on the GLib main loop. The
// end of the pipe (the browser gone, a broken pipe) is reported once.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/unique_fd.h"
#include "platform/linux/devtools_calls.h"

namespace mv::platform {

struct DevToolsHandlers {
    std::function<void(const DevToolsEvent&)> on_event;
    // Runs once, on the main thread, when the pipe ends; `why` says how.
    std::function<void(const std::string& why)> on_closed;
    // Runs on the main thread for a message whose fields are not of the types its reader expects (a field
    // read as text holds a number, say): the message is dropped and the connection goes on.
    std::function<void(const std::string& what)> on_unreadable;
    // Runs on the main thread for an event above the size the connection reads, with every string of it
    // longer than kCutStringBytes cut to that many bytes: enough to tell what it was and where it came
    // from, never to act on its content. Without it, such an event goes to on_unreadable with its size.
    std::function<void(const DevToolsEvent& cut)> on_oversized;
};

// How much of each string an event above the size limit keeps.
inline constexpr std::size_t kCutStringBytes = 64 * 1024;

class DevToolsConnection {
  public:
    // `to_browser` is the end the browser reads commands from, `from_browser` the one it writes to (both
    // may be the same socket).
    DevToolsConnection(UniqueFd to_browser, UniqueFd from_browser, DevToolsHandlers handlers);
    ~DevToolsConnection();
    DevToolsConnection(const DevToolsConnection&) = delete;
    DevToolsConnection& operator=(const DevToolsConnection&) = delete;

    // Sends one command (main thread only); `done`, when given, gets the result or the error. After the
    // pipe has ended every call fails at once.
    void call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
              const std::string& session_id = {}, DevToolsAnswer done = {},
              const Base64Param* extra = nullptr);
    bool closed() const;

  private:
    struct State;
    void read_loop(int fd, int wake_fd);

    std::shared_ptr<State> state_;
    UniqueFd to_browser_;
    UniqueFd from_browser_;
    UniqueFd wake_;
    std::thread reader_;
};

}  // namespace mv::platform
