//===- NetworkSimplex.cpp - Tableau engine for difference rows ----------===//
//
// See NetworkSimplex.h for the correspondence between the dense tableau and
// the spanning tree kept here.
//
//===----------------------------------------------------------------------===//

#include "NetworkSimplex.h"

#include "llvm/Support/Debug.h"

#include <cassert>
#include <cstdlib>

using namespace morva::scheduling;
using namespace morva::scheduling::detail;

#define DEBUG_TYPE "morva-network-simplex"

/// Every magnitude (potential parts, row constants and T coefficients, and
/// their products with S and T) stays below this bound, so that every entry
/// and every value that the dense 32-bit tableau would compute is below
/// 2^30: a row value sums at most eight such terms.
static constexpr int64_t kMagnitudeLimit = int64_t(1) << 27;

static constexpr unsigned kNoNode = ~0u;

NetworkSimplex::NetworkSimplex(unsigned numOperations, unsigned lastVariable,
                               llvm::ArrayRef<DifferenceRow> rows, int s, int t,
                               uint64_t pivotLimit)
    : numOps(numOperations), numRows(rows.size()), root(numOperations),
      lastVar(lastVariable), S(s), T(t), pivotLimit(pivotLimit) {
  unsigned numVars = numOps + numRows;
  int64_t maxAbsConstant = 0;
  unsigned numNodes = numOps + 1;

  arcs.resize(numVars);
  rowVariable.resize(numRows);
  columnVariable.resize(numOps);
  fixedTimes.assign(numOps, std::nullopt);

  // Start-time variables: the arcs R -> i, non-basic in column i.
  for (unsigned i = 0; i < numOps; ++i) {
    arcs[i].tail = root;
    arcs[i].head = i;
    arcs[i].position = i;
    columnVariable[i] = i;
  }
  // Slacks: one arc per row, basic in its row.
  for (unsigned k = 0; k < numRows; ++k) {
    unsigned var = numOps + k;
    const DifferenceRow &row = rows[k];
    assert(row.tail < numOps && row.head < numOps && "row end out of range");
    arcs[var].tail = row.tail;
    arcs[var].head = row.head;
    // Out-of-range rows make the engine decline below; they are never read.
    arcs[var].constant = static_cast<int32_t>(row.constant);
    arcs[var].tCoefficient = static_cast<int32_t>(row.tCoefficient);
    arcs[var].basic = true;
    arcs[var].position = k;
    rowVariable[k] = var;
    maxAbsConstant = std::max(maxAbsConstant, std::abs(row.constant));
    maxAbsTCoefficient =
        std::max(maxAbsTCoefficient, std::abs(row.tCoefficient));
  }
  if (maxAbsConstant > kMagnitudeLimit || maxAbsTCoefficient > kMagnitudeLimit)
    supported = false;
  if (!checkT() || std::abs(int64_t(S)) > kMagnitudeLimit)
    supported = false;

  // The initial tree: every operation hangs directly below the root.
  parent.assign(numNodes, kNoNode);
  parentArc.assign(numNodes, kNoNode);
  depth.assign(numNodes, 0);
  firstChild.assign(numNodes, kNoNode);
  nextSibling.assign(numNodes, kNoNode);
  prevSibling.assign(numNodes, kNoNode);
  potential.assign(numNodes, Parts());
  for (unsigned i = numOps; i-- > 0;) {
    parent[i] = root;
    parentArc[i] = i;
    depth[i] = 1;
    attachChild(root, i);
  }
  onLastPath.assign(numNodes, false);
  markLastPath();

  // Incidence lists of the slack arcs (self loops change with no potential).
  incidenceStart.assign(numNodes + 1, 0);
  for (unsigned k = 0; k < numRows; ++k) {
    if (rows[k].tail == rows[k].head)
      continue;
    ++incidenceStart[rows[k].tail + 1];
    ++incidenceStart[rows[k].head + 1];
  }
  for (unsigned v = 0; v < numNodes; ++v)
    incidenceStart[v + 1] += incidenceStart[v];
  incidence.resize(incidenceStart[numNodes]);
  std::vector<unsigned> fill(incidenceStart.begin(), incidenceStart.end() - 1);
  for (unsigned k = 0; k < numRows; ++k) {
    if (rows[k].tail == rows[k].head)
      continue;
    incidence[fill[rows[k].tail]++] = (numOps + k) << 1;
    incidence[fill[rows[k].head]++] = ((numOps + k) << 1) | 1;
  }

  queued.assign(numRows, false);
  if (supported)
    enqueueAllRows();
}

NetworkSimplex::Parts NetworkSimplex::arcValue(unsigned var) const {
  const Parts &head = potential[arcs[var].head];
  const Parts &tail = potential[arcs[var].tail];
  Parts value;
  value.c = head.c - tail.c + arcs[var].constant;
  value.s = head.s - tail.s;
  value.t = head.t - tail.t + arcs[var].tCoefficient;
  return value;
}

int NetworkSimplex::objectiveEntry(unsigned child) const {
  if (!onLastPath[child])
    return 0;
  return pointsAwayFromRoot(parentArc[child], child) ? 1 : -1;
}

void NetworkSimplex::detachChild(unsigned node) {
  unsigned p = parent[node];
  if (p == kNoNode)
    return;
  if (prevSibling[node] != kNoNode)
    nextSibling[prevSibling[node]] = nextSibling[node];
  else
    firstChild[p] = nextSibling[node];
  if (nextSibling[node] != kNoNode)
    prevSibling[nextSibling[node]] = prevSibling[node];
  nextSibling[node] = prevSibling[node] = kNoNode;
}

void NetworkSimplex::attachChild(unsigned p, unsigned node) {
  prevSibling[node] = kNoNode;
  nextSibling[node] = firstChild[p];
  if (firstChild[p] != kNoNode)
    prevSibling[firstChild[p]] = node;
  firstChild[p] = node;
}

void NetworkSimplex::collectSubtree(unsigned top,
                                    llvm::SmallVectorImpl<unsigned> &nodes) {
  nodes.clear();
  nodes.push_back(top);
  for (size_t i = 0; i < nodes.size(); ++i)
    for (unsigned c = firstChild[nodes[i]]; c != kNoNode; c = nextSibling[c])
      nodes.push_back(c);
}

void NetworkSimplex::markLastPath() {
  for (unsigned node : lastPath)
    onLastPath[node] = false;
  lastPath.clear();
  if (lastVar >= numOps)
    return;
  for (unsigned node = lastVar; node != root; node = parent[node]) {
    onLastPath[node] = true;
    lastPath.push_back(node);
  }
}

bool NetworkSimplex::checkMagnitude(const Parts &p) {
  int64_t absC = std::abs(int64_t(p.c)), absT = std::abs(int64_t(p.t));
  maxAbsTCoefficient = std::max(maxAbsTCoefficient, absT);
  if (absC > kMagnitudeLimit || absT > kMagnitudeLimit ||
      absT * std::abs(int64_t(T)) > kMagnitudeLimit)
    supported = false;
  return supported;
}

bool NetworkSimplex::checkT() {
  int64_t absT = std::abs(int64_t(T));
  if (absT > kMagnitudeLimit || maxAbsTCoefficient * absT > kMagnitudeLimit)
    supported = false;
  return supported;
}

void NetworkSimplex::enqueueRow(unsigned row) {
  if (queued[row] || evaluate(arcValue(rowVariable[row])) >= 0)
    return;
  queued[row] = true;
  candidates.push(row);
}

void NetworkSimplex::enqueueRowsAround(llvm::ArrayRef<unsigned> nodes) {
  for (unsigned node : nodes) {
    if (node < numOps && arcs[node].basic)
      enqueueRow(arcs[node].position);
    for (unsigned i = incidenceStart[node], e = incidenceStart[node + 1];
         i != e; ++i) {
      unsigned var = incidence[i] >> 1;
      if (arcs[var].basic)
        enqueueRow(arcs[var].position);
    }
  }
}

void NetworkSimplex::enqueueRowsAfterShift(llvm::ArrayRef<unsigned> nodes,
                                           int64_t change) {
  // Moving the nodes by `change` moves the value of an arc that enters them
  // by +change and of an arc that leaves them by -change; only a decrease
  // can make a row negative. Arcs with both ends among the nodes keep their
  // values and are looked at in vain.
  if (change == 0)
    return;
  for (unsigned node : nodes) {
    if (change < 0 && node < numOps && arcs[node].basic)
      enqueueRow(arcs[node].position);
    bool wantHead = change < 0;
    for (unsigned i = incidenceStart[node], e = incidenceStart[node + 1];
         i != e; ++i) {
      unsigned entry = incidence[i];
      unsigned var = entry >> 1;
      if (bool(entry & 1) == wantHead && arcs[var].basic)
        enqueueRow(arcs[var].position);
    }
  }
}

void NetworkSimplex::enqueueAllRows() {
  for (unsigned k = 0; k < numRows; ++k)
    enqueueRow(k);
}

std::optional<unsigned> NetworkSimplex::findPivotColumn(unsigned row,
                                                        bool allowPositive) {
  unsigned basic = rowVariable[row];
  unsigned x = arcs[basic].tail, y = arcs[basic].head;
  std::optional<unsigned> bestColumn;
  int bestRatio = 0;

  // Tree arc `arc` links `child` to its parent and has entry `entry` in the
  // row. Among the candidates the greatest ratio wins, ties going to the
  // lowest column, exactly as a scan of the columns in increasing order that
  // takes only strictly greater ratios.
  auto consider = [&](unsigned arc, unsigned child, int entry) {
    if (arc < numOps && fixedTimes[arc])
      return;
    if (!(entry < 0 || (allowPositive && entry != 0)))
      return;
    int ratio = objectiveEntry(child) / entry;
    unsigned column = arcs[arc].position;
    if (!bestColumn || ratio > bestRatio ||
        (ratio == bestRatio && column < *bestColumn)) {
      bestColumn = column;
      bestRatio = ratio;
    }
  };

  // Walk both ends up to their meeting node: arcs on the tail side have the
  // entry s(a), arcs on the head side -s(a).
  while (x != y) {
    if (depth[x] >= depth[y]) {
      unsigned arc = parentArc[x];
      consider(arc, x, pointsAwayFromRoot(arc, x) ? 1 : -1);
      x = parent[x];
    } else {
      unsigned arc = parentArc[y];
      consider(arc, y, pointsAwayFromRoot(arc, y) ? -1 : 1);
      y = parent[y];
    }
  }
  return bestColumn;
}

void NetworkSimplex::pivot(unsigned row, unsigned column) {
  unsigned leaving = rowVariable[row];        // enters the tree
  unsigned entering = columnVariable[column]; // leaves the tree

  // The subtree U below the entering arc is cut off; it holds exactly one end
  // of the leaving arc, at which it is hung again.
  unsigned cutChild = arcs[entering].head;
  if (cutChild == root || parentArc[cutChild] != entering)
    cutChild = arcs[entering].tail;
  assert(parentArc[cutChild] == entering && "entering arc not in the tree");

  auto isBelowCut = [&](unsigned node) {
    while (depth[node] > depth[cutChild])
      node = parent[node];
    return node == cutChild;
  };
  unsigned inside = arcs[leaving].tail, outside = arcs[leaving].head;
  if (!isBelowCut(inside))
    std::swap(inside, outside);
  assert(isBelowCut(inside) && !isBelowCut(outside) &&
         "leaving arc does not cross the cut");

  bool lastMoves = onLastPath[cutChild];
  detachChild(cutChild);

  // Re-root U at `inside`: reverse the parent links on its path up to
  // `cutChild`, then hang it below `outside` through the leaving arc.
  unsigned prevNode = outside, prevArc = leaving, node = inside;
  while (true) {
    unsigned nextNode = parent[node], nextArc = parentArc[node];
    if (node != cutChild)
      detachChild(node);
    parent[node] = prevNode;
    parentArc[node] = prevArc;
    attachChild(prevNode, node);
    if (node == cutChild)
      break;
    prevNode = node;
    prevArc = nextArc;
    node = nextNode;
  }

  // The leaving arc becomes tight (value 0); U's internal arcs keep their
  // values, so all of U shifts by one amount.
  Parts fromOutside = potential[outside];
  Parts newInside;
  if (arcs[leaving].tail == outside) {
    newInside.c = fromOutside.c - arcs[leaving].constant;
    newInside.s = fromOutside.s;
    newInside.t = fromOutside.t - arcs[leaving].tCoefficient;
  } else {
    newInside.c = fromOutside.c + arcs[leaving].constant;
    newInside.s = fromOutside.s;
    newInside.t = fromOutside.t + arcs[leaving].tCoefficient;
  }
  Parts shift;
  shift.c = newInside.c - potential[inside].c;
  shift.s = newInside.s - potential[inside].s;
  shift.t = newInside.t - potential[inside].t;

  collectSubtree(inside, scratchNodes);
  for (unsigned member : scratchNodes) {
    depth[member] = depth[parent[member]] + 1;
    Parts &p = potential[member];
    p.c += shift.c;
    p.s += shift.s;
    p.t += shift.t;
    checkMagnitude(p);
  }

  arcs[leaving].basic = false;
  arcs[leaving].position = column;
  columnVariable[column] = leaving;
  arcs[entering].basic = true;
  arcs[entering].position = row;
  rowVariable[row] = entering;

  enqueueRow(row);
  enqueueRowsAfterShift(scratchNodes, evaluate(shift));
  if (lastMoves)
    markLastPath();
}

NetworkSimplex::Result NetworkSimplex::solveOnTree() {
  if (!supported)
    return Result::Unsupported;
  while (true) {
    if (numRows == 0)
      return Result::Success;

    // The lowest-numbered negative row.
    std::optional<unsigned> pivotRow;
    while (!candidates.empty()) {
      unsigned row = candidates.top();
      if (evaluate(arcValue(rowVariable[row])) < 0) {
        pivotRow = row;
        break;
      }
      candidates.pop();
      queued[row] = false;
    }
    if (!pivotRow)
      return Result::Success;

    if (std::optional<unsigned> column = findPivotColumn(*pivotRow, false)) {
      // The dense tableau, which takes over, reports a run that does not
      // end.
      if (++pivotCount > pivotLimit) {
        supported = false;
        return Result::Unsupported;
      }
      LLVM_DEBUG(llvm::dbgs()
                 << "pivot on constraint row " << *pivotRow
                 << ": the arc of variable " << rowVariable[*pivotRow]
                 << " enters the tree, the arc of "
                 << "variable " << columnVariable[*column] << " leaves it\n");
      pivot(*pivotRow, *column);
      if (!supported)
        return Result::Unsupported;
      continue;
    }

    // Only a larger T can repair the row.
    Parts value = arcValue(rowVariable[*pivotRow]);
    if (value.t <= 0)
      return Result::Failure;
    int32_t constant = static_cast<int32_t>(value.c);
    int32_t coefficient = static_cast<int32_t>(value.t);
    int32_t q = (~constant) / coefficient;
    if (q < T)
      return Result::Failure;
    LLVM_DEBUG(llvm::dbgs()
               << "constraint row " << *pivotRow << " has no pivot: raise T "
               << T << " -> " << q + 1 << "\n");
    T = q + 1;
    if (!checkT())
      return Result::Unsupported;
    enqueueAllRows();
  }
}

NetworkSimplex::Result NetworkSimplex::scheduleAtOnTree(unsigned variable,
                                                        unsigned timeStep) {
  if (!supported || int64_t(timeStep) > kMagnitudeLimit) {
    supported = false;
    return Result::Unsupported;
  }
  fixedTimes[variable] = timeStep;
  LLVM_DEBUG(llvm::dbgs() << "fix variable " << variable << " at step "
                          << timeStep << "\n");

  // A basic variable leaves the basis first.
  if (arcs[variable].basic) {
    unsigned row = arcs[variable].position;
    std::optional<unsigned> column = findPivotColumn(row, true);
    if (!column) {
      fixedTimes[variable].reset();
      return Result::Failure;
    }
    if (++pivotCount > pivotLimit) {
      supported = false;
      return Result::Unsupported;
    }
    pivot(row, *column);
    if (!supported)
      return Result::Unsupported;
  }

  // The variable's arc R -> variable takes the value S: everything below it
  // gains S once.
  collectSubtree(variable, scratchNodes);
  for (unsigned member : scratchNodes)
    potential[member].s += 1;
  S = static_cast<int>(timeStep);
  enqueueRowsAfterShift(scratchNodes, S);

  Result result = solveOnTree();
  S = 0;
  if (result == Result::Unsupported)
    return result;

  collectSubtree(variable, scratchNodes);
  if (result == Result::Success) {
    for (unsigned member : scratchNodes) {
      Parts &p = potential[member];
      p.c = static_cast<int32_t>(p.c + int64_t(timeStep) * p.s);
      p.s = 0;
      if (!checkMagnitude(p))
        return Result::Unsupported;
    }
    return Result::Success;
  }

  // Withdraw the fix and solve again without it.
  for (unsigned member : scratchNodes)
    potential[member].s = 0;
  fixedTimes[variable].reset();
  enqueueRowsAround(scratchNodes);
  if (solveOnTree() == Result::Unsupported)
    return Result::Unsupported;
  return Result::Failure;
}

LogicalResult NetworkSimplex::solve() {
  return mlir::success(solveOnTree() == Result::Success);
}

LogicalResult NetworkSimplex::scheduleAt(unsigned variable, unsigned timeStep) {
  return mlir::success(scheduleAtOnTree(variable, timeStep) == Result::Success);
}

unsigned NetworkSimplex::computeStartTime(unsigned variable) const {
  if (arcs[variable].basic)
    return static_cast<unsigned>(
        static_cast<int32_t>(evaluate(potential[variable])));
  if (fixedTimes[variable])
    return *fixedTimes[variable];
  return 0;
}
