"""A certificate authority made for one benchmark run, and a server certificate it signs
for the loopback address, with the openssl command (as scripts/server_setup.sh makes the
demo's): the app only speaks https, so every server of a benchmark is an https server whose
CA the app and its baseline are both told to trust, and nothing else is trusted for it."""

import os
import subprocess


def _openssl(*args):
    r = subprocess.run(["openssl", *map(str, args)], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"openssl {args[0]} failed: {r.stderr.strip()[-400:]}")


def make_local_ca(folder, name="Vorn Bench CA"):
    """Writes ca.pem (the CA to trust), ca.key, server.pem and server.key (for 127.0.0.1
    and localhost, valid two days) into FOLDER and returns FOLDER's ca.pem. EC P-256 keys,
    as the demo's CA and the school server's certificate have."""
    d = str(folder)
    os.makedirs(d, exist_ok=True)
    old = os.umask(0o077)
    try:
        _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", f"{d}/ca.key")
        _openssl("req", "-x509", "-new", "-key", f"{d}/ca.key", "-sha256", "-days", "2", "-subj", f"/CN={name}",
                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                 "-out", f"{d}/ca.pem")
        _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", f"{d}/server.key")
        _openssl("req", "-new", "-key", f"{d}/server.key", "-subj", "/CN=127.0.0.1", "-out", f"{d}/server.csr")
        with open(f"{d}/server.ext", "w") as f:
            f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
                    "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        _openssl("x509", "-req", "-in", f"{d}/server.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
                 "-CAcreateserial", "-days", "2", "-sha256", "-extfile", f"{d}/server.ext", "-out", f"{d}/server.pem")
    finally:
        os.umask(old)
    for junk in ("server.csr", "server.ext", "ca.srl"):
        try:
            os.remove(os.path.join(d, junk))
        except FileNotFoundError:
            pass
    return os.path.join(d, "ca.pem")
