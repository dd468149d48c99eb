#!/usr/bin/env python3
"""A local HTTPS stand-in for the update service, for the tests of the update clients.

  update_service_double.py certs DIR
      makes a test CA and server certificates in DIR with the openssl command (keys live only
      there, for the test run):
        ca.pem                       the test CA the clients are told to trust
        server.pem, server.key       for 127.0.0.1 and localhost, signed by the test CA
        otherhost.pem, otherhost.key for another host name only, signed by the test CA
        rogue-ca.pem                 a CA nobody trusts
        rogue.pem, rogue.key         for 127.0.0.1, signed by that CA

  update_service_double.py serve --cert FILE --key FILE --dir DIR
      serves HTTPS on a loopback port chosen by the system and writes its number to DIR/port.
      Before each answer it reads DIR/script.json:
        {"generation": N, "paths": {"/update/check": [reply, reply, ...], ...}}
      The n-th request of a path gets its n-th reply, the last one again once they run out; a
      new generation starts every path's count afresh. A path without replies gets 404. A reply:
        status        HTTP status (200)
        headers       [[name, value], ...] sent with it
        body_hex      the body, as hexadecimal digits
        chunked       true: the body goes with chunked transfer encoding, else Content-Length
        reset         true: the connection is reset instead of any answer
        reset_after   a number of body bytes after which the connection is reset
        stall_after   a number of body bytes after which the answer stops for stall_ms
        trickle_ms    above 0: the body goes one byte at a time, trickle_ms apart
      Every request is appended to DIR/requests.jsonl before it is answered:
        {"generation": N, "method": ..., "path": ..., "headers": [[name, value], ...],
         "body_hex": ...}
"""

import argparse
import http.server
import json
import os
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time


# ---------------------------------------------------------------------------- certificates

def openssl_all(commands, cwd):
    """Runs the openssl commands side by side; raises when one fails."""
    processes = [subprocess.Popen(["openssl", *args], cwd=cwd, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE) for args in commands]
    for process, args in zip(processes, commands):
        _, errors = process.communicate()
        if process.returncode != 0:
            raise RuntimeError("openssl %s: %s" % (args[0], errors.decode(errors="replace")))


def write(path, text):
    with open(path, "w", encoding="ascii") as f:
        f.write(text)


def ca_command(folder, name, common_name):
    write(os.path.join(folder, name + ".cnf"),
          "[req]\ndistinguished_name = dn\nprompt = no\n"
          "[dn]\nCN = %s\n"
          "[ext]\nbasicConstraints = critical,CA:TRUE\n"
          "keyUsage = critical,keyCertSign,cRLSign\nsubjectKeyIdentifier = hash\n" % common_name)
    return ["req", "-x509", "-config", name + ".cnf", "-extensions", "ext",
            "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".pem", "-days", "2"]


def server_cert_command(folder, name, ca, alt_names):
    write(os.path.join(folder, name + ".cnf"),
          "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nCN = %s\n"
          "[ext]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
          "extendedKeyUsage = serverAuth\nsubjectAltName = %s\n" % (name, alt_names))
    return ["req", "-x509", "-config", name + ".cnf", "-extensions", "ext",
            "-CA", ca + ".pem", "-CAkey", ca + ".key", "-newkey", "ec",
            "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".pem", "-days", "2"]


def make_certs(folder):
    os.makedirs(folder, exist_ok=True)
    openssl_all([ca_command(folder, "ca", "Ovra test CA"),
                 ca_command(folder, "rogue-ca", "Untrusted test CA")], folder)
    openssl_all([server_cert_command(folder, "server", "ca", "IP:127.0.0.1,DNS:localhost"),
                 server_cert_command(folder, "otherhost", "ca", "DNS:update.other.example"),
                 server_cert_command(folder, "rogue", "rogue-ca", "IP:127.0.0.1,DNS:localhost")],
                folder)


# ---------------------------------------------------------------------------- service

class Script:
    """The scripted replies and the per-path counts of the current generation."""

    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.generation = None
        self.counts = {}

    def next_reply(self, path):
        with self.lock:
            try:
                with open(os.path.join(self.folder, "script.json"), encoding="utf-8") as f:
                    script = json.load(f)
            except (OSError, ValueError):
                script = {"generation": -1, "paths": {}}
            if script.get("generation") != self.generation:
                self.generation = script.get("generation")
                self.counts = {}
            replies = script.get("paths", {}).get(path)
            if not replies:
                return self.generation, {"status": 404, "body_hex": b"no scripted reply".hex()}
            n = self.counts.get(path, 0)
            self.counts[path] = n + 1
            return self.generation, replies[min(n, len(replies) - 1)]

    def record(self, entry):
        with self.lock:
            with open(os.path.join(self.folder, "requests.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30

    def setup(self):
        # The handshake runs here, on the request's own thread, so that a client that refuses
        # the certificate never holds up the others.
        self.request.settimeout(self.timeout)
        self.request.do_handshake()
        super().setup()

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.answer()

    def do_POST(self):
        self.answer()

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        generation, reply = self.server.script.next_reply(self.path)
        self.server.script.record({
            "generation": generation, "method": self.command, "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()], "body_hex": body.hex()})
        if reply.get("reset"):
            self.reset()
            return
        payload = bytes.fromhex(reply.get("body_hex", ""))
        chunked = bool(reply.get("chunked"))
        self.send_response(int(reply.get("status", 200)))
        for name, value in reply.get("headers", []):
            self.send_header(name, value)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.send_body(payload, chunked, reply)

    def send_body(self, payload, chunked, reply):
        trickle_ms = int(reply.get("trickle_ms", 0))
        if trickle_ms > 0:
            for i in range(len(payload)):
                self.send_part(payload[i:i + 1], chunked)
                time.sleep(trickle_ms / 1000.0)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
            return
        reset_after = reply.get("reset_after")
        stall_after = reply.get("stall_after")
        marks = sorted({m for m in (reset_after, stall_after) if m is not None and 0 <= m <= len(payload)})
        sent = 0
        for mark in marks + [len(payload)]:
            self.send_part(payload[sent:mark], chunked)
            sent = mark
            if mark == stall_after:
                stall_after = None
                time.sleep(int(reply.get("stall_ms", 0)) / 1000.0)
            if mark == reset_after:
                self.reset()
                return
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def send_part(self, part, chunked):
        if not part:
            return
        if chunked:
            self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
        else:
            self.wfile.write(part)
        self.wfile.flush()

    def reset(self):
        # A zero linger time makes the close send a reset instead of an orderly end.
        self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.wfile.close()
        self.rfile.close()
        self.request.close()
        self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # refused handshakes, resets and stalls end requests on purpose


def end_with_parent():
    # A test program that dies without stopping its double must not leave it serving.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)
    os._exit(0)


def serve(cert, key, folder):
    threading.Thread(target=end_with_parent, daemon=True).start()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    server.script = Script(folder)
    port_file = os.path.join(folder, "port")
    with open(port_file + ".tmp", "w", encoding="ascii") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever(poll_interval=0.05)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    certs = sub.add_parser("certs")
    certs.add_argument("dir")
    run = sub.add_parser("serve")
    run.add_argument("--cert", required=True)
    run.add_argument("--key", required=True)
    run.add_argument("--dir", required=True)
    args = parser.parse_args()
    if args.command == "certs":
        make_certs(args.dir)
    else:
        serve(args.cert, args.key, args.dir)


if __name__ == "__main__":
    sys.exit(main())
