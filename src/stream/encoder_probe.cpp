/*
 * Picks a video encoder by running the engine's ffmpeg on one candidate after another until a test
 * encode exits with code 0. Each codec has a process-wide cache behind its own mutex, read before
 * probing and written afterwards. The lock covers only the cache access, not the test runs, so two
 * callers arriving together may both probe, and the later store stands.
 */
#include "stream/encoder_probe.h"

#include <span>

#include "platform/child_process.h"
#include "stream/engine_paths.h"
#include "stream/stream_command.h"

namespace mv::stream {

H264EncoderCache H264_ENCODER;
Av1EncoderCache AV1_ENCODER;

std::optional<std::string> H264EncoderCache::get() {
    std::lock_guard lock(mutex_);
    return name_;
}

void H264EncoderCache::store(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

void H264EncoderCache::clear() {
    std::lock_guard lock(mutex_);
    name_.reset();
}

std::optional<std::optional<std::string>> Av1EncoderCache::get() {
    std::lock_guard lock(mutex_);
    return probed_;
}

void Av1EncoderCache::store(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    probed_ = std::move(name);
}

void Av1EncoderCache::reset_for_tests() {
    std::lock_guard lock(mutex_);
    probed_.reset();
}

bool test_encode(std::string_view encoder, bool linux_form) {
    platform::ChildSpec spec;
    spec.program = engine_ffmpeg_path();
    spec.args = test_encode_args(encoder, linux_form);
    Result<platform::ChildProcess> child = platform::spawn_child(spec);
    // A child that could not be started counts the same as an encoder that failed its test.
    if (!child) return false;
    return child->wait() == 0;
}

Result<std::string> probe_h264_encoder(bool linux_form) {
    if (auto cached = H264_ENCODER.get()) return *cached;
    std::span<const std::string_view> candidates =
        linux_form ? std::span<const std::string_view>(kLinuxH264Candidates)
                   : std::span<const std::string_view>(kWindowsH264Candidates);
    for (std::string_view name : candidates) {
        if (test_encode(name, linux_form)) {
            H264_ENCODER.store(std::string(name));
            return std::string(name);
        }
    }
    // Nothing is stored on failure, so the next call tries the whole list again.
    return fail(kNoEncoderText);
}

std::optional<std::string> probe_av1_encoder(bool linux_form) {
    // The outer optional says whether a probe ran, the inner one whether it found a name. A stored
    // none therefore returns here without running the candidates again.
    if (auto probed = AV1_ENCODER.get()) return *probed;
    std::span<const std::string_view> candidates =
        linux_form ? std::span<const std::string_view>(kLinuxAv1Candidates)
                   : std::span<const std::string_view>(kWindowsAv1Candidates);
    std::optional<std::string> found;
    for (std::string_view name : candidates) {
        if (test_encode(name, linux_form)) {
            found = std::string(name);
            break;
        }
    }
    AV1_ENCODER.store(found);
    return found;
}

}  // namespace mv::stream
