/*
 * Follows the way from a list of processes to the name of a running game and the monitor it is on.
 * The table's rows are checked first, then the look-up of a process name in them, then the names a
 * process snapshot takes from a folder laid out like /proc. The last tests join snapshot, windows
 * and outputs to choose one window. Apart from that temporary folder, all input is made by hand,
 * so nothing depends on what runs on the machine.
 */
#include "shell/game.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/fake/fake_desktop_windows.h"
#include "platform/fake/fake_process_table.h"
#include "platform/linux/process_table_at.h"
#include "shell/game_table.h"

namespace mv::shell {
namespace {

// Reduces a name to what can be compared across spellings: "Counter-Strike 2" becomes
// "counterstrike2".
std::string letters_and_digits(std::string_view s) {
    std::string out;
    for (char c : s) {
        // The character functions are undefined for negative values, which a plain char beyond
        // ASCII can have; hence the casts.
        if (std::isalnum(static_cast<unsigned char>(c)))
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

// A row is telling when its display name does not just spell out its executable's name.
bool telling(const GameRow& row) {
    // Cuts the four characters of ".exe"; the caller checks that ending, too.
    std::string_view exe = row.exe.substr(0, row.exe.size() - 4);
    // At most one suffix is cut, and the bare "64" has to come last: tried first, it would turn
    // "dontstarve_steam_x64" into "dontstarve_steam_x" and leave the x behind.
    for (std::string_view suffix : {"-win64-shipping", "_x64", ".x64", "64"}) {
        if (exe.ends_with(suffix)) {
            exe.remove_suffix(suffix.size());
            break;
        }
    }
    // For example "cs2" against "counterstrike2" is telling, while "valheim" against "valheim" is
    // not.
    return letters_and_digits(exe) != letters_and_digits(row.name);
}

TEST(GameTable, HoldsDistinctLowerCaseExecutablesAndItsTellingNames) {
    std::set<std::string_view> seen;
    std::size_t telling_rows = 0;
    for (const auto& row : GAME_TABLE) {
        EXPECT_TRUE(row.exe.ends_with(".exe")) << row.exe;
        // Process names are lowered before the comparison, so a row with a capital letter could
        // never be found.
        EXPECT_EQ(unicode_lower(row.exe), row.exe);
        // insert reports false for a name already in the set. The views stay valid because they
        // point into the table itself.
        EXPECT_TRUE(seen.insert(row.exe).second) << row.exe << " twice";
        EXPECT_FALSE(row.name.empty());
        if (telling(row)) ++telling_rows;
    }
    // Together with the first and last row below, this fixed number reveals rows that were lost or
    // added.
    EXPECT_EQ(telling_rows, 38u);
    EXPECT_EQ(GAME_TABLE.front().exe, "valorant-win64-shipping.exe");
    EXPECT_EQ(GAME_TABLE.back().exe, "dontstarve_steam_x64.exe");
}

TEST(GameTable, LooksUpTheWholeNameInFullUnicodeLowerCase) {
    struct Case {
        std::string process;
        std::optional<std::string_view> game;
    };
    // The split literals are needed: a hex escape swallows every hex digit after it, so the c of
    // "cs2" or the A of "ACTORIO" would become part of the byte.
    const std::vector<Case> cases = {
        {"cs2.exe", "Counter-Strike 2"},
        {"Cs2.EXE", "Counter-Strike 2"},
        {"League of Legends.exe", "League of Legends"},
        {"TF_WIN64.EXE", "Team Fortress 2"},
        {"RainbowSix_BE.exe", "Tom Clancy's Rainbow Six Siege"},
        {"cs2.exe.bak", std::nullopt},
        {"cs2launcher.exe", std::nullopt},  // begins with a game's name: not that game
        {"cs2", "Counter-Strike 2"},        // the native Linux build
        {"Dota2", "Dota 2"},
        {"hl2_linux", "Team Fortress 2"},
        {"valheim.x86_64", "Valheim"},
        {"cs2.x86_64", std::nullopt},  // only the names the builds really have
        {"eldenring", std::nullopt},   // no native build: a program of that name is not the game
        {"repo", std::nullopt},
        {" cs2.exe", std::nullopt},
        {"\xE2\x84\xAA"
         "ACTORIO.EXE",
         std::nullopt},                     // KELVIN SIGN lowers to an ASCII k: "kactorio"
        {"R\xC3\x89PO.EXE", std::nullopt},  // É lowers to é, not e
        {"\xff"
         "cs2.exe",
         std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookup_game(c.process), c.game) << c.process;
    EXPECT_EQ(unicode_lower("\xE2\x84\xAA"), "k");
    EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");  // full rules: İ becomes i with a combining dot
}

// Processes as /proc shows them on Linux: Wine and Proton games behind their loader, with the Windows
// program in the command line; native builds under their own names.
TEST(GameProcesses, WineProgramsAreNamedByTheirCommandLineAndNativeBuildsByTheirExecutable) {
    namespace fs = std::filesystem;
    // The process id keeps parallel runs apart, and the removal clears what an earlier process
    // with the same id may have left.
    const fs::path root = fs::temp_directory_path() / ("mv-proc-" + std::to_string(::getpid()));
    fs::remove_all(root);
    struct Case {
        std::uint32_t pid;
        std::string exe;  // where /proc/PID/exe points
        std::string cmdline;
        std::string name;  // the snapshot's name
        std::optional<std::string_view> game;
    };
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes between the arguments; a plain literal would end at the
    // first one. Cases 104 and 105 show the fallback: without a Windows program in the command
    // line, the loader's own name is used.
    const std::vector<Case> cases = {
        {100, "/opt/proton/files/bin/wine64-preloader",
         "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Counter-Strike Global "
         "Offensive\\game\\bin\\win64\\"
         "cs2.exe\0-steam\0"s,
         "cs2.exe", "Counter-Strike 2"},
        {101, "/usr/lib/wine/wine64", "/usr/lib/wine/wine64\0Z:\\games\\ELDEN RING\\Game\\eldenring.exe\0"s,
         "eldenring.exe", "Elden Ring"},
        {102, "/usr/bin/wine-preloader", "/usr/bin/wine-preloader\0/usr/bin/wine\0/home/u/Valheim.exe\0"s,
         "Valheim.exe", "Valheim"},
        {103, "/usr/lib/wine/wine64-preloader", "C:\\windows\\system32\\winedevice.exe\0"s, "winedevice.exe",
         std::nullopt},
        {104, "/usr/bin/wine64", "wine64\0--version\0"s, "wine64", std::nullopt},
        {105, "/usr/bin/wine64", ""s, "wine64", std::nullopt},
        {106, "/home/u/.steam/steamapps/common/dota 2 beta/game/bin/linuxsteamrt64/dota2", "dota2\0"s,
         "dota2", "Dota 2"},
        {107, "/usr/bin/bash", "bash\0C:\\cs2.exe\0"s, "bash", std::nullopt},  // not Wine: no look inside
    };
    for (const auto& c : cases) {
        const fs::path dir = root / std::to_string(c.pid);
        fs::create_directories(dir);
        // The name in parentheses is x for every process, so an expected name can only come from
        // the link or the command line.
        std::ofstream(dir / "stat") << c.pid << " (x) S 1 0 0";
        std::ofstream(dir / "cmdline", std::ios::binary) << c.cmdline;
        // The targets need not exist, since only the text of the link matters.
        fs::create_symlink(c.exe, dir / "exe");
    }
    std::map<std::uint32_t, std::string> names;
    for (const auto& p : platform::make_process_table_at(root.string())->snapshot())
        names[p.pid] = p.name;
    for (const auto& c : cases) {
        // A process missing from the snapshot gets an empty name from [] here and fails the
        // comparison.
        EXPECT_EQ(names[c.pid], c.name) << c.pid;
        EXPECT_EQ(lookup_game(names[c.pid]), c.game) << c.pid;
    }
    fs::remove_all(root);
}

// A visible window with the given owner. The frame holds edges, not a size: left, top, right,
// bottom.
platform::WindowFacts window(std::uint32_t pid, platform::ScreenRect frame, bool minimised = false) {
    platform::WindowFacts w;
    w.visible = true;
    w.minimised = minimised;
    w.pid = pid;
    w.frame = frame;
    w.title = "x";
    return w;
}

TEST(GameMonitor, PicksTheLargestWindowOfAKnownGameAndItsMonitor) {
    // The outputs are numbered 0 and 2, so a result that used the position in the list instead of
    // the output's own index would show up. The left one has negative coordinates.
    const std::vector<platform::DisplayOutput> outputs = {{0, "left", {-1920, 0, 0, 1080}},
                                                          {2, "main", {0, 0, 2560, 1440}}};
    const std::vector<platform::ProcessEntry> snapshot = {
        {5, 1, "explorer.exe"}, {10, 1, "CS2.exe"}, {20, 1, "eldenring.exe"}, {30, 1, "notepad.exe"}};
    struct Case {
        const char* what;
        std::vector<platform::WindowFacts> windows;
        std::optional<GameOnMonitor> found;
    };
    // The areas in numbers: 100 × 100 = 10000 is refused and 10100 accepted; 1800 × 1000 beats 800
    // × 600. The window over two monitors has 300 × 700 on the left one and 900 × 700 on the main
    // one. The huge one is 4000000000 on each side, and its area of 1.6e19 is beyond a signed
    // 64-bit integer.
    const std::vector<Case> cases = {
        {"no windows", {}, std::nullopt},
        {"100 × 100 is not enough", {window(10, {0, 0, 100, 100})}, std::nullopt},
        {"101 × 100 is", {window(10, {0, 0, 101, 100})}, GameOnMonitor{2, "Counter-Strike 2"}},
        {"a window of an unknown program does not count", {window(30, {0, 0, 800, 600})}, std::nullopt},
        {"a minimised window does not count", {window(10, {0, 0, 800, 600}, true)}, std::nullopt},
        {"the largest wins",
         {window(10, {0, 0, 800, 600}), window(20, {-1900, 0, -100, 1000})},
         GameOnMonitor{0, "Elden Ring"}},
        {"equal areas: the first reported wins",
         {window(20, {-1000, 0, -200, 600}), window(10, {0, 0, 800, 600})},
         GameOnMonitor{0, "Elden Ring"}},
        {"a window over two monitors is on the one it covers most",
         {window(10, {-300, 0, 900, 700})},
         GameOnMonitor{2, "Counter-Strike 2"}},
        {"a window off every monitor is on the nearest",
         {window(20, {3000, 100, 3500, 500})},
         GameOnMonitor{2, "Elden Ring"}},
        {"a huge window's area does not overflow",
         {window(10, {-2000000000, -2000000000, 2000000000, 2000000000})},
         GameOnMonitor{2, "Counter-Strike 2"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_game_monitor(snapshot, c.windows, outputs), c.found) << c.what;
    // With no output to be on, even a large window of a known game gives no result.
    EXPECT_EQ(find_game_monitor(snapshot, std::vector{window(10, {0, 0, 800, 600})}, {}), std::nullopt)
        << "no monitors";
}

TEST(GameMonitor, RunningGameAndItsJson) {
    platform::FakeProcessTable table;
    table.processes = {{5, 1, "bash"}, {7, 1, "Valheim.exe"}, {8, 1, "cs2.exe"}};
    EXPECT_EQ(running_game(table), "Valheim");  // the first in the system's order
    platform::FakeDesktopWindows desktop;
    desktop.monitors = {{0, "screen", {0, 0, 1920, 1080}}};
    // Only the second game has a window. running_game goes by the order of the processes and names
    // Valheim, while game_monitor goes by windows and names the other.
    desktop.windows = {window(8, {10, 10, 1910, 1070})};
    EXPECT_EQ(to_json(game_monitor(table, desktop)).dump(), R"({"index":0,"game":"Counter-Strike 2"})");
    table.processes = {{5, 1, "bash"}};
    EXPECT_EQ(running_game(table), std::nullopt);
    // The count below is still 1, from the earlier call: with no known game among the processes,
    // the function returns before it asks for windows.
    EXPECT_EQ(to_json(game_monitor(table, desktop)).dump(), "null");
    EXPECT_EQ(desktop.enumerations, 1) << "no window enumeration without a known game";
}

}  // namespace
}  // namespace mv::shell
