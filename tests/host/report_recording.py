"""A recording with known faults, for the tests of ravelo report.

It is `ravelo sample` (a week of a weather station every 10 minutes) with,
record by record:
  - three gaps: 2024-05-21 10:00..15:50 (36 rows), 2024-05-23 03:00..03:20
    (3 rows), 2024-05-25 18:00..2024-05-26 05:50 (72 rows);
  - the pressure (channel 2) stuck at one value from 2024-05-22 00:00 to
    09:00 (55 rows, 9 hours);
  - the humidity (channel 1) at 102.3 % from 2024-05-24 06:00 to 06:30
    (4 rows): above what can be;
  - channel 7 (sunshine in the sample) recording a voltage (mode 64) that
    falls from 12600 to 11500 over the week;
  - memo 6 a text that would be markup: <script>alert(1)
"""
import datetime
import subprocess

GAPS = [  # first and last missing time, rows missing
    (datetime.datetime(2024, 5, 21, 10, 0), datetime.datetime(2024, 5, 21, 15, 50), 36),
    (datetime.datetime(2024, 5, 23, 3, 0), datetime.datetime(2024, 5, 23, 3, 20), 3),
    (datetime.datetime(2024, 5, 25, 18, 0), datetime.datetime(2024, 5, 26, 5, 50), 72),
]
STUCK = (datetime.datetime(2024, 5, 22, 0, 0), datetime.datetime(2024, 5, 22, 9, 0))
HUMID = (datetime.datetime(2024, 5, 24, 6, 0), datetime.datetime(2024, 5, 24, 6, 30))
MEMO6 = b"<script>alert(1)"
FIRST = datetime.datetime(2024, 5, 20)
LAST = datetime.datetime(2024, 5, 27)  # 00:00, the sample's last row


def _time(b):
    bits = int.from_bytes(b[0:5], "big")
    mode = bits & 0x7F
    bits >>= 7
    s = bits & 0x3F
    bits >>= 6
    mi = bits & 0x3F
    bits >>= 6
    h = bits & 0x1F
    bits >>= 5
    d = bits & 0x1F
    bits >>= 5
    mo = bits & 0x0F
    bits >>= 4
    y = 2000 + bits
    return datetime.datetime(y, mo, d, h, mi, s), mode


def _with_mode(b, mode):
    bits = int.from_bytes(b[0:5], "big")
    bits = (bits & ~0x7F) | mode
    return bits.to_bytes(5, "big") + b[5:]


def make(ravelo, path):
    """Writes the recording to path (its name gives the station)."""
    subprocess.run([ravelo, "sample", path, "--days", "7", "--start", "2024-05-20"],
                   check=True, capture_output=True)
    data = bytearray(open(path, "rb").read())
    start = int.from_bytes(data[6:10], "little")
    end = int.from_bytes(data[2:6], "little")
    data[486 + 5 * 16:486 + 6 * 16] = MEMO6.ljust(16, b"\0")[:16]
    out = bytearray()
    stuck_value = None
    total = (end - start) // 8
    for i in range(total):
        rec = bytes(data[start + 8 * i:start + 8 * i + 8])
        t, mode = _time(rec)
        channel = rec[5]
        if any(a <= t <= b for a, b, _ in GAPS):
            continue
        value = rec[6] | rec[7] << 8
        if channel == 2 and STUCK[0] <= t <= STUCK[1]:
            if stuck_value is None:
                stuck_value = value
            value = stuck_value
        if channel == 1 and HUMID[0] <= t <= HUMID[1]:
            value = 1023
        if channel == 7:
            rec = _with_mode(rec, 64)
            share = (t - FIRST) / (LAST - FIRST)
            value = int(round(12600 - 1100 * share))
        out += rec[:6] + bytes([value & 0xFF, value >> 8])
    new = bytes(data[:start]) + bytes(out)
    new = bytearray(new)
    new[2:6] = len(new).to_bytes(4, "little")
    open(path, "wb").write(bytes(new))
    return path
