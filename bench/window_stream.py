#!/usr/bin/env python3
"""The window next to the command-line tool, side by side in one run:

1. CPU on the same 5000 values/s turbo stream: two `kestrava-sim --family
   QUILLON-ZR --rate 5000`, one read by the window (`kestrava --port PTY
   --autoconnect --turbo --view scope`), one by `kestrava-cli stream --turbo`
   printing every value to /dev/null. CPU is read from /proc/PID/stat over the
   same stretch of wall time once both streams run.
2. Start to first value: `kestrava --demo TALVEN --autoconnect
   --exit-after-values 1` (until "values: 1" on its standard error) against
   `kestrava-cli --demo TALVEN stream --count 1` (until its first row).

  python3 bench/window_stream.py BUILD_DIR [SECONDS]

The window runs on the offscreen platform unless DISPLAY is set.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/ci"
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
sim_path = os.path.join(build, "kestrava-sim")
cli_path = os.path.join(build, "kestrava-cli")
gui_path = os.path.join(build, "kestrava")
tick = os.sysconf("SC_CLK_TCK")

env = dict(os.environ)
env.setdefault("QT_QPA_PLATFORM", "offscreen" if "DISPLAY" not in env else "xcb")
config = tempfile.mkdtemp(prefix="kestrava-bench-")
env["XDG_CONFIG_HOME"] = config  # the user's window settings stay as they are
env["XDG_DATA_HOME"] = config


def start_simulator():
    sim = subprocess.Popen([sim_path, "--family", "QUILLON-ZR", "--head", "power", "--rate", "5000"],
                           stdout=subprocess.PIPE, text=True)
    return sim, sim.stdout.readline().strip()


def cpu_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick  # utime + stime


# 1. CPU side by side.
sim_gui, pty_gui = start_simulator()
sim_cli, pty_cli = start_simulator()
warmup = 10.0
run_ms = int((warmup + seconds + 5) * 1000)
gui = subprocess.Popen([gui_path, "--port", pty_gui, "--autoconnect", "--turbo", "--view", "scope",
                        "--exit-after", str(run_ms)], env=env, stderr=subprocess.DEVNULL)
cli = subprocess.Popen([cli_path, "--port", pty_cli, "stream", "--turbo", "--format", "csv",
                        "--seconds", str(warmup + seconds + 5)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
time.sleep(warmup)  # both connected, turbo on, streaming
gui0, cli0, wall0 = cpu_of(gui.pid), cpu_of(cli.pid), time.monotonic()
time.sleep(seconds)
gui_cpu, cli_cpu, wall = cpu_of(gui.pid) - gui0, cpu_of(cli.pid) - cli0, time.monotonic() - wall0
gui.wait()
cli.wait()
for sim in (sim_gui, sim_cli):
    sim.kill()
    sim.wait()
print(f"5000 values/s for {wall:.1f} s: window {gui_cpu:.2f} s CPU ({100 * gui_cpu / wall:.1f} % of one core), "
      f"kestrava-cli {cli_cpu:.2f} s ({100 * cli_cpu / wall:.1f} %), ratio {gui_cpu / max(cli_cpu, 0.01):.2f}")


# 2. Start to first value.
def first_line_time(command, stream_name, marker):
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, text=True,
                               stdout=subprocess.PIPE if stream_name == "stdout" else subprocess.DEVNULL,
                               stderr=subprocess.PIPE if stream_name == "stderr" else subprocess.DEVNULL)
    stream = process.stdout if stream_name == "stdout" else process.stderr
    found = None
    for line in stream:
        if found is None and marker(line):
            found = time.monotonic() - start
    process.wait()
    return found


gui_times, cli_times = [], []
for _ in range(3):
    gui_times.append(first_line_time([gui_path, "--demo", "TALVEN", "--autoconnect", "--exit-after-values", "1"],
                                     "stderr", lambda line: line.startswith("values: ")))
    cli_times.append(first_line_time([cli_path, "--demo", "TALVEN", "stream", "--count", "1"],
                                     "stdout", lambda line: line.strip() != ""))
g, c = statistics.median(gui_times), statistics.median(cli_times)
print(f"start to first value (median of 3): window {g:.2f} s, kestrava-cli {c:.2f} s, ratio {g / c:.2f}")
