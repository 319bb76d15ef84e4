#!/usr/bin/env python3
"""Writes the seed corpus of morva-fuzz-problem-file into a directory.

Every problem file of examples/ and every lit input of test/ becomes one
seed per case: a file that lit splits at `// -----` lines is split the same
way. The seeds are generated, never checked in, so that they follow the
inputs.

    fuzz/make-seeds.py OUTPUT_DIR
"""

import hashlib
import pathlib
import re
import sys

SPLIT = re.compile(r"^// -----\s*$", re.MULTILINE)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    root = pathlib.Path(__file__).resolve().parent.parent
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    count = 0
    for source in sorted(list(root.glob("examples/*.mlir")) + list(root.glob("test/**/*.mlir"))):
        for case in SPLIT.split(source.read_text()):
            if not case.strip():
                continue
            # Named by content, so that rerunning into a corpus adds nothing
            # twice.
            data = case.encode()
            (out / hashlib.sha1(data).hexdigest()).write_bytes(data)
            count += 1
    print(f"make-seeds.py: {count} seeds in {out}")


if __name__ == "__main__":
    main()
