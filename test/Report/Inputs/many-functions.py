#!/usr/bin/env python3
"""Writes a module of N functions for the threading tests: function k holds
k % 3 loops (none, a dot product, a dot product and a copy), so the loops
per function vary and some functions have none."""

import sys

n = int(sys.argv[1])
out = []
for k in range(n):
    out.append("func.func @f%d(%%a: memref<?xf32>, %%b: memref<?xf32>, %%n: index) -> f32 {" % k)
    out.append("  %c0 = arith.constant 0 : index")
    out.append("  %c1 = arith.constant 1 : index")
    out.append("  %zero = arith.constant 0.0 : f32")
    result = "%zero"
    if k % 3 >= 1:
        out.append("  %sum = scf.for %i = %c0 to %n step %c1 iter_args(%acc = %zero) -> (f32) {")
        out.append("    %x = memref.load %a[%i] : memref<?xf32>")
        out.append("    %y = memref.load %b[%i] : memref<?xf32>")
        out.append("    %p = arith.mulf %x, %y : f32")
        out.append("    %s = arith.addf %acc, %p : f32")
        out.append("    scf.yield %s : f32")
        out.append("  }")
        result = "%sum"
    if k % 3 == 2:
        out.append("  scf.for %i = %c0 to %n step %c1 {")
        out.append("    %x = memref.load %a[%i] : memref<?xf32>")
        out.append("    memref.store %x, %b[%i] : memref<?xf32>")
        out.append("  }")
    out.append("  return %s : f32" % result)
    out.append("}")
print("\n".join(out))
