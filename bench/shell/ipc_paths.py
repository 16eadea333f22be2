#!/usr/bin/python3
"""The two ways a page can reach the program through Chromium's debugging pipe, timed side by side in one
browser: a fetch() that the host answers through request interception (Fetch.requestPaused and
Fetch.fulfillRequest, the bridge's path), and a binding call (Runtime.addBinding) answered with
Runtime.evaluate. Prints one JSON line with the median round trip of each, in milliseconds.

    bench/shell/ipc_paths.py [ROUNDS]     (inside the test session: scripts/with-session)
"""
import base64
import json
import os
import select
import socket
import statistics
import subprocess
import sys
import tempfile

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 500
PAGE = b"""<!doctype html><html><body><script>
const pending = new Map(); let next = 0;
window.__answer = (id, text) => { pending.get(id)(text); pending.delete(id); };
const viaBinding = (text) => new Promise((resolve) => { const id = next++; pending.set(id, resolve); __mv(JSON.stringify({ id, text })); });
const viaFetch = (text) => fetch("/__ipc/x", { method: "POST", headers: { "X-MV-Key": "k" }, body: text }).then((r) => r.text());
async function time(call, rounds) {
  for (let i = 0; i < 50; i++) await call("warm");
  const times = [];
  for (let i = 0; i < rounds; i++) { const t = performance.now(); await call("x"); times.push(performance.now() - t); }
  return times;
}
window.__run = async (rounds) => JSON.stringify({ fetch: await time(viaFetch, rounds), binding: await time(viaBinding, rounds) });
</script></body></html>"""


class Pipe:
    def __init__(self, sock):
        self.sock, self.buffer, self.next_id, self.events = sock, b"", 0, []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.sock.sendall(json.dumps(message).encode() + b"\0")
        return self.next_id

    def read(self):
        while b"\0" not in self.buffer:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise SystemExit("the browser closed the pipe")
            self.buffer += chunk
        text, _, self.buffer = self.buffer.partition(b"\0")
        return json.loads(text)

    def call(self, method, params=None, session=None):
        wanted = self.send(method, params, session)
        while True:
            m = self.read()
            if m.get("id") == wanted:
                return m.get("result", {})
            self.events.append(m)


def main():
    ours, theirs = socket.socketpair()
    # Far from 3 and 4, so the child can put it on both without overwriting it first.
    spare = os.dup2(theirs.fileno(), 100, inheritable=True)
    profile = tempfile.mkdtemp(prefix="mv-ipc-paths-")

    def pipe_fds():
        os.dup2(spare, 3)
        os.dup2(spare, 4)

    args = ["/usr/bin/chromium", "--remote-debugging-pipe", "--user-data-dir=" + profile, "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--window-size=800,600", "--app=about:blank"]
    if os.geteuid() == 0:
        args += ["--no-sandbox", "--test-type"]
    browser = subprocess.Popen(args, preexec_fn=pipe_fds, pass_fds=(3, 4, spare),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs.close()
    os.close(spare)
    pipe = Pipe(ours)
    try:
        targets = pipe.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        session = pipe.call("Target.attachToTarget", {"targetId": page["targetId"], "flatten": True})["sessionId"]
        pipe.call("Fetch.enable", {"patterns": [{"urlPattern": "http://app.localhost/*"}]}, session)
        pipe.call("Runtime.enable", {}, session)
        pipe.call("Runtime.addBinding", {"name": "__mv"}, session)
        pipe.send("Page.navigate", {"url": "http://app.localhost/index.html"}, session)
        run_id = None
        loaded = False
        while True:
            m = pipe.events.pop(0) if pipe.events else pipe.read()
            method = m.get("method")
            if method == "Fetch.requestPaused":
                url = m["params"]["request"]["url"]
                body = PAGE if url.endswith("index.html") else b"ok"
                pipe.send("Fetch.fulfillRequest", {"requestId": m["params"]["requestId"], "responseCode": 200,
                                                   "responseHeaders": [{"name": "Content-Type", "value": "text/html"}],
                                                   "body": base64.b64encode(body).decode()}, session)
                if url.endswith("index.html"):
                    loaded = True
            elif method == "Runtime.bindingCalled":
                call = json.loads(m["params"]["payload"])
                pipe.send("Runtime.evaluate", {"expression": f"__answer({call['id']}, 'ok')"}, session)
            elif method == "Runtime.executionContextCreated" and loaded and run_id is None:
                run_id = pipe.send("Runtime.evaluate", {"expression": f"__run({ROUNDS})", "awaitPromise": True,
                                                        "returnByValue": True}, session)
            elif m.get("id") == run_id and run_id is not None:
                times = json.loads(m["result"]["result"]["value"])
                print(json.dumps({"rounds": ROUNDS,
                                  "fetch_median_ms": statistics.median(times["fetch"]),
                                  "binding_median_ms": statistics.median(times["binding"])}))
                return
    finally:
        browser.terminate()
        browser.wait(10)
        subprocess.run(["rm", "-rf", profile])


if __name__ == "__main__":
    main()
