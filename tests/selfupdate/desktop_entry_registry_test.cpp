// On Linux the uninstall entry is the program's desktop entry.
#include <gtest/gtest.h>

#include "platform/linux/registry.h"
#include "test_env.h"

namespace mv::platform {
namespace {
namespace fs = std::filesystem;

TEST(DesktopEntryRegistry, SetsTheVersionKeyAndKeepsTheRestOfTheEntry) {
    test::ScratchAppData scratch;
    const fs::path entry = scratch.root() / "applications" / "mirevalta.desktop";
    // The entry sets traps for a loose edit: a plain Version=1.5 key that a match on "Version="
    // would overwrite, a localized Name, and a second group at the end, where a key added at the
    // end of the file would land.
    test::write_file(entry,
                     "# written by the installer\n"
                     "[Desktop Entry]\n"
                     "Type=Application\n"
                     "Name=Mirevalta\n"
                     "Name[pt_BR]=Mirevalta\n"
                     "Exec=/opt/mirevalta/mirevalta-desktop %u\n"
                     "MimeType=x-scheme-handler/mirevalta;\n"
                     "Version=1.5\n"
                     "\n"
                     "[Desktop Action open]\n"
                     "Name=Abrir\n");
    DesktopEntryRegistry registry(entry);
    // Two calls in a row cover both paths: the first finds no X-Mirevalta-Version and has to add
    // it, the second has to replace that value. Adding a second key instead would leave 0.3.0 in
    // the text.
    registry.set_uninstall_display_version("0.3.0");
    registry.set_uninstall_display_version("0.3.1");

    const std::string text = test::read_file(entry);
    EXPECT_NE(text.find("X-Mirevalta-Version=0.3.1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("0.3.0"), std::string::npos) << text;
    // The last string spans two lines, so it also fails if a key is put between the second group's
    // header and its first key.
    for (const char* kept :
         {"# written by the installer\n", "Exec=/opt/mirevalta/mirevalta-desktop %u\n",
          "Name[pt_BR]=Mirevalta\n", "Version=1.5\n", "[Desktop Action open]\nName=Abrir\n"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    }
    // The version goes into the main group, not the last one.
    EXPECT_LT(text.find("X-Mirevalta-Version"), text.find("[Desktop Action open]"));
}

TEST(DesktopEntryRegistry, WithoutAUsableEntryWritesNothing) {
    test::ScratchAppData scratch;
    const fs::path missing = scratch.root() / "applications" / "mirevalta.desktop";
    DesktopEntryRegistry(missing).set_uninstall_display_version("0.3.0");
    EXPECT_FALSE(fs::exists(missing));

    // This file exists and parses as groups, but has no [Desktop Entry] group to hold the key, so
    // it must stay byte for byte as it was.
    const fs::path foreign = scratch.root() / "other.desktop";
    test::write_file(foreign, "[Something Else]\nKey=1\n");
    DesktopEntryRegistry(foreign).set_uninstall_display_version("0.3.0");
    EXPECT_EQ(test::read_file(foreign), "[Something Else]\nKey=1\n");
}

TEST(DesktopEntryRegistry, DefaultsToTheUsersApplicationsFolder) {
    const fs::path p = default_desktop_entry_path();
    // Only the last two components are compared, which leaves the folder above them open.
    EXPECT_EQ(p.filename(), "mirevalta.desktop");
    EXPECT_EQ(p.parent_path().filename(), "applications");
}

}  // namespace
}  // namespace mv::platform
