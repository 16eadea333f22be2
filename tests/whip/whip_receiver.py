#!/usr/bin/python3
"""An independent WHIP receiver for the publisher's tests: HTTPS with a test certificate, aiortc for the
WebRTC side, decoding every frame it receives. It records what it saw in a JSON state file that the test
reads: the requests with whether their bearer token matched, frames decoded with their size, audio frames,
and the DELETEs of resources. With --serve it also serves a folder's files under /files/ on the same origin.

Only loopback is used: ICE host candidates are offered on 127.0.0.1 alone.
"""
import argparse
import asyncio
import json
import os
import ssl
import time

import aioice.ice
from aiohttp import web
from aiortc import RTCPeerConnection, RTCSessionDescription
from aiortc.mediastreams import MediaStreamError

# The receiver runs in a namespace with only loopback: aioice leaves 127.0.0.1 out by default.
aioice.ice.get_host_addresses = lambda use_ipv4, use_ipv6: ["127.0.0.1"]

state = {
    "posts": 0,
    "bad_auth": 0,
    "video_frames": 0,
    "video_size": None,
    "video_colour": None,
    "audio_frames": 0,
    "deletes": [],
    "connection": "new",
    "offer": "",
    "tracks": [],
    "seconds_to_60_frames": None,
}
answered_at = None
peers = {}
args = None


def save_state():
    tmp = args.state + ".tmp"
    with open(tmp, "w") as f:
        json.dump(state, f)
    os.replace(tmp, args.state)


def authorised(request):
    ok = request.headers.get("Authorization") == "Bearer " + args.token
    if not ok:
        state["bad_auth"] += 1
        save_state()
    return ok


async def consume_video(track):
    while True:
        try:
            frame = await track.recv()
        except MediaStreamError:
            return
        state["video_frames"] += 1
        if state["video_frames"] == 60 and answered_at is not None:
            state["seconds_to_60_frames"] = round(time.monotonic() - answered_at, 2)
        state["video_size"] = [frame.width, frame.height]
        if state["video_frames"] % 10 == 1:
            rgb = frame.to_ndarray(format="rgb24")
            centre = rgb[frame.height // 2][frame.width // 2]
            state["video_colour"] = [int(c) for c in centre]
        save_state()


async def consume_audio(track):
    while True:
        try:
            await track.recv()
        except MediaStreamError:
            return
        state["audio_frames"] += 1
        if state["audio_frames"] % 25 == 1:
            save_state()


async def post_offer(request):
    state["posts"] += 1
    if not authorised(request):
        return web.Response(status=401, text="bearer token recusado")
    offer = await request.text()
    state["offer"] = offer
    pc = RTCPeerConnection()
    number = len(peers) + 1
    peers[number] = pc

    @pc.on("track")
    def on_track(track):
        # The id the receiver knows the track by, as the offer named it.
        state["tracks"].append({"kind": track.kind, "id": track.id})
        asyncio.ensure_future(consume_video(track) if track.kind == "video" else consume_audio(track))

    @pc.on("connectionstatechange")
    async def on_state():
        state["connection"] = pc.connectionState
        save_state()

    await pc.setRemoteDescription(RTCSessionDescription(sdp=offer, type="offer"))
    await pc.setLocalDescription(await pc.createAnswer())
    global answered_at
    answered_at = time.monotonic()
    save_state()
    return web.Response(status=201, body=pc.localDescription.sdp.encode(), content_type="application/sdp",
                        headers={"Location": "/whip/resource/%d" % number})


async def refuse(request):
    state["posts"] += 1
    await request.read()
    return web.Response(status=403, text="  transmissão recusada pelo teste  ")


async def delete_resource(request):
    state["deletes"].append({"path": request.path, "authorised": authorised(request)})
    number = int(request.match_info["number"])
    pc = peers.pop(number, None)
    if pc is not None:
        await pc.close()
    save_state()
    return web.Response(status=200)


async def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--token-file", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--serve")
    args = parser.parse_args()
    with open(args.token_file) as f:
        args.token = f.read().strip()

    app = web.Application()
    app.router.add_post("/api/whip/live", post_offer)
    app.router.add_post("/api/whip/refused", refuse)
    # A Location of "/whip/resource/N" resolves against ".../api/whip/live" to ".../api/whip/resource/N".
    app.router.add_delete("/api/whip/resource/{number}", delete_resource)
    if args.serve:
        app.router.add_static("/files/", args.serve)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    runner = web.AppRunner(app)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=context)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    save_state()
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.replace(args.port_file + ".tmp", args.port_file)
    await asyncio.Event().wait()


if __name__ == "__main__":
    asyncio.run(main())
