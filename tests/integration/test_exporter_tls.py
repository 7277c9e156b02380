"""vrxmemstat's exporter behind its web configuration file, as an
administrator sets it up: Prometheus scrapes it over TLS with basic auth and
with a client certificate, curl sees what a stranger sees, each client
certificate policy admits whom it should, a bad file stops the start, and
SIGHUP brings in a new file or keeps the old one. Certificates are made with
openssl in each test's folder; everything listens on 127.0.0.1 only.

    python3 tests/integration/test_exporter_tls.py   (make test-integration)
"""
import os
import signal
import socket
import ssl
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "memstat"))
from exporter_support import (DBH, DBH_BYTES, Prometheus, client_context,  # noqa: E402
                              curl, eventually, web_config, write_web_config)
from memstat_support import MEMSTAT, Exporter, Instance, demo, samples  # noqa: E402
from pki import Pki  # noqa: E402

PASSWORD = "correct horse battery staple"


def plain_http_answer(address):
    """What a plain HTTP request to a TLS listener gets back, until the
    exporter closes or 5 s pass."""
    host, port = address.rsplit(":", 1)
    received = b""
    with socket.create_connection((host, int(port)), timeout=5) as conn:
        conn.sendall(b"GET /metrics HTTP/1.1\r\nHost: test\r\n\r\n")
        try:
            while chunk := conn.recv(65536):
                received += chunk
        except (socket.timeout, ConnectionResetError):
            pass
    return received


class TlsTest(unittest.TestCase):
    def setUp(self):
        self.inst = Instance(self, demo())
        self.pki = Pki(self.inst.path("pki"))

    def exporter(self, config, **options):
        return Exporter(self.inst, "--web.config.file", write_web_config(self.inst, config),
                        **options)

    def curl(self, exporter, *args, path="/metrics"):
        return curl(f"https://127.0.0.1:{exporter.port}{path}", "--cacert", self.pki.ca_cert,
                    *args)

    def test_prometheus_scrapes_over_tls_with_basic_auth(self):
        exporter = self.exporter(web_config(self.pki, users={"prometheus": PASSWORD}),
                                 tls=client_context(self.pki), auth=("prometheus", PASSWORD))
        self.assertEqual(exporter.url, f"https://{exporter.address}/metrics")
        prometheus = Prometheus(self, self.inst, exporter, {
            "scheme": "https", "tls_config": {"ca_file": self.pki.ca_cert},
            "basic_auth": {"username": "prometheus", "password": PASSWORD}})
        prometheus.eventually("a scrape over TLS", DBH, [DBH_BYTES])
        self.assertEqual(prometheus.query('up{job="vrxmemstat"}'), [1])

        right = ("-u", f"prometheus:{PASSWORD}")
        rc, status, _, body = self.curl(exporter, *right)
        self.assertEqual((rc, status), (0, 200))
        self.assertEqual(samples(body)["vrx_memstat_up"], 1)
        for path in ("/metrics", "/", "/nowhere"):
            for credentials in ((), ("-u", "prometheus:wrong"), ("-u", f"nobody:{PASSWORD}"),
                                ("-H", "Authorization: Basic !!!")):
                with self.subTest(path=path, credentials=credentials):
                    rc, status, head, body = self.curl(exporter, *credentials, path=path)
                    self.assertEqual((rc, status), (0, 401), head)
                    self.assertRegex(head, r"(?im)^WWW-Authenticate: Basic ")
                    self.assertNotIn("vrx_memory", body)
        self.assertNotIn(b"vrx_memory", plain_http_answer(exporter.address))
        self.assertNotIn(b" 200 ", plain_http_answer(exporter.address))
        # The listener still serves after the clients that got nowhere.
        self.assertEqual(self.curl(exporter, *right)[1], 200)
        self.assertEqual(exporter.stop(), 0)

    def test_prometheus_scrapes_with_a_client_certificate(self):
        exporter = self.exporter(web_config(self.pki, "RequireAndVerifyClientCert"),
                                 tls=client_context(self.pki, self.pki.client_cert,
                                                    self.pki.client_key))
        prometheus = Prometheus(self, self.inst, exporter, {
            "scheme": "https", "tls_config": {"ca_file": self.pki.ca_cert,
                                              "cert_file": self.pki.client_cert,
                                              "key_file": self.pki.client_key}})
        prometheus.eventually("a scrape with a client certificate", DBH, [DBH_BYTES])
        self.assertEqual(exporter.get()[0], 200)

        rc, status, _, body = self.curl(exporter)
        self.assertNotEqual(rc, 0, "a client without a certificate got through")
        self.assertEqual((status, body), (0, ""))
        with self.assertRaises((ssl.SSLError, ConnectionResetError, BrokenPipeError)):
            exporter.get(tls=client_context(self.pki))
        self.assertEqual(exporter.get()[0], 200)
        self.assertEqual(exporter.stop(), 0)

    def test_each_client_certificate_policy_admits_whom_it_should(self):
        # policy, whether it is given the CA, and who gets through: nobody
        # (no certificate), the stranger (self-signed), the CA's client.
        policies = (("NoClientCert", False, (True, True, True)),
                    ("RequireAnyClientCert", True, (False, True, True)),
                    ("VerifyClientCertIfGiven", True, (True, False, True)),
                    ("RequireAndVerifyClientCert", True, (False, False, True)))
        pki = self.pki
        clients = (("nobody", ()),
                   ("stranger", ("--cert", pki.stranger_cert, "--key", pki.stranger_key)),
                   ("client", ("--cert", pki.client_cert, "--key", pki.client_key)))
        for policy, with_ca, admitted in policies:
            exporter = self.exporter(web_config(pki, policy, client_ca=with_ca))
            for (who, args), expected in zip(clients, admitted):
                with self.subTest(policy=policy, client=who):
                    rc, status, _, body = self.curl(exporter, *args)
                    if expected:
                        self.assertEqual((rc, status), (0, 200))
                        self.assertIn("vrx_memstat_up 1", body)
                    else:
                        self.assertNotEqual(rc, 0)
                        self.assertEqual(status, 0)
            self.assertEqual(exporter.stop(), 0)

    def test_a_bad_file_stops_the_start_with_its_name_and_key(self):
        missing = self.inst.path("no-such.pem")
        cases = (("unknown key", {"tls_server_config": {"cert_file": self.pki.server_cert,
                                                        "key_file": self.pki.server_key,
                                                        "client_auth": "x"}},
                  "client_auth"),
                 ("top key", {"basic_auth_user": {"a": "b"}}, "basic_auth_user"),
                 ("bad hash", {"basic_auth_users": {"alice": "plaintext"}},
                  "basic_auth_users.alice"),
                 ("unreadable key file", {"tls_server_config": {"cert_file": self.pki.server_cert,
                                                                "key_file": missing}},
                  "key_file"),
                 ("not YAML", "tls_server_config: [\n", "web.yml:2:"))
        for name, config, key in cases:
            with self.subTest(name):
                path = write_web_config(self.inst, config)
                r = subprocess.run([MEMSTAT, "--web.listen-address", "127.0.0.1:0",
                                    "--web.config.file", path], capture_output=True,
                                   env=self.inst.env(), timeout=30)
                self.assertEqual(r.returncode, 2, r.stderr.decode())
                self.assertIn(path, r.stderr.decode())
                self.assertIn(key, r.stderr.decode())
                self.assertNotIn(b"listening", r.stderr)
        r = subprocess.run([MEMSTAT, "--web.listen-address", "127.0.0.1:0", "--web.config.file",
                            missing], capture_output=True, env=self.inst.env(), timeout=30)
        self.assertEqual(r.returncode, 2)
        self.assertIn(missing, r.stderr.decode())


class ReloadTest(unittest.TestCase):
    def test_sighup_takes_a_good_file_and_keeps_the_old_one_for_a_bad_one(self):
        inst = Instance(self, demo())
        pki = Pki(inst.path("pki"))
        path = write_web_config(inst, web_config(pki, users={"admin": "first"}))
        exporter = Exporter(inst, "--web.config.file", path, tls=client_context(pki))

        def status(password):
            return exporter.get(auth=("admin", password))[0]

        self.assertEqual((status("first"), status("second")), (200, 401))
        write_web_config(inst, web_config(pki, users={"admin": "second"}))
        exporter.send_signal(signal.SIGHUP)
        eventually("the new password", lambda: status("second") == 200, 5)
        self.assertEqual(status("first"), 401)

        bad = (("a bad hash", {"basic_auth_users": {"admin": "$2b$04$short"}},
                "basic_auth_users.admin"),
               ("an unknown key", {**web_config(pki, users={"admin": "third"}), "extra": 1},
                "extra"),
               ("a missing certificate",
                {"tls_server_config": {"cert_file": inst.path("gone.crt"),
                                       "key_file": pki.server_key}}, "cert_file"))
        for name, config, key in bad:
            with self.subTest(name):
                errors = len([r for r in exporter.records() if r.get("level") == "error"])
                write_web_config(inst, config)
                exporter.send_signal(signal.SIGHUP)
                logged = eventually("the reason in the log", lambda: [
                    r for r in exporter.records() if r.get("level") == "error"][errors:], 5)
                self.assertIn(key, str(logged), exporter.stderr())
                self.assertIn(path, str(logged))
                time.sleep(0.2)  # as long again as a good file took
                self.assertEqual((status("second"), status("third")), (200, 401))
                self.assertIsNone(exporter.proc.poll())
        self.assertEqual(exporter.stop(), 0)


if __name__ == "__main__":
    unittest.main()
