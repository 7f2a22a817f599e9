#!/usr/bin/env python3
"""Self-test of the local test service with the curl command-line tool: a resumed download gets
exactly the missing bytes through a 206 answer, past the end is 416, a statistics upload with a
good digest is logged as good and one with a bad digest as bad, the credential rule is checked,
and an untrusted certificate is refused by a client that trusts only the test authority."""
import hashlib
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from fakeservice import credentials  # noqa: E402

failures = []


def check(what, ok):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def curl(*args):
    return subprocess.run(["curl", "-s", "-S", *args], capture_output=True)


def log_lines(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


with tempfile.TemporaryDirectory() as tmp:
    payload = bytes((i * 7) % 251 for i in range(100000))
    with open(os.path.join(tmp, "payload.bin"), "wb") as f:
        f.write(payload)
    config = os.path.join(tmp, "config.json")
    log = os.path.join(tmp, "log.jsonl")
    check_value = "0123456789ABCDEF0123456789ABCDEF"
    with open(config, "w") as f:
        json.dump({"routes": [
            {"path": "/files/payload.bin", "kind": "file", "file": os.path.join(tmp, "payload.bin")},
            {"path": "/stats/", "kind": "stats", "check": check_value, "reply": "OK"},
            {"path": "/secret.upd", "kind": "text", "body": "<UPDATE/>",
             "auth": {"product": "Plendo", "version": "5.1", "date": "20250101"}},
        ]}, f)
    service = subprocess.Popen([sys.executable, os.path.join(HERE, "fakeservice.py"), "--workdir",
                                os.path.join(tmp, "work"), "--config", config, "--log", log],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        info = json.loads(service.stdout.readline())
        base = "https://127.0.0.1:%d" % info["https"]
        ca = ["--cacert", info["ca"]]

        part = os.path.join(tmp, "part.bin")
        with open(part, "wb") as f:
            f.write(payload[:30000])
        r = curl(*ca, "-C", "-", "-o", part, "-w", "%{http_code}", base + "/files/payload.bin")
        with open(part, "rb") as f:
            got = f.read()
        check("resume answers 206", r.stdout == b"206")
        check("resumed file equals the original", got == payload)
        check("the request asked for the missing range",
              log_lines(log)[-1]["range"] == "bytes=30000-")

        r = curl(*ca, "-r", "100000-", "-o", "/dev/null", "-w", "%{http_code}", base + "/files/payload.bin")
        check("a range past the end answers 416", r.stdout == b"416")

        xml = b'<STATS MARKER="Val-" BASE="100"><DATA Val-7="3"/></STATS>'
        for digest, verdict in ((hashlib.md5(xml + check_value.encode()).hexdigest().upper(), "good"),
                                ("0" * 32, "bad")):
            r = subprocess.run(["curl", "-s", "-S", *ca, "--data-binary", "@-", base + "/stats/?id=1"],
                               input=xml + digest.encode(), capture_output=True)
            check("upload answered OK", r.stdout == b"OK")
            check("digest logged as " + verdict, log_lines(log)[-1].get("digest") == verdict)

        user, password = credentials("Plendo", "5.1", "20250101")
        r = curl(*ca, "-u", user + ":" + password, "-w", "%{http_code}", "-o", "/dev/null", base + "/secret.upd")
        check("right credentials pass", r.stdout == b"200")
        r = curl(*ca, "-u", user + ":wrong", "-w", "%{http_code}", "-o", "/dev/null", base + "/secret.upd")
        check("wrong credentials get 401", r.stdout == b"401")
        entry = log_lines(log)[-1]
        check("the log says credentials came, without their values",
              entry["credentials"] is True and password not in json.dumps(log_lines(log)))

        r = curl(*ca, "-o", "/dev/null", "https://127.0.0.1:%d/files/payload.bin" % info["untrusted"])
        check("the untrusted listener's certificate is refused", r.returncode == 60)
    finally:
        service.stdin.close()
        service.wait(30)

if failures:
    sys.exit(1)
