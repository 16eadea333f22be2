#include "stream/encoder_probe.h"

#include <gtest/gtest.h>

#include "stream/engine_paths.h"
#include "stream/stream_engine.h"
#include "stream_test_support.h"
#include "test_env.h"

namespace mv::stream {
namespace {

namespace fs = std::filesystem;

class EncoderProbe : public ::testing::Test {
  protected:
    void SetUp() override {
        H264_ENCODER.clear();
        AV1_ENCODER.reset_for_tests();
    }
    void TearDown() override { SetUp(); }

    void install_fake(const std::string& mode) {
        fs::create_directories(engine_dir());
        fs::copy_file(fs::path(__FILE__).parent_path() / "fixtures" / "fake_engine.sh", engine_ffmpeg_path(),
                      fs::copy_options::overwrite_existing);
        test::write_file(engine_dir() / "mode", mode);
    }
    int runs() {
        std::ifstream in(engine_dir() / "runs.log");
        int n = 0;
        for (std::string l; std::getline(in, l);)
            ++n;
        return n;
    }

    test::ScratchAppData scratch_;
};

TEST_F(EncoderProbe, TakesTheFirstCandidateThatPassesAndKeepsIt) {
    install_fake("qsv-only");
    const Result<std::string> first = probe_h264_encoder(false);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(*first, "h264_qsv");
    EXPECT_EQ(runs(), 3) << "nvenc and amf fail before qsv passes";
    EXPECT_EQ(*probe_h264_encoder(false), "h264_qsv");
    EXPECT_EQ(runs(), 3) << "the cached answer runs nothing";
    // On Linux the VAAPI encoder stands second; qsv still passes third.
    H264_ENCODER.clear();
    EXPECT_EQ(*probe_h264_encoder(true), "h264_qsv");
    EXPECT_NE(test::slurp(engine_dir() / "runs.log").find("-vaapi_device /dev/dri/renderD128"),
              std::string::npos);
}

TEST_F(EncoderProbe, WithoutAnEngineH264FailsEachTimeAndAv1CachesNone) {
    EXPECT_EQ(probe_h264_encoder(true).error(), kNoEncoderText);
    EXPECT_FALSE(H264_ENCODER.get().has_value());
    EXPECT_FALSE(probe_av1_encoder(true).has_value());
    // Once the engine is there, H.264 is tested again while the AV1 answer stays.
    fs::create_directories(engine_dir());
    fs::create_symlink("/usr/bin/ffmpeg", engine_ffmpeg_path());
    EXPECT_EQ(*probe_h264_encoder(true), "libx264");
    EXPECT_EQ(AV1_ENCODER.get(), std::optional<std::optional<std::string>>(std::optional<std::string>{}));
}

TEST_F(EncoderProbe, CommandsAnswerTheProbes) {
    fs::create_directories(engine_dir());
    fs::create_symlink("/usr/bin/ffmpeg", engine_ffmpeg_path());
    AsyncRuntime rt(2, 2);
    StreamEngine engine(rt, StreamEngineParts{}, StreamEngineConfig{"https://mirevalta.app/", {}, true});
    const Result<std::string> h264 = test::await_task(rt, engine.engine_encoder());
    ASSERT_TRUE(h264.ok()) << h264.error();
    EXPECT_EQ(*h264, "libx264");
    // No AV1 hardware encoder here: null, never an error.
    EXPECT_EQ(test::await_task(rt, engine.engine_av1()), std::nullopt);
}

}  // namespace
}  // namespace mv::stream
