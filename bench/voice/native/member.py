"""A native member of the voice room: LiveKit's own client SDK (its native library, through the real-time
package), as a native voice client uses it. The session's microphone through WebRTC's audio device module,
with its echo cancellation, noise suppression and gain control (silent: only Bruno talks), published as the
bare page publishes its microphone; every other member's microphone subscribed, decoded and played by the
same module to the session's speaker. Beside the playback, each received voice is also read back as frames
of 100 ms, counted and measured, so the bench can tell that the voice really arrives and is decoded.

It reads one line of JSON on its standard input, {"url", "token", "bitrate"} (the token stays off the command
line, where any process could read it), then the commands "report" and "leave", one a line; it answers JSON
lines on its standard output: {"event": "joined"}, {"event": "report", "voices": {identity: {...}}}, {"event":
"left"}, or {"event": "error", "message"} before it ends with a failure.
"""

import asyncio
import json
import sys

import numpy as np
from livekit import rtc

FRAME_MS = 100


def say(body):
    sys.stdout.write(json.dumps(body) + "\n")
    sys.stdout.flush()


class Voice:
    """What one received voice has brought: decoded frames, seconds of sound, its level."""

    def __init__(self):
        self.frames = 0
        self.samples = 0
        self.sample_rate = 0
        self.square_sum = 0.0
        self.peak = 0

    def take(self, frame):
        pcm = np.frombuffer(frame.data, dtype=np.int16)
        self.frames += 1
        self.samples += frame.samples_per_channel
        self.sample_rate = frame.sample_rate
        self.square_sum += float(np.dot(pcm.astype(np.float64), pcm))
        self.peak = max(self.peak, int(np.abs(pcm.astype(np.int32)).max(initial=0)))

    def figures(self):
        """So far: frames, seconds of sound, the samples, the sum of their squares (full scale 1), the peak."""
        heard = self.samples / self.sample_rate if self.sample_rate else 0.0
        return {
            "frames": self.frames,
            "seconds": round(heard, 3),
            "samples": self.samples,
            "squares": self.square_sum / 32768**2,
            "peak": round(self.peak / 32768, 4),
        }


async def read_voice(track, voice):
    stream = rtc.AudioStream(track, sample_rate=48000, num_channels=1, frame_size_ms=FRAME_MS)
    try:
        async for event in stream:
            voice.take(event.frame)
    finally:
        await stream.aclose()


def subscribe_voice(publication):
    if publication.source == rtc.TrackSource.SOURCE_MICROPHONE and not publication.subscribed:
        publication.set_subscribed(True)


async def lines():
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            return
        yield line.strip()


async def main():
    commands = lines()
    given = json.loads(await anext(commands))
    audio = rtc.PlatformAudio()
    room = rtc.Room()
    voices = {}
    readers = set()

    def on_subscribed(track, _publication, participant):
        if track.kind != rtc.TrackKind.KIND_AUDIO:
            return
        voice = voices.setdefault(participant.identity, Voice())
        reader = asyncio.ensure_future(read_voice(track, voice))
        readers.add(reader)
        reader.add_done_callback(readers.discard)

    room.on("track_published", lambda publication, _participant: subscribe_voice(publication))
    room.on("track_subscribed", on_subscribed)
    await room.connect(given["url"], given["token"], rtc.RoomOptions(auto_subscribe=False))
    processing = rtc.PlatformAudioOptions(echo_cancellation=True, noise_suppression=True, auto_gain_control=True)
    source = audio.create_audio_source(processing)
    microphone = rtc.LocalAudioTrack.create_audio_track("mic", source)
    options = rtc.TrackPublishOptions(source=rtc.TrackSource.SOURCE_MICROPHONE, dtx=True, red=True)
    options.audio_encoding.max_bitrate = int(given["bitrate"])
    await room.local_participant.publish_track(microphone, options)
    for participant in room.remote_participants.values():
        for publication in participant.track_publications.values():
            subscribe_voice(publication)
    say({"event": "joined", "sdk": rtc.__version__})

    async for command in commands:
        if command == "report":
            say({"event": "report", "voices": {who: voice.figures() for who, voice in voices.items()}})
        elif command == "leave":
            break
    for reader in list(readers):
        reader.cancel()
    await room.disconnect()
    source.close()
    audio.close()
    say({"event": "left"})


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except Exception as error:  # told to the bench in its own line, then the failure
        say({"event": "error", "message": f"{type(error).__name__}: {error}"})
        raise
