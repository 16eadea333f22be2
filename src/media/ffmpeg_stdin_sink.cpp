/*
 * Writes sound chunks into a pipe so that a vanished reader shows up as a failed write and not as
 * a process-ending SIGPIPE. Each push holds a signal block around its whole write loop and marks
 * it broken on EPIPE. The block's destructor then consumes the pending signal before it restores
 * the thread's mask.
 */
#include "media/ffmpeg_stdin_sink.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace mv::media {

namespace {

// Keeps SIGPIPE from the calling thread for one write, and takes away one that the write left pending.
class PipeSignalBlock {
  public:
    PipeSignalBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~PipeSignalBlock() {
        if (broken_) {
            // A zero timeout makes this a poll that ends once no SIGPIPE is pending. Restoring the
            // mask first could deliver the signal.
            const timespec none{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    PipeSignalBlock(const PipeSignalBlock&) = delete;
    PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;
    void broken() { broken_ = true; }

  private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool broken_ = false;
};

class FfmpegStdinSink final : public AudioSink {
  public:
    explicit FfmpegStdinSink(UniqueFd fd) : fd_(std::move(fd)) {}

    bool push(std::vector<std::uint8_t> chunk) override {
        PipeSignalBlock block;
        std::size_t done = 0;
        while (done < chunk.size()) {
            // A write may take only part of the chunk: after 1000 of 3840 bytes, the next call
            // asks for the remaining 2840.
            const ssize_t n = ::write(fd_.get(), chunk.data() + done, chunk.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0 && errno == EPIPE) block.broken();
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

  private:
    UniqueFd fd_;
};

}  // namespace

AudioSinkPtr ffmpeg_stdin_sink(UniqueFd write_end) {
    return std::make_unique<FfmpegStdinSink>(std::move(write_end));
}

}  // namespace mv::media
