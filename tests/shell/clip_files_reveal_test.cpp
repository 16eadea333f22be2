/*
 * Follows the reveal of a clip through the real platform code to the session bus, where a fake
 * file manager records the call. The test is skipped where no bus exists. The fake must be running
 * before the reveal, as its name is the one being called.
 */
#include <gtest/gtest.h>

#include "platform/clip_files_reveal.h"
#include "power_fake_bus.h"
#include "shell/clip_files.h"
#include "test_env.h"

namespace mv::shell {
namespace {

TEST(ClipReveal, AsksTheFileManagerToSelectTheClip) {
    if (!test::FakeBusService::bus_available()) GTEST_SKIP() << "no session bus";
    test::FakeBusService manager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                 R"(<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>)",
                                 {{"ShowItems", ""}});
    ASSERT_TRUE(manager.running());
    test::ScratchAppData scratch;
    const auto clips = scratch.root() / "Videos" / "Mirevalta";
    test::write_file(clips / "meu clipe #1.mp4", "x");
    auto reveal = platform::make_file_reveal();
    ASSERT_TRUE(native_clip_reveal((clips / "meu clipe #1.mp4").string(), clips, *reveal));
    const auto calls = manager.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "ShowItems");
    // The space becomes %20 and the # becomes %23, since a bare # would start a fragment and cut
    // the file name short. The folder is made canonical because the path is resolved before it is
    // sent.
    EXPECT_EQ(calls[0].args,
              "(['file://" + std::filesystem::canonical(clips).string() + "/meu%20clipe%20%231.mp4'], '')");
}

}  // namespace
}  // namespace mv::shell
