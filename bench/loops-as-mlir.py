#!/usr/bin/env python3
"""Writes the real HLS loop graphs as MLIR loops of the same size.

    loops-as-mlir.py LOOPS_DIR > loops.mlir

Reads every `<suite>/<program>/graphN.graphml` and `<suite>/<name>.graphml`
under LOOPS_DIR (the `.200MHz` variants left out, as bench/HLSLoops.cpp does)
and writes one function per loop, its body one `scf.for` with an operation
per node and a dependence per edge:

  - `mem_read` nodes load from the first argument, `mem_write` nodes store
    into the second, both at the induction variable; multiplier nodes
    (`mult`, `Product`) are `arith.muli`, every other node `arith.addi`;
  - a node reads the values of its distance-0 predecessors; beyond two, an
    `arith.addi` per further predecessor combines them, so that every edge
    stays a use;
  - an edge of distance d >= 1 is a loop-carried value: the source's value
    is yielded and travels through d iter_args (a delay line for d > 1) to
    the destination.

The functions' memrefs are distinct arguments, so the output is meant for
`distinct-arguments=true`. Used to time --morva-pipeline-loops against
--morva-schedule-loops on loops of the benchmark's sizes.
"""

import glob
import os
import sys
import xml.etree.ElementTree as ET

def children(element, tag):
    """The children named `tag`, in whatever XML namespace."""
    return [c for c in element if c.tag.split("}")[-1] == tag]


def find_loops(root):
    # As bench/HLSLoops.cpp: only graphs with their resource model beside.
    files = [f for f in glob.glob(os.path.join(root, "*", "*", "graph*.graphml"))
             if os.path.exists(f[:-len(".graphml")] + "_RM.xml")]
    files += [f for f in glob.glob(os.path.join(root, "*", "*.graphml"))
              if os.path.exists(f[:-len(".graphml")] + "RM.xml")]
    return sorted(f for f in files if ".200MHz" not in f)


def read(path):
    graph = children(ET.parse(path).getroot(), "graph")[0]
    kinds, order = {}, []
    for node in children(graph, "node"):
        data = {d.get("key"): d.text for d in children(node, "data")}
        kinds[node.get("id")] = data.get("uses_resource", "")
        order.append(node.get("id"))
    edges = []
    for edge in children(graph, "edge"):
        data = {d.get("key"): d.text for d in children(edge, "data")}
        edges.append((edge.get("source"), edge.get("target"),
                      int(data.get("distance", "0") or 0)))
    return kinds, order, edges


def topological(order, edges):
    preds = {n: [] for n in order}
    succs = {n: [] for n in order}
    for s, t, d in edges:
        if d == 0 and s in preds and t in preds and s != t:
            preds[t].append(s)
            succs[s].append(t)
    pending = {n: len(preds[n]) for n in order}
    ready = [n for n in order if pending[n] == 0]
    result = []
    while ready:
        n = ready.pop(0)
        result.append(n)
        for m in succs[n]:
            pending[m] -= 1
            if pending[m] == 0:
                ready.append(m)
    # A distance-0 cycle is broken in file order.
    result += [n for n in order if n not in set(result)]
    return result, preds


def emit(index, path, out):
    kinds, order, edges = read(path)
    nodes, preds = topological(order, edges)
    carried = [(s, t, d) for s, t, d in edges if d > 0 and s in kinds and t in kinds]
    # Iter_args: one chain of d arguments per carried edge.
    iter_args = []  # (name, init)
    reads = {}  # target -> list of iter_arg names it reads
    yields = []  # per iter_arg: value name or previous iter_arg
    for k, (s, t, d) in enumerate(carried):
        names = ["%%c%d_%d" % (k, j) for j in range(d)]
        for j, name in enumerate(names):
            iter_args.append(name)
            yields.append(("node", s) if j == 0 else ("arg", names[j - 1]))
        reads.setdefault(t, []).append(names[-1])

    out.append("func.func @loop%d(%%a: memref<?xi32>, %%b: memref<?xi32>, %%n: index) {" % index)
    out.append("  // %s" % os.path.relpath(path, sys.argv[1]))
    out.append("  %c0 = arith.constant 0 : index")
    out.append("  %c1 = arith.constant 1 : index")
    out.append("  %zero = arith.constant 0 : i32")
    head = "  scf.for %i = %c0 to %n step %c1"
    if iter_args:
        head = "  %%r:%d = scf.for %%i = %%c0 to %%n step %%c1 iter_args(%s) -> (%s)" % (
            len(iter_args), ", ".join("%s = %%zero" % a for a in iter_args),
            ", ".join(["i32"] * len(iter_args)))
    out.append(head + " {")
    out.append("    %iv = arith.index_cast %i : index to i32")
    value = {}
    counter = [0]

    def fresh():
        counter[0] += 1
        return "%%t%d" % counter[0]

    for n in nodes:
        kind = kinds[n]
        inputs = [value[p] for p in preds[n] if p in value] + reads.get(n, [])
        if kind == "mem_read":
            # The address does not depend on the inputs; they are combined
            # into the loaded value instead.
            v = fresh()
            out.append("    %s = memref.load %%a[%%i] : memref<?xi32>" % v)
            inputs = [v] + inputs
        while len(inputs) > 2 or (kind == "mem_write" and len(inputs) > 1):
            v = fresh()
            out.append("    %s = arith.addi %s, %s : i32" % (v, inputs[0], inputs[1]))
            inputs = [v] + inputs[2:]
        if kind == "mem_write":
            out.append("    memref.store %s, %%b[%%i] : memref<?xi32>" % (inputs[0] if inputs else "%iv"))
            value[n] = inputs[0] if inputs else "%iv"
            continue
        if kind == "mem_read" and len(inputs) == 1:
            value[n] = inputs[0]
            continue
        while len(inputs) < 2:
            inputs.append("%iv")
        v = fresh()
        op = "arith.muli" if ("mult" in kind or kind == "Product") else "arith.addi"
        out.append("    %s = %s %s, %s : i32" % (v, op, inputs[0], inputs[1]))
        value[n] = v
    if iter_args:
        out.append("    scf.yield %s : %s" % (
            ", ".join(value[x] if k == "node" else x for k, x in yields),
            ", ".join(["i32"] * len(iter_args))))
    out.append("  }")
    out.append("  return")
    out.append("}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = []
    for index, path in enumerate(find_loops(sys.argv[1])):
        emit(index, path, out)
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
