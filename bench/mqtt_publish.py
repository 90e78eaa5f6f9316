#!/usr/bin/env python3
"""Four monitors at 5000 values a second published through a local Mosquitto:
every value arrives (with a broker restart of 5 s in the middle), and the CPU
the four `kestrava-cli publish` take next to `kestrava-cli stream > /dev/null`
on the same streams.

  python3 bench/mqtt_publish.py BUILD_DIR [SECONDS]

Needs mosquitto and mosquitto-clients (mosquitto_sub counts what arrives).
"""
import json
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/ci"
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
sim_path = os.path.join(build, "kestrava-sim")
cli_path = os.path.join(build, "kestrava-cli")
MONITORS = 4


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def program(name):
    for d in ("/usr/sbin", "/usr/bin"):
        if os.access(os.path.join(d, name), os.X_OK):
            return os.path.join(d, name)
    sys.exit(f"{name} is not installed")


def start_broker(folder, port):
    # Persistent sessions and no bound on what waits for a subscriber: the
    # counting subscriber, away during the restart, loses nothing either.
    conf = os.path.join(folder, "mosquitto.conf")
    with open(conf, "w") as f:
        f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence true\n"
                f"persistence_location {folder}/\nlog_dest none\n"
                f"max_queued_messages 0\n" + ("user root\n" if os.geteuid() == 0 else ""))
    broker = subprocess.Popen([program("mosquitto"), "-c", conf])
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), 0.1).close()
            return broker
        except OSError:
            time.sleep(0.05)
    sys.exit("the broker did not start")


def start_simulators():
    sims, ports = [], []
    for _ in range(MONITORS):
        sim = subprocess.Popen([sim_path, "--family", "QUILLON-ZR", "--rate", "5000"],
                               stdout=subprocess.PIPE, text=True)
        sims.append(sim)
        ports.append(sim.stdout.readline().strip())
    return sims, ports


def stop_all(processes):
    for p in processes:
        p.kill()
        p.wait()


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run_group(commands, stdout=subprocess.DEVNULL):
    """Runs the commands side by side; the CPU they took (seconds) and their outputs on stderr."""
    cpu0 = children_cpu()
    procs = [subprocess.Popen(c, stdout=stdout, stderr=subprocess.PIPE, text=True) for c in commands]
    return procs, cpu0


def main():
    folder = tempfile.mkdtemp(prefix="kestrava-bench-mqtt-")
    port = free_port()
    broker = start_broker(folder, port)
    try:
        # The baseline: the same four streams printed to /dev/null.
        sims, ports = start_simulators()
        procs, cpu0 = run_group([[cli_path, "--port", p, "stream", "--turbo", "--seconds", str(seconds),
                                  "--format", "csv"] for p in ports])
        for p in procs:
            p.communicate()
        stream_cpu = children_cpu() - cpu0
        stop_all(sims)

        # Published, read back by a subscriber with a persistent session.
        out = os.path.join(folder, "received.txt")
        sub = subprocess.Popen([program("mosquitto_sub"), "-h", "127.0.0.1", "-p", str(port), "-t", "bench/+/+/values",
                                "-q", "1", "-c", "-i", "bench-counter", "-v"], stdout=open(out, "w"))
        time.sleep(0.5)
        sims, ports = start_simulators()
        # One prefix each: the simulated monitors share a head serial, so their own names would too.
        procs, cpu0 = run_group([[cli_path, "--port", p, "publish", "--turbo", "--seconds", str(seconds),
                                  "--mqtt", f"mqtt://127.0.0.1:{port}", "--topic", f"bench/m{i}"]
                                 for i, p in enumerate(ports)])
        # A broker restart of 5 s a third of the way in.
        time.sleep(seconds / 3)
        broker.terminate()
        broker.wait()
        time.sleep(5)
        broker = start_broker(folder, port)
        errors = [p.communicate()[1] for p in procs]
        publish_cpu_cli = children_cpu() - cpu0
        codes = [p.returncode for p in procs]
        stop_all(sims)
        time.sleep(3)  # what the broker still holds reaches the subscriber
        sub.terminate()
        sub.wait()

        published = 0
        for e in errors:
            for line in e.splitlines():
                if " values in " in line:
                    published += int(line.split()[0])
        seen, values, repeats = {}, 0, 0
        with open(out) as f:
            for line in f:
                topic, payload = line.split(" ", 1)
                m = json.loads(payload)
                key = (topic, m["seq"])
                if key in seen:
                    repeats += 1
                    continue
                seen[key] = True
                values += len(m["v"])
        print(f"{MONITORS} QUILLON-ZR at 5000 values/s for {seconds:.0f} s, broker restarted for 5 s:")
        print(f"  exit codes {codes}")
        print(f"  published {published} values, received {values} (repeats after the restart: {repeats})")
        print(f"  CPU: stream > /dev/null {stream_cpu:.2f} s, publish {publish_cpu_cli:.2f} s "
              f"({publish_cpu_cli / max(stream_cpu, 1e-9):.2f}x)")
        for e in errors[:1]:
            print("  stderr of one:", " | ".join(e.splitlines()))
    finally:
        broker.terminate()
        broker.wait()
        shutil.rmtree(folder, ignore_errors=True)


main()
