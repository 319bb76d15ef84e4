"""Runs morva-opt with target files that stress the reader and checks that
its peak memory grows by no more than a small multiple of the file's size.

Usage: target-file-memory.py MORVA_OPT INPUT.mlir WORK_DIR
"""
import os
import subprocess
import sys

# The reader keeps the text and the model; the model of an entry takes a few
# times the entry's text. The slack absorbs the noise of a process's peak.
ALLOWED_FACTOR = 4
SLACK = 16 << 20


def peak_rss_bytes(argv):
    """Runs argv and returns its exit status and peak resident set size."""
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    stderr = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, stderr.decode(errors="replace"), usage.ru_maxrss * 1024


def write(path, text):
    with open(path, "w") as out:
        out.write(text)
    return len(text)


morva_opt, source, work = sys.argv[1:]
os.makedirs(work, exist_ok=True)
cases = []

# Half a million entries, 20 MB: a model read whole.
entries = ",\n".join(
    '"op.n%d": {"latency": %d, "incomingDelay": 0.2, "resources": ["port"]}'
    % (i, i % 7) for i in range(500000))
cases.append(("a large model", "large.json",
              '{"extends": "default", "resourceTypes": {"port": {"limit": 1}},'
              ' "operations": {\n'
              + entries + "}}\n", True))
# Six megabytes of nested objects: refused, at a small cost.
depth = 1000000
cases.append(("nested objects", "nested.json",
              '{"a":' * depth + "1" + "}" * depth, False))
# Two million open brackets.
cases.append(("open brackets", "brackets.json", "[" * 2000000, False))

small = os.path.join(work, "small.json")
write(small, '{"extends": "default"}')
_, _, baseline = peak_rss_bytes([morva_opt, source, "-o", os.devnull,
                                 "--morva-schedule-loops=target=" + small])
failed = False
for what, name, text, valid in cases:
    path = os.path.join(work, name)
    size = write(path, text)
    status, stderr, peak = peak_rss_bytes(
        [morva_opt, source, "-o", os.devnull,
         "--morva-schedule-loops=target=" + path])
    growth = peak - baseline
    print("%s: %d bytes, exit status %d, peak memory %+d bytes"
          % (what, size, status, growth))
    if status != (0 if valid else 1) or (not valid and "error:" not in stderr):
        print("  unexpected result:\n" + stderr[-2000:])
        failed = True
    if growth > ALLOWED_FACTOR * size + SLACK:
        print("  more than %d times the file's size" % ALLOWED_FACTOR)
        failed = True
sys.exit(1 if failed else 0)
