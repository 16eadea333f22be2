/*
 * Puts a real pipe behind the sink from ffmpeg_stdin_sink and keeps the read end in the test, in
 * the place of the engine. One test reads back what was pushed up to the end of file, the other
 * closes the reader first and checks how the push fails.
 */
#include "media/ffmpeg_stdin_sink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

namespace mv::media {
namespace {

// The constructor uses EXPECT because gtest's ASSERT macros return from the function, which a
// constructor does not allow.
struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
};

TEST(FfmpegStdinSink, WritesWholeChunksAndClosesThePipeWhenReleased) {
    Pipe pipe;
    AudioSinkPtr sink = ffmpeg_stdin_sink(std::move(pipe.write_end));
    std::vector<std::uint8_t> chunk(kChunkBytes);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(sink->push(chunk));
    ASSERT_TRUE(push_final(std::move(sink), chunk));

    std::vector<std::uint8_t> got;
    std::uint8_t buffer[4096];
    ssize_t n = 0;
    // Ends only when no write end is open any more; a sink that kept its descriptor would leave
    // this read blocked.
    while ((n = ::read(pipe.read_end.get(), buffer, sizeof buffer)) > 0)
        got.insert(got.end(), buffer, buffer + n);
    EXPECT_EQ(n, 0);  // end of file: the write end was closed by the release
    ASSERT_EQ(got.size(), 2 * kChunkBytes);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), got.begin() + kChunkBytes));
}

TEST(FfmpegStdinSink, AnEngineThatHasGoneMakesThePushFailWithoutKillingTheProcess) {
    Pipe pipe;
    AudioSinkPtr sink = ffmpeg_stdin_sink(std::move(pipe.write_end));
    pipe.read_end.reset();
    EXPECT_FALSE(sink->push(std::vector<std::uint8_t>(kChunkBytes)));
    sigset_t pending;
    // A SIGPIPE that was blocked during the write would still show here as pending.
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));  // no signal left behind either
}

}  // namespace
}  // namespace mv::media
