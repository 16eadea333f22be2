/*
 * Pins down the ffmpeg argument lists built for a live stream, from a common input that each case
 * adjusts. The same input is turned into a command for either a ddagrab or an X11 capture, and the
 * cases compare whole lists or look up the value after a flag. They cover clamping, encoder
 * options, filter chains, a second low layer, sound and the replay ring. One case runs the real
 * ffmpeg when it is installed, to see that the segment paths work in practice.
 */
#include "stream/stream_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "stream_test_support.h"
#include "test_env.h"

namespace mv::stream {
namespace {

using ::testing::ElementsAreArray;

// The text comes from the code under test, so the cases check where the tag stands in a chain, not
// what it says. As a std::string it can be joined to literals with +.
const std::string kTag(kColourTag);

// Leaves the low port, the audio port and the ring at their defaults, which gives one video output
// and no sound. Cases that need more switch it on themselves.
StreamCommandInput base_input(std::string encoder) {
    StreamCommandInput in;
    in.encoder = std::move(encoder);
    in.options.output_index = 1;
    in.options.fps = 60;
    in.options.kbps = 6000;
    in.options.cursor = true;
    in.video_port = 5004;
    in.replay_folder = "/data/Mirevalta/replay";
    return in;
}

// The origin is off zero on purpose of the sums below: an X11 input that left out the monitor's
// 1920 would not match.
const X11Capture kMonitor{":90", 1920, 0, 2560, 1440};

// The value that follows `flag` in `args` (the first occurrence from `from`).
std::string after(const Args& args, const std::string& flag, std::size_t from = 0) {
    // The start index must not exceed the size of the list. Callers that get it from a search
    // assert that first.
    auto it = std::find(args.begin() + static_cast<std::ptrdiff_t>(from), args.end(), flag);
    return it == args.end() || it + 1 == args.end() ? "<none>" : *(it + 1);
}

// Matches a whole argument, so a word inside a longer filter string or URL does not count.
bool has(const Args& args, const std::string& item) {
    return std::find(args.begin(), args.end(), item) != args.end();
}

TEST(StreamCommand, WindowsFormWithOneLayerAndNoSound) {
    const Args args = build_stream_command(base_input("h264_nvenc"), DdagrabCapture{});
    // The whole list is compared in order because ffmpeg applies options to the input or output
    // that follows them. The buffer is half the bit rate, 6000k giving 3000k, and the key frame
    // interval of 60 is one second at 60 fps.
    const std::vector<std::string> expected = {"-hide_banner",
                                               "-loglevel",
                                               "warning",
                                               "-nostats",
                                               "-progress",
                                               "pipe:2",
                                               "-stats_period",
                                               "1",
                                               "-fflags",
                                               "nobuffer",
                                               "-flags",
                                               "low_delay",
                                               "-thread_queue_size",
                                               "64",
                                               "-f",
                                               "lavfi",
                                               "-i",
                                               "ddagrab=output_idx=1:framerate=60:draw_mouse=1",
                                               "-vf",
                                               kTag,
                                               "-map",
                                               "0:v:0",
                                               "-c:v",
                                               "h264_nvenc",
                                               "-preset",
                                               "p1",
                                               "-tune",
                                               "ull",
                                               "-rc",
                                               "cbr",
                                               "-zerolatency",
                                               "1",
                                               "-delay",
                                               "0",
                                               "-forced-idr",
                                               "1",
                                               "-spatial-aq",
                                               "1",
                                               "-profile:v",
                                               "high",
                                               "-b:v",
                                               "6000k",
                                               "-maxrate",
                                               "6000k",
                                               "-bufsize",
                                               "3000k",
                                               "-bf",
                                               "0",
                                               "-g",
                                               "60",
                                               "-bsf:v",
                                               "dump_extra=freq=keyframe",
                                               "-f",
                                               "rtp",
                                               "-payload_type",
                                               "102",
                                               "rtp://127.0.0.1:5004?pkt_size=1200"};
    EXPECT_THAT(args, ElementsAreArray(expected));
}

TEST(StreamCommand, LinuxFormCapturesTheMonitorOnTheXScreenWithoutDownloading) {
    StreamCommandInput in = base_input("libx264");
    in.options.cursor = false;
    const Args args = build_stream_command(in, kMonitor);
    // Here the frame rate, cursor and size are separate options that must stand before -i, while
    // the position goes into the input name. The frames are already in system memory, so the chain
    // starts with the conversion to nv12 and has no hwdownload.
    const std::vector<std::string> expected = {
        "-hide_banner",
        "-loglevel",
        "warning",
        "-nostats",
        "-progress",
        "pipe:2",
        "-stats_period",
        "1",
        "-fflags",
        "nobuffer",
        "-flags",
        "low_delay",
        "-thread_queue_size",
        "64",
        "-f",
        "x11grab",
        "-framerate",
        "60",
        "-draw_mouse",
        "0",
        "-video_size",
        "2560x1440",
        "-i",
        ":90+1920,0",
        "-vf",
        "format=bgra,scale=out_color_matrix=bt601:out_range=tv,format=nv12," + kTag,
        "-map",
        "0:v:0",
        "-c:v",
        "libx264",
        "-preset",
        "veryfast",
        "-tune",
        "zerolatency",
        "-profile:v",
        "high",
        "-b:v",
        "6000k",
        "-maxrate",
        "6000k",
        "-bufsize",
        "3000k",
        "-bf",
        "0",
        "-g",
        "60",
        "-bsf:v",
        "dump_extra=freq=keyframe",
        "-f",
        "rtp",
        "-payload_type",
        "102",
        "rtp://127.0.0.1:5004?pkt_size=1200"};
    EXPECT_THAT(args, ElementsAreArray(expected));
}

TEST(StreamCommand, RegionIsClampedAndAddedToTheMonitorsOrigin) {
    // Negative offsets become 0, odd sizes drop to the even number below, and a height of 3 rises
    // to 64. The ddagrab offsets stay relative to the chosen output, but X11 needs screen
    // coordinates: x 100 on a monitor at 1920 becomes 2020.
    const struct {
        Region region;
        const char* ddagrab_tail;
        const char* x11_size;
        const char* x11_input;
    } cases[] = {
        {{-5, 7, 641, 64}, ":offset_x=0:offset_y=7:video_size=640x64", "640x64", ":90+1920,7"},
        {{100, -1, 65, 3}, ":offset_x=100:offset_y=0:video_size=64x64", "64x64", ":90+2020,0"},
        {{0, 0, 1280, 721}, ":offset_x=0:offset_y=0:video_size=1280x720", "1280x720", ":90+1920,0"},
    };
    for (const auto& c : cases) {
        StreamCommandInput in = base_input("h264_qsv");
        in.options.region = c.region;
        const Args win = build_stream_command(in, DdagrabCapture{});
        EXPECT_EQ(after(win, "-i"),
                  std::string("ddagrab=output_idx=1:framerate=60:draw_mouse=1") + c.ddagrab_tail);
        const Args lin = build_stream_command(in, kMonitor);
        EXPECT_EQ(after(lin, "-video_size"), c.x11_size);
        EXPECT_EQ(after(lin, "-i"), c.x11_input);
    }
}

TEST(StreamCommand, FrameRateAndBitRateAreClamped) {
    // Frame rates end up between 15 and 120 and bit rates between 1000 and 20000, so 0 fps becomes
    // 15 and 500 kbit/s becomes 1000k. The buffer is half of the clamped rate, rounded down: 2501
    // gives 1250k.
    const struct {
        std::uint32_t fps, kbps;
        const char *rate, *g, *bitrate, *bufsize;
    } cases[] = {
        {0, 500, "15", "15", "1000k", "500k"},
        {10, 50000, "15", "15", "20000k", "10000k"},
        {240, 2501, "120", "120", "2501k", "1250k"},
        {30, 1000, "30", "30", "1000k", "500k"},
    };
    for (const auto& c : cases) {
        StreamCommandInput in = base_input("libx264");
        in.options.fps = c.fps;
        in.options.kbps = c.kbps;
        const Args args = build_stream_command(in, kMonitor);
        // This flag exists in the X11 form; the ddagrab form carries the rate inside its input
        // string. The key frame interval below must follow the same clamped rate.
        EXPECT_EQ(after(args, "-framerate"), c.rate);
        EXPECT_EQ(after(args, "-g"), c.g);
        EXPECT_EQ(after(args, "-b:v"), c.bitrate);
        EXPECT_EQ(after(args, "-maxrate"), c.bitrate);
        EXPECT_EQ(after(args, "-bufsize"), c.bufsize);
    }
}

TEST(StreamCommand, EveryEncoderRowGetsItsOwnOptions) {
    // Each row lists what stands between the encoder name and the shared rate options, in order.
    // The av1 rows carry no profile, and av1_nvenc also lacks the spatial-aq pair that h264_nvenc
    // has.
    const struct {
        const char* name;
        std::vector<std::string> options;
    } rows[] = {
        {"av1_amf", {"-usage", "ultralowlatency", "-quality", "speed", "-rc", "cbr"}},
        {"av1_nvenc",
         {"-preset", "p1", "-tune", "ull", "-rc", "cbr", "-zerolatency", "1", "-delay", "0", "-forced-idr",
          "1"}},
        {"av1_qsv", {"-preset", "veryfast", "-low_delay_brc", "1"}},
        {"av1_vaapi", {"-rc_mode", "CBR"}},
        {"h264_amf", {"-usage", "ultralowlatency", "-quality", "speed", "-rc", "cbr", "-profile:v", "high"}},
        {"h264_qsv",
         {"-preset", "veryfast", "-look_ahead", "0", "-low_delay_brc", "1", "-profile:v", "high"}},
        {"h264_nvenc",
         {"-preset", "p1", "-tune", "ull", "-rc", "cbr", "-zerolatency", "1", "-delay", "0", "-forced-idr",
          "1", "-spatial-aq", "1", "-profile:v", "high"}},
        {"h264_vaapi", {"-rc_mode", "CBR", "-profile:v", "high"}},
        {"libx264", {"-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "high"}},
        {"h264_mf", {"-hw_encoding", "1", "-rate_control", "cbr", "-scenario", "display_remoting"}},
        // Names are compared exactly: a different case falls to the last row.
        {"H264_NVENC", {"-hw_encoding", "1", "-rate_control", "cbr", "-scenario", "display_remoting"}},
    };
    for (const auto& row : rows) {
        // Starts empty because the call appends to the list it is given, so anything already there
        // would show up in the comparison.
        Args args;
        encoder_args(args, row.name, 30, 2501);
        std::vector<std::string> expected = {"-c:v", row.name};
        expected.insert(expected.end(), row.options.begin(), row.options.end());
        // The tail is the same for every row: the target and the maximum are equal, the buffer is
        // 2501 / 2 = 1250, there are no B-frames, and the key frame interval equals the 30 fps
        // passed in.
        expected.insert(expected.end(),
                        {"-b:v", "2501k", "-maxrate", "2501k", "-bufsize", "1250k", "-bf", "0", "-g", "30"});
        EXPECT_THAT(args, ElementsAreArray(expected)) << row.name;
    }
}

TEST(StreamCommand, MainChainDependsOnEncoderDownscaleAndForm) {
    // A height of -2 makes ffmpeg work it out from the aspect ratio and keep it even, which nv12
    // needs because its chroma planes are halved. A 2560x1440 picture becomes 1280x720.
    const std::string scale_down =
        "format=bgra,scale=1280:-2:flags=fast_bilinear:out_color_matrix=bt601:out_range=tv,format=nv12,";
    const std::string convert = "format=bgra,scale=out_color_matrix=bt601:out_range=tv,format=nv12,";
    // ddagrab delivers frames on the GPU, and the nvenc and amf rows take them as they are.
    // Another encoder, or a downscale, needs hwdownload before the software filters. The X11 form
    // starts in system memory and so never downloads, but a VAAPI encoder needs hwupload as the
    // last step, after the tag.
    const struct {
        const char* encoder;
        bool downscale;
        bool linux_form;
        std::string chain;
    } cases[] = {
        {"h264_nvenc", false, false, kTag},
        {"h264_amf", false, false, kTag},
        {"av1_nvenc", false, false, kTag},
        {"av1_amf", false, false, kTag},
        {"h264_qsv", false, false, "hwdownload," + convert + kTag},
        {"h264_mf", false, false, "hwdownload," + convert + kTag},
        {"av1_qsv", false, false, "hwdownload," + convert + kTag},
        {"h264_nvenc", true, false, "hwdownload," + scale_down + kTag},
        {"h264_nvenc", false, true, convert + kTag},
        {"libx264", true, true, scale_down + kTag},
        {"h264_vaapi", false, true, convert + kTag + ",hwupload"},
        {"av1_vaapi", true, true, scale_down + kTag + ",hwupload"},
    };
    for (const auto& c : cases) {
        StreamCommandInput in = base_input(c.encoder);
        in.options.downscale = c.downscale;
        const Args args =
            c.linux_form ? build_stream_command(in, kMonitor) : build_stream_command(in, DdagrabCapture{});
        EXPECT_EQ(after(args, "-vf"), c.chain) << c.encoder << " " << c.downscale << " " << c.linux_form;
        // The VAAPI device is opened only where frames are uploaded to it.
        EXPECT_EQ(has(args, "-vaapi_device"), c.linux_form && needs_vaapi_upload(c.encoder)) << c.encoder;
    }
}

TEST(StreamCommand, SimulcastSplitsIntoTwoLayersWithTheLowOneAtMost60Fps) {
    StreamCommandInput in = base_input("h264_nvenc");
    in.options.fps = 120;
    // Setting this port is what asks for the second layer; it also becomes the port in the last
    // URL.
    in.low_port = 5006;
    in.ring = true;
    const Args args = build_stream_command(in, DdagrabCapture{});
    EXPECT_FALSE(has(args, "-vf"));
    // One capture feeds both layers, so a split in a filter graph takes the place of -vf. The low
    // branch cuts the rate before hwdownload, so at 120 fps the dropped frames are never copied
    // back from the GPU. The full branch stays on the GPU and gets just the tag.
    EXPECT_EQ(after(args, "-filter_complex"), "[0:v]split=2[cheia][baixa];[cheia]" + kTag +
                                                  "[v_cheia];[baixa]fps=60,hwdownload,format=bgra,scale=1280:"
                                                  "-2:flags=fast_bilinear:out_color_matrix="
                                                  "bt601:out_range=tv,format=nv12," +
                                                  kTag + "[v_baixa]");
    EXPECT_EQ(after(args, "-map"), "[v_cheia]");
    const auto low =
        static_cast<std::size_t>(std::find(args.begin(), args.end(), "[v_baixa]") - args.begin());
    // A failed search gives an index equal to the size. Stopping here keeps the lookups below from
    // starting at the wrong place.
    ASSERT_LT(low, args.size());
    EXPECT_EQ(args[low - 1], "-map");
    EXPECT_EQ(after(args, "-g"), "120");
    // Searching from the low layer's label skips the full layer's flags. Its interval is 60, one
    // second at its own reduced rate, and its buffer is again half of its bit rate.
    EXPECT_EQ(after(args, "-g", low), "60");
    EXPECT_EQ(after(args, "-b:v", low), "3000k");
    EXPECT_EQ(after(args, "-bufsize", low), "1500k");
    // The low layer never goes into the replay ring.
    EXPECT_EQ(after(args, "-f", low), "rtp");
    EXPECT_EQ(args.back(), "rtp://127.0.0.1:5006?pkt_size=1200");

    // The same input in the X11 form: both branches convert in software, so neither needs
    // hwdownload, and the low one still reduces the rate first.
    const Args lin = build_stream_command(in, kMonitor);
    EXPECT_EQ(after(lin, "-filter_complex"),
              "[0:v]split=2[cheia][baixa];[cheia]format=bgra,scale=out_color_matrix=bt601:out_range=tv,"
              "format=nv12," +
                  kTag +
                  "[v_cheia];[baixa]fps=60,format=bgra,scale=1280:-2:flags=fast_bilinear:out_color_matrix="
                  "bt601:out_range=tv,format=nv12," +
                  kTag + "[v_baixa]");
}

TEST(StreamCommand, ReplayRingAndSoundGoThroughTeeOutputs) {
    StreamCommandInput in = base_input("av1_qsv");
    in.options.audio = true;
    in.audio_port = 5008;
    in.ring = true;
    const Args args = build_stream_command(in, kMonitor);
    // Sound is input 1, right after the picture.
    const auto pipe = static_cast<std::size_t>(std::find(args.begin(), args.end(), "pipe:0") - args.begin());
    // Guards the iterator arithmetic below, which steps back ten places from this index.
    ASSERT_LT(pipe, args.size());
    // The window runs from the X11 input name to pipe:0, which shows that the sound options
    // directly follow the picture input. The order fixes the input numbers, and the later 1:a:0
    // mapping relies on them.
    EXPECT_EQ(std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(pipe) - 10,
                                       args.begin() + static_cast<std::ptrdiff_t>(pipe) + 1),
              (std::vector<std::string>{":90+1920,0", "-f", "f32le", "-ar", "48000", "-ac", "2",
                                        "-thread_queue_size", "1024", "-i", "pipe:0"}));
    // This av1_qsv command has the strict option and no bitstream filter, whereas the h264_nvenc
    // and libx264 lists above have dump_extra and no strict option.
    EXPECT_EQ(after(args, "-strict"), "experimental");
    EXPECT_FALSE(has(args, "-bsf:v"));
    // Twenty files of two seconds wrap around, so the ring holds about 40 seconds before the
    // oldest is overwritten. With onfail=ignore, a failed segment write, such as on a full disk,
    // does not stop the RTP output beside it.
    const std::string segment =
        "[f=segment:onfail=ignore:segment_time=2:segment_wrap=20:segment_format=mpegts:segment_format_"
        "options="
        "mpegts_flags=initial_discontinuity]/data/Mirevalta/replay/";
    // The first tee belongs to the video. A bar separates its two targets, and the v and a
    // prefixes keep picture and sound segments apart in the one folder.
    EXPECT_EQ(after(args, "tee"),
              "[f=rtp:payload_type=102]rtp://127.0.0.1:5004?pkt_size=1200|" + segment + "v%02d.ts");
    const std::vector<std::string> sound = {
        "-map",
        "1:a:0",
        "-af",
        "aresample=async=1000",
        "-c:a",
        "libopus",
        "-b:a",
        "160k",
        "-frame_duration",
        "10",
        "-application",
        "audio",
        "-f",
        "tee",
        "[f=rtp:payload_type=111]rtp://127.0.0.1:5008?pkt_size=1200|" + segment + "a%02d.ts"};
    // Needed before the subtraction below, which would step in front of the first argument if the
    // list were shorter than the expected tail.
    ASSERT_GE(args.size(), sound.size());
    EXPECT_THAT(std::vector<std::string>(args.end() - static_cast<std::ptrdiff_t>(sound.size()), args.end()),
                ElementsAreArray(sound));

    // Without the ring there is a single target, so sound goes straight to the rtp muxer. The
    // payload type 111 then stands alone just before the URL instead of inside tee brackets.
    in.ring = false;
    const Args plain = build_stream_command(in, kMonitor);
    EXPECT_FALSE(has(plain, "tee"));
    EXPECT_EQ(plain.back(), "rtp://127.0.0.1:5008?pkt_size=1200");
    EXPECT_EQ(*(plain.end() - 2), "111");

    // Sound asked for but no audio track: the input is read, nothing is sent.
    in.audio_port.reset();
    const Args no_track = build_stream_command(in, kMonitor);
    EXPECT_TRUE(has(no_track, "pipe:0"));
    EXPECT_FALSE(has(no_track, "-c:a"));
    // The reverse case: a port is set but sound is off, so the pipe is not opened as an input and
    // no audio encoder appears.
    in.options.audio = false;
    in.audio_port = 5008;
    const Args silent = build_stream_command(in, kMonitor);
    EXPECT_FALSE(has(silent, "pipe:0"));
    EXPECT_FALSE(has(silent, "-c:a"));
}

TEST(StreamCommand, SegmentPathIsEscapedForTheTeeSyntax) {
    // Brackets, bars and quotes have a meaning in the tee syntax, so each gets a backslash.
    // Unescaped, the bar in this folder name would start a second target.
    EXPECT_EQ(replay_segment_args("v", "/home/a[b]|c'd/replay"),
              "[f=segment:onfail=ignore:segment_time=2:segment_wrap=20:segment_format=mpegts:segment_format_"
              "options="
              "mpegts_flags=initial_discontinuity]"
              R"(/home/a\[b\]\|c\'d/replay/v%02d.ts)");
    // Backslashes become forward slashes, because a backslash left in the path would be read as an
    // escape.
    EXPECT_EQ(replay_segment_args("a", "C:\\Users\\x"), replay_segment_args("a", "C:/Users/x"));
}

// The segment muxer expands patterns in its file name; a folder whose name looks like one (a user called
// "50%d", say) must still receive the segments under their own names.
TEST(StreamCommand, RealSegmentMuxerWritesIntoAFolderWithPercentSigns) {
    if (!std::filesystem::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    test::ScratchAppData scratch;
    // Both folder parts contain text that a pattern expander could change: %d looks like a counter
    // and %% like an escaped percent sign.
    const std::filesystem::path folder = scratch.root() / "50%d 100%% off" / "replay";
    std::filesystem::create_directories(folder);
    // Three seconds at 10 fps with a key frame every 10 frames allow a cut at the two-second mark,
    // since segments start on key frames. That gives v00.ts for the first two seconds and v01.ts
    // for the last one.
    const int code =
        test::run_program("/usr/bin/ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                              "testsrc=size=160x120:rate=10:duration=3", "-map", "0:v",
                                              "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-f",
                                              "tee", replay_segment_args("v", folder)});
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "v00.ts"));
    EXPECT_TRUE(std::filesystem::exists(folder / "v01.ts"));
    std::vector<std::string> strays;
    // Searches the whole scratch tree, so a segment written under an expanded folder name is found
    // even though the two expected files exist.
    for (const auto& e : std::filesystem::recursive_directory_iterator(scratch.root())) {
        if (e.is_regular_file() && e.path().parent_path() != folder) strays.push_back(e.path());
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(strays.empty()) << strays.front();
}

TEST(StreamCommand, TestEncodeUploadsFramesOnlyForVaapiOnLinux) {
    // A three-frame encode of a black picture into the null muxer: the exit status tells whether
    // the encoder works, and no file is written. For h264_qsv the list is the same with either
    // flag value.
    const std::vector<std::string> plain = {
        "-hide_banner", "-loglevel", "error", "-f",       "lavfi", "-i",   "color=c=black:s=1280x720:r=30",
        "-frames:v",    "3",         "-c:v",  "h264_qsv", "-f",    "null", "-"};
    EXPECT_THAT(test_encode_args("h264_qsv", false), ElementsAreArray(plain));
    EXPECT_THAT(test_encode_args("h264_qsv", true), ElementsAreArray(plain));
    // The colour source makes frames in system memory, so this encoder needs the device opened and
    // the frames converted to nv12 and uploaded before they reach it.
    EXPECT_THAT(test_encode_args("h264_vaapi", true),
                ElementsAreArray(std::vector<std::string>{
                    "-hide_banner", "-loglevel", "error", "-vaapi_device", "/dev/dri/renderD128", "-f",
                    "lavfi", "-i", "color=c=black:s=1280x720:r=30", "-vf", "format=nv12,hwupload",
                    "-frames:v", "3", "-c:v", "h264_vaapi", "-f", "null", "-"}));
}

}  // namespace
}  // namespace mv::stream
