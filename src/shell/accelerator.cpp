/*
 * Turns accelerator text into a key chord. parse_accelerator cuts the text at "+", trims and
 * lower-cases each piece, then looks it up first as a modifier and after that as a key. Modifiers
 * collect as bits in the chord and must come before the single key. The first piece that breaks a
 * rule ends the parse with a failure that quotes the whole text.
 */
#include "shell/accelerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <utility>

namespace mv::shell {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed. The lookup tables hold lower-case names, so this
// step is what makes the notation ignore letter case.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return std::string(text);
}

std::optional<std::uint8_t> modifier_of(const std::string& name) {
    using namespace platform;
    // Several names share one bit, so parse_accelerator sees "Ctrl" and "Control" as the same
    // modifier. "commandorcontrol" means Control here, while "command" alone means Super. The
    // declared size must match the entries: a larger one would add pairs with an empty name.
    static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 14> kModifiers{{
        {"shift", kModShift},
        {"control", kModControl},
        {"ctrl", kModControl},
        {"commandorcontrol", kModControl},
        {"cmdorctrl", kModControl},
        {"alt", kModAlt},
        {"option", kModAlt},
        {"altgr", kModAlt},
        {"super", kModSuper},
        {"meta", kModSuper},
        {"cmd", kModSuper},
        {"command", kModSuper},
        {"win", kModSuper},
        {"windows", kModSuper},
    }};
    for (const auto& [n, m] : kModifiers)
        if (n == name) return m;
    return std::nullopt;
}

// Key names of the notation, by their lower-case text, to the keyboard layer's names.
std::optional<std::string> key_of(const std::string& name) {
    // Left are names as lower() delivers them, right the names that go into the chord, whose
    // letter case counts. A new entry needs a lower-case left side or it is never found, and the
    // array size must grow with it.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 46> kKeys{{
        {"space", "space"},
        {"enter", "Return"},
        {"return", "Return"},
        {"tab", "Tab"},
        {"backspace", "BackSpace"},
        {"delete", "Delete"},
        {"del", "Delete"},
        {"insert", "Insert"},
        {"home", "Home"},
        {"end", "End"},
        {"pageup", "Prior"},
        {"pagedown", "Next"},
        {"up", "Up"},
        {"down", "Down"},
        {"left", "Left"},
        {"right", "Right"},
        {"arrowup", "Up"},
        {"arrowdown", "Down"},
        {"arrowleft", "Left"},
        {"arrowright", "Right"},
        {"escape", "Escape"},
        {"esc", "Escape"},
        {"printscreen", "Print"},
        {"scrolllock", "Scroll_Lock"},
        {"pause", "Pause"},
        {"capslock", "Caps_Lock"},
        {"numlock", "Num_Lock"},
        {"minus", "minus"},
        {"-", "minus"},
        {"equal", "equal"},
        {"=", "equal"},
        {"comma", "comma"},
        {",", "comma"},
        {"period", "period"},
        {".", "period"},
        {"slash", "slash"},
        {"/", "slash"},
        {"backslash", "backslash"},
        {"\\", "backslash"},
        {"semicolon", "semicolon"},
        {";", "semicolon"},
        {"quote", "apostrophe"},
        {"'", "apostrophe"},
        {"backquote", "grave"},
        {"`", "grave"},
        {"plus", "plus"},
    }};
    for (const auto& [n, k] : kKeys)
        if (n == name) return std::string(k);
    // Letters and digits, also in their code forms "KeyA" and "Digit1".
    std::string_view bare = name;
    // The exact length leaves one character after the prefix: "keya" becomes "a" and "digit1"
    // becomes "1". Longer names that merely begin with "key" stay whole and fall through.
    if (bare.size() == 4 && bare.starts_with("key")) bare.remove_prefix(3);
    if (bare.size() == 6 && bare.starts_with("digit")) bare.remove_prefix(5);
    if (bare.size() == 1 && std::isalnum(static_cast<unsigned char>(bare[0])))
        return std::string(1, static_cast<char>(std::isdigit(static_cast<unsigned char>(bare[0]))
                                                    ? bare[0]
                                                    : std::tolower(static_cast<unsigned char>(bare[0]))));
    // F1 to F24.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
        std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
        // At most two digits get here, so std::stoi can neither throw nor overflow. A lone "f" was
        // already returned above as a letter.
        const int n = std::stoi(name.substr(1));
        // "f5" gives "F5". "f05" is refused for its leading zero and "f25" for its range; both
        // fall through to the empty result.
        if (n >= 1 && n <= 24 && name[1] != '0') return "F" + std::to_string(n);
    }
    // The number pad: "Numpad0" to "Numpad9".
    if (name.size() == 7 && name.starts_with("numpad") && std::isdigit(static_cast<unsigned char>(name[6])))
        return "KP_" + std::string(1, name[6]);
    return std::nullopt;
}

}  // namespace

Result<platform::KeyChord> parse_accelerator(std::string_view text) {
    auto failure = [text](std::string_view reason) {
        return fail("Couldn't parse accelerator \"" + std::string(text) + "\": " + std::string(reason));
    };
    platform::KeyChord chord;
    bool have_key = false;
    std::size_t start = 0;
    // The "<=" gives a trailing separator one more round: after "Ctrl+" start equals the size, the
    // piece is empty and the parse fails. Empty text fails the same way. After a last piece
    // without separator, start is size + 1 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('+', start);
        // A "+" right after a separator (or at the start) is the plus key itself: "Ctrl++".
        if (end == start && start < text.size() && (end + 1 == text.size() || text[end + 1] == '+'))
            end = start + 1;
        // Trace of "Ctrl++": the first round ends at 4 and gives "Ctrl", start becomes 5. There
        // find returns 5 itself, the last character, so end moves to 6 and the piece is "+". In
        // "+K" the "+" is followed by something else, so the piece is empty and fails.
        if (end == std::string_view::npos) end = text.size();
        // Trimming each piece is what lets "Ctrl + K" pass.
        const std::string token = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (token.empty()) return failure("empty token");
        const std::string name = lower(token);
        if (auto modifier = modifier_of(name)) {
            if (have_key) return failure("a modifier after the key \"" + token + "\"");
            // Bits are compared, not names, so "Cmd+Super+K" also counts as a repeat.
            if (chord.modifiers & *modifier) return failure("modifier \"" + token + "\" given twice");
            chord.modifiers |= *modifier;
            continue;
        }
        // The bare "+" is not in the key table and is handled here; the word "plus" reaches the
        // same key through key_of.
        auto key = name == "+" ? std::optional<std::string>("plus") : key_of(name);
        if (!key) return failure("unknown key \"" + token + "\"");
        if (have_key) return failure("more than one key");
        chord.key = std::move(*key);
        have_key = true;
    }
    // Reached when the text holds modifiers only, such as "Ctrl+Shift".
    if (!have_key) return failure("no key");
    return chord;
}

}  // namespace mv::shell
