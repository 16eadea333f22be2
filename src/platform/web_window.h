#pragma once
// Windows that show a web page, and the embedded-file protocol that serves the program's own pages.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace mv::platform {

// The function the main window's page calls with each command, where the engine installs one for the
// page (the init script names it; no other page has it).
inline constexpr char kCommandBinding[] = "__mvIpc";

// Raw bodies from this size on do not travel inside the binding's string: the page hands them to the
// engine as a file (`__MV_BRIDGE__.saveBody(id)` once the engine asks for it). About where the file's fixed
// cost (a download of tens of milliseconds) meets the string's (some 13 MB/s).
inline constexpr std::size_t kFileBodyBytes = 512 * 1024;

// The largest command body a page may send (a delta patch of the executable fits many times over), and
// the error a larger one gets: it is refused whole, never cut down to the limit.
inline constexpr std::size_t kMaxCommandBody = 256u * 1024 * 1024;
inline constexpr char kBodyTooLargeText[] = "o corpo do pedido passa do limite de 256 MiB";
// A text (JSON) body travels inside the binding's string and is read as JSON twice on its way, which for
// tens of megabytes takes the program's main thread for seconds: a command's arguments are never near this
// size, and a larger text is refused before anything reads it.
inline constexpr std::size_t kMaxTextBody = 16u * 1024 * 1024;
inline constexpr char kTextBodyTooLargeText[] = "o corpo de texto do pedido passa do limite de 16 MiB";

// One request of the program's own origin ("http://app.localhost/...").
struct WebRequest {
    std::string uri;
    std::string method;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string window_label;  // the window whose page sent it; empty when unknown
    std::string page_uri;      // the address of the page that sent it
    // A large raw body that came whole as bytes (saved by the engine as a file); `body` is then empty. It
    // goes on to the command as it is, without a copy of many megabytes.
    std::vector<std::uint8_t> raw_body;
};

struct WebResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one request on the main thread; a request answered with nothing is dropped (the page sees a
// failed load).
using WebResponder = std::function<void(std::optional<WebResponse>)>;
using SchemeHandler = std::function<void(WebRequest, WebResponder)>;

// The verdict on a request judged by its head (address, headers, window, page) while its body is still to
// come: only an admitted request is waited for, and only then is memory made ready for its body.
struct HeadVerdict {
    bool admitted = true;
    // When refused: the answer, or none for a request that gets no answer at all (it lacks the key).
    std::optional<WebResponse> answer;
};
using HeadCheck = std::function<HeadVerdict(const WebRequest& head)>;

struct WebWindowOptions {
    std::string label;
    std::string title;
    std::string url;
    int width = 800;
    int height = 600;
    std::optional<int> min_width, min_height;
    bool center = false;
    bool decorations = true;
    bool resizable = true;
    bool visible = true;
    bool focus = true;
    // The browser-argument text; "--disable-gpu" in it turns hardware acceleration off.
    std::string browser_args;
    // Runs at document start in the top frame only, before the page's own scripts.
    std::optional<std::string> init_script;
    // Navigation stays on addresses beginning with this; empty: anywhere.
    std::string confine_to;
};

struct WebWindowEvents {
    // A close request; answering true cancels the close.
    std::function<bool()> on_close_requested;
    std::function<void(int width, int height)> on_resized;
    // A page's request to open an address in a new window, which the window refuses.
    std::function<void(const std::string& uri)> on_new_window;
    std::function<void()> on_destroyed;
    // A window opened beside the first: the browser has made it (success) or could not (its error).
    std::function<void(Status made)> on_ready;
};

struct WindowSize {
    int width = 0;
    int height = 0;
};

class WebWindow {
  public:
    virtual ~WebWindow() = default;
    virtual const std::string& label() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void minimize() = 0;
    virtual void unminimize() = 0;
    virtual void focus() = 0;
    virtual void toggle_maximize() = 0;
    virtual void close() = 0;  // as if the user closed it
    virtual void set_size(int width, int height) = 0;
    virtual void set_min_size(std::optional<WindowSize> size) = 0;
    virtual void set_always_on_top(bool on) = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void set_resizable(bool on) = 0;
    virtual void set_zoom(double factor) = 0;
    virtual void start_dragging() = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_focused() const = 0;
    virtual std::string title() const = 0;
    virtual WindowSize inner_size() const = 0;
    virtual WindowSize outer_size() const = 0;
    virtual double scale_factor() const = 0;
    // Runs `script` in the page's top frame; results are not awaited.
    virtual void evaluate_script(const std::string& script) = 0;
};

class WebHost {
  public:
    virtual ~WebHost() = default;
    // Serves "app://" with `handler`; registered once, before the first window.
    virtual Status serve_app_scheme(SchemeHandler handler) = 0;
    // Judges the requests whose bodies arrive apart from them before the body is waited for. A host whose
    // requests always come whole needs none.
    virtual void check_heads_with(HeadCheck) {}
    virtual Result<WebWindow*> create_window(const WebWindowOptions& options, WebWindowEvents events) = 0;
    // The window with this label, or null.
    virtual WebWindow* find_window(const std::string& label) = 0;
    // Ends the page engine at a quit: its own clean shutdown (what the pages stored is saved), waited for
    // within a bound. No window is usable afterwards.
    virtual void shut_down() {}
};

}  // namespace mv::platform
