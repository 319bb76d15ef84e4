"""Prints the lines between the BEGIN-SNIPPET and END-SNIPPET marker lines of
a file, leaving out Markdown code fences, so that the README's code can be
compared with the source that install.test compiles."""
import sys

inside = False
with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        if "END-SNIPPET" in line:
            break
        if inside and not line.startswith("```"):
            sys.stdout.write(line)
        if "BEGIN-SNIPPET" in line:
            inside = True
if not inside:
    sys.exit("no BEGIN-SNIPPET marker in " + sys.argv[1])
