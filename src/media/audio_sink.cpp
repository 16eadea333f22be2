/*
 * Hands over a last chunk, then destroys the sink before returning push's answer.
 */
#include "media/audio_sink.h"

namespace mv::media {

bool push_final(AudioSinkPtr sink, std::vector<std::uint8_t> chunk) {
    const bool ok = sink->push(std::move(chunk));
    sink.reset();
    return ok;
}

}  // namespace mv::media
