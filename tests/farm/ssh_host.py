"""A throwaway second machine for the farm tests: an OpenSSH server on
127.0.0.1 that logs in as an unprivileged account of its own.

Everything it makes lives in temporary folders: the server's configuration
and host key, a key pair for the client, the client's ssh configuration and
known-hosts file (naming this host only), and the account's home. The
machine's own ssh configuration and keys are never read or written. `close`
stops the server and removes the account and every folder; it is safe to
call more than once, and `SshHost` registers it with atexit and on SIGINT
and SIGTERM, so that a test run that fails or is interrupted cleans up too.

Needs root (useradd, sshd), sshd (openssh-server), ssh and ssh-keygen
(openssh-client) and rsync, which parallel uses to move files.
"""

import atexit
import ctypes
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import uuid

SSHD = "/usr/sbin/sshd"
PACKAGES = {SSHD: "openssh-server", "ssh": "openssh-client", "ssh-keygen": "openssh-client",
            "rsync": "rsync", "useradd": "passwd", "userdel": "passwd"}
ALIAS = "farm-test-host"


def missing_tools():
    """The Debian packages that hold the tools this host needs and that are missing."""
    return sorted({package for tool, package in PACKAGES.items()
                   if not (os.access(tool, os.X_OK) if os.path.isabs(tool)
                           else shutil.which(tool))})


def end_with_parent():
    """Run in the server's process before it starts: the kernel sends it SIGTERM
    when the test dies, even by SIGKILL (a CTest timeout), so no server outlives it."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGTERM)


def sshd_running():
    for name in os.listdir("/proc"):
        try:
            if name.isdigit() and os.readlink(f"/proc/{name}/exe") == SSHD:
                return True
        except OSError:
            continue
    return False


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, timeout=60, **kwargs)


class SshHost:
    """The server, its account and the client's files; `login` is the line of a
    parallel login file that reaches it, `ssh_config` the client configuration."""

    def __init__(self, slots=2):
        self.base = tempfile.mkdtemp(prefix="farm-ssh-")  # root only: keys, configuration
        self.user = "farm" + uuid.uuid4().hex[:10]
        self.server = None
        self.made_run_sshd = False
        self.user_made = False
        self.closed = False
        self.previous_handlers = {}
        atexit.register(self.close)
        for signum in (signal.SIGINT, signal.SIGTERM):
            self.previous_handlers[signum] = signal.signal(signum, self.on_signal)
        try:
            self.start(slots)
        except BaseException:
            self.close()
            raise

    def on_signal(self, signum, frame):
        self.close()
        previous = self.previous_handlers.get(signum)
        if callable(previous):
            previous(signum, frame)
        else:
            raise KeyboardInterrupt if signum == signal.SIGINT else SystemExit(128 + signum)

    def path(self, name):
        return os.path.join(self.base, name)

    def start(self, slots):
        # 1. The account: a home of its own outside every folder of the test,
        # no password (but not locked, which would refuse keys too).
        self.home_parent = tempfile.mkdtemp(prefix="farm-home-")
        os.chmod(self.home_parent, 0o755)
        self.home = os.path.join(self.home_parent, self.user)
        run("useradd", "--create-home", "--home-dir", self.home, "--shell", "/bin/sh",
            "--password", "*", "--user-group", self.user)
        self.user_made = True
        account = pwd.getpwnam(self.user)

        # 2. Keys: the server's host key and the client's pair.
        run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "farm-test host", "-f",
            self.path("host_key"))
        run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "farm-test client", "-f",
            self.path("client_key"))
        ssh_dir = os.path.join(self.home, ".ssh")
        os.makedirs(ssh_dir, mode=0o700, exist_ok=True)
        self.authorized_keys = os.path.join(ssh_dir, "authorized_keys")
        shutil.copyfile(self.path("client_key.pub"), self.authorized_keys)
        for path in (ssh_dir, self.authorized_keys):
            os.chown(path, account.pw_uid, account.pw_gid)
        os.chmod(self.authorized_keys, 0o600)

        # 3. The server, on a free port of 127.0.0.1, with nothing from /etc/ssh.
        if not os.path.isdir("/run/sshd"):
            os.makedirs("/run/sshd", mode=0o755)
            self.made_run_sshd = True
        for attempt in range(5):
            self.port = free_port()
            with open(self.path("sshd_config"), "w", encoding="utf-8") as f:
                f.write(f"Port {self.port}\nListenAddress 127.0.0.1\n"
                        f"HostKey {self.path('host_key')}\nPidFile {self.path('sshd.pid')}\n"
                        f"AuthorizedKeysFile {self.authorized_keys}\n"
                        f"AllowUsers {self.user}\nPermitRootLogin no\nPubkeyAuthentication yes\n"
                        "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                        "X11Forwarding no\nAllowTcpForwarding no\nPrintMotd no\nMaxStartups 100\n"
                        "MaxSessions 100\n")
            with open(self.path("sshd.log"), "a", encoding="utf-8") as log:
                self.server = subprocess.Popen([SSHD, "-D", "-e", "-f", self.path("sshd_config")],
                                               stdout=subprocess.DEVNULL, stderr=log,
                                               preexec_fn=end_with_parent)
            if self.wait_listening():
                break
            self.stop_server()
        else:
            raise RuntimeError(f"sshd did not start:\n{self.server_log()}")

        # 4. The client: this host's key known under an alias, nothing else.
        with open(self.path("host_key.pub"), encoding="utf-8") as f:
            host_key = " ".join(f.read().split()[:2])
        with open(self.path("known_hosts"), "w", encoding="utf-8") as f:
            f.write(f"{ALIAS} {host_key}\n")
        self.ssh_config = self.path("ssh_config")
        with open(self.ssh_config, "w", encoding="utf-8") as f:
            f.write(f"Host {ALIAS}\n  HostName 127.0.0.1\n  Port {self.port}\n  User {self.user}\n"
                    f"  IdentityFile {self.path('client_key')}\n  IdentitiesOnly yes\n"
                    f"  HostKeyAlias {ALIAS}\n  UserKnownHostsFile {self.path('known_hosts')}\n"
                    "  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n"
                    "  BatchMode yes\n  ConnectTimeout 20\n  LogLevel ERROR\n")
        self.login = f"{slots}/ssh -F {self.ssh_config} {ALIAS}"

    def wait_listening(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.server.poll() is not None:
                return False
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return True
            except OSError:
                time.sleep(0.1)
        return False

    def server_log(self):
        try:
            with open(self.path("sshd.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def ssh(self, command, **kwargs):
        """Runs `command` on the host as its account."""
        return subprocess.run(["ssh", "-F", self.ssh_config, ALIAS, command], capture_output=True,
                              text=True, timeout=60, **kwargs)

    def processes(self):
        """Ids of the server's descendants (one per open session) and of every
        process of the account."""
        uid = pwd.getpwnam(self.user).pw_uid if self.user_made else None
        parents, owners = {}, {}
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open(f"/proc/{name}/stat", encoding="utf-8", errors="replace") as f:
                    parents[int(name)] = int(f.read().rsplit(")", 1)[1].split()[1])
                owners[int(name)] = os.stat(f"/proc/{name}").st_uid
            except (OSError, IndexError, ValueError):
                continue
        found = {pid for pid, owner in owners.items() if owner == uid}
        # Only a running server: the id of one that ended may belong to another process now.
        roots = ({self.server.pid} if self.server is not None and self.server.poll() is None
                 else set())
        while roots:
            children = {pid for pid, parent in parents.items() if parent in roots} - found
            found |= children
            roots = children
        return found

    def command_lines(self):
        """The command lines of the account's processes: what runs on the host."""
        uid = pwd.getpwnam(self.user).pw_uid
        lines = []
        for pid in self.processes():
            try:
                if os.stat(f"/proc/{pid}").st_uid == uid:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        lines.append(f.read().replace(b"\0", b" ").decode(errors="replace"))
            except OSError:
                continue
        return lines

    def kill_sessions(self):
        """Ends every open session at once, as a machine that dies would."""
        for pid in self.processes() - ({self.server.pid} if self.server is not None else set()):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def stop_server(self):
        """Stops the server and every session it opened."""
        self.kill_sessions()
        if self.server is not None and self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        self.kill_sessions()  # whatever of the account was still starting

    def close(self):
        if self.closed:
            return
        self.closed = True
        for signum, previous in self.previous_handlers.items():
            if signal.getsignal(signum) == self.on_signal:
                signal.signal(signum, previous)
        self.stop_server()
        if self.user_made:
            for _ in range(10):
                if subprocess.run(["userdel", "--remove", self.user],
                                  capture_output=True).returncode in (0, 6):
                    break
                time.sleep(0.5)  # a process of the account still ending
        if getattr(self, "home_parent", None):
            shutil.rmtree(self.home_parent, ignore_errors=True)
        shutil.rmtree(self.base, ignore_errors=True)
        # Every sshd of the machine needs /run/sshd: it goes only when no other runs.
        if self.made_run_sshd and not sshd_running():
            shutil.rmtree("/run/sshd", ignore_errors=True)
