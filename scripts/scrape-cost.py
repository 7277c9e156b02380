#!/usr/bin/env python3
"""The cost of one scrape of vrxmemstat's exporter over plain HTTP, over
HTTPS, and over HTTPS with basic auth, measured side by side in one run on
the demo instance: on a kept connection (the scraper's usual case) and on a
new connection for each scrape (a TLS handshake each time). Prints the
milliseconds per scrape and the ratios to plain HTTP. Loopback only,
temporary folders, every wait bounded.

    python3 scripts/scrape-cost.py [--build build] [--scrapes 300]
"""
import argparse
import base64
import http.client
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "integration"))
from exporter_support import client_context, free_port, web_config, yaml  # noqa: E402
from pki import Pki  # noqa: E402

PASSWORD = "scrape-cost"


def config_file(folder, pki, auth):
    path = os.path.join(folder, "auth.yml" if auth else "tls.yml")
    with open(path, "w") as f:
        f.write(yaml(web_config(pki, users={"prometheus": PASSWORD} if auth else None)) + "\n")
    return path


def measure(memstat, env, config, pki, auth, scrapes, keep):
    """Milliseconds per scrape."""
    port = free_port()
    args = [memstat, "--web.listen-address", f"127.0.0.1:{port}"]
    if config:
        args += ["--web.config.file", config]
    proc = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        context = client_context(pki) if config else None
        headers = {}
        if auth:
            token = base64.b64encode(f"prometheus:{PASSWORD}".encode()).decode()
            headers["Authorization"] = "Basic " + token

        def connect():
            if context:
                return http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=30)
            return http.client.HTTPConnection("127.0.0.1", port, timeout=30)

        deadline = time.monotonic() + 10
        while True:
            try:
                conn = connect()
                conn.request("GET", "/metrics", headers=headers)
                conn.getresponse().read()  # the first scrape pays for bcrypt
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise SystemExit("scrape-cost: the exporter did not start")
                time.sleep(0.05)
        started = time.perf_counter()
        for _ in range(scrapes):
            if not keep:
                conn.close()
                conn = connect()
            conn.request("GET", "/metrics", headers=headers)
            response = conn.getresponse()
            response.read()
            if response.status != 200:
                raise SystemExit(f"scrape-cost: status {response.status}")
        took = time.perf_counter() - started
        conn.close()
        return took / scrapes * 1000
    finally:
        proc.terminate()
        proc.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(SOURCE, "build"))
    parser.add_argument("--scrapes", type=int, default=300)
    args = parser.parse_args()
    memstat = os.path.join(args.build, "bin", "vrxmemstat")
    work = tempfile.mkdtemp(prefix="vrx-scrape-cost-")
    try:
        shutil.copy(os.path.join(SOURCE, "standin", "demo", "instance.json"), work)
        env = dict(os.environ, VRX_INSTANCE_DIR=work)
        pki = Pki(os.path.join(work, "pki"))
        setups = [("http", None, False), ("https", config_file(work, pki, False), False),
                  ("https+auth", config_file(work, pki, True), True)]
        for keep in (True, False):
            print("kept connection" if keep else "new connection for each scrape")
            plain = None
            for name, config, auth in setups:
                ms = measure(memstat, env, config, pki, auth, args.scrapes, keep)
                plain = plain or ms
                print(f"  {name:<11} {ms:6.2f} ms a scrape  ({ms / plain:.2f} x http)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
