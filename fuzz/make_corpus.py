#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/:
real messages in the monitor's, the dongle's and the files' own formats, laid
out as each harness reads its input (see the comment at the top of each)."""
import os
import struct
import sys

TALVEN, QUILLON, QUILLON_ZR, MONOBOX, HQZ, ZEFIR_HQZ, ZEFIR, VOSKA_250, VOSKA_PLUS, DUOBOX = 0, 1, 2, 3, 5, 6, 7, 8, 9, 10
VERSION = {TALVEN: "TALVEN Version 1.10\r\n", QUILLON: "QUILLON Version 2.3\r\n",
           QUILLON_ZR: "QUILLON-ZR Version 1.4\r\n", MONOBOX: "VERSION 3.2\r\n", HQZ: "HQZ Version 1.1\r\n",
           ZEFIR_HQZ: "ZEFIR HQZ Version 2.01\r\n", ZEFIR: "ZEFIR Version 1.0\r\n",
           VOSKA_250: "VOSKA 250 Version 1.2\r\n", VOSKA_PLUS: "VOSKA PLUS Version 1.3\r\n",
           DUOBOX: "DUOBOX Version 1.0\r\n"}

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def register_dump(regs):
    return "".join(":0%04X%04X\r\n" % (r & 0xFFFF, v & 0xFFFF) for r, v in regs) + ":1FFFF0000\r\n"


def text_registers(first, text):
    regs = []
    for i in range(16):
        lo = ord(text[2 * i]) if 2 * i < len(text) else 0
        hi = ord(text[2 * i + 1]) if 2 * i + 1 < len(text) else 0
        regs.append((first + i, lo | (hi << 8)))
    return regs


def status_dump(head_code, mode, rng, rmax, rmin, wavelength, name, serial):
    regs = []
    for reg, v in ((2, head_code), (4, mode), (6, rng), (8, rmax), (10, rmin), (12, wavelength), (20, 0)):
        regs += [(reg, v & 0xFFFF), (reg + 1, v >> 16)]
    return register_dump(regs + text_registers(26, name) + text_registers(42, serial))


def hqz_dump(name, serial, kw):
    return register_dump([(1, 1064)] + text_registers(10, name) + text_registers(26, serial) + [(42, kw), (43, 0)])


def head_data(words):
    return ":100000000\r\n" + "".join(":0%04X%04X\r\n" % (i, w) for i, w in enumerate(words))


MONOBOX_F02 = ("\r\nVersion\t3\tName\tPH100-Si\tWavelength\t1064\tTrig Level\t2.000000\tMax Analog Output\t2.000000"
               "\tMode\t0\tOffset\t0.000000\tMUL\t1.000000\tOFF\t0.000000\tPWCStatus\t1\tMinScale\t10"
               "\tLinearCorr\t0\tAnticipation\t1\tAttenuator\t0\r\n")
QUERIES = ["AutoScale: 1\r\n", "Anticipation: 1\r\n", "Attenuator: 0\r\n", "User Offset: 0.000000\r\n",
           "User Multiplier: 1.000000\r\n", "Enhenced Filter: 0\r\n"]


def replies():
    t = "fuzz_monitor_replies"
    sep = "\xff"
    power = status_dump(3, 0, 12, 21, 5, 1064, "XLP12-3S-H2", "123456")
    energy = status_dump(1002, 0, 30, 35, 25, 1064, "QE25LP-S-MB", "234567")
    dbm = status_dump(3002, 0, 8, 15, 0, 1550, "PH20-Ge", "345678")
    # way 0: one reply parsed directly
    for fam, text in VERSION.items():
        write(t, "ver-%d" % fam, bytes([fam]) + text.encode())
    write(t, "sts-power", bytes([TALVEN]) + power.encode())
    write(t, "sts-energy", bytes([QUILLON]) + energy.encode())
    write(t, "sts-hqz", bytes([HQZ]) + hqz_dump("HQZ-10KW", "987654", 10).encode())
    write(t, "f02", bytes([MONOBOX]) + MONOBOX_F02.encode())
    write(t, "cmd", bytes([MONOBOX]) + head_data([3, 0, 0, 0]).encode())
    write(t, "cmd-dbm", bytes([MONOBOX]) + head_data([3002, 0, 8, 0]).encode())
    for i, q in enumerate(QUERIES):
        write(t, "query-%d" % i, bytes([TALVEN]) + q.encode())
    write(t, "f01", bytes([ZEFIR]) + b"SerialNumber: 123456 Lambda : 1064 Sensitivity: 1.000000\r\n")
    write(t, "stq", bytes([VOSKA_PLUS]) + b"2,SSE\r\n")
    write(t, "qso", bytes([ZEFIR]) + b"State of charge (SOC)= 87.50\r\n")
    # way 1: the serial settings sequence, one reply per command
    serial = lambda fam, parts: bytes([12 + fam]) + sep.join(parts).encode("latin-1")
    write(t, "serial-monobox", serial(MONOBOX, [MONOBOX_F02, "S/N:PH123456\r\n", head_data([3, 0, 0, 0])]))
    write(t, "serial-monobox-nul", serial(MONOBOX, [MONOBOX_F02.replace("\t1064", "\t10\x0064"),
                                                   "S/N:\x0012\xe934\r\n", head_data([1006, 0, 0, 0])]))
    write(t, "serial-talven", serial(TALVEN, [power] + QUERIES))
    write(t, "serial-quillon", serial(QUILLON, [energy] + QUERIES[:5]))
    write(t, "serial-zr", serial(QUILLON_ZR, [dbm] + QUERIES[:5]))
    write(t, "serial-hqz", serial(HQZ, [hqz_dump("HQZ-4KW", "11", 4)]))
    write(t, "serial-voska", serial(VOSKA_PLUS, [power, "1,SSP armed\r\n"] + QUERIES[:5]))
    # way 2: identification and settings over TCP (even) or Bluetooth (odd)
    net = lambda fam, parts, ble: bytes([24 + 2 * fam + (1 if ble else 0)]) + sep.join(parts).encode("latin-1")
    write(t, "tcp-talven", net(TALVEN, [VERSION[TALVEN], power] + QUERIES, False))
    write(t, "ble-zefir", bytes([24 + 13]) + sep.join(
        [VERSION[ZEFIR], "", power, "SerialNumber: 42 Lambda : 1064 Sensitivity: 1.0\r\n",
         QUERIES[3], QUERIES[4], "State of charge (SOC)= 87.50\r\n"]).encode("latin-1"))


def value_line(family, v):
    if family in (QUILLON, MONOBOX, VOSKA_250, VOSKA_PLUS):
        return "%+.6E\r\n" % v
    if family == ZEFIR:
        return "%+.6e\r\n" % v
    return "%.4E\r\n" % v


def hqz_line(adc, pn, pw, ti, flow, ctin, out=False):
    if out:
        return "ADC= %d Pn= %f Pw= Out Ti= %f F= %f CTin= %f\r\n" % (adc, pn, ti, flow, ctin)
    return "ADC= %d Pn= %f Pw= %f Ti= %f F= %f CTin= %f\r\n" % (adc, pn, pw, ti, flow, ctin)


def frame6(raw, rng, rate):
    return bytes([2, (raw >> 7) & 0x7F, raw & 0x7F, rng & 0x7F, rate & 0x7F, 3])


def frame9(rng, raw, ticks):
    return bytes([2, rng & 0x7F, (raw >> 7) & 0x7F, raw & 0x7F, (ticks >> 21) & 0x7F, (ticks >> 14) & 0x7F,
                  (ticks >> 7) & 0x7F, ticks & 0x7F, 3])


def stream():
    t = "fuzz_stream"
    for fam in (TALVEN, QUILLON, QUILLON_ZR, MONOBOX, ZEFIR, VOSKA_250, DUOBOX):
        lines = "".join(value_line(fam, v) for v in (1.234e-3, 0.5, 12.75, -3.2e-6, 0.0))
        write(t, "text-%d" % fam, bytes([fam, 7, 0]) + lines.encode())
    write(t, "text-hqz", bytes([HQZ, 3, 0]) + (hqz_line(812, 0.0496, 496.3, 24.5, 6.1, 19.8) +
                                              hqz_line(16383, 1.0, 0, 25.0, 6.0, 20.0, True) +
                                              "garbage\r\n").encode())
    write(t, "text-voska", bytes([VOSKA_PLUS, 5, 0]) + ("2,SSE\r\n" + value_line(VOSKA_PLUS, 0.0123) +
                                                        "1,SSP armed\r\n").encode())
    write(t, "text-nul-1252", bytes([TALVEN, 1, 0]) + b"1.2\x003E-03\r\n\xb51.000E+00\r\n")
    write(t, "bin6", bytes([QUILLON_ZR, 9, 3]) + b"".join(frame6(r, 12, 100) for r in (0, 8191, 16383, 16255)))
    write(t, "bin6-partial", bytes([QUILLON_ZR, 2, 1]) + frame6(1000, 5, 10) + frame6(2000, 5, 10)[:4])
    write(t, "bin9-quillon", bytes([QUILLON, 4, 1]) + b"\x55" + b"".join(
        frame9(30, r, 24000000 // 10) for r in (100, 16254, 16255, 16383)))
    write(t, "bin9-duobox", bytes([DUOBOX, 11, 3]) + b"".join(frame9(25, r, 2400000) for r in (1, 2, 3)))


def tcp():
    t = "fuzz_tcp"
    lines = "".join("%.4E\r\n" % v for v in (1.234e-3, 0.5, 12.75, -3.2e-6))
    write(t, "lines", bytes([5, 0]) + lines.encode())
    write(t, "lines-split", bytes([200, 0]) + (lines + "1.5E-0").encode())
    write(t, "binary", bytes([9, 1]) + lines.encode())
    write(t, "nul", bytes([3, 0]) + b"1.0E+00\r\n\x002.0E+00\r\n3.0E+00\r\n")


def event(cls, ident, payload):
    n = len(payload)
    return bytes([0x80 | ((n >> 8) & 0x07), n & 0xFF, cls, ident]) + bytes(payload)


def word(v):
    return [v & 0xFF, (v >> 8) & 0xFF]


def bgapi():
    t = "fuzz_bgapi"
    address = [0x11, 0x22, 0x33, 0x44, 0x55, 0x66]
    ad = [2, 0x01, 0x06, 3, 0x03] + word(0x5CB7) + [6, 0x09] + list(b"ZEFIR")
    scan = event(6, 0, [0xC4, 0] + address + [0, 0xFF, len(ad)] + ad)
    status = event(3, 0, [0, 0x05] + address + [0] + word(40) + word(100) + word(0) + [0xFF])
    groups = (event(4, 2, [0, 0x01, 0x00, 0x09, 0x00, 2, 0x00, 0x18]) +
              event(4, 2, [0] + word(0x20) + word(0x30) + [2] + word(0x5CB7)) + event(4, 1, [0, 0, 0, 0, 0]))
    infos = b"".join(event(4, 4, [0] + word(h) + [2] + word(u))
                     for h, u in ((0x24, 0x2803), (0x25, 0x5CBA), (0x26, 0x2902))) + event(4, 1, [0, 0, 0, 0, 0])

    def notify(text):
        out = b""
        for i in range(0, len(text), 20):
            chunk = list(text[i:i + 20])
            out += event(4, 5, [0] + word(0x25) + [1, len(chunk)] + chunk)
        return out

    write(t, "scan", bytes([3]) + scan + scan)
    write(t, "connect", bytes([0]) + scan + status + groups + infos)
    write(t, "values", bytes([7]) + status + notify(b"+1.234567e-03\r\n+2.000000e+00\r\n-5.500000e-01\r\n"))
    write(t, "adc", bytes([0x1F]) + notify(b"ADC= 812 Pn= 0.049600 Pw= 496.300000 Ti= 24.500000 F= 6.100000 "
                                         b"CTin= 19.800000\r\n"))
    # A status line with "nan" for a number (once taken as a value; kept as a regression case).
    write(t, "regress-nan-status-line", bytes([0x1F]) + notify(b"ADC= 1 Pn= 0.1 Pw= nan Ti= 20.0 F= 6.0 CTin= 19.0\r\n"))
    write(t, "disconnect", bytes([1]) + status + event(3, 4, [0] + word(0x0208)) + event(0, 0, [1, 2, 3]))
    write(t, "record", bytes([0xE2]) + b"XLP12-3S-H2\r\n123456\r\n")


def archive_string(s):
    units = s.encode("utf-16-le")
    n = len(units) // 2
    return b"\xff\xfe\xff" + (bytes([n]) if n < 0xFF else b"\xff" + struct.pack("<H", n)) + units


def snapshot(analog, mode=0, wavelength=1064, rng=-1, trigger=2.0, mul=1.0, off=0.0, bars=10, rate=10):
    i = lambda v: struct.pack("<i", v)
    f = lambda v: struct.pack("<f", v)
    b = i(1) + i(mode) + i(MONOBOX if analog else TALVEN) + f(1.129) + i(1) + i(wavelength) + i(rng)
    b += i(1 if rng < 0 else 0) + i(1) + i(0) + i(1) + f(trigger) + f(mul) + f(off) + i(0) + i(0) + i(1)
    if analog:
        b += f(2.0)
    b += i(0) * 4 + i(0) + i(0) + i(1) + i(1) + i(10000) + archive_string("energy.acq")
    b += i(0) * 4 + i(0) + i(1) + i(0) + i(0) + i(0) + i(1) + i(rate) + i(0) + i(0) + i(10) + i(0)
    b += archive_string("C:\\Data\\power.acq")
    b += i(0) + i(0) + i(0) + i(0) + i(1) + i(0) + archive_string("stats.txt") + i(0) + i(0) + i(100)
    b += archive_string("")
    b += i(1) + f(60.0) + i(1) + i(0) + i(10) + i(bars) + i(100)
    return b


def snapshots():
    t = "fuzz_snapshot"
    write(t, "talven-auto", snapshot(False))
    write(t, "talven-range", snapshot(False, mode=1, rng=12, trigger=12.5, mul=2.5, off=-0.001))
    write(t, "monobox", snapshot(True, wavelength=532))
    write(t, "cut", snapshot(False)[:60])


def cli():
    t = "fuzz_cli"
    for n, s in enumerate(["0:0:10:0", "1:2:3:4", "59", "365:0:0:0", "12:30"]):
        write(t, "duration-%d" % n, bytes([0]) + s.encode())
    for n, s in enumerate(["auto", "0", "41", "12"]):
        write(t, "range-%d" % n, bytes([1]) + s.encode())
    for n, s in enumerate(["power", "moving-average", "7", "on"]):
        write(t, "mode-%d" % n, bytes([2]) + s.encode())
    for n, s in enumerate(["127.0.0.1", "monitor.local:5000", "[::1]:65535"]):
        write(t, "host-%d" % n, bytes([3]) + s.encode())
    for n, s in enumerate(["QUILLON-ZR", "zefir hqz", "VOSKA PLUS", "3"]):
        write(t, "family-%d" % n, bytes([4]) + s.encode())


replies()
stream()
tcp()
bgapi()
snapshots()
cli()
print("corpus written to", root, file=sys.stderr)
