/*
 * Provides the desktop features the page calls by plugin name: opening links, notifications, start
 * at logon, restart and the current deep link. Each is registered on the bridge as a handler that
 * answers with a value, null or an error text; notifications answer later through a reply handle.
 * Start at logon keeps no state in memory, since the entry file on disk is the setting. The
 * restart handler starts nothing itself but calls the callback it was given.
 */
#include "shell/desktop_facilities.h"

#include <algorithm>
#include <system_error>

#include "platform/desktop_entries.h"
#include "platform/desktop_notifier.h"
#include "platform/desktop_services.h"
#include "shell/command_args.h"
#include "shell/deep_links.h"

namespace mv::shell {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// The handler owns the value and returns a copy on each call, so it can answer any number of
// times.
FacilityCommand constant(Json value) {
    return [value = std::move(value)](const CommandRequest&, const FacilityCaller&) -> CommandAnswer {
        return value;
    };
}

void add_opener(PageBridge& bridge) {
    bridge.add_facility(
        "plugin:opener|open_url",
        [&bridge](const CommandRequest& r, const FacilityCaller& caller) -> CommandAnswer {
            const ArgReader args(r);
            auto url = args.required<std::string>("url");
            if (!url) return answer_failure(url);
            auto with = args.optional<std::string>("with");
            if (!with) return answer_failure(with);
            // This view points into `with`, so it must not be kept beyond this handler call.
            const std::optional<std::string_view> program =
                *with ? std::optional<std::string_view>(**with) : std::nullopt;
            // The page's permissions and the caller's grants are checked before the URL reaches
            // the system; a refusal returns its reason and opens nothing.
            if (Status allowed = manifest::check_open_url(bridge.permissions(), caller.grants, *url, program);
                !allowed) {
                return answer_error(allowed.error());
            }
            if (Status opened = platform::open_with_default_handler(*url); !opened)
                return answer_error(opened.error());
            return answer_null();
        });
}

void add_notifications(PageBridge& bridge, platform::DesktopNotifier& notifier) {
    // The desktop session shows notifications without asking the user first.
    bridge.add_facility("plugin:notification|is_permission_granted", constant(true));
    bridge.add_facility("plugin:notification|request_permission", constant("granted"));
    bridge.add_facility("plugin:notification|permission_state", constant("granted"));
    // Answered once the notification server has: a slow server holds the page's request, never the
    // program.
    bridge.add_async_facility("plugin:notification|notify", [&notifier](const CommandRequest& r,
                                                                        const FacilityCaller&, Reply reply) {
        const ArgReader args(r);
        auto options = args.value("options");
        // An asynchronous handler returns no answer, so each early exit has to send one itself or
        // the page's request would stay open.
        if (!options) return reply.send(answer_failure(options));
        if (!options->is_object())
            return reply.send(args.error("options", invalid_type_reason(*options, "notification options")));
        // The default applies to an absent key alone. `{"title": null}` yields null, which the
        // text check below refuses, while `{}` shows the default title with an empty body.
        const Json title = options->value("title", Json("Mirevalta"));
        const Json body = options->value("body", Json(""));
        if (!title.is_string() || !body.is_string())
            return reply.send(args.error("options", "invalid type: expected text"));
        // `Reply` can be moved but not copied. Sharing it through a pointer keeps the callback
        // copyable and the reply alive until the notifier reports back.
        auto answer = std::make_shared<Reply>(std::move(reply));
        notifier.notify(title.get<std::string>(), body.get<std::string>(), [answer](Status shown) {
            answer->send(shown ? answer_null() : answer_error(shown.error()));
        });
    });
}

void add_autostart(PageBridge& bridge, const fs::path& executable) {
    bridge.add_facility("plugin:autostart|is_enabled",
                        [](const CommandRequest&, const FacilityCaller&) -> CommandAnswer {
                            std::error_code ec;
                            // The entry's existence is the whole answer, its content is not read.
                            // With the error code overload a failed lookup does not throw and
                            // reads as not enabled.
                            return Json(fs::exists(platform::user_autostart_dir() / kAutostartEntryName, ec));
                        });
    bridge.add_facility(
        "plugin:autostart|enable",
        [executable](const CommandRequest&, const FacilityCaller&) -> CommandAnswer {
            // Uses the same folder and name as the query and the removal; the three must stay in
            // step or the setting would no longer match the file.
            if (Status s = platform::write_desktop_entry(platform::user_autostart_dir(), kAutostartEntryName,
                                                         autostart_entry(executable.string()));
                !s) {
                return answer_error(s.error());
            }
            return answer_null();
        });
    bridge.add_facility("plugin:autostart|disable",
                        [](const CommandRequest&, const FacilityCaller&) -> CommandAnswer {
                            std::error_code ec;
                            // Removing an absent file sets no error, so disabling twice succeeds.
                            fs::remove(platform::user_autostart_dir() / kAutostartEntryName, ec);
                            if (ec) return answer_error(ec.message());
                            return answer_null();
                        });
}

}  // namespace

std::optional<std::string> DeepLinks::offer(const std::vector<std::string>& args) {
    auto link = deep_link_from_args(args, schemes_);
    // A start without a link leaves the earlier one current, so bringing the program up again does
    // not erase it.
    if (link) current_ = link;
    return link;
}

std::vector<std::string> restart_arguments(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Drops the swap flag so that a restart does not repeat it. Index 0 is the program path
        // and is kept whatever it says: `app --after-update-swap --minimized` becomes `app
        // --minimized`.
        if (i > 0 && args[i] == "--after-update-swap") continue;
        out.push_back(args[i]);
    }
    return out;
}

Status register_deep_link_scheme(const fs::path& executable, const std::string& scheme) {
    // The entry is written first because the default handler is set by the entry's name. If
    // writing fails, the system's default is left as it was.
    if (Status s = platform::write_desktop_entry(platform::user_applications_dir(), kSchemeHandlerEntryName,
                                                 scheme_handler_entry(executable.string(), scheme));
        !s) {
        return s;
    }
    return platform::set_default_scheme_handler(scheme, kSchemeHandlerEntryName);
}

void register_desktop_facilities(PageBridge& bridge, const DesktopFacilityInputs& in) {
    add_opener(bridge);
    add_notifications(bridge, in.notifier);
    add_autostart(bridge, in.executable);
    // Executable, filtered arguments and callback are copied into the handler, which runs long
    // after `in` may be gone.
    bridge.add_facility("plugin:process|restart",
                        [exe = in.executable, args = restart_arguments(in.args), restart = in.restart](
                            const CommandRequest&, const FacilityCaller&) -> CommandAnswer {
                            // Checked while the page can still be told: once the program has begun
                            // to end, a restart that cannot happen is only a line in the log.
                            if (Status s = platform::can_replace_process(exe); !s)
                                return answer_error(s.error());
                            // In the running program this call returns after asking the loop to
                            // end, which leaves room to answer the page.
                            restart(args);
                            return answer_null();
                        });
    bridge.add_facility("plugin:deep-link|get_current",
                        [&links = in.links](const CommandRequest&, const FacilityCaller&) -> CommandAnswer {
                            // Looks at the link on each call, so the page sees the latest one
                            // offered, or null when there has been none.
                            if (!links.current()) return Json(nullptr);
                            return Json::array({*links.current()});
                        });
}

}  // namespace mv::shell
