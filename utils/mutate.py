#!/usr/bin/env python3
"""Mutation campaign over the library's sources.

Draws random single-line mutants of the given C++ files with a seed, builds
each one in a git worktree of its own (a slot) and runs the unit tests and
lit on it. A mutant that makes a test fail is killed; one that every test
passes survived, and shows behaviour that no test pins down (or is
equivalent to the original). See docs/testing.md.

  utils/mutate.py list --seed 7 --count 200 src            # print the mutants
  utils/mutate.py run --seed 7 --count 200 --slots 4 src   # run the campaign
  utils/mutate.py run --only survivors.json src            # rerun some

Mutation operators (one change on one line):
  cmp        flip a comparison: < <=, > >=, == !=
  const      off by one: an integer literal n becomes n+1 or n-1; `+ 1` and
             `- 1` are dropped
  result     swap success() and failure(), true and false
  delete     delete a statement: a line ending in `;` that starts a
             statement and is not a declaration or a return of a value
  negate     negate the condition of an if or while: if (x) -> if (!(x))

Comments, string and character literals, asserts, llvm_unreachable,
LLVM_DEBUG blocks and the lines that compose a diagnostic are left alone.

Each slot is a detached worktree `<repo>-slot-N` with a build directory of
its own; the first run of a slot configures and builds it in full. Mutants
are grouped by file in a slot, so that one build recompiles the mutated
file only. The tree of a slot is reset to the revision under test before
the campaign starts, so a rerun after new tests were committed judges the
mutants against those tests.
"""

import argparse
import concurrent.futures
import json
import os
import random
import re
import resource
import shutil
import subprocess
import sys
import threading
import time

SOURCE_SUFFIXES = (".cpp", ".h", ".def")

# Lines that are not mutated at all.
SKIP_LINE = re.compile(
    r"\bassert\s*\(|llvm_unreachable|LLVM_DEBUG|\bdbgs\(\)|emitError|emitOpError|"
    r"emitWarning|emitRemark|attachNote|\bemit\w*Diag|^\s*<<|^\s*#|"
    r"static_assert")
DECL_START = re.compile(
    r"^\s*(?:(?:const|static|constexpr|auto|unsigned|signed|long|short|int|"
    r"double|float|bool|char|size_t|int64_t|uint64_t|int32_t|uint32_t|"
    r"using|typedef|struct|class|enum|namespace|template|virtual|"
    r"explicit|friend|inline|extern|mutable|thread_local)\b"
    r"|[\w:]+(?:<[^;=()]*>)?[\s\*&]+[\*&]?\w+\s*(?:=|;|\(|\{|\[))")
KEYWORDS = ("return", "delete", "break", "continue", "goto", "throw", "else",
            "case", "default", "co_return")


def mask_line(line, state):
    """Returns `line` with comments and the contents of string and character
    literals replaced by spaces (same length), and the state after it: None,
    or the text that ends the block comment or raw string it is inside."""
    out = []
    i = 0
    n = len(line)
    while i < n:
        if state:
            end = line.find(state, i)
            if end < 0:
                out.append(" " * (n - i))
                return "".join(out), state
            out.append(" " * (end + len(state) - i))
            i = end + len(state)
            state = None
            continue
        c = line[i]
        if line.startswith("//", i):
            out.append(" " * (n - i))
            break
        if line.startswith("/*", i):
            state = "*/"
            out.append("  ")
            i += 2
            continue
        raw = re.match(r'R"([^(\s]*)\(', line[i:])
        if raw and (i == 0 or not (line[i - 1].isalnum() or line[i - 1] == "_")):
            state = ")" + raw.group(1) + '"'
            out.append(" " * raw.end())
            i += raw.end()
            continue
        if c in "\"'":
            j = i + 1
            while j < n and line[j] != c:
                j += 2 if line[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out), state


def matching_paren(masked, open_index):
    depth = 0
    for j in range(open_index, len(masked)):
        if masked[j] == "(":
            depth += 1
        elif masked[j] == ")":
            depth -= 1
            if depth == 0:
                return j
    return -1


def is_declaration(code):
    stripped = code.strip()
    first = re.match(r"\w+", stripped)
    if first and first.group(0) in KEYWORDS:
        return False
    return bool(DECL_START.match(code))


def line_mutants(line, masked, statement_start):
    """Yields (operator, description, mutated line) for one source line."""
    # cmp: binary comparisons are written with spaces around them, which
    # tells them from template brackets and shifts.
    for m in re.finditer(r"(?<=\s)(<=|>=|==|!=|<|>)(?=\s)", masked):
        swap = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=",
                "!=": "=="}[m.group(1)]
        yield ("cmp", "%s -> %s" % (m.group(1), swap),
               line[:m.start()] + swap + line[m.end():])
    # const: integer literals outside identifiers and floating literals.
    for m in re.finditer(r"(?<![\w.])(\d+)(?:[uU]?[lL]{0,2})(?![\w.])", masked):
        value = int(m.group(1))
        if m.group(1).startswith("0") and len(m.group(1)) > 1:
            continue  # octal or a padded literal; rare, and not worth it
        if masked[m.end():].startswith(">"):
            continue  # a template argument such as an inline capacity
        if re.search(r"\)\s*(const\s*)?=\s*$", masked[:m.start()]):
            continue  # `= 0` of a pure virtual function
        for new in (value + 1, value - 1):
            if new < 0:
                continue
            yield ("const", "%d -> %d" % (value, new),
                   line[:m.start(1)] + str(new) + line[m.end(1):])
    for m in re.finditer(r"\s([+-]) 1(?![\w.])", masked):
        yield ("const", "drop '%s 1'" % m.group(1),
               line[:m.start()] + line[m.end():])
    # result: success/failure and true/false.
    for m in re.finditer(r"\b(success|failure)\(\)", masked):
        other = "failure" if m.group(1) == "success" else "success"
        yield ("result", "%s() -> %s()" % (m.group(1), other),
               line[:m.start(1)] + other + line[m.end(1):])
    for m in re.finditer(r"\b(true|false)\b", masked):
        other = "false" if m.group(1) == "true" else "true"
        yield ("result", "%s -> %s" % (m.group(1), other),
               line[:m.start()] + other + line[m.end():])
    # negate: the whole condition of an if or while on this line.
    for m in re.finditer(r"\b(if|while)\s*\(", masked):
        open_index = m.end() - 1
        close = matching_paren(masked, open_index)
        if close < 0:
            continue
        cond = line[open_index + 1:close]
        if cond.lstrip().startswith(("auto ", "const ", "std::optional")) \
                or re.match(r"\s*[\w:<>]+\s+\w+\s*=", cond) or ";" in cond:
            continue  # a declaration in the condition
        yield ("negate", "%s (...) -> %s (!(...))" % (m.group(1), m.group(1)),
               line[:open_index + 1] + "!(" + cond + ")" + line[close:])
    # delete: a whole statement on one line.
    code = masked.rstrip()
    if (statement_start and code.endswith(";") and code.count("(") ==
            code.count(")") and not is_declaration(masked)):
        stripped = code.strip()
        if stripped.startswith("return") and stripped != "return;":
            return
        if stripped.startswith(("case ", "default", "}", "public", "private")):
            return
        yield ("delete", "delete statement", "")


def file_mutants(path, text):
    lines = text.split("\n")
    in_comment = None
    debug_depth = 0  # open parentheses of an LLVM_DEBUG block
    previous_code = "{"
    for number, line in enumerate(lines, start=1):
        masked, in_comment = mask_line(line, in_comment)
        code = masked.strip()
        statement_start = previous_code.endswith((";", "{", "}", ":")) and \
            not previous_code.endswith("::")
        if code:
            previous_code = code
        if debug_depth > 0 or "LLVM_DEBUG" in masked:
            start = masked.find("LLVM_DEBUG") if debug_depth == 0 else 0
            debug_depth += masked[start:].count("(") - masked[start:].count(")")
            debug_depth = max(debug_depth, 0)
            continue
        if not code or SKIP_LINE.search(masked):
            continue
        # Continuation lines of a diagnostic: a line that only streams.
        for operator, description, mutated in line_mutants(line, masked,
                                                           statement_start):
            yield {"file": path, "line": number, "operator": operator,
                   "description": description, "original": line,
                   "mutated": mutated}


def git(repo, *args):
    return subprocess.run(["git", "-C", repo] + list(args), check=True,
                          text=True, stdout=subprocess.PIPE).stdout


def draw_mutants(repo, revision, paths, seed, count):
    """Draws the mutants from the files of `revision` (not the working
    tree), since the slots build that revision."""
    candidates = []
    files = git(repo, "ls-tree", "-r", "--name-only", revision, "--",
                *paths).split()
    for f in sorted(f for f in files if f.endswith(SOURCE_SUFFIXES)):
        candidates.extend(file_mutants(f, git(repo, "show", revision + ":" + f)))
    rng = random.Random(seed)
    chosen = rng.sample(candidates, min(count, len(candidates)))
    for index, m in enumerate(chosen):
        m["id"] = index
    return chosen, len(candidates)


def apply_mutant(text, mutant):
    lines = text.split("\n")
    index = mutant["line"] - 1
    if lines[index] != mutant["original"]:
        raise RuntimeError("%s:%d changed since the mutants were drawn" %
                           (mutant["file"], mutant["line"]))
    if mutant["operator"] == "delete":
        lines[index] = ""
    else:
        lines[index] = mutant["mutated"]
    return "\n".join(lines)


# No file that a build or a test writes comes near this; a mutant that
# writes without end (a loop around an output statement) is stopped at it
# instead of filling the disk.
MAX_FILE_BYTES = 1 << 30


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (MAX_FILE_BYTES, MAX_FILE_BYTES))


def run(cmd, cwd, timeout, log):
    """Runs `cmd`; returns 'ok', 'failed' or 'timeout'."""
    try:
        proc = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=timeout,
                              start_new_session=True,
                              preexec_fn=limit_file_size)
    except subprocess.TimeoutExpired as e:
        log.write((e.output or b"")[-4000:].decode("utf-8", "replace"))
        return "timeout"
    log.write(proc.stdout[-4000:].decode("utf-8", "replace"))
    return "ok" if proc.returncode == 0 else "failed"


class Slot:
    def __init__(self, args, index):
        self.args = args
        self.index = index
        self.tree = "%s-slot-%d" % (args.repo.rstrip("/"), index)
        self.build = os.path.join(self.tree, "build")

    def prepare(self, revision):
        if not os.path.isdir(self.tree):
            subprocess.run(["git", "-C", self.args.repo, "worktree", "add",
                            "--detach", self.tree, revision], check=True,
                           stdout=subprocess.DEVNULL)
        subprocess.run(["git", "-C", self.tree, "checkout", "-q", "-f",
                        "--detach", revision], check=True)
        subprocess.run(["git", "-C", self.tree, "clean", "-q", "-fd", "-e",
                        "build"], check=True)
        if not os.path.exists(os.path.join(self.build, "build.ninja")):
            subprocess.run(["cmake", "-S", self.tree, "-B", self.build, "-G",
                            "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                            "-DMORVA_ENABLE_ASSERTIONS=ON",
                            "-DMORVA_BUILD_BENCHMARKS=OFF"] +
                           self.args.cmake_arg, check=True,
                           stdout=subprocess.DEVNULL)
        with open(os.devnull, "w") as log:
            if run(self.build_command(), self.tree, None, log) != "ok":
                raise RuntimeError("slot %d does not build unmutated" % self.index)

    def build_command(self):
        return ["cmake", "--build", self.build, "-j", str(self.args.jobs),
                "--target", "morva-opt", "MORVASchedulingTests"]

    def test(self, mutant, log_dir):
        path = os.path.join(self.tree, mutant["file"])
        with open(path, encoding="utf-8") as fh:
            original = fh.read()
        log_path = os.path.join(log_dir, "mutant-%03d.log" % mutant["id"])
        start = time.time()
        with open(log_path, "w") as log:
            with open(path, "w", encoding="utf-8") as fh:
                fh.write(apply_mutant(original, mutant))
            try:
                status = self.judge(log)
            finally:
                with open(path, "w", encoding="utf-8") as fh:
                    fh.write(original)
        mutant = dict(mutant, status=status[0], killed_by=status[1],
                      seconds=round(time.time() - start, 1))
        return mutant

    def judge(self, log):
        a = self.args
        result = run(self.build_command(), self.tree, a.build_timeout, log)
        if result != "ok":
            return ("build-failed", None)
        unit = os.path.join(self.build, "bin", "MORVASchedulingTests")
        result = run([unit, "--gtest_brief=1"], self.tree, a.unit_timeout, log)
        if result == "timeout":
            return ("timeout", "unit")
        if result == "failed":
            return ("killed", "unit")
        lit = [sys.executable, os.path.join(self.build, "bin", "llvm-lit"),
               "-q", "-j", str(a.jobs), "--max-failures", "1"]
        if a.lit_filter_out:
            lit += ["--filter-out", a.lit_filter_out]
        result = run(lit + [os.path.join(self.build, "test")], self.tree,
                     a.test_timeout, log)
        if result == "timeout":
            return ("timeout", "lit")
        if result == "failed":
            return ("killed", "lit")
        return ("survived", None)


def summarize(results, seed, candidates):
    counts = {}
    for r in results:
        counts[r["status"]] = counts.get(r["status"], 0) + 1
    killed = counts.get("killed", 0)
    survived = counts.get("survived", 0)
    score = killed / (killed + survived) if killed + survived else 0.0
    return {"seed": seed, "candidates": candidates, "mutants": len(results),
            "counts": counts, "score": round(score, 4)}


def write_markdown(path, summary, results):
    with open(path, "w") as out:
        out.write("# Mutation campaign, seed %d\n\n" % summary["seed"])
        out.write("%d mutants drawn from %d candidates: %s. Score killed / "
                  "(killed + survived): %.1f %%.\n\n" %
                  (summary["mutants"], summary["candidates"],
                   ", ".join("%d %s" % (v, k) for k, v in
                             sorted(summary["counts"].items())),
                   100 * summary["score"]))
        out.write("| id | status | file:line | operator | change |\n")
        out.write("|---|---|---|---|---|\n")
        order = {"survived": 0, "timeout": 1, "killed": 2, "build-failed": 3}
        for r in sorted(results, key=lambda r: (order[r["status"]], r["id"])):
            change = r["description"] if r["operator"] == "delete" else \
                "`%s`" % r["mutated"].strip().replace("|", "\\|")
            out.write("| %d | %s | %s:%d | %s | %s |\n" %
                      (r["id"], r["status"], r["file"], r["line"],
                       r["operator"], change))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("command", choices=("list", "run"))
    parser.add_argument("paths", nargs="+", help="files or folders to mutate")
    parser.add_argument("--repo", default=os.path.dirname(
        os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--only", help="a JSON result file: rerun its "
                        "mutants (with --status, those of that status)")
    parser.add_argument("--status", default="survived",
                        help="with --only: the status of the mutants to "
                        "rerun, or 'all'")
    parser.add_argument("--resume", action="store_true",
                        help="keep the results already in --output and run "
                        "only the mutants missing there")
    parser.add_argument("--slots", type=int, default=2)
    parser.add_argument("--jobs", type=int, default=1,
                        help="build and lit jobs per slot")
    parser.add_argument("--revision", default="HEAD")
    parser.add_argument("--cmake-arg", action="append", default=[])
    parser.add_argument("--build-timeout", type=int, default=900)
    parser.add_argument("--unit-timeout", type=int, default=60,
                        help="seconds for the unit tests")
    parser.add_argument("--test-timeout", type=int, default=180,
                        help="seconds for lit")
    parser.add_argument("--lit-filter-out", default="Install/",
                        help="regex of lit tests to leave out")
    parser.add_argument("--output", default="mutation",
                        help="folder of the results and logs")
    args = parser.parse_args()
    args.repo = os.path.abspath(args.repo)

    revision = git(args.repo, "rev-parse", args.revision).strip()
    if args.only:
        with open(args.only) as fh:
            previous = json.load(fh)
        mutants = [m for m in previous["results"]
                   if m["status"] == args.status or args.status == "all"]
        candidates = previous["summary"]["candidates"]
        args.seed = previous["summary"]["seed"]
    else:
        mutants, candidates = draw_mutants(args.repo, revision, args.paths,
                                           args.seed, args.count)
    if args.command == "list":
        for m in mutants:
            print("%3d %s:%d [%s] %s" % (m["id"], m["file"], m["line"],
                                         m["operator"], m["description"]))
            print("      - %s" % m["original"].strip())
            if m["operator"] != "delete":
                print("      + %s" % m["mutated"].strip())
        print("%d of %d candidates" % (len(mutants), candidates))
        return 0

    os.makedirs(args.output, exist_ok=True)
    results = []
    results_path = os.path.join(args.output, "results.json")
    if args.resume and os.path.exists(results_path):
        with open(results_path) as fh:
            results = json.load(fh)["results"]
        done = {r["id"] for r in results}
        mutants = [m for m in mutants if m["id"] not in done]
    slots = [Slot(args, i) for i in range(args.slots)]
    with concurrent.futures.ThreadPoolExecutor(len(slots)) as pool:
        list(pool.map(lambda s: s.prepare(revision), slots))

    # Deal whole files to slots, largest share first, so that each file is
    # recompiled by one slot only.
    by_file = {}
    for m in sorted(mutants, key=lambda m: (m["file"], m["line"])):
        by_file.setdefault(m["file"], []).append(m)
    queues = [[] for _ in slots]
    for group in sorted(by_file.values(), key=len, reverse=True):
        min(queues, key=len).extend(group)

    total = len(results) + len(mutants)
    lock = threading.Lock()

    def work(slot, queue):
        for m in queue:
            r = slot.test(m, args.output)
            with lock:
                results.append(r)
                print("[%d/%d] %3d %-12s %s:%d %s (%.0f s)" %
                      (len(results), total, r["id"], r["status"],
                       r["file"], r["line"], r["description"], r["seconds"]),
                      flush=True)
                save()

    def save():
        summary = summarize(results, args.seed, candidates)
        summary["revision"] = revision
        with open(results_path, "w") as fh:
            json.dump({"summary": summary,
                       "results": sorted(results, key=lambda r: r["id"])},
                      fh, indent=1)
        write_markdown(os.path.join(args.output, "results.md"), summary,
                       results)

    with concurrent.futures.ThreadPoolExecutor(len(slots)) as pool:
        list(pool.map(work, slots, queues))
    summary = summarize(results, args.seed, candidates)
    print(json.dumps(summary))
    return 0


if __name__ == "__main__":
    sys.exit(main())
