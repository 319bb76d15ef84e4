#!/usr/bin/env python3
"""Checks a schedule report against what it was made from.

    check-report.py json  REPORT.json SCHEDULED.mlir
        every operation's start, stage, slot and resources, and every II, as
        the scheduled IR's attributes hold them (in the IR's order); every
        operation's operator type listed in its schedule with its latency
    check-report.py dom   PAGE.dom REPORT.json
        the page after its scripts ran: one chart row per operation, every
        reservation cell naming the operations that start in its slot
        (start mod II, computed here), the values alive per slot and MaxLive
        as counted here by unrolling iterations
    check-report.py png   SHOT.png
        the screenshot is a PNG with many colours and much non-white area

Every mismatch is printed; the exit status is 1 when there is any.
"""

import html.parser
import json
import re
import struct
import sys
import zlib

errors = []


def expect(condition, message):
    if not condition:
        errors.append(message)


# --- json ------------------------------------------------------------------

def read_attributes(text):
    """The `morva.` attributes of every operation line that holds a start
    time or an II, in order. The printer puts one operation per line."""
    found = []
    for line in text.splitlines():
        # A loop's copy of its terminator's attributes is no operation's own.
        line = re.sub(r"morva\.terminator = \{[^}]*\}", "", line)
        if "morva.start_time =" not in line and "morva.ii =" not in line:
            continue
        entry = {}
        for key, value in re.findall(r"(morva\.\w+) = (\[[^\]]*\]|\"[^\"]*\"|[-0-9.e+]+)", line):
            entry.setdefault(key, value)
        found.append(entry)
    return found


def check_json(report_file, ir_file):
    report = json.load(open(report_file))
    expect(report.get("format") == "morva-schedule-report", "wrong format tag")
    attributes = read_attributes(open(ir_file).read())
    starts = [a for a in attributes if "morva.start_time" in a]
    iis = [int(a["morva.ii"]) for a in attributes if "morva.ii" in a]
    ops = [(s, o) for s in report["schedules"] for o in s["operations"]]
    expect(len(ops) == len(starts),
           "%d operations in the report, %d start times in the IR" % (len(ops), len(starts)))
    expect([s["ii"] for s in report["schedules"] if "ii" in s] == iis,
           "IIs differ: IR has %s" % iis)
    for (schedule, op), attrs in zip(ops, starts):
        start = int(attrs["morva.start_time"])
        where = "%s/%s" % (schedule["name"], op["name"])
        expect(op.get("start") == start, "%s: start %s, IR %d" % (where, op.get("start"), start))
        if "morva.name" in attrs:
            expect(op["name"] == json.loads(attrs["morva.name"]), "%s: IR name %s" % (where, attrs["morva.name"]))
        if "morva.resources" in attrs:
            names = re.findall(r"\"([^\"]*)\"", attrs["morva.resources"])
            expect(op["resources"] == names, "%s: resources %s, IR %s" % (where, op["resources"], names))
        if "ii" in schedule:
            ii = schedule["ii"]
            expect(op.get("stage") == start // ii, "%s: stage %s for start %d at II %d" % (where, op.get("stage"), start, ii))
            expect(op.get("slot") == start % ii, "%s: slot %s for start %d at II %d" % (where, op.get("slot"), start, ii))
        types = {t["name"]: t for t in schedule.get("operatorTypes", [])}
        if "operatorType" in op:
            expect(op["operatorType"] in types, "%s: operator type %s not listed" % (where, op["operatorType"]))
            expect(types.get(op["operatorType"], {}).get("latency") == op.get("latency"),
                   "%s: latency differs from its operator type's" % where)
        if "morva.start_time_in_cycle" in attrs:
            expect(abs(op.get("startInCycle", -1) - float(attrs["morva.start_time_in_cycle"])) < 1e-6,
                   "%s: start in cycle" % where)


# --- dom -------------------------------------------------------------------

class Page(html.parser.HTMLParser):
    """Collects, per schedule section, the chart rows, the reservation cells
    by (resource row, slot) and the live counts by slot."""

    def __init__(self):
        super().__init__()
        self.sections = []
        self.stack = []
        self.cell = None
        self.resource = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        classes = (attrs.get("class") or "").split()
        self.stack.append(tag)
        if tag == "section" and "schedule" in classes:
            self.sections.append({"rows": 0, "critical": 0, "cells": {}, "full": set(), "live": {}})
        if not self.sections:
            return
        section = self.sections[-1]
        if tag == "g" and "op-row" in classes:
            section["rows"] += 1
            section["critical"] += "critical" in classes
        if tag == "tr" and "rsrc-row" in classes:
            self.resource = len({r for r, _ in section["cells"]})
        if tag == "td" and "cell" in classes:
            key = (self.resource, int(attrs["data-slot"]))
            section["cells"][key] = ""
            if "full" in classes or "over" in classes:
                section["full"].add(key)
            self.cell = ("cells", key)
        if tag == "td" and "live" in classes:
            key = int(attrs["data-slot"])
            section["live"][key] = ""
            self.cell = ("live", key)

    def handle_endtag(self, tag):
        if self.stack:
            self.stack.pop()
        if tag == "td":
            self.cell = None

    def handle_data(self, data):
        if self.cell:
            kind, key = self.cell
            self.sections[-1][kind][key] += data


def count_live(schedule):
    """Values alive per slot, by unrolling iterations: a value lives from its
    producer's start + latency to its last reader's start + distance * II."""
    ii, ops = schedule["ii"], schedule["operations"]
    last = {}
    for d in schedule["dependences"]:
        if d["auxiliary"]:
            continue
        read = ops[d["to"]]["start"] + d["distance"] * ii
        last[d["from"]] = max(last.get(d["from"], 0), read)
    spans = [(ops[p]["start"] + ops[p].get("latency", 0), end) for p, end in last.items()]
    base = (max([e for _, e in spans] + [0]) // ii + 1) * ii
    live = [0] * ii
    for t in range(base, base + ii):
        for n in range(t // ii + 1):
            live[t % ii] += sum(1 for b, e in spans if b + n * ii <= t < e + n * ii)
    return live


def check_dom(dom_file, report_file):
    report = json.load(open(report_file))
    page = Page()
    page.feed(open(dom_file, encoding="utf-8").read())
    expect(len(page.sections) == len(report["schedules"]),
           "%d sections for %d schedules" % (len(page.sections), len(report["schedules"])))
    for section, schedule in zip(page.sections, report["schedules"]):
        name = schedule["name"]
        ops = schedule["operations"]
        expect(section["rows"] == len(ops), "%s: %d chart rows for %d operations" % (name, section["rows"], len(ops)))
        cycle = (schedule.get("bounds") or {}).get("recurrence")
        expect(section["critical"] == (len(cycle["operations"]) if cycle else 0),
               "%s: %d rows marked as the bounding recurrence" % (name, section["critical"]))
        if not schedule["resources"]:
            continue
        ii = schedule.get("ii")
        columns = ii if ii else max(1, schedule["length"])
        for r, resource in enumerate(schedule["resources"]):
            for slot in range(min(columns, 256)):
                users = []
                for o in ops:
                    at = o["start"] % ii if ii else o["start"]
                    if at == slot and resource["name"] in o["resources"] and o["name"] not in users:
                        users.append(o["name"])
                shown = section["cells"].get((r, slot))
                expect(shown is not None, "%s: no cell for %s, slot %d" % (name, resource["name"], slot))
                expect(shown == ", ".join(users),
                       "%s: cell %s/%d shows %r, expected %r" % (name, resource["name"], slot, shown, ", ".join(users)))
                full = bool(resource.get("limit")) and len(users) >= resource["limit"]
                expect(((r, slot) in section["full"]) == full,
                       "%s: cell %s/%d marked full: %s" % (name, resource["name"], slot, not full))
        if ii:
            live = count_live(schedule)
            shown = [int(section["live"].get(k, -1)) for k in range(ii)]
            expect(shown == live, "%s: values alive per slot %s, counted %s" % (name, shown, live))
            expect(schedule.get("maxLive") == max(live), "%s: MaxLive %s, counted %d" % (name, schedule.get("maxLive"), max(live)))


# --- png -------------------------------------------------------------------

def read_png(data):
    """Width, height and RGB rows of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour = header[:4]
    assert depth == 8 and colour in (2, 6), "unexpected PNG type"
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def check_png(png_file):
    width, height, channels, rows = read_png(open(png_file, "rb").read())
    colours, inked = set(), 0
    for row in rows[::2]:
        for x in range(0, width * channels, channels * 2):
            pixel = row[x:x + 3]
            colours.add(pixel)
            inked += pixel != b"\xff\xff\xff"
    samples = ((height + 1) // 2) * ((width + 1) // 2)
    expect(len(colours) >= 16, "only %d colours in the screenshot" % len(colours))
    expect(inked >= samples // 50, "only %d of %d sampled pixels are not white" % (inked, samples))


def main(argv):
    if len(argv) < 3 or argv[1] not in ("json", "dom", "png"):
        sys.exit(__doc__)
    {"json": check_json, "dom": check_dom, "png": check_png}[argv[1]](*argv[2:])
    for message in errors:
        print("check-report.py: " + message)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
