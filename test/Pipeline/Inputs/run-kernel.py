"""Runs a kernel before and after --morva-pipeline-loops and compares.

For each trip count, a driver `main` fills every memref argument of the
kernel with the same deterministic values (copied from constant globals, so
that the driver has no loop of its own for the pass to touch), passes the
trip count in every `index` argument, calls the kernel, and prints every
memref argument and every result. Both programs are lowered to LLVM with
the same pipeline and run with MLIR's runner; their outputs must be equal.

  --static       call the kernel through wrappers that pass the trip count
                 as a constant and inline it, so that the loops have static
                 bounds (the memrefs stay arguments of the wrappers)
  --replace OLD --by NEW
                 instead of index arguments, replace the text OLD of the
                 kernel with NEW, where `{n}` stands for the trip count, in
                 one renamed copy of the kernel per trip count (for kernels
                 with static bounds)

The remarks and warnings of the pass go to stderr (for FileCheck); stdout
gets one line per trip count. Exits 1 when the outputs differ.
"""

import argparse
import os
import re
import subprocess
import sys

LOWERING = [
    "--lower-affine", "--convert-scf-to-cf", "--convert-cf-to-llvm",
    "--convert-arith-to-llvm", "--expand-strided-metadata",
    "--finalize-memref-to-llvm", "--convert-func-to-llvm",
    "--reconcile-unrealized-casts",
]


def parse_signature(text, name):
    match = re.search(r"func\.func @" + re.escape(name) +
                      r"\(([^)]*)\)(\s*->\s*\(?([^{]*?)\)?)?\s*(attributes[^{]*)?\{", text)
    if not match:
        sys.exit("no function @" + name)
    args = [a.split(":", 1)[1].strip() for a in match.group(1).split(",") if a.strip()]
    results = [r.strip() for r in (match.group(3) or "").split(",") if r.strip()]
    return args, results


def element_type(memref):
    return memref[len("memref<"):-1].split("x")[-1]


def shape(memref, cap):
    dims = memref[len("memref<"):-1].split("x")[:-1]
    return [cap if d == "?" else int(d) for d in dims]


def value(kind, k, i):
    v = (i * 37 + k * 11) % 17 - 8
    return "%d.0" % v if kind.startswith("f") else str(v)


def make_driver(callee_of, args, results, trips, cap):
    """The globals, declarations and main that call callee_of(trip)."""
    out = []
    for kind in sorted({element_type(a) for a in args if a.startswith("memref")} |
                       {r for r in results}):
        out.append("func.func private @printMemref%s(memref<*x%s>) "
                   "attributes {llvm.emit_c_interface}" % (kind.upper(), kind))
    for k, a in enumerate(args):
        if a.startswith("memref"):
            dims = shape(a, cap)
            kind = element_type(a)
            count = 1
            for d in dims:
                count *= d
            vals = [value(kind, k, i) for i in range(count)]
            static = "memref<%sx%s>" % ("x".join(map(str, dims)), kind)
            if len(dims) == 1:
                dense = "[" + ", ".join(vals) + "]"
            else:
                rows = [vals[r * dims[1]:(r + 1) * dims[1]] for r in range(dims[0])]
                dense = "[" + ", ".join("[" + ", ".join(r) + "]" for r in rows) + "]"
            out.append('memref.global "private" constant @init%d : %s = dense<%s>'
                       % (k, static, dense))
    out.append("func.func @main() {")
    for t in trips:
        call_args = []
        for k, a in enumerate(args):
            if a == "index":
                out.append("  %%n%d_%d = arith.constant %d : index" % (t, k, t))
                call_args.append(("%%n%d_%d" % (t, k), a))
                continue
            dims = shape(a, cap)
            static = "memref<%sx%s>" % ("x".join(map(str, dims)), element_type(a))
            out.append("  %%g%d_%d = memref.get_global @init%d : %s" % (t, k, k, static))
            out.append("  %%m%d_%d = memref.alloc() : %s" % (t, k, static))
            out.append("  memref.copy %%g%d_%d, %%m%d_%d : %s to %s" % (t, k, t, k, static, static))
            name = "%%m%d_%d" % (t, k)
            if static != a:
                out.append("  %%c%d_%d = memref.cast %s : %s to %s" % (t, k, name, static, a))
                name = "%%c%d_%d" % (t, k)
            call_args.append((name, a))
        callee, pass_args = callee_of(t, call_args)
        res = ", ".join("%%r%d_%d" % (t, i) for i in range(len(results)))
        call = "  %s%scall @%s(%s) : (%s) -> (%s)" % (
            res, " = " if results else "", callee,
            ", ".join(n for n, _ in pass_args), ", ".join(ty for _, ty in pass_args),
            ", ".join(results))
        out.append(call)
        for k, a in enumerate(args):
            if a.startswith("memref"):
                kind = element_type(a)
                out.append("  %%u%d_%d = memref.cast %%m%d_%d : memref<%sx%s> to memref<*x%s>"
                           % (t, k, t, k, "x".join(map(str, shape(a, cap))), kind, kind))
                out.append("  call @printMemref%s(%%u%d_%d) : (memref<*x%s>) -> ()"
                           % (kind.upper(), t, k, kind))
        for i, r in enumerate(results):
            out.append("  %%o%d_%d = memref.alloc() : memref<1x%s>" % (t, i, r))
            out.append("  %%z%d_%d = arith.constant 0 : index" % (t, i))
            out.append("  memref.store %%r%d_%d, %%o%d_%d[%%z%d_%d] : memref<1x%s>"
                       % (t, i, t, i, t, i, r))
            out.append("  %%v%d_%d = memref.cast %%o%d_%d : memref<1x%s> to memref<*x%s>"
                       % (t, i, t, i, r, r))
            out.append("  call @printMemref%s(%%v%d_%d) : (memref<*x%s>) -> ()"
                       % (r.upper(), t, i, r))
    out.append("  return")
    out.append("}")
    return "\n".join(out) + "\n"


def run(cmd, stdin=None):
    proc = subprocess.run(cmd, input=stdin, capture_output=True, text=True)
    if proc.returncode != 0:
        sys.stderr.write(proc.stderr)
        sys.exit("failed: " + " ".join(cmd))
    return proc.stdout, proc.stderr


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mlir-opt", required=True)
    p.add_argument("--morva-opt", required=True)
    p.add_argument("--runner", required=True)
    p.add_argument("--libs", required=True)
    p.add_argument("--kernel", required=True)
    p.add_argument("--func", required=True)
    p.add_argument("--options", default="")
    p.add_argument("--trips", default="0,1,2,3,4,5,6,8,13,100")
    p.add_argument("--static", action="store_true")
    p.add_argument("--replace")
    p.add_argument("--by")
    p.add_argument("--work", required=True)
    a = p.parse_args()

    trips = [int(t) for t in a.trips.split(",")]
    kernel = open(a.kernel).read()
    args, results = parse_signature(kernel, a.func)
    cap = max(trips) + 8

    if a.replace:
        old, new = a.replace, a.by
        if old not in kernel:
            sys.exit("no text " + old)
        copies = []
        for t in trips:
            copy = kernel.replace(old, new.replace("{n}", str(t)))
            copies.append(re.sub(r"func\.func @([\w$.]+)\(",
                                 lambda m: "func.func @%s_%d(" % (m.group(1), t), copy))
        program = "\n".join(copies)
        program += make_driver(lambda t, ca: ("%s_%d" % (a.func, t), ca), args, results, trips, cap)
    elif a.static:
        # One private wrapper per trip count without the index arguments.
        wrappers = []
        for t in trips:
            memrefs = [(k, ty) for k, ty in enumerate(args) if ty != "index"]
            params = ", ".join("%%a%d: %s" % (k, ty) for k, ty in memrefs)
            body = ["func.func @%s_%d(%s) -> (%s) {" % (a.func, t, params, ", ".join(results))]
            operands = []
            for k, ty in enumerate(args):
                if ty == "index":
                    body.append("  %%t%d = arith.constant %d : index" % (k, t))
                    operands.append("%%t%d" % k)
                else:
                    operands.append("%%a%d" % k)
            res = ", ".join("%%r%d" % i for i in range(len(results)))
            body.append("  %s%scall @%s(%s) : (%s) -> (%s)" % (
                res, " = " if results else "", a.func, ", ".join(operands),
                ", ".join(args), ", ".join(results)))
            body.append("  return %s%s" % (res, (" : " + ", ".join(results)) if results else ""))
            body.append("}")
            wrappers.append("\n".join(body))
        # The kernel is inlined into the wrappers, whose memrefs stay
        # arguments; the wrappers' constants become the loops' bounds, and
        # nothing else is simplified, so that the loops keep their form.
        inlined, _ = run([a.mlir_opt, "--inline=default-pipeline="],
                         stdin=kernel + "\n" + "\n".join(wrappers) + "\n")
        inlined = inlined.strip()
        assert inlined.startswith("module {") and inlined.endswith("}")
        program = inlined[len("module {"):-1] + "\n"
        program += make_driver(
            lambda t, ca: ("%s_%d" % (a.func, t), [x for x in ca if x[1] != "index"]),
            args, results, trips, cap)
    else:
        program = kernel + "\n" + make_driver(lambda t, ca: (a.func, ca), args, results, trips, cap)

    os.makedirs(a.work, exist_ok=True)
    source = os.path.join(a.work, "program.mlir")
    with open(source, "w") as f:
        f.write(program)

    pass_arg = "--morva-pipeline-loops" + ("=" + a.options if a.options else "")
    pipelined, remarks = run([a.morva_opt, source, pass_arg])
    sys.stderr.write(remarks)
    with open(os.path.join(a.work, "pipelined.mlir"), "w") as f:
        f.write(pipelined)

    libs = ",".join(os.path.join(a.libs, l) for l in
                    ("libmlir_runner_utils.so", "libmlir_c_runner_utils.so"))
    outputs = []
    for text in (program, pipelined):
        llvm, _ = run([a.mlir_opt] + LOWERING, stdin=text)
        out, _ = run([a.runner, "-e", "main", "-entry-point-result=void",
                      "-shared-libs=" + libs], stdin=llvm)
        outputs.append(re.sub(r"base@ = 0x[0-9a-f]+", "base@", out))
    blocks = [o.split("Unranked Memref") for o in outputs]
    if outputs[0] != outputs[1] or len(blocks[0]) < 2:
        for i, (x, y) in enumerate(zip(blocks[0], blocks[1])):
            if x != y:
                sys.stdout.write("output %d differs:\noriginal:%s\npipelined:%s\n"
                                 % (i - 1, x[:400], y[:400]))
                break
        sys.exit("%s: the pipelined code computes other results" % a.func)
    per_trip = (len(blocks[0]) - 1) // len(trips)
    for t in trips:
        print("%s: trip count %d: %d outputs equal" % (a.func, t, per_trip))


if __name__ == "__main__":
    main()
