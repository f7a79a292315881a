"""What the end-to-end and real-file runners share: a temporary base directory with copies of
the program (and of its launcher, for the Windows build under wine), a scrubbed environment and,
under wine, a prefix made before the first run. Started as root, the program runs as the user
nobody, so that permission bits mean what they mean for a user.
"""
import os
import pwd
import shutil
import subprocess
import tempfile

AS_ROOT = os.geteuid() == 0
NOBODY = pwd.getpwnam("nobody") if AS_ROOT else None


class Runner:
    def __init__(self, program, launcher):
        self.os = "windows" if launcher else "posix"
        self.base = tempfile.mkdtemp(prefix="vesmor-test-")
        os.chmod(self.base, 0o755)
        self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C", "HOME": self.base}
        # Sanitizer settings reach the program through the scrubbed environment.
        for name in ("TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        if AS_ROOT:
            os.chown(self.base, NOBODY.pw_uid, NOBODY.pw_gid)
        # Copies, so that the user the cases run as can reach them wherever the build is.
        self.program = self.install(program)
        self.launcher = self.install(launcher) if launcher else None
        if self.launcher:
            self.env["WINEPREFIX"] = os.path.join(self.base, "wineprefix")
            self.env["WINEDEBUG"] = "-all"
            # One wine server for the whole run, so that each start is quick. The prefix is
            # made now, with no pipe to inherit: wine's background services would hold the
            # captured output of the first run open.
            self.server = subprocess.Popen(
                self.as_user([self.wineserver(), "-p"]), env=self.env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.server.wait()
            subprocess.run(self.as_user([self.launcher, "cmd", "/c", "exit"]), env=self.env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)

    def install(self, path):
        directory = os.path.join(self.base, "bin")
        os.makedirs(directory, exist_ok=True)
        copy = os.path.join(directory, os.path.basename(path))
        shutil.copy(path, copy)
        os.chmod(copy, 0o755)
        return copy

    @staticmethod
    def wineserver():
        return shutil.which("wineserver") or "/usr/lib/wine/wineserver"

    def close(self):
        if self.launcher:
            subprocess.run(self.as_user([self.wineserver(), "-k"]), env=self.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.base, ignore_errors=True)

    def as_user(self, command):
        if not AS_ROOT:
            return command
        return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"] + command

    def command(self, args, as_starting_user=False):
        prefix = [self.launcher] if self.launcher else []
        command = prefix + [self.program] + list(args)
        return command if as_starting_user else self.as_user(command)

    def full(self, directory, name=""):
        """A name under the case directory as the program reports it."""
        path = os.path.join(directory, name) if name else directory
        if self.os == "windows":
            return "Z:" + path.replace("/", "\\")
        return path

    def make_directory(self, name):
        directory = tempfile.mkdtemp(prefix=name[:40] + "-", dir=self.base)
        if AS_ROOT:
            os.chown(directory, NOBODY.pw_uid, NOBODY.pw_gid)
        return directory

    def give(self, path):
        if AS_ROOT:
            os.lchown(path, NOBODY.pw_uid, NOBODY.pw_gid)
