// Monitors, windows, idle time and window look-up on the test session's real X server (Xvfb with the
// openbox window manager), with windows of a known client.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "media/window_target.h"
#include "platform/displays.h"
#include "platform/idle.h"
#include "platform/process_table.h"
#include "shell/displays.h"
#include "shell/game.h"
#include "shell/idle.h"

// POSIX leaves this declaration to the program. Handing it to posix_spawn gives the client the
// test's own environment, so it finds the same DISPLAY.
extern char** environ;

namespace mv::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A set DISPLAY does not prove that a server answers, so at least one output must be listed too.
// The && keeps the desktop from being opened at all when the variable is missing.
bool have_display() {
    return std::getenv("DISPLAY") != nullptr && !platform::make_desktop_windows()->outputs().empty();
}

// The window client of this folder, run by `interpreter`; its windows stay until it is destroyed.
class WindowClient {
  public:
    // Starts the client with pipes on its standard input and output, then blocks until it has
    // written one line. Checks here are EXPECT, since ASSERT returns from the function and cannot
    // be used in a constructor; a test must therefore assert ready() before relying on the
    // windows.
    WindowClient(const fs::path& interpreter, const std::string& specs) {
        int to_child[2];
        int from_child[2];
        EXPECT_EQ(::pipe(to_child), 0);
        EXPECT_EQ(::pipe(from_child), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
        // The child drops its copies of the parent's ends. If it kept the write end of its own
        // input, closing input_ here would never show it an end of file.
        posix_spawn_file_actions_addclose(&actions, to_child[1]);
        posix_spawn_file_actions_addclose(&actions, from_child[0]);
        const std::string script = (fs::path(__FILE__).parent_path() / "window_client.py").string();
        std::vector<std::string> args = {interpreter.string(), script, specs};
        std::vector<char*> argv;
        // argv holds pointers into the strings of args, so args may not change or go away before
        // the spawn.
        for (auto& a : args)
            argv.push_back(a.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        // With the child's ends closed on this side, the fgets below returns null if the client
        // dies before it writes, instead of waiting forever.
        input_ = to_child[1];
        output_ = ::fdopen(from_child[0], "r");
        char line[512] = {};
        if (output_ != nullptr && std::fgets(line, sizeof line, output_) != nullptr) {
            // fgets keeps the newline, so it is part of the comparison. Any other line, such as an
            // error text, leaves ready_ false.
            ready_ = std::string(line) == "ready\n";
        }
        std::this_thread::sleep_for(200ms);  // the window manager's last moves
    }
    // Closing the pipes first gives the client an end of input to leave on. It is then polled for
    // about one second (50 × 20 ms) and killed if still there; either way waitpid collects it, so
    // no zombie stays behind.
    ~WindowClient() {
        if (input_ >= 0) ::close(input_);
        if (output_ != nullptr) std::fclose(output_);
        if (pid_ > 0) {
            for (int i = 0; i < 50; ++i) {
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
                std::this_thread::sleep_for(20ms);
            }
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

  private:
    // The destructor acts only on values that differ from these defaults. The check on pid_
    // matters most: kill with -1 would signal every process the user may signal.
    pid_t pid_ = -1;
    int input_ = -1;
    FILE* output_ = nullptr;
    bool ready_ = false;
};

const fs::path kPython = "/usr/bin/python3";

// Tests of the session run side by side on one desktop, so each names its windows with its own `tag`.
std::string specs(const std::string& tag) {
    // One window for each rule of the listing: a plain one, one with blanks around its title, a
    // utility window, an iconified one, one of 150 × 100 that is too small, and one that starts at
    // 1700 and is 600 wide, so it would end at 2300 on a screen of 1920.
    return R"j([
  {"title": "Janela de teste )j" +
           tag + R"j(", "x": 100, "y": 100, "w": 640, "h": 480},
  {"title": "  Com espaços )j" +
           tag + R"j(  ", "x": 900, "y": 200, "w": 400, "h": 300},
  {"title": "Ferramenta )j" +
           tag + R"j(", "x": 300, "y": 300, "w": 400, "h": 300, "kind": "utility"},
  {"title": "Minimizada )j" +
           tag + R"j(", "x": 300, "y": 300, "w": 400, "h": 300, "kind": "iconic"},
  {"title": "Pequena )j" +
           tag + R"j(", "x": 500, "y": 600, "w": 150, "h": 100},
  {"title": "Fora da tela )j" +
           tag + R"j(", "x": 1700, "y": 700, "w": 600, "h": 300}
])j";
}

class X11Desktop : public testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!have_display()) GTEST_SKIP() << "no X display in this session";
    }
};

TEST_F(X11Desktop, ListsTheScreenAsOneMonitor) {
    auto desktop = platform::make_desktop_windows();
    const auto monitors = native_monitors(*desktop);
    // Fatal, because the lines below index the first element.
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].index, 0u);
    EXPECT_EQ(monitors[0].width, 1920);
    EXPECT_EQ(monitors[0].height, 1080);
    EXPECT_TRUE(monitors[0].primary);
    // Only the beginning is fixed; what stands in the parentheses is left open.
    EXPECT_TRUE(monitors[0].name.starts_with("Tela 1 (")) << monitors[0].name;
}

TEST_F(X11Desktop, ListsTheClientsWindowsWorthOffering) {
    WindowClient client(kPython, specs("L"));
    ASSERT_TRUE(client.ready());
    auto desktop = platform::make_desktop_windows();
    auto table = platform::make_process_table();
    std::vector<WindowInfo> windows;
    std::map<std::string, WindowInfo> by_title;
    // The window manager carries out the client's last requests (iconify, move) in its own time.
    for (int round = 0; round < 50; ++round) {
        // Each round lists the windows anew and empties the map, so a window that has left the
        // list does not linger from an earlier round.
        windows = native_windows(*desktop, *table);
        by_title.clear();
        for (const auto& w : windows)
            by_title[w.title] = w;
        // Waits until the plain window is there, the iconified one is gone and the one over the
        // edge is cut. The count before each [] matters, as [] would insert an empty entry. After
        // 50 rounds, about 5 s, the loop just ends and the checks below report what is wrong.
        if (by_title.count("Janela de teste L") && !by_title.count("Minimizada L") &&
            by_title.count("Fora da tela L") && by_title["Fora da tela L"].width < 600) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }

    // Fatal, since [] on a missing title would hand the checks below an empty WindowInfo. The
    // message prints the whole list.
    ASSERT_TRUE(by_title.count("Janela de teste L")) << to_json(windows).dump();
    const WindowInfo& main = by_title["Janela de teste L"];
    // The interpreter's path may be a link to a file with a longer, versioned name, so only the
    // beginning is compared.
    EXPECT_TRUE(main.exe && main.exe->starts_with("python")) << main.exe.value_or("null");
    EXPECT_EQ(main.monitor_index, 0u);
    EXPECT_GE(main.width, 640);  // the frame holds the decorations too
    EXPECT_GE(main.height, 480);
    // The upper bound leaves 60 pixels for the side borders, enough to tell a decorated frame from
    // a wrong size.
    EXPECT_LE(main.width, 700);

    EXPECT_TRUE(by_title.count("Com espaços L")) << "trimmed";
    EXPECT_FALSE(by_title.count("Ferramenta L")) << "tool window";
    EXPECT_FALSE(by_title.count("Minimizada L"));
    EXPECT_FALSE(by_title.count("Pequena L")) << "under 200 × 120";
    ASSERT_TRUE(by_title.count("Fora da tela L"));
    const WindowInfo& cut = by_title["Fora da tela L"];
    EXPECT_LE(cut.x + cut.width, 1920);  // only its visible part
    EXPECT_LE(cut.y + cut.height, 1080);
    // Placed as asked, 1920 - 1700 = 220 pixels would be visible. The checks are bounds only,
    // because the window manager may shift the window a little.
    EXPECT_LT(cut.width, 600);
}

TEST_F(X11Desktop, FindsAWindowsProcessByTitleOrById) {
    WindowClient client(kPython, specs("R"));
    ASSERT_TRUE(client.ready());
    auto desktop = platform::make_desktop_windows();
    std::int64_t id = 0;
    // Takes the id from the raw list, where the title has to match exactly; 0 stands for not
    // found.
    for (const auto& w : desktop->top_level_windows()) {
        if (w.title == "Janela de teste R") id = w.id;
    }
    ASSERT_NE(id, 0);
    // Blanks around the wanted title are ignored, but the next line shows that letter case is not.
    EXPECT_EQ(media::resolve_window_pid(std::string(" Janela de teste R "), *desktop), client.pid());
    EXPECT_EQ(media::resolve_window_pid(std::string("janela de teste r"), *desktop), std::nullopt);
    EXPECT_EQ(media::resolve_window_pid("window:" + std::to_string(id) + ":0", *desktop), client.pid());
    // A window id that names nothing is no process, and no fault of the X connection.
    EXPECT_EQ(media::resolve_window_pid(std::string("window:999999"), *desktop), std::nullopt);
    // A negative number gives no process either, just like an id that is not in use.
    EXPECT_EQ(media::resolve_window_pid(std::string("window:-5"), *desktop), std::nullopt);
}

TEST_F(X11Desktop, FindsARunningGameAndTheMonitorOfItsWindow) {
    // An interpreter under a game's executable name plays the game.
    char tmpl[] = "/tmp/mv-game-XXXXXX";
    // mkdtemp writes the final name over the X's, so tmpl has to be a writable array. The fresh
    // folder keeps runs side by side apart.
    const fs::path dir = ::mkdtemp(tmpl);
    const fs::path game = dir / "CS2.exe";
    // A copy and not a link: the system reports a running program by its resolved path, so a link
    // would show up under the interpreter's own name.
    fs::copy_file(fs::canonical(kPython), game);
    fs::permissions(game, fs::perms::owner_all);
    {
        // The inner block ends the client before its executable is deleted. The window title
        // differs from the expected game name, which shows that the name comes from the
        // executable, here in another letter case.
        WindowClient client(game, R"([{"title": "Counter-Strike", "x": 50, "y": 50, "w": 800, "h": 600}])");
        ASSERT_TRUE(client.ready());
        auto table = platform::make_process_table();
        auto desktop = platform::make_desktop_windows();
        EXPECT_EQ(running_game(*table), "Counter-Strike 2");
        EXPECT_EQ(to_json(game_monitor(*table, *desktop)).dump(), R"({"index":0,"game":"Counter-Strike 2"})");
    }
    fs::remove_all(dir);
}

TEST_F(X11Desktop, IdleTimeGrowsAndAKeyPressResetsIt) {
    auto clock = platform::make_idle_clock();
    bool seen = false;
    // Another test of the session may press keys meanwhile; one clean round suffices.
    for (int attempt = 0; attempt < 3 && !seen; ++attempt) {
        // Real input through the server is what resets its idle counter. A non-zero result, for
        // instance when xdotool is not installed, ends the test at once.
        ASSERT_EQ(std::system("xdotool key shift"), 0);
        const std::uint32_t after_press = system_idle_ms(*clock);
        std::this_thread::sleep_for(700ms);
        const std::uint32_t later = system_idle_ms(*clock);
        // Under 500 ms right after the key shows the reset; at least 600 after a sleep of 700
        // shows growth, with 100 ms of slack. A foreign key press during the sleep makes the
        // second value small, and the round is tried again.
        seen = after_press < 500 && later >= 600;
    }
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace mv::shell
