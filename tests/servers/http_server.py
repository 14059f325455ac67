#!/usr/bin/env python3
"""A small HTTP(S) server for the network tests, on 127.0.0.1 with a free port.

Prints one JSON line when ready: {"port": N, "ca": path-or-null}. Ends by
itself after --lifetime seconds or when its stdin closes (the test ended).

  --tls DIR     serve HTTPS with a certificate for 127.0.0.1 signed by a test
                authority, both made here with openssl; DIR/ca.pem is printed
  --files DIR   GET /<name> serves DIR/<name>; GET /short/<name> announces the
                whole length but sends half and closes
  --log FILE    one JSON line per POST: method, path, headers, body (Base64)

POST routes, by the first path segment (the rest is ignored):
  /ok/...       200 {"url", "slug", "extra"}
  /unauth/...   401 {"error":"bad token"}
  /noslug/...   200 {"url"}
  /notjson/...  200 an HTML text
  /status599/...599 "weird"
  /echo/...     403 with the request's Authorization header in the body
  /echolower/.. the same, lower-cased
  /echojson/... 403 {"error", "sent"}: the header, every character a \\u escape
  /tokenlink/.. 200 {"url", "slug"} with the bearer token in the link
  /longheader/. 200 with a header line of 200 KiB
  /hang/...     reads the request and never answers
  /big/...      200 with a 50 MB body
"""
import argparse
import base64
import json
import os
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
import ssl


def make_certs(folder):
    os.makedirs(folder, exist_ok=True)
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)
    ca_key, ca, key, csr, cert = (os.path.join(folder, n) for n in ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "ext.cnf")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
        "-subj", "/CN=Ostrel test authority", "-keyout", ca_key, "-out", ca)
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=127.0.0.1",
        "-keyout", key, "-out", csr)
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-days", "2",
        "-extfile", ext, "-out", cert)
    return ca, cert, key


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    files = None
    log = None
    log_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="application/json"):
        data = body if isinstance(body, bytes) else body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        parts = self.path.split("?")[0].lstrip("/").split("/")
        short = parts[0] == "short"
        name = "/".join(parts[1:] if short else parts)
        path = os.path.join(self.files or "/nonexistent", name)
        if not self.files or ".." in parts or not os.path.isfile(path):
            return self.answer(404, "not found", "text/plain")
        with open(path, "rb") as f:
            data = f.read()
        if not short:
            return self.answer(200, data, "application/octet-stream")
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data[: len(data) // 2])
        self.wfile.flush()
        self.close_connection = True

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.log:
            record = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()),
                      "body": base64.b64encode(body).decode()}
            with self.log_lock, open(self.log, "a") as f:
                f.write(json.dumps(record) + "\n")
        route = self.path.lstrip("/").split("/")[0]
        if route == "ok":
            return self.answer(200, json.dumps({"url": "https://s.test/Ab3", "slug": "Ab3", "extra": [1, 2]}))
        if route == "unauth":
            return self.answer(401, '{"error":"bad token"}')
        if route == "noslug":
            return self.answer(200, '{"url":"https://s.test/x"}')
        if route == "notjson":
            return self.answer(200, "<html>oops</html>", "text/html")
        if route == "status599":
            return self.answer(599, "weird", "text/plain")
        if route == "echo":
            return self.answer(403, "you sent " + self.headers.get("Authorization", ""), "text/plain")
        auth = self.headers.get("Authorization", "")
        if route == "echolower":
            return self.answer(403, "you sent " + auth.lower(), "text/plain")
        if route == "echojson":
            sent = "".join("\\u%04x" % ord(c) for c in auth)
            return self.answer(403, '{"error":"bad","sent":"' + sent + '"}')
        if route == "tokenlink":
            token = auth.split(" ", 1)[-1]
            return self.answer(200, json.dumps({"url": "https://s.test/" + token, "slug": "Ab3"}))
        if route == "longheader":
            self.send_response(200)
            self.send_header("X-Long", "a" * (200 * 1024))
            self.send_header("Content-Length", "2")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"{}")
            return
        if route == "hang":
            time.sleep(3600)
            return
        if route == "big":
            return self.answer(200, b"x" * (50 * 1024 * 1024), "text/plain")
        return self.answer(404, "no such route", "text/plain")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that give up early (time limits, size caps) are expected


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tls")
    p.add_argument("--files")
    p.add_argument("--log")
    p.add_argument("--lifetime", type=float, default=90)
    a = p.parse_args()
    Handler.files, Handler.log = a.files, a.log
    server = Server(("127.0.0.1", 0), Handler)
    ca = None
    if a.tls:
        ca, cert, key = make_certs(a.tls)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"port": server.server_address[1], "ca": ca}), flush=True)

    def end_when_stdin_closes():
        try:
            sys.stdin.read()
        except Exception:
            pass
        os._exit(0)
    threading.Thread(target=end_when_stdin_closes, daemon=True).start()
    time.sleep(a.lifetime)
    os._exit(0)


if __name__ == "__main__":
    main()
