"""Throwaway certificates for the exporter's TLS tests, made with openssl in
the test's own folder: a CA, a server certificate for 127.0.0.1 and
localhost, a client certificate from the CA, and a stranger's self-signed
client certificate. EC P-256 keys, valid for a day: quick to make."""
import os
import subprocess

KEY = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes")


def openssl(folder, *args, stdin=None):
    r = subprocess.run(["openssl", *args], cwd=folder, capture_output=True, input=stdin,
                       timeout=60)
    if r.returncode != 0:
        raise AssertionError(f"openssl {' '.join(args)}: {r.stderr.decode()}")
    return r.stdout


class Pki:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.ca_cert, self.ca_key = self._self_signed("ca", "vrxmemstat test CA",
                                                      "basicConstraints=critical,CA:TRUE",
                                                      "keyUsage=critical,keyCertSign,cRLSign")
        self.server_cert, self.server_key = self._issued(
            "server", "127.0.0.1", "subjectAltName=IP:127.0.0.1,DNS:localhost",
            "extendedKeyUsage=serverAuth")
        self.client_cert, self.client_key = self._issued("client", "scraper",
                                                         "extendedKeyUsage=clientAuth")
        # Signed by nobody the exporter knows.
        self.stranger_cert, self.stranger_key = self._self_signed(
            "stranger", "stranger", "basicConstraints=CA:FALSE", "extendedKeyUsage=clientAuth")

    def path(self, name):
        return os.path.join(self.folder, name)

    def _self_signed(self, name, subject, *extensions):
        extra = [word for ext in extensions for word in ("-addext", ext)]
        openssl(self.folder, "req", "-x509", *KEY, "-keyout", f"{name}.key", "-out",
                f"{name}.crt", "-days", "1", "-subj", f"/CN={subject}", *extra)
        return self.path(f"{name}.crt"), self.path(f"{name}.key")

    def _issued(self, name, subject, *extensions):
        openssl(self.folder, "req", "-new", *KEY, "-keyout", f"{name}.key", "-out", f"{name}.csr",
                "-subj", f"/CN={subject}")
        with open(self.path(f"{name}.ext"), "w") as f:
            f.write("\n".join(extensions) + "\n")
        openssl(self.folder, "x509", "-req", "-in", f"{name}.csr", "-CA", "ca.crt", "-CAkey",
                "ca.key", "-CAcreateserial", "-days", "1", "-out", f"{name}.crt", "-extfile",
                f"{name}.ext")
        return self.path(f"{name}.crt"), self.path(f"{name}.key")
