/*
 * Registers on the page bridge the commands by which a page drives its own window, its zoom,
 * article windows and the application's name, version and identifier. A window command resolves
 * the caller's label to a live window at call time, reads its arguments, acts, and answers null, a
 * value or an error. Arguments are checked before the window is touched, so a refused request
 * changes nothing. The stored window handlers keep a reference to the host, which therefore has to
 * outlive them. Opening a window is the one command answered later, from the browser's callback.
 */
#include "shell/window_facility.h"

#include <memory>
#include <utility>

#include "common/version.h"
#include "manifest/window_settings.h"
#include "shell/command_args.h"
#include "shell/main_window.h"

namespace mv::shell {

namespace {

using Json = nlohmann::ordered_json;

// A facility command that acts on the caller's own window.
using WindowAction = std::function<CommandAnswer(platform::WebWindow&, const CommandRequest&)>;

// Wraps an action so that it receives the window the call came from. The lookup runs anew at each
// call, by the caller's label and not by anything in the request, so a page cannot name another
// window here, and a window that has gone gives an error instead of a stale pointer.
FacilityCommand on_own_window(platform::WebHost& host, WindowAction action) {
    return [&host, action = std::move(action)](const CommandRequest& request, const FacilityCaller& caller) {
        platform::WebWindow* window = host.find_window(caller.window_label);
        if (window == nullptr) return answer_error("window not found");
        return action(*window, request);
    };
}

// Shared by the setters whose argument sits under the key `value`; a missing or wrongly typed one
// comes back as an error that the setter passes on to the page.
template <class T>
Result<T> read_value(const CommandRequest& request) {
    return ArgReader(request).required<T>("value");
}

// A length in logical pixels: any number within the range a window can have, cut to whole pixels.
Result<int> read_pixels(const ArgReader& args, double v, std::string_view key) {
    // The range is negated so that NaN, for which both comparisons are false, is refused too. The
    // check has to precede the cast, as converting a double that does not fit an int is undefined;
    // 800.9 passes and becomes 800.
    if (!(v >= 0 && v <= 100000)) return args.error(key, "invalid value: size out of range");
    return static_cast<int>(v);
}

// {"width": w, "height": h} of whole logical pixels.
Result<platform::WindowSize> read_size(const ArgReader& args, const Json& value, std::string_view key) {
    if (!value.is_object()) return args.error(key, invalid_type_reason(value, "a size"));
    platform::WindowSize size;
    // Each field is paired with the member it fills. The first bad one ends the read, and since
    // `size` is local, a good width beside a bad height never reaches a window.
    for (auto [field, out] : {std::pair{"width", &size.width}, std::pair{"height", &size.height}}) {
        const auto it = value.find(field);
        if (it == value.end()) return args.error(key, std::string("missing field `") + field + "`");
        // The type is checked first because `get<double>` throws on a value that is not a number.
        if (auto reason = json_mismatch<double>(*it)) return args.error(key, *reason);
        auto pixels = read_pixels(args, it->get<double>(), key);
        if (!pixels) return fail(pixels.error());
        *out = *pixels;
    }
    return size;
}

// What a page's own window is when its options leave a key out: no label or address of its own, the
// product's title, the record's other defaults.
manifest::WindowSettings page_window_defaults() {
    manifest::WindowSettings w;
    // Cleared so that a label or address the page forgot stays empty and is refused by
    // create_webview_window, instead of silently taking the record's own default.
    w.label.clear();
    w.url.clear();
    w.title = "Mirevalta";
    return w;
}

// The options of a page's own window, read as the window record and checked whole before anything is
// created.
Result<platform::WebWindowOptions> read_window_options(const ArgReader& args) {
    auto options = args.value("options");
    if (!options) return fail(options.error());
    if (!options->is_object()) return args.error("options", invalid_type_reason(*options, "window options"));
    // A record that does not read is reported against `options`, the one argument the page sent,
    // with the record's own reason.
    auto record = manifest::WindowSettings::from_json(*options, page_window_defaults());
    if (!record) return args.error("options", record.error());
    platform::WebWindowOptions w;
    w.label = record->label;
    w.url = record->url;
    w.title = record->title;
    // These sizes pass the same range check as in set_size: 1024.5 becomes 1024, and -1 refuses
    // the whole request.
    for (auto [value, out] : {std::pair{record->width, &w.width}, std::pair{record->height, &w.height}}) {
        auto pixels = read_pixels(args, value, "options");
        if (!pixels) return fail(pixels.error());
        *out = *pixels;
    }
    for (auto [value, out] :
         {std::pair{record->minWidth, &w.min_width}, std::pair{record->minHeight, &w.min_height}}) {
        // A minimum may be left out, and then the default of WebWindowOptions stands. Each side is
        // handled alone, so a page may limit the width and not the height.
        if (!value) continue;
        auto pixels = read_pixels(args, *value, "options");
        if (!pixels) return fail(pixels.error());
        *out = *pixels;
    }
    w.center = record->center;
    w.decorations = record->decorations;
    w.resizable = record->resizable;
    w.visible = record->visible;
    w.focus = record->focus;
    return w;
}

// Builds the shape that read_size accepts, so a page can hand the answer of inner_size back to
// set_size unchanged.
Json size_json(platform::WindowSize s) {
    return Json{{"width", s.width}, {"height", s.height}};
}

// Two local helpers register the plain cases. They capture by reference but run just during this
// call; what the bridge keeps holds its own copy of the member pointer or getter, plus the
// reference to the host.
void add_window_commands(PageBridge& bridge, platform::WebHost& host) {
    const auto simple = [&](const char* name, void (platform::WebWindow::*op)()) {
        bridge.add_facility(std::string("plugin:window|") + name,
                            on_own_window(host, [op](platform::WebWindow& w, const CommandRequest&) {
                                (w.*op)();
                                return answer_null();
                            }));
    };
    simple("minimize", &platform::WebWindow::minimize);
    simple("unminimize", &platform::WebWindow::unminimize);
    simple("toggle_maximize", &platform::WebWindow::toggle_maximize);
    // Both names lead to the same toggle, so a page may call either one.
    simple("internal_toggle_maximize", &platform::WebWindow::toggle_maximize);
    simple("close", &platform::WebWindow::close);
    simple("show", &platform::WebWindow::show);
    simple("set_focus", &platform::WebWindow::focus);
    simple("start_dragging", &platform::WebWindow::start_dragging);

    // The getter sees the window as const, so a query cannot change it through this path.
    const auto query = [&](const char* name, std::function<Json(const platform::WebWindow&)> get) {
        bridge.add_facility(
            std::string("plugin:window|") + name,
            on_own_window(host, [get = std::move(get)](platform::WebWindow& w, const CommandRequest&) {
                return CommandAnswer(get(w));
            }));
    };
    query("is_maximized", [](const platform::WebWindow& w) { return Json(w.is_maximized()); });
    query("is_minimized", [](const platform::WebWindow& w) { return Json(w.is_minimized()); });
    query("is_visible", [](const platform::WebWindow& w) { return Json(w.is_visible()); });
    query("is_focused", [](const platform::WebWindow& w) { return Json(w.is_focused()); });
    query("title", [](const platform::WebWindow& w) { return Json(w.title()); });
    query("inner_size", [](const platform::WebWindow& w) { return size_json(w.inner_size()); });
    query("outer_size", [](const platform::WebWindow& w) { return size_json(w.outer_size()); });
    query("scale_factor", [](const platform::WebWindow& w) { return Json(w.scale_factor()); });

    bridge.add_facility("plugin:window|set_size",
                        on_own_window(host, [](platform::WebWindow& w, const CommandRequest& r) {
                            const ArgReader args(r);
                            auto value = args.value("value");
                            if (!value) return answer_failure(value);
                            auto size = read_size(args, *value, "value");
                            if (!size) return answer_failure(size);
                            w.set_size(size->width, size->height);
                            return answer_null();
                        }));
    bridge.add_facility("plugin:window|set_min_size",
                        on_own_window(host, [](platform::WebWindow& w, const CommandRequest& r) {
                            const ArgReader args(r);
                            auto value = args.optional<Json>("value");
                            // Two layers are unwrapped here: the outer one is a failed read, the
                            // inner one an argument that was not given. Without a value the
                            // minimum is removed; {"width": 400, "height": 300} sets it to 400 by
                            // 300.
                            if (!value) return answer_failure(value);
                            if (!*value) {
                                w.set_min_size(std::nullopt);
                                return answer_null();
                            }
                            auto size = read_size(args, **value, "value");
                            if (!size) return answer_failure(size);
                            w.set_min_size(*size);
                            return answer_null();
                        }));
    bridge.add_facility("plugin:window|set_always_on_top",
                        on_own_window(host, [](platform::WebWindow& w, const CommandRequest& r) {
                            auto on = read_value<bool>(r);
                            if (!on) return answer_failure(on);
                            w.set_always_on_top(*on);
                            return answer_null();
                        }));
    bridge.add_facility("plugin:window|set_resizable",
                        on_own_window(host, [](platform::WebWindow& w, const CommandRequest& r) {
                            auto on = read_value<bool>(r);
                            if (!on) return answer_failure(on);
                            w.set_resizable(*on);
                            return answer_null();
                        }));
    bridge.add_facility("plugin:window|set_title",
                        on_own_window(host, [](platform::WebWindow& w, const CommandRequest& r) {
                            auto title = read_value<std::string>(r);
                            if (!title) return answer_failure(title);
                            w.set_title(*title);
                            return answer_null();
                        }));
}

void add_webview_commands(PageBridge& bridge, platform::WebHost& host) {
    bridge.add_facility("plugin:webview|set_webview_zoom",
                        on_own_window(host, [](platform::WebWindow& w, const CommandRequest& r) {
                            auto zoom = read_value<double>(r);
                            if (!zoom) return answer_failure(zoom);
                            // Zero and 10.5 are refused while 10 passes; the negated form also
                            // refuses NaN.
                            if (!(*zoom > 0 && *zoom <= 10)) return answer_error("invalid zoom factor");
                            w.set_zoom(*zoom);
                            return answer_null();
                        }));
    // A window of its own for a web page (an article): no bridge, no key, only http and https addresses.
    // Answered once the browser has made the window, so a window that could not be made reads as failure.
    bridge.add_async_facility(
        "plugin:webview|create_webview_window",
        [&host](const CommandRequest& r, const FacilityCaller&, Reply reply) {
            auto options = read_window_options(ArgReader(r));
            if (!options) return reply.send(answer_failure(options));
            const platform::WebWindowOptions& w = *options;
            // Windows are found by label, so a new one needs a label, and it must not take the
            // main window's.
            if (w.label.empty() || w.label == kMainLabel)
                return reply.send(answer_error("invalid window label"));
            // The comparison is case-sensitive and looks at the start of the address, so a `file:`
            // address, or a scheme written in capitals, is refused.
            if (!w.url.starts_with("https://") && !w.url.starts_with("http://")) {
                return reply.send(answer_error("only http and https pages open in a window"));
            }
            // Both the callback and the failure path below need the reply, and the callback may
            // run after this handler has returned, so the two share ownership. `reply` itself is
            // moved from and must not be used after this.
            auto answer = std::make_shared<Reply>(std::move(reply));
            platform::WebWindowEvents events = plain_window_events();
            events.on_ready = [answer](Status made) {
                answer->send(made ? answer_null() : answer_error(made.error()));
            };
            auto created = host.create_window(w, std::move(events));
            // A failure to start is answered at once; on success nothing is sent here, because
            // on_ready gives the answer.
            if (!created) answer->send(answer_failure(created));
        });
}

}  // namespace

// Leaves every handler at its default; a caller that needs one, as create_webview_window does with
// on_ready, sets it on its own copy.
platform::WebWindowEvents plain_window_events() {
    return {};
}

void register_window_facilities(PageBridge& bridge, platform::WebHost& host,
                                const manifest::AppContext& context) {
    add_window_commands(bridge, host);
    add_webview_commands(bridge, host);
    // Copied into values the handlers own, so they do not depend on `context` after this function
    // returns.
    const Json name = context.config.productName;
    const Json identifier = context.config.identifier;
    bridge.add_facility(
        "plugin:app|version",
        [](const CommandRequest&, const FacilityCaller&) -> CommandAnswer { return Json(APP_VERSION); });
    bridge.add_facility(
        "plugin:app|name",
        [name](const CommandRequest&, const FacilityCaller&) -> CommandAnswer { return name; });
    bridge.add_facility(
        "plugin:app|identifier",
        [identifier](const CommandRequest&, const FacilityCaller&) -> CommandAnswer { return identifier; });
    // Events travel to the page through the bridge's receive call; the page keeps its listeners itself.
    for (const char* name_ : {"plugin:event|listen", "plugin:event|unlisten"}) {
        // Answering null lets the page's calls succeed although nothing is recorded on this side.
        bridge.add_facility(name_,
                            [](const CommandRequest&, const FacilityCaller&) { return answer_null(); });
    }
}

}  // namespace mv::shell
