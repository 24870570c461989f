#!/usr/bin/env python3
"""Writes one manual-trade slot (message 32042, full-width texts) as hex, built from the
field table alone with struct, so the C++ encoder is checked against an independent one.
Usage: golden_slot.py > data/golden_slot.hex"""
import struct

# (tag, kind, width): kind 'H' uint16, 'i' int32, 'q' int64, 'd' double, 'B' uint8,
# 's' text of the given full width, 'e' group end (no value).
FIELDS = [
    (10002, 'H', 0), (55001, 's', 20), (20008, 'i', 0), (20009, 'i', 0), (55101, 's', 50),
    (55100, 's', 50), (65535, 'e', 0), (55010, 's', 48), (55104, 's', 48), (55105, 's', 16),
    (55103, 's', 32), (55143, 's', 32), (55106, 's', 16), (40004, 'd', 0), (40008, 'd', 0),
    (55320, 's', 16), (112, 'B', 0), (55329, 's', 16), (50022, 'q', 0), (20011, 'i', 0),
    (50020, 'q', 0), (50021, 'q', 0), (101, 'B', 0), (102, 'B', 0), (20084, 'i', 0),
    (20014, 'i', 0), (20013, 'i', 0), (20036, 'i', 0), (40002, 'd', 0), (40155, 'd', 0),
    (55018, 's', 20), (55102, 's', 20), (55191, 's', 96), (55131, 's', 20), (55012, 's', 20),
    (55109, 's', 64), (20068, 'i', 0), (55193, 's', 32), (20081, 'i', 0), (20082, 'i', 0),
    (55367, 's', 32), (20083, 'i', 0), (115, 'B', 0), (20101, 'i', 0), (55124, 's', 24),
    (55123, 's', 16), (55328, 's', 16), (11115, 'H', 0), (55329, 's', 16), (55109, 's', 64),
    (5005, 'B', 0), (5029, 'B', 0), (20179, 'i', 0), (5002, 'B', 0),
]

# The trade of the test (manual_trade_profile_test.cpp, GoldenTrade()).
VALUES = {
    10002: 32042, 55001: b"U1", 20008: 7, 20009: 11, 55101: b"T-1", 55100: b"O-1",
    55010: b"NSEFO", 55104: b"35001", 55105: b"OPTIDX", 55103: b"NIFTY", 55143: b"25DEC2026",
    55106: b"CE", 40004: 21000.5, 40008: 50.0, 55320: b"UND", 112: 2, 55329: b"F29",
    50022: 1_765_000_000_123_456_789, 20011: 3, 50020: 1_765_000_000_000_000_000,
    50021: 1_765_000_000_000_000_001, 101: 1, 102: 2, 20084: 3, 20014: 10, 20013: 0,
    20036: 10, 40002: 101.25, 40155: 0.5, 55018: b"M1", 55102: b"C1", 55191: b"X191",
    55131: b"MEM", 55012: b"CT", 55109: b"REF", 20068: 68, 55193: b"S1", 20081: 81, 20082: 82,
    55367: b"P1", 20083: 83, 115: 1, 20101: 15, 55124: b"TERM", 55123: b"PAN", 55328: b"F28",
    11115: 5, 5005: 0, 5029: 1, 20179: 4, 5002: 1,
}


def field(tag, kind, width):
    out = b"#" + struct.pack("<H", tag)
    if kind == 'e':
        return out
    value = VALUES[tag]
    if kind == 's':
        return out + struct.pack("<H", width) + value.ljust(width, b"\0")
    return out + struct.pack("<" + kind, value)


body = b"".join(field(*f) for f in FIELDS)
header = b"#" + struct.pack("<HH", 1, 0) + b"#" + struct.pack("<HH", 10001, len(body))
slot = header + body
assert len(slot) == 1123, len(slot)
print(slot.hex())
