#!/bin/sh
# COUNT small files (1,000 bytes each) fetched one after another from the local HTTPS test service
# on 127.0.0.1 (tests/fakeservice/fakeservice.py, its own throwaway authority, its answers sent
# without Nagle's delay), on the Release build, ROUNDS rounds taking turns:
#   kept    the program's HTTP client on one thread, its connection kept between files;
#   curl    the anchor: one `curl` command fetching the same files over one connection
#           (curl --cacert CA -K LIST, a url and output line pair per file);
#   fresh   the client with a new connection and TLS handshake for each file (each call on a
#           thread of its own), as every call was made before: FRESH files only, as it is slow.
# Reports files a second (median and range), wall seconds, and the connections the service saw.
# Usage: bench/downloads/run.sh [COUNT] [ROUNDS] [FRESH]   (defaults 10,000, 3 and 300)
set -e
. "$(dirname "$0")/../build.sh"
build_driver bench_downloads >/dev/null
python3 - "$root" "$build/bench/downloads/bench_downloads" "${1:-10000}" "${2:-3}" "${3:-300}" <<'PY'
import json, os, shutil, subprocess, sys, tempfile, time
root, driver, count, rounds, fresh = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
sys.path.insert(0, os.path.join(root, "bench"))
from summary import load, median, spread

work = tempfile.mkdtemp(prefix="bench-downloads-")
try:
    files = os.path.join(work, "files")
    os.makedirs(files)
    for i in range(count):
        with open(os.path.join(files, "f%05d.bin" % i), "wb") as f:
            f.write(bytes((i * 7 + k) % 251 for k in range(1000)))
    config = os.path.join(work, "routes.json")
    with open(config, "w") as f:
        json.dump({"routes": [{"prefix": "/files/", "kind": "file", "dir": files + "/"}]}, f)
    log = os.path.join(work, "requests.log")
    # The test service as the tests run it, but with its answers sent without delay (TCP_NODELAY):
    # it writes an answer's headers and body apart, and the body would otherwise wait for the
    # client's delayed acknowledgement, 40 ms an answer whatever the client does.
    start_service = (
        "import socket, sys\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import fakeservice\n"
        "setup = fakeservice.Handler.setup\n"
        "def nodelay(self):\n"
        "    setup(self)\n"
        "    self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)\n"
        "fakeservice.Handler.setup = nodelay\n"
        "sys.argv = sys.argv[1:]\n"
        "fakeservice.main()\n")
    service = subprocess.Popen([sys.executable, "-c", start_service, os.path.join(root, "tests/fakeservice"),
                                "--workdir", os.path.join(work, "service"), "--config", config, "--log", log],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ports = json.loads(service.stdout.readline())
    base = "https://127.0.0.1:%d/files" % ports["https"]
    env = dict(os.environ, PLENDO_TEST_CA_FILE=ports["ca"])

    def connections():
        seen = set()
        with open(log) as f:
            for line in f:
                seen.add(json.loads(line).get("connection"))
        return len(seen)

    def timed(cmd, files_asked, out):
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        open(log, "w").close()
        start = time.monotonic()
        subprocess.run(cmd, check=True, env=env, stdout=subprocess.DEVNULL)
        seconds = time.monotonic() - start
        got = len(os.listdir(out))
        wrong = [n for n in os.listdir(out) if os.path.getsize(os.path.join(out, n)) != 1000]
        if got != files_asked or wrong:
            sys.exit("%s: %d of %d files, %d of the wrong size" % (cmd[0], got, files_asked, len(wrong)))
        return seconds, connections()

    curl_list = os.path.join(work, "curl.txt")
    with open(curl_list, "w") as f:
        for i in range(count):
            f.write('url = "%s/f%05d.bin"\noutput = "%s/curl/f%05d.bin"\n' % (base, i, work, i))
    figures = {"kept": [], "curl": [], "fresh": []}
    conns = {}
    print(f"{count} files of 1,000 bytes from the local HTTPS test service on 127.0.0.1, {rounds} rounds")
    print(f"at start: {load()}")
    for _ in range(rounds):
        s, c = timed([driver, base, str(count), os.path.join(work, "kept")], count, os.path.join(work, "kept"))
        figures["kept"].append(count / s); conns["kept"] = c
        s, c = timed(["curl", "--cacert", ports["ca"], "-sS", "-K", curl_list], count, os.path.join(work, "curl"))
        figures["curl"].append(count / s); conns["curl"] = c
        s, c = timed([driver, base, str(fresh), os.path.join(work, "fresh"), "fresh"], fresh, os.path.join(work, "fresh"))
        figures["fresh"].append(fresh / s); conns["fresh"] = c
    print(f"at end:   {load()}")
    print()
    print(f"  {'':30} {'files/s':>24}  {'seconds for ' + str(count):>18}  connections")
    rows = [("client, connection kept", "kept", count), ("curl, one connection (anchor)", "curl", count),
            ("client, a connection a file", "fresh", fresh)]
    for label, key, n in rows:
        seconds = count / median(figures[key])
        print(f"  {label:30} {spread(figures[key], digits=0):>24}  {seconds:>18.1f}  {conns[key]} for {n} files")
    print()
    print(f"kept: {median(figures['kept']) / median(figures['curl']):.2f} of curl's rate; "
          f"{median(figures['kept']) / median(figures['fresh']):.1f} times a connection a file")
    service.stdin.close()
    service.wait(timeout=30)
finally:
    shutil.rmtree(work, ignore_errors=True)
PY
