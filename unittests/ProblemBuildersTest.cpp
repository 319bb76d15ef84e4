//===- ProblemBuildersTest.cpp - Problems built from MLIR programs -------===//
//
// Loops and blocks of ordinary func/scf/affine/memref IR, built into
// problems with the default target model. The dependences are read back as
// (source, destination, distance) triples by the `name` attributes of the
// operations, so each case states the whole expected dependence set of the
// operations it names.
//
//===----------------------------------------------------------------------===//

#include "TestUtilities.h"

#include "scheduling/IR/ProblemBuilders.h"

#include "mlir/Dialect/Affine/IR/AffineOps.h"
#include "mlir/Dialect/Arith/IR/Arith.h"
#include "mlir/Dialect/Func/IR/FuncOps.h"
#include "mlir/Dialect/Math/IR/Math.h"
#include "mlir/Dialect/MemRef/IR/MemRef.h"
#include "mlir/Dialect/SCF/IR/SCF.h"

#include <random>
#include <set>
#include <tuple>

using namespace morva::scheduling;
using namespace morva::scheduling::test;

namespace {

/// An expected dependence by operation names; distance 0 is one within the
/// iteration.
struct DepRow {
  const char *src;
  const char *dst;
  unsigned distance;
};

using DepSet = std::set<std::tuple<std::string, std::string, unsigned>>;

class ProblemBuildersTest : public SchedulingTest {
protected:
  ProblemBuildersTest() {
    context.loadDialect<mlir::affine::AffineDialect, mlir::arith::ArithDialect,
                        mlir::func::FuncDialect, mlir::math::MathDialect,
                        mlir::memref::MemRefDialect, mlir::scf::SCFDialect>();
  }

  /// The loop named `name` of the parsed module.
  mlir::LoopLikeOpInterface loop(llvm::StringRef name) {
    return mlir::cast<mlir::LoopLikeOpInterface>(op(name));
  }

  /// Every dependence of `prob` between two named operations, def-use and
  /// auxiliary alike, with its distance (0 when unset or not cyclic).
  static DepSet getNamedDependences(Problem &prob) {
    auto *cyclic = dynamic_cast<CyclicProblem *>(&prob);
    DepSet result;
    for (Operation *dst : prob.getOperations())
      for (detail::Dependence dep : prob.getDependences(dst)) {
        Operation *src = dep.getSource();
        if (!src->hasAttr("name") || !dst->hasAttr("name"))
          continue;
        unsigned distance = cyclic ? cyclic->getDistance(dep).value_or(0) : 0;
        result.insert({nameOf(src), nameOf(dst), distance});
      }
    return result;
  }

  static DepSet toSet(llvm::ArrayRef<DepRow> rows) {
    DepSet result;
    for (const DepRow &row : rows)
      result.insert({row.src, row.dst, row.distance});
    return result;
  }

  /// The dependences that the modulo problem of loop "loop" in `ir` has
  /// between named operations.
  DepSet getLoopDependences(llvm::StringRef ir) {
    if (!parse(ir))
      return {};
    ModuloProblem prob(op("loop"));
    EXPECT_TRUE(succeeded(
        buildProblemFromLoop(prob, loop("loop"), TargetModel::getDefault())));
    return getNamedDependences(prob);
  }
};

/// The least distance sum of a non-empty dependence chain from each of `ops`
/// to each other (Floyd-Warshall), through dependences between them only;
/// `none` where no chain exists.
constexpr unsigned none = ~0u;
static std::vector<std::vector<unsigned>>
getLeastDistances(CyclicProblem &prob, llvm::ArrayRef<Operation *> ops) {
  std::vector<std::vector<unsigned>> least(
      ops.size(), std::vector<unsigned>(ops.size(), none));
  for (unsigned v = 0; v < ops.size(); ++v)
    for (detail::Dependence dep : prob.getDependences(ops[v])) {
      const auto *src = llvm::find(ops, dep.getSource());
      if (src == ops.end())
        continue;
      unsigned &entry = least[src - ops.begin()][v];
      entry = std::min(entry, prob.getDistance(dep).value_or(0));
    }
  for (unsigned k = 0; k < ops.size(); ++k)
    for (unsigned u = 0; u < ops.size(); ++u)
      for (unsigned v = 0; v < ops.size(); ++v)
        if (least[u][k] != none && least[k][v] != none)
          least[u][v] = std::min(least[u][v], least[u][k] + least[k][v]);
  return least;
}

} // namespace

// Loop-carried dependences through iter_args: an accumulator depends on
// itself at distance 1, and a value passed on through a delay line of
// iter_args reaches the users of each stage one iteration later.
TEST_F(ProblemBuildersTest, IterArgDistances) {
  const char *ir = R"mlir(
func.func @f(%x: memref<64xf32>, %c: f32, %n: index) -> f32 {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %r:4 = scf.for %i = %c0 to %n step %c1
      iter_args(%a = %c, %b = %c, %d = %c, %acc = %c) -> (f32, f32, f32, f32) {
    %v = memref.load %x[%i] {name = "ld"} : memref<64xf32>
    %m1 = arith.mulf %a, %c {name = "use1"} : f32
    %m2 = arith.mulf %b, %c {name = "use2"} : f32
    %m3 = arith.mulf %d, %c {name = "use3"} : f32
    %s = arith.addf %acc, %m3 {name = "acc"} : f32
    scf.yield {name = "yield"} %v, %a, %b, %s : f32, f32, f32, f32
  } {name = "loop"}
  return %r#3 : f32
}
)mlir";
  DepSet expected = toSet({
      {"ld", "use1", 1},    // %a: what was loaded one iteration ago
      {"ld", "use2", 2},    // %b: two iterations ago
      {"ld", "use3", 3},    // %d: three iterations ago
      {"acc", "acc", 1},    // the accumulator
      {"use3", "acc", 0},   // def-use
      {"ld", "yield", 0},   // def-use into the yield
      {"acc", "yield", 0},  // def-use into the yield
      {"use1", "yield", 0}, // sinks
      {"use2", "yield", 0},
  });
  EXPECT_EQ(getLoopDependences(ir), expected);
}

// Distances between affine accesses of one memref come from the affine
// dependence analysis, in iterations of the loop (not induction variable
// units); distinct allocations are independent.
TEST_F(ProblemBuildersTest, AffineDistances) {
  struct Case {
    const char *what;
    const char *body;
    std::vector<DepRow> deps;
  };
  // In each body "ld" and "st" are the only memory accesses.
  const Case cases[] = {
      {"a[i] = a[i-1] + x: the store feeds the next iteration's load",
       "affine.for %i = 1 to 64 {\n"
       "  %v = affine.load %A[%i - 1] {name = \"ld\"} : memref<64xf32>\n"
       "  %w = arith.addf %v, %x {name = \"add\"} : f32\n"
       "  affine.store %w, %A[%i] {name = \"st\"} : memref<64xf32>\n"
       "} {name = \"loop\"}",
       {{"ld", "add", 0}, {"add", "st", 0}, {"st", "ld", 1}}},
      {"a[i+2] = a[i] + x: distance 2",
       "affine.for %i = 0 to 62 {\n"
       "  %v = affine.load %A[%i] {name = \"ld\"} : memref<64xf32>\n"
       "  %w = arith.addf %v, %x {name = \"add\"} : f32\n"
       "  affine.store %w, %A[%i + 2] {name = \"st\"} : memref<64xf32>\n"
       "} {name = \"loop\"}",
       {{"ld", "add", 0}, {"add", "st", 0}, {"st", "ld", 2}}},
      {"a[i] = a[i] + x: the load precedes the store, nothing crosses",
       "affine.for %i = 0 to 64 {\n"
       "  %v = affine.load %A[%i] {name = \"ld\"} : memref<64xf32>\n"
       "  %w = arith.addf %v, %x {name = \"add\"} : f32\n"
       "  affine.store %w, %A[%i] {name = \"st\"} : memref<64xf32>\n"
       "} {name = \"loop\"}",
       {{"ld", "add", 0}, {"add", "st", 0}, {"ld", "st", 0}}},
      {"step 2, a[i] = a[i-2] + x: one iteration apart",
       "affine.for %i = 2 to 64 step 2 {\n"
       "  %v = affine.load %A[%i - 2] {name = \"ld\"} : memref<64xf32>\n"
       "  %w = arith.addf %v, %x {name = \"add\"} : f32\n"
       "  affine.store %w, %A[%i] {name = \"st\"} : memref<64xf32>\n"
       "} {name = \"loop\"}",
       {{"ld", "add", 0}, {"add", "st", 0}, {"st", "ld", 1}}},
      {"b[i] = a[i-1] + x with distinct allocations: no memory dependence",
       "affine.for %i = 1 to 64 {\n"
       "  %v = affine.load %A[%i - 1] {name = \"ld\"} : memref<64xf32>\n"
       "  %w = arith.addf %v, %x {name = \"add\"} : f32\n"
       "  affine.store %w, %B[%i] {name = \"st\"} : memref<64xf32>\n"
       "} {name = \"loop\"}",
       {{"ld", "add", 0}, {"add", "st", 0}}},
      {"inner loop of a nest: distances along the inner loop only",
       "affine.for %j = 0 to 8 {\n"
       "  affine.for %i = 1 to 64 {\n"
       "    %v = affine.load %A[%i - 1] {name = \"ld\"} : memref<64xf32>\n"
       "    %w = arith.addf %v, %x {name = \"add\"} : f32\n"
       "    affine.store %w, %A[%i] {name = \"st\"} : memref<64xf32>\n"
       "  } {name = \"loop\"}\n"
       "}",
       {{"ld", "add", 0}, {"add", "st", 0}, {"st", "ld", 1}}},
      {"inner loop of an affine.parallel: its own loop is the second",
       "affine.parallel (%k) = (0) to (4) {\n"
       "  affine.for %i = 2 to 64 {\n"
       "    %v = affine.load %A[%i - 2] {name = \"ld\"} : memref<64xf32>\n"
       "    %w = arith.addf %v, %x {name = \"add\"} : f32\n"
       "    affine.store %w, %A[%i] {name = \"st\"} : memref<64xf32>\n"
       "  } {name = \"loop\"}\n"
       "}",
       {{"ld", "add", 0}, {"add", "st", 0}, {"st", "ld", 2}}},
      {"affine accesses in an scf.for: every iteration may meet every other",
       "affine.for %j = 0 to 8 {\n"
       "  scf.for %i = %c0 to %n step %c1 {\n"
       "    %v = affine.load %A[%j] {name = \"ld\"} : memref<64xf32>\n"
       "    %w = arith.addf %v, %x {name = \"add\"} : f32\n"
       "    affine.store %w, %A[%j] {name = \"st\"} : memref<64xf32>\n"
       "  } {name = \"loop\"}\n"
       "}",
       {{"ld", "add", 0}, {"add", "st", 0}, {"ld", "st", 0}, {"st", "ld", 1}}},
      {"a loaded value stored two iterations later through memory and one "
       "later through iter_args: the least distance holds",
       "%r = affine.for %i = 2 to 64 iter_args(%prev = %x) -> f32 {\n"
       "  %v = affine.load %A[%i] {name = \"ld\"} : memref<64xf32>\n"
       "  affine.store %prev, %A[%i - 2] {name = \"st\"} : memref<64xf32>\n"
       "  affine.yield %v : f32\n"
       "} {name = \"loop\"}",
       {{"ld", "st", 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string ir = "func.func @f(%x: f32, %n: index) {\n"
                     "  %c0 = arith.constant 0 : index\n"
                     "  %c1 = arith.constant 1 : index\n"
                     "  %A = memref.alloc() : memref<64xf32>\n"
                     "  %B = memref.alloc() : memref<64xf32>\n" +
                     std::string(c.body) + "\n  return\n}\n";
    DepSet deps = getLoopDependences(ir);
    // Only the dependences among the named operations are compared; the
    // store is a sink and reaches the yield, which has no name.
    EXPECT_EQ(deps, toSet(c.deps));
  }
}

// Accesses that the affine analysis does not cover are ordered
// conservatively: within the iteration in program order, and from the later
// one to the earlier one of the next iteration. Function arguments and
// globals may alias; local allocations, `llvm.noalias` arguments and
// distinct globals do not.
TEST_F(ProblemBuildersTest, ConservativeMemoryDependences) {
  const char *ir = R"mlir(
memref.global "private" @g : memref<64xf32>
memref.global "private" @h : memref<64xf32>
func.func @f(%A: memref<64xf32>, %B: memref<64xf32>,
             %R: memref<64xf32> {llvm.noalias}, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %L = memref.alloca() : memref<64xf32>
  %G = memref.get_global @g : memref<64xf32>
  %H = memref.get_global @h : memref<64xf32>
  scf.for %i = %c0 to %n step %c1 {
    %a = memref.load %A[%i] {name = "ldA"} : memref<64xf32>
    memref.store %a, %B[%i] {name = "stB"} : memref<64xf32>
    %l = memref.load %L[%i] {name = "ldL"} : memref<64xf32>
    memref.store %l, %G[%i] {name = "stG"} : memref<64xf32>
    %h = memref.load %H[%i] {name = "ldH"} : memref<64xf32>
    memref.store %h, %R[%i] {name = "stR"} : memref<64xf32>
  } {name = "loop"}
  return
}
)mlir";
  DepSet expected = toSet({
      {"ldA", "stB", 0}, // def-use, and the load comes before the store
      {"stB", "ldA", 1}, // B may be A: the store feeds the next load
      {"ldL", "stG", 0}, // def-use only: the local buffer aliases nothing
      {"stB", "stG", 0}, // B may be the global @g
      {"stG", "stB", 1},
      {"stG", "ldA", 1}, // and so may A (ldA -> stB -> stG orders the
                         // iteration: the chain needs no edge of its own)
      {"stB", "ldH", 0}, // B may be @h; @g and @h are distinct
      {"ldH", "stB", 1},
      {"ldH", "stR", 0}, // def-use only: R is no other argument's memory
  });
  DepSet deps = getLoopDependences(ir);
  // Dependences into the yield are the sink edges, checked elsewhere.
  EXPECT_EQ(deps, expected);
}

// An allocation or a noalias argument is exclusive only while no other value
// comes to refer to its memory: passed on through iter_args or a select, it
// may be what another memref accesses.
TEST_F(ProblemBuildersTest, EscapedMemoryMayAlias) {
  struct Case {
    const char *what;
    const char *loop;
  };
  // In each loop "ld" reads through another value than the %M that "st"
  // writes, and that value may be %M.
  const Case cases[] = {
      {"an allocation carried in iter_args",
       "%M = memref.alloca() : memref<64xf32>\n"
       "scf.for %i = %c0 to %n step %c1 iter_args(%buf = %M) -> memref<64xf32> "
       "{\n"
       "  %v = memref.load %buf[%i] {name = \"ld\"} : memref<64xf32>\n"
       "  memref.store %v, %M[%i] {name = \"st\"} : memref<64xf32>\n"
       "  scf.yield %buf : memref<64xf32>\n"
       "} {name = \"loop\"}"},
      {"a noalias argument chosen by a select",
       "%M = memref.cast %R : memref<64xf32> to memref<64xf32>\n"
       "%buf = arith.select %p, %R, %A : memref<64xf32>\n"
       "scf.for %i = %c0 to %n step %c1 {\n"
       "  %v = memref.load %buf[%i] {name = \"ld\"} : memref<64xf32>\n"
       "  memref.store %v, %M[%i] {name = \"st\"} : memref<64xf32>\n"
       "} {name = \"loop\"}"},
      {"a noalias argument chosen by a select behind a cast",
       "%C = memref.cast %R : memref<64xf32> to memref<64xf32>\n"
       "%buf = arith.select %p, %C, %A : memref<64xf32>\n"
       "scf.for %i = %c0 to %n step %c1 {\n"
       "  %v = memref.load %buf[%i] {name = \"ld\"} : memref<64xf32>\n"
       "  memref.store %v, %R[%i] {name = \"st\"} : memref<64xf32>\n"
       "} {name = \"loop\"}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string ir = "func.func @f(%A: memref<64xf32>,\n"
                     "    %R: memref<64xf32> {llvm.noalias}, %n: index,\n"
                     "    %p: i1) {\n"
                     "  %c0 = arith.constant 0 : index\n"
                     "  %c1 = arith.constant 1 : index\n" +
                     std::string(c.loop) + "\n  return\n}\n";
    EXPECT_EQ(getLoopDependences(ir),
              toSet({{"ld", "st", 0}, {"st", "ld", 1}}));
  }
}

// Under distinct-arguments every argument that is only accessed is its own
// memory, as if marked llvm.noalias: of the loop above only the def-use
// dependences are left, for the arguments no longer meet each other or the
// globals.
TEST_F(ProblemBuildersTest, DistinctArguments) {
  const char *ir = R"mlir(
memref.global "private" @g : memref<64xf32>
func.func @f(%A: memref<64xf32>, %B: memref<64xf32>, %C: memref<64xf32>,
             %p: i1, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %G = memref.get_global @g : memref<64xf32>
  %E = arith.select %p, %C, %G : memref<64xf32>
  scf.for %i = %c0 to %n step %c1 {
    %a = memref.load %A[%i] {name = "ldA"} : memref<64xf32>
    memref.store %a, %B[%i] {name = "stB"} : memref<64xf32>
    %g = memref.load %G[%i] {name = "ldG"} : memref<64xf32>
    memref.store %g, %E[%i] {name = "stE"} : memref<64xf32>
  } {name = "loop"}
  return
}
)mlir";
  ASSERT_TRUE(parse(ir));
  ModuloProblem prob(op("loop"));
  ProblemBuildOptions options;
  options.distinctArguments = true;
  ASSERT_TRUE(succeeded(buildProblemFromLoop(
      prob, loop("loop"), TargetModel::getDefault(), options)));
  // %C escapes into a select, so it may still be the global that %E is.
  EXPECT_EQ(getNamedDependences(prob), toSet({
                                           {"ldA", "stB", 0},
                                           {"ldG", "stE", 0},
                                           {"stE", "ldG", 1},
                                       }));
}

// The builder reports each memory dependence with the accesses behind it,
// and whether it stands only because two memrefs may alias: distinct
// arguments may, one memref is one memory, and a dependence that another
// pair of accesses also demands at its distance does not stand on aliasing
// alone. A noalias mark helps only an argument that does not escape.
TEST_F(ProblemBuildersTest, MemoryDependenceNotes) {
  /// An expected note: the ends by name, the distance, whether it stands on
  /// aliasing alone and whether a noalias mark would remove it.
  using NoteRow = std::tuple<std::string, std::string, unsigned, bool, bool>;
  struct Case {
    const char *what;
    const char *body;
    std::vector<NoteRow> notes;
  };
  const Case cases[] = {
      {"two arguments",
       "%v = memref.load %X[%i] {name = \"ld\"} : memref<64xf32>\n"
       "memref.store %v, %Y[%i] {name = \"st\"} : memref<64xf32>\n",
       {{"ld", "st", 0, true, true}, {"st", "ld", 1, true, true}}},
      {"one memref",
       "%v = memref.load %X[%i] {name = \"ld\"} : memref<64xf32>\n"
       "memref.store %v, %X[%i] {name = \"st\"} : memref<64xf32>\n",
       {{"ld", "st", 0, false, false}, {"st", "ld", 1, false, false}}},
      {"one argument and its view",
       "%V = memref.cast %X : memref<64xf32> to memref<?xf32>\n"
       "%v = memref.load %X[%i] {name = \"ld\"} : memref<64xf32>\n"
       "memref.store %v, %V[%i] {name = \"st\"} : memref<?xf32>\n",
       {{"ld", "st", 0, false, false}, {"st", "ld", 1, false, false}}},
      // The if stores to both: to %Y, and to %X as the load reads, which
      // needs no aliasing; its two stores order its next instance only if
      // %X and %Y alias.
      {"an if that stores to both",
       "%v = memref.load %X[%i] {name = \"ld\"} : memref<64xf32>\n"
       "%w = arith.addf %v, %v : f32\n"
       "scf.if %p {\n"
       "  memref.store %w, %Y[%i] : memref<64xf32>\n"
       "  memref.store %w, %X[%i] : memref<64xf32>\n"
       "} {name = \"if\"}\n",
       {{"ld", "if", 0, false, false},
        {"if", "ld", 1, false, false},
        {"if", "if", 1, true, true}}},
      // The if uses the loaded value, which orders it after the load
      // whatever the memrefs are.
      {"an if that stores the loaded value to the other",
       "%v = memref.load %X[%i] {name = \"ld\"} : memref<64xf32>\n"
       "scf.if %p {\n"
       "  memref.store %v, %Y[%i] : memref<64xf32>\n"
       "} {name = \"if\"}\n",
       {{"ld", "if", 0, false, false}, {"if", "ld", 1, true, true}}},
      // A global may be any argument; marking the argument would tell them
      // apart.
      {"an argument and a global",
       "%G = memref.get_global @g : memref<64xf32>\n"
       "%v = memref.load %G[%i] {name = \"ld\"} : memref<64xf32>\n"
       "memref.store %v, %Y[%i] {name = \"st\"} : memref<64xf32>\n",
       {{"ld", "st", 0, true, true}, {"st", "ld", 1, true, true}}},
      // %Y escapes into the select, so marking it would not help; %S is no
      // argument at all.
      {"an escaping argument",
       "%S = arith.select %p, %X, %Y : memref<64xf32>\n"
       "%v = memref.load %S[%i] {name = \"ld\"} : memref<64xf32>\n"
       "memref.store %v, %Y[%i] {name = \"st\"} : memref<64xf32>\n",
       {{"ld", "st", 0, true, false}, {"st", "ld", 1, true, false}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string ir = "memref.global \"private\" @g : memref<64xf32>\n"
                     "func.func @f(%X: memref<64xf32>, %Y: memref<64xf32>,\n"
                     "             %p: i1, %n: index) {\n"
                     "  %c0 = arith.constant 0 : index\n"
                     "  %c1 = arith.constant 1 : index\n"
                     "  scf.for %i = %c0 to %n step %c1 {\n" +
                     std::string(c.body) +
                     "  } {name = \"loop\"}\n  return\n}\n";
    ASSERT_TRUE(parse(ir));
    ModuloProblem prob(op("loop"));
    ProblemBuildNotes notes;
    ASSERT_TRUE(succeeded(buildProblemFromLoop(
        prob, loop("loop"), TargetModel::getDefault(), {}, &notes)));
    std::vector<NoteRow> got;
    for (const MemoryDependence &dep : notes.memoryDependences) {
      // Every note is a dependence of the problem, with its distance.
      bool inserted = false;
      for (detail::Dependence problemDep : prob.getDependences(dep.destination))
        inserted |= problemDep.isAuxiliary() &&
                    problemDep.getSource() == dep.source &&
                    prob.getDistance(problemDep).value_or(0) == dep.distance;
      EXPECT_TRUE(inserted);
      EXPECT_TRUE(dep.sourceMemref && dep.destinationMemref);
      EXPECT_EQ(notes.lookupMemoryDependence(dep.source, dep.destination),
                &dep);
      got.emplace_back(nameOf(dep.source), nameOf(dep.destination),
                       dep.distance, dep.mayAlias, dep.separableByNoAlias);
    }
    EXPECT_EQ(got, c.notes);
  }
}

// A block is one execution: memory is ordered in program order and nothing
// has a distance, also in a loop body.
TEST_F(ProblemBuildersTest, BlockHasNoDistances) {
  const char *ir = R"mlir(
func.func @f(%A: memref<64xf32>, %n: index) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  scf.for %i = %c0 to %n step %c1 iter_args(%acc = %c0) -> index {
    %a = memref.load %A[%i] {name = "ld"} : memref<64xf32>
    memref.store %a, %A[%acc] {name = "st"} : memref<64xf32>
    %next = arith.addi %acc, %c1 {name = "inc"} : index
    scf.yield %next : index
  } {name = "loop"}
  return
}
)mlir";
  ASSERT_TRUE(parse(ir));
  Operation *loopOp = op("loop");
  SharedOperatorsProblem prob(loopOp);
  FailureOr<Operation *> lastOp = buildProblemFromBlock(
      prob, loopOp->getRegion(0).front(), TargetModel::getDefault());
  ASSERT_TRUE(succeeded(lastOp));
  EXPECT_EQ(*lastOp, &loopOp->getRegion(0).front().back());
  EXPECT_EQ(getNamedDependences(prob), toSet({{"ld", "st", 0}}));
  // The port is shared, and the problem is one the schedulers accept.
  EXPECT_TRUE(succeeded(prob.check()));
  ASSERT_TRUE(succeeded(scheduleSimplex(prob, *lastOp)));
  EXPECT_TRUE(succeeded(prob.verify()));
}

// An operation holding regions depends on every value used inside them: the
// store inside the scf.if may only start when the multiplication is done,
// and the scf.if costs what its region does and uses the memory port.
TEST_F(ProblemBuildersTest, NestedRegionUses) {
  const char *ir = R"mlir(
func.func @f(%A: memref<64xf32>, %n: index, %c: f32) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %zero = arith.constant 0.0 : f32
  scf.for %i = %c0 to %n step %c1 {
    %a = memref.load %A[%i] {name = "ld"} : memref<64xf32>
    %m = arith.mulf %a, %c {name = "mul"} : f32
    %p = arith.cmpf ogt, %c, %zero {name = "cmp"} : f32
    scf.if %p {
      memref.store %m, %A[%i] : memref<64xf32>
    } {name = "if"}
  } {name = "loop"}
  return
}
)mlir";
  ASSERT_TRUE(parse(ir));
  ModuloProblem prob(op("loop"));
  FailureOr<Operation *> lastOp =
      buildProblemFromLoop(prob, loop("loop"), TargetModel::getDefault());
  ASSERT_TRUE(succeeded(lastOp));
  EXPECT_EQ(getNamedDependences(prob), toSet({{"ld", "mul", 0},
                                              {"mul", "if", 0},
                                              {"cmp", "if", 0},
                                              {"ld", "if", 0},
                                              {"if", "ld", 1}}));
  Operation *ifOp = op("if");
  Problem::OperatorType ifType = *prob.getLinkedOperatorType(ifOp);
  EXPECT_EQ(ifType.getAttr().getValue(), "scf.if#1");
  EXPECT_EQ(prob.getLatency(ifType), 1u);
  auto ifResources = prob.getLinkedResourceTypes(ifOp);
  ASSERT_TRUE(ifResources && ifResources->size() == 1);
  EXPECT_EQ((*ifResources)[0].getAttr().getValue(), "memory port");

  ASSERT_TRUE(succeeded(prob.check()));
  ASSERT_TRUE(succeeded(scheduleSDC(prob, *lastOp)));
  ASSERT_TRUE(succeeded(prob.verify()));
  EXPECT_GE(*prob.getStartTime(ifOp), *prob.getEndTime(op("mul")));
}

// An inner loop is one operation of the outer loop's body, costed as one
// iteration of its own body.
TEST_F(ProblemBuildersTest, InnerLoopIsOneOperation) {
  const char *ir = R"mlir(
func.func @f(%A: memref<8x8xf32>, %n: index, %c: f32) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  scf.for %i = %c0 to %n step %c1 {
    affine.for %j = 0 to 8 {
      %a = affine.load %A[%j, %j] : memref<8x8xf32>
      %m = arith.mulf %a, %c : f32
    } {name = "inner"}
  } {name = "loop"}
  return
}
)mlir";
  ASSERT_TRUE(parse(ir));
  ModuloProblem prob(op("loop"));
  ASSERT_TRUE(succeeded(
      buildProblemFromLoop(prob, loop("loop"), TargetModel::getDefault())));
  Problem::OperatorType opr = *prob.getLinkedOperatorType(op("inner"));
  EXPECT_EQ(opr.getAttr().getValue(), "affine.for#1");
  // The load, then the multiplication.
  EXPECT_EQ(prob.getLatency(opr), 5u);
  EXPECT_TRUE(succeeded(prob.check()));
}

// An operation whose regions both read and write one memref must finish
// before its next instance starts; a single access needs no such edge.
TEST_F(ProblemBuildersTest, RegionAccessesOrderTheNextInstance) {
  const char *ir = R"mlir(
func.func @f(%A: memref<64xf32>, %n: index, %p: i1) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  scf.for %i = %c0 to %n step %c1 {
    scf.if %p {
      %v = memref.load %A[%c0] : memref<64xf32>
      %w = arith.mulf %v, %v : f32
      memref.store %w, %A[%c0] : memref<64xf32>
    } {name = "update"}
    %u = memref.load %A[%i] {name = "ld"} : memref<64xf32>
  } {name = "loop"}
  return
}
)mlir";
  EXPECT_EQ(getLoopDependences(ir), toSet({{"update", "update", 1},
                                           {"update", "ld", 0},
                                           {"ld", "update", 1}}));
}

// Every sink reaches the terminator, so that the modulo schedulers' rule of
// one last operation holds on real IR; operations with successors in the
// iteration get no such edge.
TEST_F(ProblemBuildersTest, SinksReachTerminator) {
  const char *ir = R"mlir(
func.func @f(%A: memref<64xf32>, %B: memref<64xf32>, %n: index, %c: f32) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  scf.for %i = %c0 to %n step %c1 iter_args(%acc = %c) -> f32 {
    %a = memref.load %A[%i] {name = "ld"} : memref<64xf32>
    %m = arith.mulf %a, %c {name = "mul"} : f32
    %unused = arith.addf %m, %c {name = "unused"} : f32
    %s = arith.addf %acc, %a {name = "acc"} : f32
    memref.store %m, %B[%i] {name = "st"} : memref<64xf32>
    scf.yield {name = "yield"} %s : f32
  } {name = "loop"}
  return
}
)mlir";
  ASSERT_TRUE(parse(ir));
  ModuloProblem prob(op("loop"));
  FailureOr<Operation *> lastOp =
      buildProblemFromLoop(prob, loop("loop"), TargetModel::getDefault());
  ASSERT_TRUE(succeeded(lastOp));
  EXPECT_EQ(*lastOp, op("yield"));
  std::set<std::string> intoYield;
  for (detail::Dependence dep : prob.getDependences(*lastOp))
    if (dep.isAuxiliary())
      intoYield.insert(nameOf(dep.getSource()));
  // The constants outside the loop are no operations of the problem; the
  // accumulator reaches the yield through its def-use edge.
  EXPECT_EQ(intoYield, (std::set<std::string>{"unused", "st"}));

  ASSERT_TRUE(succeeded(prob.check()));
  ASSERT_TRUE(succeeded(scheduleSimplex(prob, *lastOp)));
  EXPECT_TRUE(succeeded(prob.verify()));
  expectValidModuloSchedule(prob);
}

// Faults of the IR that the builders cannot model are errors on the
// offending operation, one each.
TEST_F(ProblemBuildersTest, BuilderErrors) {
  struct Case {
    const char *what;
    const char *body;
    const char *errorOn;
    const char *message;
  };
  const Case cases[] = {
      {"an operation with memory effects that the model does not know",
       "scf.for %i = %c0 to %n step %c1 {\n"
       "  memref.copy %A, %B {name = \"copy\"} : memref<64xf32> to "
       "memref<64xf32>\n"
       "} {name = \"loop\"}",
       "copy",
       "'memref.copy' has memory effects and no entry in the target model"},
      {"the same inside a region: reported on the nested operation",
       "scf.for %i = %c0 to %n step %c1 {\n"
       "  scf.if %p {\n"
       "    memref.copy %A, %B {name = \"copy\"} : memref<64xf32> to "
       "memref<64xf32>\n"
       "  }\n"
       "} {name = \"loop\"}",
       "copy",
       "'memref.copy' has memory effects and no entry in the target model"},
      {"an operation that does not describe its effects",
       "scf.for %i = %c0 to %n step %c1 {\n"
       "  \"test.opaque\"() {name = \"opaque\"} : () -> ()\n"
       "} {name = \"loop\"}",
       "opaque",
       "'test.opaque' has unknown memory effects and no entry in the target "
       "model"},
      {"a loop with two regions",
       "scf.while (%j = %c0) : (index) -> index {\n"
       "  %cond = arith.cmpi slt, %j, %n : index\n"
       "  scf.condition(%cond) %j : index\n"
       "} do {\n"
       "^bb0(%j: index):\n"
       "  scf.yield %j : index\n"
       "} attributes {name = \"loop\"}",
       "loop", "unsupported loop: expected one loop region with one block"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string ir =
        "func.func @f(%A: memref<64xf32>, %B: memref<64xf32>, %n: index, "
        "%p: i1) {\n"
        "  %c0 = arith.constant 0 : index\n"
        "  %c1 = arith.constant 1 : index\n" +
        std::string(c.body) + "\n  return\n}\n";
    ASSERT_TRUE(parse(ir));
    ModuloProblem prob(op("loop"));
    EXPECT_TRUE(failed(
        buildProblemFromLoop(prob, loop("loop"), TargetModel::getDefault())));
    ASSERT_EQ(diagnosticOps.size(), 1u);
    EXPECT_EQ(diagnosticOps[0], op(c.errorOn)->getLoc());
    EXPECT_EQ(takeDiagnostics(), std::vector<std::string>{c.message});
  }

  // A block without a terminator has no last operation; the error is on the
  // block's owner.
  ASSERT_TRUE(parse("func.func private @g()"));
  Problem prob(module->getOperation());
  EXPECT_TRUE(failed(buildProblemFromBlock(prob, *module->getBody(),
                                           TargetModel::getDefault())));
  ASSERT_EQ(diagnosticOps.size(), 1u);
  EXPECT_EQ(diagnosticOps[0], module->getLoc());
  EXPECT_EQ(takeDiagnostics(),
            std::vector<std::string>{
                "block has no terminator to schedule as the last operation"});
}

// A model that does not suit the problem class builds, and the problem's
// own check names the fault.
TEST_F(ProblemBuildersTest, ModelFaultsReachCheck) {
  const char *ir = R"mlir(
func.func @f(%A: memref<64xi32>, %i: index) {
  %a = memref.load %A[%i] : memref<64xi32>
  %b = arith.addi %a, %a : i32
  return
}
)mlir";
  Operation *func = parse(ir);
  ASSERT_TRUE(func);
  mlir::Block &body = func->getRegion(0).front();

  TargetModel combinational = TargetModel::getDefault();
  combinational.setOperator("arith.addi", {0, 0.1f, 0.2f, {}});
  ChainingProblem chaining(func);
  ASSERT_TRUE(succeeded(buildProblemFromBlock(chaining, body, combinational)));
  EXPECT_TRUE(failed(chaining.check()));

  TargetModel freeLoads = TargetModel::getDefault();
  freeLoads.setOperator("memref.load", {0, 0.0f, 0.0f, {"memory port"}});
  SharedOperatorsProblem shared(func);
  ASSERT_TRUE(succeeded(buildProblemFromBlock(shared, body, freeLoads)));
  EXPECT_TRUE(failed(shared.check()));

  // The chaining check streams the name as an attribute, in quotes.
  EXPECT_EQ(takeDiagnostics(),
            (std::vector<std::string>{
                "Incoming & outgoing delay must be equal for zero-latency "
                "operator type '\"arith.addi\"'",
                "Operator type 'memref.load' using limited resource 'memory "
                "port' has zero latency."}));
}

// Operations the model does not know and that have no memory effects cost
// nothing, under an operator type of their own name.
TEST_F(ProblemBuildersTest, UnknownPureOperation) {
  const char *ir = R"mlir(
func.func @f(%x: i32) -> i32 {
  %y = math.ctlz %x {name = "ctlz"} : i32
  return {name = "ret"} %y : i32
}
)mlir";
  ASSERT_TRUE(parse(ir));
  Operation *func = op("ret")->getParentOp();
  ChainingProblem prob(func);
  ASSERT_TRUE(succeeded(buildProblemFromBlock(prob, func->getRegion(0).front(),
                                              TargetModel::getDefault())));
  Problem::OperatorType opr = *prob.getLinkedOperatorType(op("ctlz"));
  EXPECT_EQ(opr.getAttr().getValue(), "math.ctlz");
  EXPECT_EQ(prob.getLatency(opr), 0u);
  EXPECT_EQ(prob.getIncomingDelay(opr), 0.0f);
  EXPECT_TRUE(succeeded(prob.check()));
}

// The schedule goes back into the IR as attributes, the II onto the loop,
// and a rewrite leaves no value of an earlier schedule behind.
TEST_F(ProblemBuildersTest, WriteScheduleAttributes) {
  const char *ir = R"mlir(
func.func @f(%A: memref<64xf32>, %n: index, %c: f32) {
  %c0 = arith.constant 0 : index
  %c1 = arith.constant 1 : index
  %r = scf.for %i = %c0 to %n step %c1 iter_args(%acc = %c) -> f32 {
    %a = memref.load %A[%i] {name = "ld"} : memref<64xf32>
    %s = arith.addf %acc, %a {name = "acc"} : f32
    scf.yield %s : f32
  } {name = "loop"}
  return
}
)mlir";
  ASSERT_TRUE(parse(ir));
  Operation *loopOp = op("loop");
  ChainingCyclicProblem prob(loopOp);
  FailureOr<Operation *> lastOp =
      buildProblemFromLoop(prob, loop("loop"), TargetModel::getDefault());
  ASSERT_TRUE(succeeded(lastOp));
  ASSERT_TRUE(succeeded(prob.check()));
  ASSERT_TRUE(succeeded(scheduleSimplex(prob, *lastOp, 1.0f)));
  ASSERT_TRUE(succeeded(prob.verify()));
  writeScheduleAttributes(prob);

  // The accumulator's own latency bounds the II.
  EXPECT_EQ(loopOp->getAttrOfType<mlir::IntegerAttr>(attrs::initiationInterval)
                .getInt(),
            3);
  for (Operation *operation : prob.getOperations()) {
    auto start = operation->getAttrOfType<mlir::IntegerAttr>(attrs::startTime);
    ASSERT_TRUE(start);
    EXPECT_EQ(start.getInt(), *prob.getStartTime(operation));
    auto inCycle =
        operation->getAttrOfType<mlir::FloatAttr>(attrs::startTimeInCycle);
    ASSERT_TRUE(inCycle);
    EXPECT_EQ(inCycle.getValueAsDouble(), *prob.getStartTimeInCycle(operation));
  }

  // Written again from a solution that has a start time for one operation
  // only, and neither an II nor start times in cycle.
  ChainingCyclicProblem partial(loopOp);
  partial.insertOperation(op("ld"));
  partial.insertOperation(op("acc"));
  partial.setStartTime(op("ld"), 7);
  writeScheduleAttributes(partial);
  EXPECT_EQ(
      op("ld")->getAttrOfType<mlir::IntegerAttr>(attrs::startTime).getInt(), 7);
  EXPECT_FALSE(op("acc")->hasAttr(attrs::startTime));
  EXPECT_FALSE(op("ld")->hasAttr(attrs::startTimeInCycle));
  EXPECT_FALSE(loopOp->hasAttr(attrs::initiationInterval));
}

// A schedule written into a loop whose custom form elides the terminator
// (an affine.for without iter_args) survives printing and parsing: the
// problem built again from the parsed loop reads back every start time, start
// time in cycle and the II, the terminator's from the loop's copy; a rewrite
// without a schedule leaves no copy behind.
TEST_F(ProblemBuildersTest, ScheduleAttributesSurviveCustomForm) {
  const char *ir = R"mlir(
func.func @f(%A: memref<64xi32>, %B: memref<64xi32>) {
  affine.for %i = 0 to 64 {
    %a = affine.load %A[%i] : memref<64xi32>
    %s = arith.addi %a, %a : i32
    %m = arith.muli %s, %a : i32
    affine.store %m, %B[%i] : memref<64xi32>
  } {name = "loop"}
  return
}
)mlir";
  ASSERT_TRUE(parse(ir));
  ChainingCyclicProblem prob(op("loop"));
  FailureOr<Operation *> lastOp =
      buildProblemFromLoop(prob, loop("loop"), TargetModel::getDefault());
  ASSERT_TRUE(succeeded(lastOp));
  ASSERT_TRUE(succeeded(prob.check()));
  ASSERT_TRUE(succeeded(scheduleSimplex(prob, *lastOp, 1.0f)));
  writeScheduleAttributes(prob);
  EXPECT_TRUE(op("loop")->hasAttr(attrs::terminator));

  std::string text;
  llvm::raw_string_ostream os(text);
  module->print(os);
  ASSERT_EQ(text.find("affine.yield"), std::string::npos)
      << "the custom form is expected to elide the terminator:\n"
      << text;
  // The written module stays alive: `prob` refers to its operations.
  mlir::OwningOpRef<mlir::ModuleOp> written = std::move(module);
  ASSERT_TRUE(parse(text));
  ChainingCyclicProblem read(op("loop"));
  ASSERT_TRUE(succeeded(
      buildProblemFromLoop(read, loop("loop"), TargetModel::getDefault())));
  ASSERT_TRUE(succeeded(readScheduleAttributes(read)));
  EXPECT_TRUE(succeeded(read.verify()));
  EXPECT_EQ(read.getInitiationInterval(), prob.getInitiationInterval());
  ASSERT_EQ(read.getOperations().size(), prob.getOperations().size());
  for (auto [before, after] :
       llvm::zip_equal(prob.getOperations(), read.getOperations())) {
    SCOPED_TRACE(before->getName().getStringRef().str());
    EXPECT_EQ(read.getStartTime(after), prob.getStartTime(before));
    EXPECT_EQ(read.getStartTimeInCycle(after),
              prob.getStartTimeInCycle(before));
  }

  ChainingCyclicProblem unscheduled(op("loop"));
  ASSERT_TRUE(succeeded(buildProblemFromLoop(unscheduled, loop("loop"),
                                             TargetModel::getDefault())));
  writeScheduleAttributes(unscheduled);
  EXPECT_FALSE(op("loop")->hasAttr(attrs::terminator));
  EXPECT_FALSE(op("loop")->hasAttr(attrs::initiationInterval));
}

// Random loops of affine and plain accesses to four arrays, some inside an
// scf.if, against a simulation of their iterations: every pair of accesses that
// touches one element in some execution, not both reads, in execution order,
// must be ordered by a chain of dependences whose distances add up to no more
// than the iterations between them (a single access is ordered by its own issue
// order). The chain's first edge carries the source's latency, the others do
// not lessen it, so the problem keeps the later access after the earlier one's
// end in every schedule it admits.
TEST_F(ProblemBuildersTest, MemoryDependencesCoverSimulatedConflicts) {
  struct Access {
    unsigned buffer;
    bool isStore;
    bool isAffine;
    int offset;
  };
  std::mt19937 rng(13);
  auto pick = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  const int lb = 8, ub = 40;
  for (unsigned round = 0; round < 150; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int step = pick(1, 3);
    std::vector<Access> accesses(pick(2, 6));
    std::string body;
    for (auto [j, a] : llvm::enumerate(accesses)) {
      a = {unsigned(pick(0, 3)), pick(0, 1) == 1, pick(0, 1) == 1, pick(-4, 4)};
      // Two allocations, an argument and a global: four distinct arrays,
      // of which the builders may take the last two for aliases.
      const char *buffers[] = {"%A", "%B", "%X", "%G"};
      std::string buffer = buffers[a.buffer];
      // Some accesses sit in an scf.if, which is then the operation named.
      bool nested = pick(0, 3) == 0;
      std::string name = "{name = \"m" + std::to_string(j) + "\"}";
      std::string index;
      if (a.isAffine) {
        index = "%i + " + std::to_string(a.offset);
      } else {
        std::string ix = "%ix" + std::to_string(j);
        body += "  " + ix + " = affine.apply affine_map<(d0) -> (d0 + " +
                std::to_string(a.offset) + ")>(%i)\n";
        index = ix;
      }
      std::string prefix = a.isAffine ? "affine." : "memref.";
      std::string access =
          a.isStore ? prefix + "store %x, " + buffer + "[" + index + "]"
                    : "%v" + std::to_string(j) + " = " + prefix + "load " +
                          buffer + "[" + index + "]";
      if (nested)
        body += "  scf.if %p {\n    " + access + " : memref<64xf32>\n  } " +
                name + "\n";
      else
        body += "  " + access + " " + name + " : memref<64xf32>\n";
    }
    std::string ir = "memref.global \"private\" @g : memref<64xf32>\n"
                     "func.func @f(%x: f32, %X: memref<64xf32>, %p: i1) {\n"
                     "  %A = memref.alloc() : memref<64xf32>\n"
                     "  %B = memref.alloc() : memref<64xf32>\n"
                     "  %G = memref.get_global @g : memref<64xf32>\n"
                     "  affine.for %i = " +
                     std::to_string(lb) + " to " + std::to_string(ub) +
                     " step " + std::to_string(step) + " {\n" + body +
                     "  } {name = \"loop\"}\n  return\n}\n";
    ASSERT_TRUE(parse(ir)) << ir;
    ModuloProblem prob(op("loop"));
    ASSERT_TRUE(succeeded(
        buildProblemFromLoop(prob, loop("loop"), TargetModel::getDefault())));

    llvm::ArrayRef<Operation *> ops = prob.getOperations();
    std::vector<std::vector<unsigned>> least = getLeastDistances(prob, ops);
    auto indexOf = [&](Operation *o) {
      return unsigned(llvm::find(ops, o) - ops.begin());
    };

    // Every access of every iteration, in execution order.
    struct Event {
      unsigned iteration;
      unsigned access;
    };
    std::vector<Event> events;
    for (unsigned k = 0; lb + int(k) * step < ub; ++k)
      for (unsigned j = 0; j < accesses.size(); ++j)
        events.push_back({k, j});
    auto element = [&](const Event &e) {
      const Access &a = accesses[e.access];
      return std::make_pair(a.buffer, lb + int(e.iteration) * step + a.offset);
    };
    for (unsigned first = 0; first < events.size(); ++first)
      for (unsigned second = first + 1; second < events.size(); ++second) {
        const Event &e1 = events[first], &e2 = events[second];
        const Access &a1 = accesses[e1.access], &a2 = accesses[e2.access];
        if (e1.access == e2.access || (!a1.isStore && !a2.isStore) ||
            element(e1) != element(e2))
          continue;
        unsigned chain = least[indexOf(op("m" + std::to_string(e1.access)))]
                              [indexOf(op("m" + std::to_string(e2.access)))];
        EXPECT_LE(chain, e2.iteration - e1.iteration)
            << "m" << e1.access << " in iteration " << e1.iteration << " and m"
            << e2.access << " in iteration " << e2.iteration
            << " are not ordered\n"
            << ir;
        if (chain > e2.iteration - e1.iteration)
          return;
      }
  }
}

// Random scf.for bodies of loads, stores, calls and scf.ifs holding two
// accesses, over memrefs of every kind the builders tell apart (arguments
// that may alias, allocations, distinct globals, any memory), against the
// rule for every pair of accesses that may touch the same memory, not both
// reads: the earlier one precedes the later within the iteration (distance
// 0), and the later one precedes the earlier one of the next iteration
// (distance 1, also an operation's two accesses). The dependences inserted
// are such pairs only, and chains of them order every pair within those
// distances; latencies are never negative, so the chains' constraints imply
// the pair's for every II.
TEST_F(ProblemBuildersTest, MemoryChainsImplyEveryConflictingPair) {
  // The memrefs, and what they may alias: 0 and 1 are arguments, 2 and 3
  // allocations, 4 and 5 distinct globals, 6 a call's any memory.
  const char *memrefs[] = {"%A", "%B", "%L", "%M", "%G", "%H"};
  auto mayConflict = [](unsigned a, unsigned b) {
    if (a == 6 || b == 6 || a == b)
      return true;
    if (a == 2 || a == 3 || b == 2 || b == 3)
      return false;
    return a < 4 || b < 4;
  };
  struct Access {
    unsigned memref;
    bool isStore;
  };
  TargetModel model = TargetModel::getDefault();
  model.setOperator("func.call", {0, 0, 0, {}});
  std::mt19937 rng(41);
  auto pick = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  for (unsigned round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::vector<Access>> accessors(pick(2, 12));
    std::string body;
    auto accessText = [&](const Access &a, unsigned id) {
      if (a.memref == 6)
        return std::string("func.call @opaque() : () -> ()");
      std::string m = memrefs[a.memref];
      return a.isStore ? "memref.store %x, " + m + "[%i] : memref<64xf32>"
                       : "%v" + std::to_string(id) + " = memref.load " + m +
                             "[%i] : memref<64xf32>";
    };
    for (auto [j, accesses] : llvm::enumerate(accessors)) {
      // Calls are rarer, so that the chains of the memrefs show.
      auto randomAccess = [&]() {
        unsigned memref = pick(0, 15) == 0 ? 6 : pick(0, 5);
        return Access{memref, memref == 6 || pick(0, 1) == 1};
      };
      std::string name = "{name = \"m" + std::to_string(j) + "\"}";
      accesses.push_back(randomAccess());
      if (pick(0, 4) == 0) {
        accesses.push_back(randomAccess());
        body += "    scf.if %p {\n      " + accessText(accesses[0], 2 * j) +
                "\n      " + accessText(accesses[1], 2 * j + 1) +
                "\n    } " + name + "\n";
        continue;
      }
      std::string text = accessText(accesses[0], 2 * j);
      // The attribute dictionary goes before the type of a load or store.
      size_t colon = text.rfind(" : ");
      body += "    " + text.substr(0, colon) + " " + name + text.substr(colon) +
              "\n";
    }
    std::string ir =
        "memref.global \"private\" @g : memref<64xf32>\n"
        "memref.global \"private\" @h : memref<64xf32>\n"
        "func.func private @opaque()\n"
        "func.func @f(%x: f32, %A: memref<64xf32>, %B: memref<64xf32>,\n"
        "             %p: i1, %n: index) {\n"
        "  %c0 = arith.constant 0 : index\n"
        "  %c1 = arith.constant 1 : index\n"
        "  %L = memref.alloca() : memref<64xf32>\n"
        "  %M = memref.alloca() : memref<64xf32>\n"
        "  %G = memref.get_global @g : memref<64xf32>\n"
        "  %H = memref.get_global @h : memref<64xf32>\n"
        "  scf.for %i = %c0 to %n step %c1 {\n" +
        body + "  } {name = \"loop\"}\n  return\n}\n";
    ASSERT_TRUE(parse(ir)) << ir;
    ModuloProblem prob(op("loop"));
    ASSERT_TRUE(succeeded(buildProblemFromLoop(prob, loop("loop"), model)));

    // The distance that the rule demands from accessor i to accessor j
    // (`none` for no dependence).
    auto demanded = [&](unsigned i, unsigned j) {
      for (auto [x, a] : llvm::enumerate(accessors[i]))
        for (auto [y, b] : llvm::enumerate(accessors[j]))
          if ((i != j || x != y) && (a.isStore || b.isStore) &&
              mayConflict(a.memref, b.memref))
            return i < j ? 0u : 1u;
      return none;
    };
    std::vector<Operation *> ops;
    for (unsigned j = 0; j < accessors.size(); ++j)
      ops.push_back(op("m" + std::to_string(j)));
    std::vector<std::vector<unsigned>> least = getLeastDistances(prob, ops);
    for (unsigned i = 0; i < ops.size(); ++i)
      for (unsigned j = 0; j < ops.size(); ++j) {
        unsigned want = demanded(i, j);
        if (want != none) {
          EXPECT_LE(least[i][j], want)
              << "m" << i << " -> m" << j << " is not ordered\n"
              << ir;
        }
      }
    // No constraint that the rule does not demand.
    for (Operation *dst : ops)
      for (detail::Dependence dep : prob.getDependences(dst)) {
        auto src = llvm::find(ops, dep.getSource());
        if (src == ops.end())
          continue;
        unsigned i = src - ops.begin();
        unsigned j = llvm::find(ops, dst) - ops.begin();
        unsigned want = demanded(i, j);
        EXPECT_TRUE(want != none && prob.getDistance(dep).value_or(0) >= want)
            << "m" << i << " -> m" << j << " is not demanded\n"
            << ir;
      }
    if (HasFailure())
      return;
  }
}

// A loop body of many loads and stores of two arguments that may alias: the
// chains give a number of dependences linear in the accesses, where every
// pair would give a quadratic one.
TEST_F(ProblemBuildersTest, MemoryChainsAreLinear) {
  const unsigned pairs = 300;
  std::string body;
  for (unsigned k = 0; k < pairs; ++k)
    body += "    %v" + std::to_string(k) +
            " = memref.load %A[%i] : memref<64xf32>\n"
            "    memref.store %v" +
            std::to_string(k) + ", %B[%i] : memref<64xf32>\n";
  std::string ir = "func.func @f(%A: memref<64xf32>, %B: memref<64xf32>, "
                   "%n: index) {\n"
                   "  %c0 = arith.constant 0 : index\n"
                   "  %c1 = arith.constant 1 : index\n"
                   "  scf.for %i = %c0 to %n step %c1 {\n" +
                   body + "  } {name = \"loop\"}\n  return\n}\n";
  ASSERT_TRUE(parse(ir));
  ModuloProblem prob(op("loop"));
  ProblemBuildNotes notes;
  ASSERT_TRUE(succeeded(buildProblemFromLoop(
      prob, loop("loop"), TargetModel::getDefault(), {}, &notes)));
  EXPECT_LE(notes.memoryDependences.size(), 4 * 2 * pairs);
}

// Random loops whose iter_args pass values on, against a simulation of the
// values' flow: an operation that reads through an iter_arg what another
// operation produced some iterations before must be ordered after it by a
// dependence chain whose distances fit in those iterations.
TEST_F(ProblemBuildersTest, IterArgDependencesCoverSimulatedFlow) {
  std::mt19937 rng(29);
  auto pick = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  for (unsigned round = 0; round < 150; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    unsigned numArgs = pick(1, 4), numOps = pick(1, 4);
    // A value is an iter_arg (below numArgs) or the result of an operation
    // (numArgs + its position).
    std::vector<std::pair<unsigned, unsigned>> operands(numOps);
    std::vector<unsigned> yielded(numArgs);
    auto valueName = [&](unsigned v) {
      return v < numArgs ? "%a" + std::to_string(v)
                         : "%r" + std::to_string(v - numArgs);
    };
    std::string body, yieldText, types, inits;
    for (unsigned u = 0; u < numOps; ++u) {
      operands[u] = {unsigned(pick(0, numArgs + u - 1)),
                     unsigned(pick(0, numArgs + u - 1))};
      body += "    %r" + std::to_string(u) + " = arith.addf " +
              valueName(operands[u].first) + ", " +
              valueName(operands[u].second) + " {name = \"o" +
              std::to_string(u) + "\"} : f32\n";
    }
    for (unsigned j = 0; j < numArgs; ++j) {
      yielded[j] = pick(0, numArgs + numOps - 1);
      yieldText += (j ? ", " : "") + valueName(yielded[j]);
      types += j ? ", f32" : "f32";
      inits += (j ? ", %a" : "%a") + std::to_string(j) + " = %x";
    }
    std::string ir = "func.func @f(%x: f32, %n: index) {\n"
                     "  %c0 = arith.constant 0 : index\n"
                     "  %c1 = arith.constant 1 : index\n"
                     "  %res:" +
                     std::to_string(numArgs) +
                     " = scf.for %i = %c0 to %n step %c1 iter_args(" + inits +
                     ") -> (" + types + ") {\n" + body + "    scf.yield " +
                     yieldText + " : " + types + "\n  } {name = \"loop\"}\n" +
                     "  return\n}\n";
    if (numArgs == 1)
      ir.replace(ir.find("%res:1"), 6, "%res");
    ASSERT_TRUE(parse(ir)) << ir;
    CyclicProblem prob(op("loop"));
    ASSERT_TRUE(succeeded(
        buildProblemFromLoop(prob, loop("loop"), TargetModel::getDefault())));

    std::vector<Operation *> ops;
    for (unsigned u = 0; u < numOps; ++u)
      ops.push_back(op("o" + std::to_string(u)));
    std::vector<std::vector<unsigned>> least = getLeastDistances(prob, ops);

    // Who produced what each iter_arg holds: an operation and its iteration,
    // or nobody (the initial value).
    std::vector<std::optional<std::pair<unsigned, unsigned>>> holds(numArgs);
    for (unsigned k = 0; k < 2 * numArgs + 2; ++k) {
      for (unsigned u = 0; u < numOps; ++u)
        for (unsigned v : {operands[u].first, operands[u].second})
          if (v < numArgs && holds[v]) {
            auto [producer, iteration] = *holds[v];
            EXPECT_LE(least[producer][u], k - iteration)
                << "o" << u << " in iteration " << k << " reads what o"
                << producer << " produced in iteration " << iteration << "\n"
                << ir;
          }
      std::vector<std::optional<std::pair<unsigned, unsigned>>> next(numArgs);
      for (unsigned j = 0; j < numArgs; ++j)
        next[j] =
            yielded[j] < numArgs
                ? holds[yielded[j]]
                : std::make_optional(std::make_pair(yielded[j] - numArgs, k));
      holds = next;
    }
    // One failing loop is shown, not every later one.
    if (HasFailure())
      return;
  }
}
