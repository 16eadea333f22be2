# Serves an exported asset table on loopback with the content type and policy of each path, as the
# program's embedded-file protocol answers them. Writes its port to the file named second, then serves
# until killed. Unknown paths get 404, like an asset the table does not hold.
import http.server
import json
import os
import sys

root, port_file = sys.argv[1], sys.argv[2]
with open(os.path.join(root, "headers.json"), encoding="utf-8") as f:
    HEADERS = json.load(f)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?", 1)[0]
        entry = HEADERS.get(path)
        if entry is None:
            self.send_error(404)
            return
        with open(os.path.join(root, "files", path[1:]), "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", entry["type"])
        if entry["csp"] is not None:
            self.send_header("Content-Security-Policy", entry["csp"])
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, fmt, *args):
        sys.stderr.write("serve: " + (fmt % args) + "\n")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
