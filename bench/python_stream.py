#!/usr/bin/env python3
"""The Python module on the simulator: the turbo stream (5000 values a second)
read into numpy for a while, with the CPU it takes next to `kestrava-cli stream
--turbo` on the same stream, and a three-point wavelength sweep in one session.

  PYTHONPATH=build/ci/python python3 bench/python_stream.py BUILD_DIR [SECONDS]
"""
import os
import resource
import subprocess
import sys
import time

import kestrava

build = sys.argv[1] if len(sys.argv) > 1 else "build/ci"
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
sim_path = os.path.join(build, "kestrava-sim")
cli_path = os.path.join(build, "kestrava-cli")


def start_simulator(*args):
    sim = subprocess.Popen([sim_path, *args], stdout=subprocess.PIPE, text=True)
    return sim, sim.stdout.readline().strip()


def stop(sim):
    sim.kill()
    sim.wait()


def cpu_self():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def cpu_children():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


# The fast stream into numpy.
sim, port = start_simulator("--family", "QUILLON-ZR", "--rate", "5000")
with kestrava.open(port) as m:
    m.turbo(True)
    m.read(count=100)  # the stream has begun
    cpu0, wall0 = cpu_self(), time.monotonic()
    t, v = m.read(seconds=seconds)
    cpu_module, wall = cpu_self() - cpu0, time.monotonic() - wall0
    dropped = m.dropped
stop(sim)
rate = len(v) / (t[-1] - t[0])
print(f"module: {len(v)} values in {wall:.1f} s ({rate:.0f}/s), dropped {dropped}, "
      f"CPU {cpu_module:.2f} s = {100 * cpu_module / wall:.1f} % of one core")

# The same stream through the command-line tool.
sim, port = start_simulator("--family", "QUILLON-ZR", "--rate", "5000")
cpu0 = cpu_children()
wall0 = time.monotonic()
out = subprocess.run([cli_path, "--port", port, "stream", "--turbo", "--seconds", str(seconds)],
                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
wall_cli = time.monotonic() - wall0
cpu_cli = cpu_children() - cpu0
stop(sim)
lines = out.stdout.count("\n")
print(f"kestrava-cli stream --turbo: {lines} lines in {wall_cli:.1f} s (connection included), "
      f"CPU {cpu_cli:.2f} s = {100 * cpu_cli / wall_cli:.1f} % of one core")

# A three-point wavelength sweep in one session.
sim, port = start_simulator("--family", "TALVEN")
wall0 = time.monotonic()
with kestrava.open(port) as m:
    opened = time.monotonic() - wall0
    sweep0 = time.monotonic()
    for nm in (532, 1064, 1550):
        m.set(wavelength=nm)
        m.read(count=1)
    sweep = time.monotonic() - sweep0
total = time.monotonic() - wall0
stop(sim)
print(f"sweep: open {opened:.2f} s, three set + read {sweep:.2f} s, with close {total:.2f} s")
