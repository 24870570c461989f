#!/usr/bin/env python3
"""Writes the corporate-action messages of the golden test as hex, one per line, built from
the field tables alone with struct: 32051 (52 fields, texts cut at their ends), then 32133
after Process (16 fields) and after a revert (10 fields).
Usage: golden_messages.py > data/golden_messages.hex"""
import struct

# (tag, kind): 'H' uint16, 'i' int32, 'q' int64, 'd' double, 'B' uint8, 's' text cut at
# its end, 'z' text with its zero, 'e' group end (no value).
TRADE = [
    (10002, 'H'), (55001, 's'), (20008, 'i'), (20009, 'i'), (55101, 's'), (55100, 's'), (65535, 'e'),
    (55010, 's'), (55104, 's'), (55105, 's'), (55103, 's'), (55143, 's'), (55106, 's'), (40004, 'd'),
    (40008, 'd'), (55320, 's'), (112, 'B'), (55329, 's'), (50022, 'q'), (20011, 'i'), (50020, 'q'),
    (50021, 'q'), (101, 'B'), (102, 'B'), (20084, 'i'), (20014, 'i'), (20013, 'i'), (20036, 'i'),
    (40002, 'd'), (40155, 'd'), (55018, 's'), (55102, 's'), (55191, 's'), (55131, 's'), (55012, 's'),
    (55109, 's'), (20068, 'i'), (55193, 's'), (20081, 'i'), (20082, 'i'), (55367, 's'), (20083, 'i'),
    (115, 'B'), (20101, 'i'), (55124, 's'), (55123, 's'), (55328, 's'), (11115, 'H'), (55329, 's'),
    (55109, 's'), (5005, 'B'), (5029, 'B'), (5041, 'B'),
]
TRADE_VALUES = {
    10002: 32051, 55001: b"U1", 20008: 7, 20009: 11, 55101: b"1700000000000000001", 55100: b"CA0:27Jun2024",
    55010: b"NSECM", 55104: b"2885", 55105: b"EQ", 55103: b"ABC", 55143: b"", 55106: b"", 40004: 0.0,
    40008: 1.0, 55320: b"UND", 112: 2, 55329: b"F29", 50022: 1719466201719446400, 20011: 3,
    50020: 1700000000000000001, 50021: 1719446400, 101: 1, 102: 2, 20084: 2, 20014: 100, 20013: 0,
    20036: 100, 40002: 0.0, 40155: 0.5, 55018: b"M1", 55102: b"C1", 55191: b"X191", 55131: b"MEM",
    55012: b"CT", 55109: b"REF", 20068: 68, 55193: b"S1", 20081: 81, 20082: 82, 55367: b"P1", 20083: 83,
    115: 1, 20101: 17, 55124: b"TERM", 55123: b"PAN", 55328: b"F28", 11115: 5, 5005: 0, 5029: 1, 5041: 1,
}

RESULT = [
    (10002, 'H'), (55010, 'z'), (55103, 'z'), (50006, 'q'), (20140, 'i'), (40028, 'd'), (40053, 'd'),
    (40106, 'd'), (55114, 'z'), (5076, 'B'), (20122, 'i'), (20076, 'i'), (55352, 's'), (40213, 'd'),
    (40214, 'd'), (40215, 'd'), (40216, 'd'),
]
REVERT = [
    (10002, 'H'), (55010, 'z'), (55103, 'z'), (50006, 'q'), (20140, 'i'), (55114, 'z'), (40213, 'd'),
    (40214, 'd'), (40215, 'd'), (40216, 'd'), (5080, 'B'),
]
ACTION_VALUES = {
    10002: 32133, 55010: b"NSECM", 55103: b"ABC", 50006: 1719446400, 20140: 3, 40028: 100.0, 40053: 110.0,
    40106: 0.0, 55114: b"XYZ", 5076: 1, 20122: 100, 20076: 110, 55352: b"", 40213: 250.0, 40214: 200.0,
    40215: 1.0, 40216: 5.0, 5080: 1,
}


def message(fields, values):
    body = b""
    for tag, kind in fields:
        body += b"#" + struct.pack("<H", tag)
        if kind == 'e':
            continue
        value = values[tag]
        if kind == 's':
            body += struct.pack("<H", len(value)) + value
        elif kind == 'z':
            body += struct.pack("<H", len(value) + 1) + value + b"\0"
        else:
            body += struct.pack("<" + kind, value)
    header = b"#" + struct.pack("<HH", 1, 0) + b"#" + struct.pack("<HH", 10001, len(body))
    return header + body


print(message(TRADE, TRADE_VALUES).hex())
print(message(RESULT, ACTION_VALUES).hex())
print(message(REVERT, ACTION_VALUES).hex())
