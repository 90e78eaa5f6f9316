"""The kestrava module against the simulator: one session per monitor, kept open."""
import json
import signal
import subprocess
import sys
import threading

import numpy as np
import pytest

import kestrava
from conftest import CLI


def test_info_has_the_keys_of_the_tool_and_read_gives_arrays():
    tool = json.loads(subprocess.run([CLI, "--demo", "TALVEN", "info", "--json"], capture_output=True,
                                     text=True, check=True).stdout)
    with kestrava.open(demo="TALVEN") as m:
        info = m.info
        assert set(info) == set(tool)
        assert info["connection"] == "demo" and info["model"] == tool["model"]
        t, v = m.read(count=20)
        assert t.dtype == np.float64 and v.dtype == np.float64
        assert len(t) == len(v) == 20
        assert np.all(np.diff(t) >= 0) and np.all(np.isfinite(v)) and t[0] > 0
        # The next read goes on where the last one ended: no value twice.
        t2, _ = m.read(seconds=0.3)
        assert len(t2) > 0 and t2[0] >= t[-1]
        pairs = list(m.values(count=5))
        assert len(pairs) == 5 and all(isinstance(x, float) for pair in pairs for x in pair)
        assert pairs[0][0] >= t2[-1]


def test_over_tcp(simulator):
    sim = simulator("--family", "TALVEN", "--tcp", "0")
    with kestrava.open(tcp=sim.path) as m:
        assert m.info["connection"] == "tcp"
        assert m.read(count=3)[1].size == 3


def test_values_ends_after_its_seconds():
    with kestrava.open(demo="TALVEN") as m:
        times = [t for t, _ in m.values(seconds=0.5)]
        assert len(times) > 0
        assert times[-1] - times[0] < 1.0


def test_set_takes_the_tools_names_and_a_refused_value_sends_nothing(simulator):
    sim = simulator("--family", "TALVEN", "-v")
    with kestrava.open(sim.path) as m:
        with pytest.raises(kestrava.RefusedValue) as refused:
            m.set(wavelength=100)
        assert "between" in str(refused.value)
        assert refused.value.exit_code == 2
        m.set(wavelength=532, range="auto")
        # The first wavelength command the monitor saw is the one accepted.
        command = sim.wait_for_command("*PW")
        assert command is not None and ("532" in command or "0.532" in command)
        assert m.info["wavelength"] == 532
        assert m.info["auto_scale"] is True


@pytest.mark.parametrize("settings, message", [
    ({"range": "99"}, "A range is 'auto' or a row of the range table"),
    ({"offset": 20000}, "Please enter a value between -10000 and 10000"),
    ({"trigger": 0.0}, "Please enter a value between 0.1 and 99.9"),
    ({"rate": 10}, "This monitor has no sample rate to set"),
    ({"beam_diameter": 2.0}, "the beam diameter is computed by this program"),
])
def test_set_refusals_carry_the_panels_message(settings, message):
    with kestrava.open(demo="TALVEN") as m:
        with pytest.raises(kestrava.RefusedValue, match=message):
            m.set(**settings)


def test_bad_arguments_are_value_errors():
    with kestrava.open(demo="TALVEN") as m:
        with pytest.raises(ValueError):
            m.set(anticipation="maybe")
        with pytest.raises(ValueError):
            m.read()
    with pytest.raises(ValueError):
        kestrava.open()
    with pytest.raises(ValueError):
        kestrava.open(demo="NO-SUCH-FAMILY")


def test_zero_then_values_again():
    with kestrava.open(demo="TALVEN") as m:
        m.zero()
        assert m.read(count=3)[1].size == 3


def test_turbo_gives_the_fast_stream(simulator):
    sim = simulator("--family", "QUILLON-ZR", "--rate", "5000")
    with kestrava.open(sim.path) as m:
        m.turbo(True)
        t, v = m.read(count=5000)
        # A second of the fast stream arrives in about a second, none dropped.
        assert t[-1] - t[0] < 3.0 and m.dropped == 0
        with pytest.raises(kestrava.RefusedValue, match="unavailable in turbo mode"):
            m.set(range="auto")
        m.turbo(False)
        assert m.read(count=3)[0].size == 3


def test_turbo_refused_without_a_binary_stream():
    with kestrava.open(demo="HQZ") as m:
        with pytest.raises(kestrava.CommandFailed) as failed:
            m.turbo(True)
        assert failed.value.exit_code == 5


def test_stats_as_the_tools_json():
    with kestrava.open(demo="TALVEN") as m:
        s = m.stats(seconds=1)
        assert s["kind"] == "time" and s["points"] > 0
        assert s["minimum"] <= s["average"] <= s["maximum"]
        assert {"rms_stability_percent", "ptp_stability_percent", "std_deviation", "unit"} <= set(s)


def test_record_writes_the_acquisition_file(tmp_path):
    path = tmp_path / "run.txt"
    with kestrava.open(demo="TALVEN") as m:
        m.record(str(path), rate=10, per="second", duration="0:0:0:1", index=True, second=True)
        with pytest.raises(kestrava.RefusedValue, match="at least one second"):
            m.record(str(path), duration="0")
        with pytest.raises(kestrava.Error, match="does not exist"):
            m.record(str(tmp_path / "no" / "run.txt"))
    lines = path.read_text().splitlines()
    assert sum(1 for line in lines if line[:1].isdigit()) >= 9


def test_two_monitors_at_once_each_on_its_own_session():
    with kestrava.open(demo="TALVEN") as a, kestrava.open(demo="QUILLON-ZR") as b:
        assert a.info["model"] != b.info["model"]
        results = {}

        def read(name, m):
            results[name] = m.read(count=20)

        threads = [threading.Thread(target=read, args=(n, m)) for n, m in (("a", a), ("b", b))]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        assert len(results["a"][1]) == len(results["b"][1]) == 20
        ratio = results["a"][1] / results["b"][1]
        assert np.all(np.isfinite(ratio))


def test_close_twice_and_use_after_close():
    m = kestrava.open(demo="TALVEN")
    m.close()
    m.close()
    assert m.closed
    with pytest.raises(kestrava.Error, match="closed"):
        m.read(count=1)


def test_exit_codes_are_the_tools():
    codes = {"Error": 1, "RefusedValue": 2, "NoSuchPort": 3, "PortBusy": 3, "NoMonitor": 4,
             "CommandFailed": 5, "LinkLost": 6, "NoValues": 7}
    for name, code in codes.items():
        cls = getattr(kestrava, name)
        assert cls.exit_code == code
        assert issubclass(cls, kestrava.Error)


def test_a_missing_port():
    with pytest.raises(kestrava.NoSuchPort) as error:
        kestrava.open("/dev/ttyNoSuchPort7")
    assert error.value.exit_code == 3


def test_a_busy_port(simulator):
    sim = simulator("--family", "TALVEN")
    with kestrava.open(sim.path):
        with pytest.raises(kestrava.PortBusy):
            kestrava.open(sim.path)


def test_a_silent_port(simulator):
    sim = simulator("--family", "TALVEN", "--answer-nothing")
    with pytest.raises(kestrava.NoMonitor) as error:
        kestrava.open(sim.path, baud=115200)
    assert error.value.exit_code == 4


@pytest.mark.parametrize("over", ["serial", "tcp"])
def test_a_lost_link_ends_a_read(simulator, over):
    sim = simulator("--family", "TALVEN", *(["--tcp", "0"] if over == "tcp" else []))
    with (kestrava.open(tcp=sim.path) if over == "tcp" else kestrava.open(sim.path)) as m:
        m.read(count=2)
        sim.stop()
        with pytest.raises(kestrava.LinkLost):
            m.read(count=1000000)
        with pytest.raises(kestrava.LinkLost):
            m.zero()


def test_a_monitor_that_falls_silent_gives_no_values(simulator):
    sim = simulator("--family", "TALVEN", "--freeze-after", "5", "--freeze-for", "30")
    with kestrava.open(sim.path) as m:
        with pytest.raises(kestrava.NoValues):
            m.read(count=1000, timeout=1.0)


def test_ports_probe_finds_the_simulator(simulator):
    sim = simulator("--family", "TALVEN")
    lines = kestrava.ports(probe=True, paths=[sim.path])
    assert any(sim.path in line and line.endswith("baud") for line in lines)


INTERRUPTED_RUN = """
import sys, kestrava
with kestrava.open(demo="TALVEN") as m:
    try:
        print("running", flush=True)
        m.%s
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    print(len(m.read(count=3)[1]), flush=True)
"""


@pytest.mark.parametrize("call", ["read(count=10**8, timeout=120)", "stats(seconds=120)"])
def test_ctrl_c_ends_a_wait_and_the_monitor_goes_on(call):
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED_RUN % call], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "running"
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert out.split() == ["interrupted", "3"]
    assert child.returncode == 0
