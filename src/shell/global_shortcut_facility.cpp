/*
 * Grabs key combinations from the system for the page and reports their presses and releases over
 * a channel. A register call parses its whole list, then grabs chord by chord and undoes its own
 * new grabs if one fails. The map of held chords ties the commands together: register uses it to
 * tell new grabs from renewed ones, unregister removes from it, and the query looks into it.
 * Chords are compared by modifiers and key, so two spellings that parse alike are one shortcut.
 */
#include "shell/global_shortcut_facility.h"

#include <vector>

#include "shell/accelerator.h"
#include "shell/command_args.h"

namespace mv::shell {

namespace {

using Json = nlohmann::ordered_json;

// The accelerators of `shortcuts`, each with its chord, or the first failure.
Result<std::vector<std::pair<std::string, platform::KeyChord>>> read_shortcuts(const ArgReader& args) {
    // Stops at the first bad item, so the caller gets either the complete list in the page's order
    // or an error, not a partial list.
    auto list = args.value("shortcuts");
    if (!list) return fail(list.error());
    if (!list->is_array()) return args.error("shortcuts", invalid_type_reason(*list, "a sequence"));
    std::vector<std::pair<std::string, platform::KeyChord>> out;
    for (const Json& item : *list) {
        if (!item.is_string()) return args.error("shortcuts", invalid_type_reason(item, "a string"));
        auto chord = parse_accelerator(item.get_ref<const std::string&>());
        if (!chord) return fail(chord.error());
        out.emplace_back(item.get<std::string>(), std::move(*chord));
    }
    return out;
}

const char* state_text(platform::KeyState state) {
    return state == platform::KeyState::Pressed ? "Pressed" : "Released";
}

}  // namespace

GlobalShortcutFacility::GlobalShortcutFacility(Result<std::unique_ptr<platform::KeyGrabber>> grabber) {
    if (grabber) {
        // `grabber_` only borrows from `owned_`; it stays null when there is no grabber, and
        // register tests for that.
        owned_ = std::move(*grabber);
        grabber_ = owned_.get();
    } else {
        unavailable_ = grabber.error();
    }
}

CommandAnswer GlobalShortcutFacility::register_shortcuts(const CommandRequest& request) {
    const ArgReader args(request);
    auto shortcuts = read_shortcuts(args);
    if (!shortcuts) return answer_failure(shortcuts);
    auto channel = args.channel("handler");
    if (!channel) return answer_failure(channel);
    // Tested after the arguments, so a malformed request gets its own error even where no grabber
    // exists.
    if (!grabber_) return answer_error(unavailable_);

    // Holds just the chords new to this call: if A was held before and the list is A, B, C with C
    // failing, B is released and A stays registered.
    std::vector<std::pair<ChordKey, platform::KeyChord>> taken;
    for (const auto& [text, chord] : *shortcuts) {
        ChordKey key{chord.modifiers, chord.key};
        const bool held = registered_.contains(key);
        Status grabbed = grabber_->grab(chord, [channel = *channel, text](platform::KeyState state) {
            channel->send_json(Json{{"shortcut", text}, {"state", state_text(state)}});
        });
        if (!grabbed) {
            for (const auto& [k, c] : taken) {
                grabber_->release(c);
                registered_.erase(k);
            }
            return answer_error("Couldn't register shortcut \"" + text + "\": " + grabbed.error());
        }
        // Copies `key` before the next line moves it. A chord listed twice counts as held the
        // second time, so an undo releases it once.
        if (!held) taken.emplace_back(key, chord);
        registered_[std::move(key)] = text;
    }
    return answer_null();
}

CommandAnswer GlobalShortcutFacility::unregister_shortcuts(const CommandRequest& request) {
    const ArgReader args(request);
    auto shortcuts = read_shortcuts(args);
    if (!shortcuts) return answer_failure(shortcuts);
    for (const auto& [text, chord] : *shortcuts) {
        // Skipping chords the map lacks also keeps a null `grabber_` from being used: without a
        // grabber nothing enters the map.
        if (registered_.erase({chord.modifiers, chord.key}) == 0) continue;
        grabber_->release(chord);
    }
    return answer_null();
}

CommandAnswer GlobalShortcutFacility::is_registered(const CommandRequest& request) {
    const ArgReader args(request);
    auto text = args.required<std::string>("shortcut");
    if (!text) return answer_failure(text);
    auto chord = parse_accelerator(*text);
    if (!chord) return answer_failure(chord);
    return Json(registered_.contains({chord->modifiers, chord->key}));
}

void register_global_shortcut_facility(PageBridge& bridge, GlobalShortcutFacility& facility) {
    // The handlers keep a reference, so `facility` must outlive the bridge's use of them.
    bridge.add_facility("plugin:global-shortcut|register",
                        [&facility](const CommandRequest& r, const FacilityCaller&) {
                            return facility.register_shortcuts(r);
                        });
    bridge.add_facility("plugin:global-shortcut|unregister",
                        [&facility](const CommandRequest& r, const FacilityCaller&) {
                            return facility.unregister_shortcuts(r);
                        });
    bridge.add_facility(
        "plugin:global-shortcut|is_registered",
        [&facility](const CommandRequest& r, const FacilityCaller&) { return facility.is_registered(r); });
}

}  // namespace mv::shell
