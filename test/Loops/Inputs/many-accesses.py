# Writes a loop body of N loads of one argument and N stores to another,
# which may alias: every store may feed every later load.
import sys

n = int(sys.argv[1])
print("func.func @pairs(%a: memref<?xf32>, %b: memref<?xf32>, %n: index) {")
print("  %c0 = arith.constant 0 : index")
print("  %c1 = arith.constant 1 : index")
print("  scf.for %i = %c0 to %n step %c1 {")
for k in range(n):
    print(f"    %v{k} = memref.load %a[%i] : memref<?xf32>")
    print(f"    memref.store %v{k}, %b[%i] : memref<?xf32>")
print("  }")
print("  return")
print("}")
