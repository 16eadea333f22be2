// Global shortcuts: the accelerator notation, and grabs on an X server of the test's own driven by
// synthetic key events (XTest) from another client.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "common/unique_fd.h"
#include "platform/child_process.h"
#include "platform/fake/x11_typist.h"
#include "shell/accelerator.h"
#include "shell/global_shortcut_facility.h"

namespace mv::shell {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using platform::kModAlt;
using platform::kModControl;
using platform::kModShift;
using platform::kModSuper;

TEST(Accelerator, ReadsModifiersAndKeysInAnyCase) {
    struct Case {
        const char* text;
        std::uint8_t modifiers;
        const char* key;
    };
    // The resulting keys are X key names, so Enter becomes "Return" and PageDown "Next". Blanks
    // around a plus sign are dropped, and in "Ctrl++" the second plus is the key itself.
    const Case cases[] = {
        {"Alt+Shift+F10", kModAlt | kModShift, "F10"},
        {"F8", 0, "F8"},
        {"ctrl+shift+k", kModControl | kModShift, "k"},
        {"CommandOrControl+KeyA", kModControl, "a"},
        {"Super+Digit1", kModSuper, "1"},
        {"Control+Space", kModControl, "space"},
        {"Shift + Enter", kModShift, "Return"},
        {"Ctrl++", kModControl, "plus"},
        {"Alt+PageDown", kModAlt, "Next"},
        {"Numpad5", 0, "KP_5"},
        {"F24", 0, "F24"},
    };
    for (const Case& c : cases) {
        auto chord = parse_accelerator(c.text);
        // Fatal, because the lines below read the chord and there is none after an error.
        ASSERT_TRUE(chord) << c.text << ": " << chord.error();
        EXPECT_EQ(chord->modifiers, c.modifiers) << c.text;
        EXPECT_EQ(chord->key, c.key) << c.text;
    }
}

TEST(Accelerator, RefusesTextsThatNameNoSingleKey) {
    // The messages repeat the whole text and, where one part is at fault, that part as it was
    // typed. Function keys run from F1 to F24, so both neighbours are refused. "Ctrl+" differs
    // from "Ctrl++" above: nothing follows the separator.
    const std::pair<const char*, const char*> cases[] = {
        {"", "Couldn't parse accelerator \"\": empty token"},
        {"Ctrl+Shift", "Couldn't parse accelerator \"Ctrl+Shift\": no key"},
        {"Ctrl+", "Couldn't parse accelerator \"Ctrl+\": empty token"},
        {"Alt+A+B", "Couldn't parse accelerator \"Alt+A+B\": more than one key"},
        {"Shift+Shift+A", "Couldn't parse accelerator \"Shift+Shift+A\": modifier \"Shift\" given twice"},
        {"A+Ctrl", "Couldn't parse accelerator \"A+Ctrl\": a modifier after the key \"Ctrl\""},
        {"Hyper+F1", "Couldn't parse accelerator \"Hyper+F1\": unknown key \"Hyper\""},
        {"F0", "Couldn't parse accelerator \"F0\": unknown key \"F0\""},
        {"F25", "Couldn't parse accelerator \"F25\": unknown key \"F25\""},
    };
    for (const auto& [text, error] : cases) {
        auto chord = parse_accelerator(text);
        ASSERT_FALSE(chord) << text;
        EXPECT_EQ(chord.error(), error);
    }
}

// A channel that keeps each JSON message for the test. The lock lets messages arrive from another
// thread while the test reads, and messages() returns a copy so that the caller needs no lock.
class Recorder final : public Channel {
  public:
    bool send_json(const Json& message) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
        return true;
    }
    // Bytes are accepted and dropped, as the tests here look at JSON only.
    bool send_bytes(std::span<const std::uint8_t>) override { return true; }
    std::vector<Json> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    std::mutex mutex_;
    std::vector<Json> messages_;
};

// Runs the main loop until `recorder` holds `count` messages or the time is up.
std::vector<Json> pump(Recorder& recorder, std::size_t count, std::chrono::milliseconds limit) {
    // Returns early once enough messages are there. Asking for one more than expected therefore
    // turns the call into a wait for the full limit, which is how the tests catch a surplus
    // message.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (recorder.messages().size() < count && std::chrono::steady_clock::now() < end) {
        // The iteration does not block, so the time limit is looked at again soon; the pause of 2
        // ms comes only when nothing was ready.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return recorder.messages();
}

// Builds a command as a page would send it. Whatever channel number is asked for, the given
// recorder is returned, or null if the test passed none.
CommandRequest request(const char* name, Json args, std::shared_ptr<Recorder> channel = nullptr) {
    CommandRequest r;
    r.name = name;
    r.payload = std::move(args);
    r.open_channel = [channel](std::uint64_t) -> ChannelPtr { return channel; };
    return r;
}

// The channel number is arbitrary, as request() ignores it.
Json register_args(const char* accelerator) {
    return Json{{"shortcuts", Json::array({accelerator})}, {"handler", Json{{"__mvChannel", 1}}}};
}

// Every alternative of the answer except Error counts as success.
bool succeeded(const CommandAnswer& answer) {
    return !std::holds_alternative<Error>(answer);
}

// The cases share one keyboard, so they run one after the other in one test: a modifier held by one
// would change what another types.
void press_release_unregister(platform::fake::X11Typist& other_) {
    GlobalShortcutFacility facility(platform::make_key_grabber());
    auto channel = std::make_shared<Recorder>();
    const CommandAnswer registered = facility.register_shortcuts(
        request("plugin:global-shortcut|register", register_args("Alt+Shift+F10"), channel));
    ASSERT_TRUE(succeeded(registered)) << std::get<Error>(registered).text;

    // Held with Caps Lock on long enough for the key to repeat: one press, one release.
    other_.tap("Caps_Lock");
    // X matches a grabbed key against the exact modifier state, and Caps Lock is part of that
    // state. The chord has to fire all the same.
    other_.key("Alt_L", true);
    other_.key("Shift_L", true);
    other_.key("F10", true);
    // A third message is not expected, so this lasts the full 1200 ms and gives the held key time
    // to repeat. Each repeat passed on as a press would spoil the count below.
    pump(*channel, 3, 1200ms);
    // The modifiers go up before the key.
    other_.key("Shift_L", false);
    // By the time F10 goes up, the chord's modifiers are no longer held; the release must be
    // reported nevertheless.
    other_.key("Alt_L", false);
    other_.key("F10", false);
    // Switches Caps Lock off again, since the keyboard state carries over to the following cases.
    other_.tap("Caps_Lock");
    auto events = pump(*channel, 2, 3s);
    // The call before returns as soon as two messages are there; this one leaves 200 ms for a
    // surplus third, and the list is then read again.
    pump(*channel, 3, 200ms);
    events = channel->messages();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].dump(), R"({"shortcut":"Alt+Shift+F10","state":"Pressed"})");
    EXPECT_EQ(events[1].dump(), R"({"shortcut":"Alt+Shift+F10","state":"Released"})");

    // The key without its modifiers is no shortcut.
    other_.tap("F10");
    EXPECT_EQ(pump(*channel, 3, 200ms).size(), 2u);

    // The same chord in other letter case and another order counts as the same shortcut.
    EXPECT_TRUE(std::get<Json>(facility.is_registered(
        request("plugin:global-shortcut|is_registered", Json{{"shortcut", "shift+alt+f10"}}))));
    const CommandAnswer unregistered = facility.unregister_shortcuts(
        request("plugin:global-shortcut|unregister", Json{{"shortcuts", Json::array({"Alt+Shift+F10"})}}));
    ASSERT_TRUE(succeeded(unregistered));
    // Types the full chord again. After unregistering, the count has to stay at the two messages
    // from before.
    other_.key("Alt_L", true);
    other_.key("Shift_L", true);
    other_.tap("F10");
    other_.key("Shift_L", false);
    other_.key("Alt_L", false);
    EXPECT_EQ(pump(*channel, 3, 300ms).size(), 2u);
}

void registering_again_sends_to_the_new_channel(platform::fake::X11Typist& other_) {
    GlobalShortcutFacility facility(platform::make_key_grabber());
    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    ASSERT_TRUE(succeeded(
        facility.register_shortcuts(request("plugin:global-shortcut|register", register_args("F7"), first))));
    // Registering a key this facility already holds succeeds and replaces the channel.
    ASSERT_TRUE(succeeded(facility.register_shortcuts(
        request("plugin:global-shortcut|register", register_args("F7"), second))));
    other_.tap("F7");
    // One tap makes a press and a release, and both go to the second channel only.
    EXPECT_EQ(pump(*second, 2, 3s).size(), 2u);
    EXPECT_TRUE(first->messages().empty());
}

void a_key_held_by_another_program_is_refused(platform::fake::X11Typist& other_) {
    // The other client takes the key first. X lets one client grab a given combination, so the
    // facility's later request fails with BadAccess.
    other_.grab("F9");
    GlobalShortcutFacility facility(platform::make_key_grabber());
    auto channel = std::make_shared<Recorder>();
    // The free key stands first, so it has already been grabbed when F9 fails. That makes the
    // undoing of a half-finished call visible.
    const Json both{{"shortcuts", Json::array({"Ctrl+F6", "F9"})}, {"handler", Json{{"__mvChannel", 1}}}};
    const CommandAnswer answer =
        facility.register_shortcuts(request("plugin:global-shortcut|register", both, channel));
    ASSERT_TRUE(std::holds_alternative<Error>(answer));
    EXPECT_EQ(std::get<Error>(answer).text,
              "Couldn't register shortcut \"F9\": BadAccess (attempt to access private resource denied)");
    // The first accelerator of the call was given back.
    EXPECT_FALSE(std::get<Json>(facility.is_registered(
        request("plugin:global-shortcut|is_registered", Json{{"shortcut", "Ctrl+F6"}}))));

    // A text that cannot be parsed is reported through the same Error answer, with the parser's
    // message unchanged.
    const CommandAnswer bad = facility.register_shortcuts(
        request("plugin:global-shortcut|register", register_args("Ctrl+Nope"), channel));
    ASSERT_TRUE(std::holds_alternative<Error>(bad));
    EXPECT_EQ(std::get<Error>(bad).text, "Couldn't parse accelerator \"Ctrl+Nope\": unknown key \"Nope\"");
}

// A display of the test's own: XTest input is the server's real input, which would reach every other test
// of the session (their idle time, their windows) and theirs ours.
class GlobalShortcutX11 : public ::testing::Test {
  protected:
    // Starts the server, learns its display number and only then points DISPLAY at it. The order
    // matters: the typist and the facility's grabbers are given no display name, so they depend on
    // the variable.
    void SetUp() override {
        if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb";
        platform::ChildSpec spec;
        spec.program = "/usr/bin/Xvfb";
        // With -displayfd the server picks a free display number itself and writes it to the given
        // descriptor once it accepts clients, so no number has to be guessed and no start-up delay
        // is needed.
        spec.args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"};
        spec.stdout_mode = platform::ChildStdio::pipe;
        spec.stderr_mode = platform::ChildStdio::null_device;
        auto child = platform::spawn_child(spec);
        ASSERT_TRUE(child) << child.error();
        server_ = std::move(*child);
        UniqueFd out = server_.take_stdout();
        std::string number;
        char c = 0;
        // Waits for the number byte by byte up to the newline. If the server exits instead, read
        // returns 0 and the empty string fails the check below.
        while (::read(out.get(), &c, 1) == 1 && c != '\n')
            number += c;
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
        // Copied into a string, because the pointer from getenv may no longer be valid after
        // setenv.
        if (const char* old = std::getenv("DISPLAY")) previous_ = old;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        other_ = std::make_unique<platform::fake::X11Typist>();
        ASSERT_TRUE(other_->ok());
    }
    void TearDown() override {
        // Closes the typist's connection while its server is still running.
        other_.reset();
        if (previous_)
            ::setenv("DISPLAY", previous_->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }
    // Declared before other_, and members are destroyed in reverse order, so the server outlasts
    // its client even without TearDown.
    platform::ChildProcess server_;
    std::optional<std::string> previous_;
    std::unique_ptr<platform::fake::X11Typist> other_;
};

TEST_F(GlobalShortcutX11, PressReleaseReplaceRefuseAndUnregister) {
    {
        // The trace adds the case to each failure message. A failed ASSERT leaves only the helper
        // it stands in, so the following cases still run.
        SCOPED_TRACE("press and release until unregistered");
        press_release_unregister(*other_);
    }
    {
        SCOPED_TRACE("registering again");
        registering_again_sends_to_the_new_channel(*other_);
    }
    {
        SCOPED_TRACE("held by another program");
        a_key_held_by_another_program_is_refused(*other_);
    }
}

}  // namespace
}  // namespace mv::shell
