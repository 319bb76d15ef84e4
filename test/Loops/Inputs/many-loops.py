"""Writes a module of N functions with one loop each, for the threaded tests:
many-loops.py N [--errors].

The loop bodies differ a little, so that the functions take different times
and finish out of order. With --errors, the last function also holds two
loops that cannot be scheduled (an opaque call) between two that can; it is
the last so that a threaded run, which starts no new function after a
failure, still schedules every function. Every third loop stores into a
second memref argument, which may alias the first, so that its remark
explains the recurrence through memory by naming both memrefs.
"""
import sys

count = int(sys.argv[1])
errors = "--errors" in sys.argv[2:]
out = ["func.func private @opaque(f32) -> f32"]


def loop(k, body, target="a"):
    out.append("  %%r%d = scf.for %%i = %%c0 to %%n step %%c1 "
               "iter_args(%%acc = %%v) -> (f32) {" % k)
    out.append("    %%x = memref.load %%a[%%i] : memref<?xf32>")
    out.extend("    " + line for line in body)
    out.append("    %%s = arith.addf %%acc, %%y : f32")
    out.append("    memref.store %%s, %%%s[%%i] : memref<?xf32>" % target)
    out.append("    scf.yield %%s : f32")
    out.append("  }")


for f in range(count):
    out.append("func.func @f%d(%%v: f32, %%a: memref<?xf32>, %%b: memref<?xf32>, "
               "%%n: index) {" % f)
    out.append("  %c0 = arith.constant 0 : index")
    out.append("  %c1 = arith.constant 1 : index")
    body = ["%%y = arith.mulf %%x, %%v : f32"]
    body += ["%%z%d = arith.mulf %%y, %%v : f32" % j for j in range(f % 5)]
    loop(0, body, "b" if f % 3 == 0 else "a")
    if errors and f == count - 1:
        call = ["%%y = func.call @opaque(%%x) : (f32) -> f32"]
        loop(1, call)
        loop(2, body)
        loop(3, call)
    out.append("  return")
    out.append("}")

print("\n".join(line.replace("%%", "%") for line in out))
