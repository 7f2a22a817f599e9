#!/usr/bin/env python3
"""A local stand-in for the statistics and update services, for tests only.

    fakeservice.py --workdir DIR --config FILE --log FILE [--certcache DIR]

Listens on 127.0.0.1 on five ports chosen by the system: plain HTTP, HTTPS with a certificate
from a throwaway certificate authority made here with openssl (DIR/ca.pem, the file a test hands
to the program through PLENDO_TEST_CA_FILE), a second HTTPS port with the same certificate (as
another service of the same host would be), HTTPS with a certificate from a second authority
that nobody trusts, and a silent one that takes connections and never says a word (no TLS
handshake, no answer: a client's connection never completes). The server certificates name
127.0.0.1 and localhost, so a redirect from one name to the other reaches the same service under
another host name.

When ready it prints one JSON line on stdout:
    {"http": PORT, "https": PORT, "https2": PORT, "untrusted": PORT, "silent": PORT, "ca": "DIR/ca.pem"}

The routes come from the JSON config file, read again on every request (a test may rewrite it
between requests; write it whole with a rename). Its "routes" list is searched in order; a
route matches on "path" (exact) or "prefix", and optionally on "query_has" (a parameter name
present) or "query_lacks". Kinds:
    text      body (text), status (200), content_type
    file      file (a path; with "prefix", "dir" instead and the rest of the path names the
              file); range: true answers Range with 206 + Content-Range (416 past the end),
              false ignores it and sends 200 with everything; cut: N sends a request without
              Range the whole file's Content-Length, then its first N bytes, and hangs up
    status    status: an empty answer with that code (404, 503, ...)
    redirect  to (a path), host "same" or "other" (the other of 127.0.0.1 and localhost),
              scheme (default: the request's), port "other" (an https request goes to the other
              of the two trusted https ports), status (302); or location (the Location header
              as it stands, such as "file:///etc/passwd")
    stall     sends the headers of a long body, then nothing until the client goes away
    flood     a body without end, or of "size" bytes: first the bytes of "file" (a path) or
              "head" (text), then "fill" (text, default "x") over and over; status (200);
              with "size" a Content-Length goes first, without it the body runs until the client
              goes away
    hangup    closes the connection without an answer
    trickle   status (200), then one byte ("fill", default "x") every "every" seconds (default
              1) without end, until the client goes away; with "size" a Content-Length first
    stats     POST: the body is XML text + 32 upper-case hex MD5 of (XML text + check); the
              digest is logged "good" or "bad"; reply "OK", "ERROR", "" or status 500; with
              "save" (a path) the XML text of each POST is written there, replacing the last
Any route may carry "auth": {"product": P, "version": V, "date": D}: the request must then bring
Basic credentials made by the shared rule (credentials() below), else 401.

One JSON line per request goes to the log file (and {"event": "silent connect"} per connection
the silent port takes): method, path, query, host, range, user agent, whether
credentials came and whether they were right (never their values), the status sent and, for
stats, the digest verdict, and the client's port ("connection": requests that share it came
over one connection).
"""
import argparse
import base64
import hashlib
import json
import os
import re
import select
import shutil
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs


def credentials(product, version, date):
    """The one rule shared with the program's update requests and downloads: the user name is
    the product name; the password is the upper-case hex MD5 of PRODUCT!VERSION!DATE (UTF-8)."""
    text = "%s!%s!%s" % (product, version, date)
    return product, hashlib.md5(text.encode("utf-8")).hexdigest().upper()


def make_certificates(workdir):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    ext = os.path.join(workdir, "server.ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n")
    for name in ("ca", "rogue"):
        run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", os.path.join(workdir, name + ".key"), "-out", os.path.join(workdir, name + ".pem"),
            "-days", "30", "-subj", "/CN=Plendo test %s" % name,
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        server = os.path.join(workdir, name + "-server")
        run("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", server + ".key", "-out", server + ".csr", "-subj", "/CN=127.0.0.1")
        run("x509", "-req", "-in", server + ".csr", "-CA", os.path.join(workdir, name + ".pem"),
            "-CAkey", os.path.join(workdir, name + ".key"), "-CAcreateserial", "-days", "30",
            "-out", server + ".pem", "-extfile", ext)
    return os.path.join(workdir, "ca.pem")


def cached_certificates(cache):
    """Certificates shared by the test programs of one build (making them takes seconds on a
    busy machine): made in a private folder and renamed into place, remade after a week."""
    if os.path.isfile(os.path.join(cache, "ca.pem")) and time.time() - os.path.getmtime(cache) < 7 * 86400:
        return cache
    private = "%s.%d" % (cache, os.getpid())
    os.makedirs(private, exist_ok=True)
    make_certificates(private)
    try:
        if os.path.isdir(cache) and time.time() - os.path.getmtime(cache) >= 7 * 86400:
            shutil.rmtree(cache, ignore_errors=True)
        os.rename(private, cache)
    except OSError:
        pass  # another program put its set in place first: ours stays private
    return private if os.path.isdir(private) else cache


class Service:
    def __init__(self, config, log):
        self.config = config
        self.log_path = log
        self.log_lock = threading.Lock()
        self.stopping = threading.Event()

    def routes(self):
        try:
            with open(self.config, encoding="utf-8") as f:
                return json.load(f).get("routes", [])
        except (OSError, ValueError):
            return []

    def log(self, entry):
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, sort_keys=True) + "\n")
            f.flush()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeService/1"

    def log_message(self, *args):
        pass  # the JSON log is the record

    def send_response(self, code, message=None):
        self.entry["status"] = code
        super().send_response(code, message)

    def end_headers(self):
        # Logged before the answer leaves: a client that has its answer finds the line.
        self.server.service.log(self.entry)
        self.logged = True
        super().end_headers()

    def do_GET(self):
        self.handle_any()

    def do_HEAD(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def find_route(self, path, query):
        for route in self.server.service.routes():
            if "path" in route and route["path"] != path:
                continue
            if "prefix" in route and not path.startswith(route["prefix"]):
                continue
            if "query_has" in route and route["query_has"] not in query:
                continue
            if "query_lacks" in route and route["query_lacks"] in query:
                continue
            return route
        return None

    def handle_any(self):
        parts = urlsplit(self.path)
        query = parse_qs(parts.query, keep_blank_values=True)
        auth = self.headers.get("Authorization")
        body = b""
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            body = self.rfile.read(length)
        self.entry = {
            "method": self.command, "path": parts.path, "query": parts.query,
            "host": (self.headers.get("Host") or "").rsplit(":", 1)[0],
            "scheme": self.server.scheme, "range": self.headers.get("Range"),
            # The port the request came to: a redirect to another port shows here.
            "port": self.server.server_address[1],
            "credentials": auth is not None,
            "agent": self.headers.get("User-Agent"),
            # The client's port: requests with the same one came over one connection.
            "connection": self.client_address[1],
        }
        self.logged = False
        try:
            route = self.find_route(parts.path, query)
            if route is None:
                self.reply(404, b"")
            elif "auth" in route and not self.authorised(route["auth"], auth):
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="updates"')
                self.send_header("Content-Length", "0")
                self.end_headers()
            else:
                getattr(self, "route_" + route["kind"])(route, parts.path, body)
        finally:
            if not self.logged:
                self.server.service.log(self.entry)

    def authorised(self, rule, header):
        if not header or not header.startswith("Basic "):
            self.entry["auth_ok"] = False
            return False
        user, password = credentials(rule["product"], rule["version"], rule["date"])
        try:
            given = base64.b64decode(header[6:]).decode("utf-8")
        except ValueError:
            given = ""
        ok = given == user + ":" + password
        self.entry["auth_ok"] = ok
        return ok

    def reply(self, status, data, content_type="text/plain", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def route_text(self, route, path, body):
        self.reply(route.get("status", 200), route.get("body", "").encode("utf-8"),
                   route.get("content_type", "text/plain"))

    def route_status(self, route, path, body):
        self.reply(route["status"], b"")

    def route_file(self, route, path, body):
        name = route.get("file") or os.path.join(route["dir"], path[len(route["prefix"]):])
        if ".." in name.split("/") or not os.path.isfile(name):
            self.reply(404, b"")
            return
        with open(name, "rb") as f:
            data = f.read()
        wanted = self.headers.get("Range")
        m = re.fullmatch(r"bytes=(\d+)-(\d*)", wanted or "")
        if "cut" in route and not wanted:
            # The whole file announced, a part sent, the connection closed.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:route["cut"]])
            self.wfile.flush()
            self.close_connection = True
            return
        if not route.get("range", True) or not m:
            self.reply(200, data, "application/octet-stream")
            return
        first = int(m.group(1))
        last = int(m.group(2)) if m.group(2) else len(data) - 1
        if first >= len(data):
            self.reply(416, b"", extra=[("Content-Range", "bytes */%d" % len(data))])
            return
        last = min(last, len(data) - 1)
        self.reply(206, data[first:last + 1], "application/octet-stream",
                   [("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))])

    def route_flood(self, route, path, body):
        self.send_response(route.get("status", 200))
        self.send_header("Content-Type", "application/octet-stream")
        size = route.get("size")
        if size is not None:
            self.send_header("Content-Length", str(size))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        if "file" in route:
            with open(route["file"], "rb") as f:
                head = f.read()
        else:
            head = route.get("head", "").encode("utf-8")
        fill = route.get("fill", "x").encode("utf-8") * max(1, 65536 // max(1, len(route.get("fill", "x"))))
        pieces = [head] if head else []
        self.flood(lambda: pieces.pop() if pieces else fill, size)

    def flood(self, piece, size):
        # Until size bytes went out (None: until the client hangs up or the service stops).
        sent = 0
        self.close_connection = True
        try:
            while not self.server.service.stopping.is_set():
                data = piece()
                if size is not None:
                    data = data[:size - sent]
                    if not data:
                        break
                self.wfile.write(data)
                sent += len(data)
        except OSError:
            pass  # the client went away: what the flood waits for
        self.server.service.log(dict(self.entry, event="flood end", sent=sent))

    def route_trickle(self, route, path, body):
        self.send_response(route.get("status", 200))
        self.send_header("Content-Type", "application/octet-stream")
        if route.get("size") is not None:
            self.send_header("Content-Length", str(route["size"]))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        fill = route.get("fill", "x").encode("utf-8")[:1] or b"x"
        sent = 0
        try:
            while not self.server.service.stopping.is_set():
                self.wfile.write(fill)
                self.wfile.flush()
                sent += 1
                # A client that went away makes the socket readable (it sends nothing else).
                readable, _, _ = select.select([self.connection], [], [], route.get("every", 1))
                if readable:
                    break
        except OSError:
            pass
        self.server.service.log(dict(self.entry, event="trickle end", sent=sent))

    def route_hangup(self, route, path, body):
        self.close_connection = True
        self.entry["hangup"] = True

    def route_redirect(self, route, path, body):
        if "location" in route:
            self.reply(route.get("status", 302), b"", extra=[("Location", route["location"])])
            return
        host = (self.headers.get("Host") or "127.0.0.1").rsplit(":", 1)[0]
        if route.get("host") == "other":
            host = "localhost" if host == "127.0.0.1" else "127.0.0.1"
        scheme = route.get("scheme", self.server.scheme)
        port = self.server.ports[scheme]
        if route.get("port") == "other" and scheme == "https":
            mine = self.server.server_address[1]
            port = self.server.ports["https2"] if mine == self.server.ports["https"] else self.server.ports["https"]
        self.reply(route.get("status", 302), b"",
                   extra=[("Location", "%s://%s:%d%s" % (scheme, host, port, route["to"]))])

    def route_stall(self, route, path, body):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", "100000000")
        self.end_headers()
        self.wfile.write(b"x" * 16)
        self.wfile.flush()
        self.entry["stalled"] = True
        self.server.service.log(dict(self.entry, event="stall"))
        # Silence until the client hangs up (its socket turns readable: nothing else is sent
        # after the request) or the service stops.
        while not self.server.service.stopping.is_set():
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if readable:
                break
        self.close_connection = True

    def route_stats(self, route, path, body):
        text, digest = body[:-32], body[-32:].decode("latin-1")
        wanted = hashlib.md5(text + route["check"].encode("utf-8")).hexdigest().upper()
        self.entry["digest"] = "good" if len(body) > 32 and digest == wanted else "bad"
        self.entry["body_bytes"] = len(body)
        if route.get("save"):
            with open(route["save"], "wb") as f:
                f.write(text)
        reply = route.get("reply", "OK")
        if reply == 500:
            self.reply(500, b"Internal Server Error")
        else:
            self.reply(200, reply.encode("utf-8"))


def serve_silent(service, listener):
    """Takes every connection and holds it unanswered until the client goes away or the service
    stops."""
    held = []
    listener.settimeout(0.2)
    while not service.stopping.is_set():
        try:
            connection, _ = listener.accept()
        except OSError:
            continue
        service.log({"event": "silent connect"})
        held.append(connection)
    for connection in held:
        connection.close()


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, service, scheme, context=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.service = service
        self.scheme = scheme
        if context:
            # The handshake happens on the connection's own thread, on its first read.
            self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        # A client that refuses our certificate or hangs up is part of the tests.
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--certcache", help="a folder of certificates shared between runs")
    args = parser.parse_args()
    os.makedirs(args.workdir, exist_ok=True)
    if args.certcache:
        certs = cached_certificates(args.certcache)
    else:
        certs = args.workdir
        make_certificates(certs)
    ca = os.path.join(args.workdir, "ca.pem")
    if certs != args.workdir:
        shutil.copyfile(os.path.join(certs, "ca.pem"), ca)
    service = Service(args.config, args.log)
    servers = {"http": Server(service, "http")}
    for name, key in (("https", "ca"), ("https2", "ca"), ("untrusted", "rogue")):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(certs, key + "-server.pem"),
                                os.path.join(certs, key + "-server.key"))
        servers[name] = Server(service, "https", context)
    ports = {name: s.server_address[1] for name, s in servers.items()}
    silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    silent.bind(("127.0.0.1", 0))
    silent.listen(16)
    ports["silent"] = silent.getsockname()[1]
    # A redirect keeps its scheme on the trusted listener of that scheme.
    for s in servers.values():
        s.ports = {"http": ports["http"], "https": ports["https"], "https2": ports["https2"]}
    for s in servers.values():
        threading.Thread(target=s.serve_forever, daemon=True).start()
    threading.Thread(target=serve_silent, args=(service, silent), daemon=True).start()
    print(json.dumps(dict(ports, ca=ca)), flush=True)
    try:
        # Ends when the test closes our stdin (or kills us).
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    service.stopping.set()
    for s in servers.values():
        threading.Thread(target=s.shutdown).start()


if __name__ == "__main__":
    main()
