#!/usr/bin/env python3
"""Four monitors at once against one, for the window and for the command-line tool.

Each monitor is a `kestrava-sim --family QUILLON-ZR --head power --rate 5000`
on a pseudo-terminal, streamed in turbo (5000 values/s each).

1. CPU: the window (`kestrava --port P... --autoconnect --turbo --view scope`)
   and `kestrava-cli --port P... stream --turbo --format csv`, each with one
   monitor and then with four, over the same stretch of wall time once every
   stream runs (CPU from /proc/PID/stat), ROUNDS times (default 3).
2. Values: the command-line tool's rows of each monitor in that stretch, and
   the window's time to 50 000 values from each of the four monitors
   (`--exit-after-values 50000`, "values: 50000" once every monitor has them).
3. Memory: the window's resident size with four monitors, sampled every 30 s
   over MEMORY_SECONDS (0 skips it).

  python3 bench/several_monitors.py BUILD_DIR [SECONDS] [MEMORY_SECONDS] [ROUNDS]

The window runs on the offscreen platform unless DISPLAY is set.
"""
import collections
import os
import statistics
import subprocess
import sys
import tempfile
import time
import functools

print = functools.partial(print, flush=True)

build = sys.argv[1] if len(sys.argv) > 1 else "build/ci"
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
memory_seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 600.0
rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
sim_path = os.path.join(build, "kestrava-sim")
cli_path = os.path.join(build, "kestrava-cli")
gui_path = os.path.join(build, "kestrava")
tick = os.sysconf("SC_CLK_TCK")
warmup = 30.0  # connections made (one after the other), turbo on, streaming

env = dict(os.environ)
env.setdefault("QT_QPA_PLATFORM", "offscreen" if "DISPLAY" not in env else "xcb")
config = tempfile.mkdtemp(prefix="kestrava-bench-")
env["XDG_CONFIG_HOME"] = config  # the user's window settings stay as they are
env["XDG_DATA_HOME"] = config


def start_simulators(n):
    sims = [subprocess.Popen([sim_path, "--family", "QUILLON-ZR", "--head", "power", "--rate", "5000"],
                             stdout=subprocess.PIPE, text=True) for _ in range(n)]
    return sims, [sim.stdout.readline().strip() for sim in sims]


def stop(sims):
    for sim in sims:
        sim.kill()
        sim.wait()


def cpu_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick  # utime + stime


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def port_options(ports):
    options = []
    for port in ports:
        options += ["--port", port]
    return options


def window_cpu(n):
    sims, ports = start_simulators(n)
    run_ms = int((warmup + seconds + 5) * 1000)
    gui = subprocess.Popen([gui_path] + port_options(ports) +
                           ["--autoconnect", "--turbo", "--view", "scope", "--exit-after", str(run_ms)],
                           env=env, stderr=subprocess.DEVNULL)
    time.sleep(warmup)
    cpu0, wall0 = cpu_of(gui.pid), time.monotonic()
    time.sleep(seconds)
    cpu, wall = cpu_of(gui.pid) - cpu0, time.monotonic() - wall0
    gui.wait()
    stop(sims)
    return cpu, wall


def cli_cpu(n):
    sims, ports = start_simulators(n)
    rows = tempfile.NamedTemporaryFile(prefix="kestrava-bench-rows-", delete=False)
    cli = subprocess.Popen([cli_path] + port_options(ports) +
                           ["stream", "--turbo", "--format", "csv", "--time", "rel",
                            "--seconds", str(warmup + seconds + 5)],
                           stdout=rows, stderr=subprocess.DEVNULL)
    time.sleep(warmup)
    cpu0, wall0 = cpu_of(cli.pid), time.monotonic()
    time.sleep(seconds)
    cpu, wall = cpu_of(cli.pid) - cpu0, time.monotonic() - wall0
    cli.wait()
    stop(sims)
    # Rows of each monitor in the measured stretch (by their relative time).
    counts = collections.Counter()
    with open(rows.name) as f:
        header = f.readline().strip().split(",")
        for line in f:
            fields = line.rstrip("\n").split(",")
            if len(fields) < 2:
                continue
            try:
                t = float(fields[0])
            except ValueError:
                continue
            monitor = fields[1] if header[1:2] == ["monitor"] else "the monitor"
            if warmup <= t < warmup + seconds:
                counts[monitor] += 1
    os.unlink(rows.name)
    return cpu, wall, counts


def window_values(n, values):
    sims, ports = start_simulators(n)
    start = time.monotonic()
    gui = subprocess.Popen([gui_path] + port_options(ports) +
                           ["--autoconnect", "--turbo", "--exit-after-values", str(values)],
                           env=env, stderr=subprocess.PIPE, text=True)
    took = None
    for line in gui.stderr:
        if line.startswith("values: ") and took is None:
            took = time.monotonic() - start
    gui.wait()
    stop(sims)
    return took


def window_memory(n):
    sims, ports = start_simulators(n)
    gui = subprocess.Popen([gui_path] + port_options(ports) +
                           ["--autoconnect", "--turbo", "--view", "scope",
                            "--exit-after", str(int((warmup + memory_seconds + 5) * 1000))],
                           env=env, stderr=subprocess.DEVNULL)
    time.sleep(warmup)
    samples = []
    end = time.monotonic() + memory_seconds
    while time.monotonic() < end:
        samples.append(rss_kib(gui.pid))
        time.sleep(30)
    samples.append(rss_kib(gui.pid))
    gui.wait()
    stop(sims)
    return samples


# One monitor, then four, ROUNDS times (the CPU of a few percent of a core is
# noisy: the median of the ratios is reported).
gui_ratios, cli_ratios = [], []
for _ in range(rounds):
    one_gui, wall1 = window_cpu(1)
    four_gui, wall4 = window_cpu(4)
    gui_ratios.append(four_gui / max(one_gui, 0.01))
    print(f"window: one monitor {one_gui:.2f} s CPU in {wall1:.1f} s ({100 * one_gui / wall1:.1f} % of one core), "
          f"four {four_gui:.2f} s ({100 * four_gui / wall4:.1f} %), ratio {gui_ratios[-1]:.2f}")
    one_cli, wall1, counts1 = cli_cpu(1)
    four_cli, wall4, counts4 = cli_cpu(4)
    cli_ratios.append(four_cli / max(one_cli, 0.01))
    print(f"kestrava-cli stream: one monitor {one_cli:.2f} s CPU ({100 * one_cli / wall1:.1f} %), "
          f"four {four_cli:.2f} s ({100 * four_cli / wall4:.1f} %), ratio {cli_ratios[-1]:.2f}")
    print(f"kestrava-cli rows in {seconds:.0f} s: one monitor {dict(counts1)}, four {dict(counts4)}")
print(f"median ratio of four to one: window {statistics.median(gui_ratios):.2f}, "
      f"kestrava-cli {statistics.median(cli_ratios):.2f}")
took = window_values(4, 50000)
print(f"window, four monitors: 50000 values from each in {took:.1f} s from start" if took else
      "window, four monitors: never reached 50000 values from each")
if memory_seconds > 0:
    rss = window_memory(4)
    print(f"window, four monitors, resident size every 30 s over {memory_seconds:.0f} s (KiB): "
          + " ".join(str(r) for r in rss))
