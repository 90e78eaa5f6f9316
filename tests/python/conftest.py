"""The simulator as a subprocess on a pseudo-terminal, for the module's tests."""
import os
import select
import subprocess
import time

import pytest

SIM = os.environ.get("KESTRAVA_SIM", "kestrava-sim")
CLI = os.environ.get("KESTRAVA_CLI", "kestrava-cli")


class Simulator:
    """One kestrava-sim process; .path is its pseudo-terminal (or 127.0.0.1:PORT with --tcp)."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([SIM, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._log = b""  # what the monitor logged on stderr, not looked at yet
        self.path = self.proc.stdout.readline().decode().strip()
        assert self.path, "the simulator gave no port"

    def wait_for_command(self, prefix, seconds=10):
        """The next command the monitor received that starts with prefix (needs -v); None when
        none came within the time."""
        deadline = time.monotonic() + seconds
        fd = self.proc.stderr.fileno()
        while True:
            while b"\n" in self._log:
                line, self._log = self._log.split(b"\n", 1)
                fields = line.decode(errors="replace").split()
                if len(fields) >= 2 and fields[1].startswith(prefix):
                    return fields[1]
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None
            chunk = os.read(fd, 65536)
            if not chunk:
                return None
            self._log += chunk

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()


@pytest.fixture
def simulator():
    """Starts simulators with the given switches; all are stopped at the end of the test."""
    started = []

    def start(*args):
        sim = Simulator(*args)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()
