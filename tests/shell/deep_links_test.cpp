/*
 * Checks the text handling around starting the program: finding a link on the command line,
 * passing on the arguments of a second start, writing desktop entries, and the entries of the tray
 * menu. Nearly all of it is plain functions from input to output. DeepLinks is the one object with
 * state: offer keeps a link it accepts, and current returns the latest one kept.
 */
#include "shell/deep_links.h"

#include <gtest/gtest.h>

#include "shell/desktop_facilities.h"
#include "shell/tray_menu.h"

namespace mv::shell {
namespace {

// A link counts when it is the sole argument after the program path, has a known scheme followed
// by "://" and contains no space. The scheme also matches in capitals, yet the link comes back as
// it was typed.
TEST(DeepLinks, OnlyASingleLinkOfOurSchemeCounts) {
    const std::vector<std::string> schemes{"mirevalta"};
    const std::string exe = "/opt/mirevalta";
    EXPECT_EQ(deep_link_from_args({exe, "mirevalta://join/AbC123"}, schemes), "mirevalta://join/AbC123");
    EXPECT_EQ(deep_link_from_args({exe, "MIREVALTA://join/x"}, schemes), "MIREVALTA://join/x");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {exe},
             {exe, "mirevalta://join/a", "x"},
             {exe, "https://mirevalta.app/join/a"},
             {exe, "mirevalta:"},
             {exe, "mirevalta://join/a b"},
             {exe, "--minimized"},
             {exe, "1mirevalta://x"},
         }) {
        EXPECT_EQ(deep_link_from_args(args, schemes), std::nullopt) << args.back();
    }
    DeepLinks links(schemes);
    EXPECT_EQ(links.offer({exe, "mirevalta://join/1"}), "mirevalta://join/1");
    // A refused offer leaves the kept link alone, so current still gives join/1.
    EXPECT_EQ(links.offer({exe, "other://x"}), std::nullopt);
    EXPECT_EQ(links.current(), "mirevalta://join/1");
    links.offer({exe, "mirevalta://join/2"});
    EXPECT_EQ(links.current(), "mirevalta://join/2");
}

TEST(DeepLinks, SecondStartMessageRoundTrips) {
    // A non-ASCII letter and an empty last argument are included because both must survive the
    // trip unchanged.
    const SecondStart start{{"/opt/mirevalta", "mirevalta://join/ç", ""}, "/home/u"};
    const auto back = decode_second_start(encode_second_start(start));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->args, start.args);
    EXPECT_EQ(back->cwd, start.cwd);
    // Valid JSON of the wrong shape is refused like text that is not JSON: with nullopt, not an
    // exception.
    EXPECT_EQ(decode_second_start("{\"args\":[1]}"), std::nullopt);
    EXPECT_EQ(decode_second_start("garbage"), std::nullopt);
}

TEST(DeepLinks, DesktopEntries) {
    EXPECT_EQ(desktop_exec_argument("/opt/a b/mirevalta"), "\"/opt/a b/mirevalta\"");
    // Two layers of escaping add up. Quoting puts a backslash before a quote, dollar, backtick or
    // backslash, and the entry's string format then doubles each backslash. So a quote ends up
    // behind two backslashes, and one backslash becomes four. The percent sign is doubled because
    // a single one starts a field code such as %u.
    EXPECT_EQ(desktop_exec_argument(R"(/o"p$t`\%)"), R"("/o\\"p\\$t\\`\\\\%%")");
    EXPECT_EQ(autostart_entry("/opt/mirevalta"),
              "[Desktop Entry]\nType=Application\nName=Mirevalta\nExec=\"/opt/mirevalta\" --minimized\n"
              "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    EXPECT_NE(scheme_handler_entry("/opt/mirevalta", "mirevalta").find("Exec=\"/opt/mirevalta\" %u\n"),
              std::string::npos);
    EXPECT_NE(
        scheme_handler_entry("/opt/mirevalta", "mirevalta").find("MimeType=x-scheme-handler/mirevalta;\n"),
        std::string::npos);
    // Only --after-update-swap is dropped; the rest keeps its order.
    EXPECT_EQ(restart_arguments({"/opt/m", "--minimized", "--after-update-swap", "x"}),
              (std::vector<std::string>{"/opt/m", "--minimized", "x"}));
}

TEST(TrayMenu, TenEntriesWithTheirTextsAndOwners) {
    const auto entries = tray_menu_entries();
    // Asserted, not just expected, because the loop below indexes entries by the size of want.
    ASSERT_EQ(entries.size(), 10u);
    const std::vector<std::pair<std::string, std::string>> want{
        {"open", "Abrir Mirevalta"},
        {"", ""},
        {"status:available", "\xF0\x9F\x9F\xA2 Dispon\xC3\xADvel"},
        {"status:playing", "\xF0\x9F\x8E\xAE Jogando"},
        {"status:dnd", "\xE2\x9B\x94 N\xC3\xA3o perturbe"},
        {"status:away", "\xF0\x9F\x8C\x99 Ausente"},
        {"", ""},
        {"voice:mute", "Mutar/desmutar microfone"},
        {"voice:leave", "Sair da sala de voz"},
        {"quit", "Sair"},
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(entries[i].id, want[i].first);
        EXPECT_EQ(entries[i].text, want[i].second);
    }
    EXPECT_EQ(tray_choice("open"), TrayChoice::ShowMainWindow);
    EXPECT_EQ(tray_choice("quit"), TrayChoice::Quit);
    EXPECT_EQ(tray_choice("status:dnd"), TrayChoice::SendToPage);
    // Ids are compared with their case, so "Open" is not the open entry and goes to the page like
    // a status id.
    EXPECT_EQ(tray_choice("Open"), TrayChoice::SendToPage);
}

}  // namespace
}  // namespace mv::shell
