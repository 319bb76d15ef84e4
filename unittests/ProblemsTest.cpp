//===- ProblemsTest.cpp - Tests of the problem model ----------------------===//
//
// Components and dependence enumeration, dependence identity, the input
// checks and solution checks of every problem class with their exact
// diagnostics, and the property reports.
//
//===----------------------------------------------------------------------===//

#include "TestUtilities.h"

#include "llvm/ADT/DenseMap.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace morva::scheduling;
using namespace morva::scheduling::test;
using detail::Dependence;

namespace {

/// a -> b -> c; c also uses a block argument.
constexpr const char *kChainIR = R"(
"test.problem"() ({
^bb0(%arg0: i32):
  %a = "test.op"() {name = "a"} : () -> i32
  %b = "test.op"(%a) {name = "b"} : (i32) -> i32
  "test.op"(%b, %arg0) {name = "c"} : (i32, i32) -> ()
}) : () -> ()
)";

/// How the operations of kChainIR appear in diagnostics.
constexpr const char *kPrintedA = "%0 = \"test.op\"() {name = \"a\"} : () -> i32";
// The printer renumbers results in order of appearance, so %a and %b of the source come back as %0
// and %1. Reordering the operations in kChainIR, or giving one of them another result, changes
// these strings.
constexpr const char *kPrintedB =
    "%1 = \"test.op\"(%0) {name = \"b\"} : (i32) -> i32";
// c yields no value, so its text starts with the quoted operation name instead of a result number.
constexpr const char *kPrintedC =
    "\"test.op\"(%1, %arg0) {name = \"c\"} : (i32, i32) -> ()";

// This is 4294967295, the largest 32-bit start time. Rows use it to push a sum or product past 32
// bits and show that the comparison is done in a wider type.
constexpr unsigned kMax = std::numeric_limits<unsigned>::max();

/// One row of a table of checks: `run` configures a fresh problem over
/// kChainIR, whose operations are all registered, and runs a check on it.
/// An empty `message` means success without any diagnostic; otherwise it is
/// the one diagnostic expected, emitted on operation `on` (nullptr: the
/// containing operation).
template <typename ProblemT>
struct CheckCase {
  // Used as the trace text, so a failing row can be told from its neighbours in the same table.
  const char *what;
  // The lambdas look operations up with op() when they run, which is after runCases has parsed
  // this row's module. A lookup moved out of the lambda would happen before there is a module for
  // the row.
  std::function<LogicalResult(ProblemT &)> run;
  // Compared as a whole string, so line breaks, indentation and number formatting are part of the
  // expectation.
  std::string message;
  // A name rather than a pointer, because the table is built before the row's IR is parsed.
  const char *on;
};

// Adds table-driven checking to the shared fixture. A test fills an array of CheckCase rows and
// hands it to runCases, which builds a fresh problem for each row, runs it and passes the outcome
// to expectOutcome. The link and schedule helpers put the common operator types and start times in
// place.
class ProblemsTest : public SchedulingTest {
protected:
  /// Expects `result` and the recorded diagnostics to match `message` and
  /// `on` as described at CheckCase.
  void expectOutcome(LogicalResult result, const std::string &message,
                     Operation *on) {
    // Copied before takeDiagnostics() is called, so that the locations still belong to the
    // messages compared below, whatever taking them does to the record.
    std::vector<mlir::Location> locations = diagnosticOps;
    std::vector<std::string> diags = takeDiagnostics();
    if (message.empty()) {
      EXPECT_TRUE(succeeded(result));
      // The streamed part is evaluated only if the expectation fails, so front() is not reached on
      // an empty vector.
      EXPECT_TRUE(diags.empty()) << "unexpected: " << diags.front();
      return;
    }
    EXPECT_TRUE(failed(result));
    // An assertion rather than an expectation: it leaves this function before front() could be
    // called on an empty vector. It does not leave the caller, so runCases goes on with its next
    // row.
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags.front(), message);
    // This is the one place where `on` is dereferenced, so a caller that expects success may pass
    // nullptr, as EmptyProblemPasses does. The operation is identified by its source location, not
    // by its pointer.
    EXPECT_EQ(locations.front(), on->getLoc());
  }

  // Runs the rows independently of each other. The IR given must contain the operations that the
  // rows name, which is why the resource tables pass kParallelIR instead of the default.
  template <typename ProblemT>
  void runCases(llvm::ArrayRef<CheckCase<ProblemT>> cases,
                const char *ir = kChainIR) {
    for (const CheckCase<ProblemT> &row : cases) {
      SCOPED_TRACE(row.what);
      // Parsing again for each row gives it its own module and problem, so links, limits and start
      // times set by one row cannot influence the next.
      Operation *containingOp = parse(ir);
      ProblemT prob(containingOp);
      // Rows therefore start with the operations registered, in the order insertAllOperations
      // visits them. A row that needs an unregistered operation has to build a second problem
      // itself, as some ChainingCyclic rows do.
      insertAllOperations(prob);
      // Only the returned result and the diagnostics are judged afterwards, so a row is free to
      // run its check on a problem other than `prob`.
      LogicalResult result = row.run(prob);
      expectOutcome(result, row.message,
                    row.on ? op(row.on) : containingOp);
    }
  }

  /// Links operation `name` to a registered operator type `opr`, with the
  /// latency if given.
  Problem::OperatorType link(Problem &prob, llvm::StringRef name,
                             llvm::StringRef opr,
                             std::optional<unsigned> latency) {
    // Asking twice for the same name yields the same type, so operations linked under one name
    // share one latency. Passing {} leaves a latency set earlier in place: after link(p, "a", "A",
    // 0), the call link(p, "c", "A", {}) makes c use latency 0 as well. A new latency replaces the
    // old one for all users of the type.
    Problem::OperatorType type = prob.getOrInsertOperatorType(opr);
    prob.setLinkedOperatorType(op(name), type);
    if (latency)
      prob.setLatency(type, *latency);
    return type;
  }

  /// Links a, b and c to their own operator types with the given latencies
  /// and sets their start times.
  void schedule(Problem &prob, unsigned latA, unsigned latB, unsigned latC,
                unsigned startA, unsigned startB, unsigned startC) {
    // Three separate types keep the latencies independent of each other. Rows that want a type
    // without latency call link() again afterwards to replace one of these links.
    link(prob, "a", "A", latA);
    link(prob, "b", "B", latB);
    link(prob, "c", "C", latC);
    prob.setStartTime(op("a"), startA);
    prob.setStartTime(op("b"), startB);
    prob.setStartTime(op("c"), startC);
  }

  /// The dependence from a to b (def-use) in kChainIR.
  Dependence defUseAB() { return Dependence(&op("b")->getOpOperand(0)); }
};

/// The base message of a precedence violation from a to b.
std::string precedenceAB(llvm::StringRef available, llvm::StringRef start) {
  // The times are taken as text because an expected value may not fit an unsigned, such as the
  // 4294967297 of the overflow rows.
  return "Precedence violated for dependence.\n  from: " +
         std::string(kPrintedA) + ", result available in t=" + available.str() +
         "\n  to:   " + kPrintedB + ", starts in t=" + start.str();
}

//===----------------------------------------------------------------------===//
// Components and dependences
//===----------------------------------------------------------------------===//

TEST_F(ProblemsTest, ComponentRegistration) {
  // Constructing the problem registers none of the operations inside the region. They become part
  // of it only by insertion, which is why c is still unknown below.
  Problem prob(parse(kChainIR));
  Operation *a = op("a"), *b = op("b");
  prob.insertOperation(b);
  prob.insertOperation(a);
  // Repeating an insertion neither adds a second entry nor moves the first, so the list stays in
  // first-insertion order, b before a, although a comes first in the IR.
  prob.insertOperation(b);
  EXPECT_EQ(prob.getOperations(), llvm::ArrayRef<Operation *>({b, a}));
  EXPECT_FALSE(prob.hasOperation(op("c")));

  Problem::OperatorType x = prob.getOrInsertOperatorType("x");
  EXPECT_EQ(prob.getOrInsertOperatorType("x"), x);
  Problem::OperatorType empty = prob.getOrInsertOperatorType("");
  // Two types, not three: the second request for "x" returned the existing one.
  EXPECT_EQ(prob.getOperatorTypes().size(), 2u);
  EXPECT_EQ(prob.getOperatorTypes()[1], empty);

  // A resource type of the same name lives in its own set.
  EXPECT_TRUE(prob.getResourceTypes().empty());
  Problem::ResourceType rx = prob.getOrInsertResourceType("x");
  // String attributes are uniqued within a context, so both handles hold the same attribute. Only
  // their C++ wrapper types keep operator types and resource types apart.
  EXPECT_EQ(rx.getAttr(), x.getAttr());
  EXPECT_TRUE(prob.hasResourceType(rx));
  EXPECT_EQ(prob.getOperatorTypes().size(), 2u);

  // Setters register nothing.
  Problem::OperatorType y(mlir::StringAttr::get(&context, "y"));
  // y was built straight from an attribute, which bypasses getOrInsertOperatorType and gives a
  // handle the problem has not registered. The link and the latency are stored all the same and
  // can be read back, while both ends stay unregistered. Checks that depend on registration have
  // to look for it themselves.
  prob.setLinkedOperatorType(op("c"), y);
  prob.setLatency(y, 1);
  EXPECT_FALSE(prob.hasOperation(op("c")));
  EXPECT_FALSE(prob.hasOperatorType(y));
  EXPECT_EQ(prob.getLinkedOperatorType(op("c")), y);

  // Resource lists are copies in the given order.
  Problem::ResourceType ry = prob.getOrInsertResourceType("y");
  EXPECT_FALSE(prob.getLinkedResourceTypes(a));
  // The duplicate ry is kept in the stored list. Counting a resource once per operation is
  // therefore left to the code that reads the list, as the utilization rows for {r, r} show.
  prob.setLinkedResourceTypes(a, {ry, rx, ry});
  std::optional<llvm::SmallVector<Problem::ResourceType>> list =
      prob.getLinkedResourceTypes(a);
  // Leaves the test before the dereference below if the list is absent.
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, llvm::SmallVector<Problem::ResourceType>({ry, rx, ry}));
}

TEST_F(ProblemsTest, InsertDependence) {
  Problem prob(parse(kChainIR));
  Operation *a = op("a"), *b = op("b"), *c = op("c");

  // Refused, registering nothing: a block argument source, null ends.
  EXPECT_TRUE(failed(prob.insertDependence(Dependence(&c->getOpOperand(1)))));
  // A default-constructed dependence has neither end, so it is refused like the two half-empty
  // ones that follow.
  EXPECT_TRUE(failed(prob.insertDependence(Dependence())));
  EXPECT_TRUE(failed(prob.insertDependence(Dependence(nullptr, b))));
  EXPECT_TRUE(failed(prob.insertDependence(Dependence(a, nullptr))));
  EXPECT_TRUE(prob.getOperations().empty());

  // An auxiliary dependence registers source, then destination.
  EXPECT_TRUE(succeeded(prob.insertDependence(Dependence(c, a))));
  EXPECT_EQ(prob.getOperations(), llvm::ArrayRef<Operation *>({c, a}));
  // Inserting it again succeeds and changes nothing.
  EXPECT_TRUE(succeeded(prob.insertDependence(Dependence(c, a))));
  // A def-use dependence only registers its ends.
  EXPECT_TRUE(succeeded(prob.insertDependence(Dependence(&b->getOpOperand(0)))));
  // Only b is appended. a was registered by the auxiliary dependence above and keeps its place.
  EXPECT_EQ(prob.getOperations(), llvm::ArrayRef<Operation *>({c, a, b}));

  // a has no operands, so its only incoming dependence is the auxiliary one from c.
  llvm::SmallVector<Dependence> deps(prob.getDependences(a));
  EXPECT_EQ(deps, llvm::SmallVector<Dependence>({Dependence(c, a)}));
  // The two iterators come from two separate range objects, so an iterator must not depend on the
  // identity of the range that made it. Both temporaries live until the end of the statement.
  deps.assign(prob.getDependences(b).begin(), prob.getDependences(b).end());
  EXPECT_EQ(deps,
            llvm::SmallVector<Dependence>({Dependence(&b->getOpOperand(0))}));
  // Outgoing dependences are never yielded; a self-loop is incoming.
  EXPECT_TRUE(succeeded(prob.insertDependence(Dependence(c, c))));
  // c's second operand is a block argument and yields nothing, and the auxiliary dependence from c
  // to a is outgoing. That leaves the use of b, which is registered by now, followed by the
  // self-loop.
  deps.assign(prob.getDependences(c).begin(), prob.getDependences(c).end());
  EXPECT_EQ(deps, llvm::SmallVector<Dependence>(
                      {Dependence(&c->getOpOperand(0)), Dependence(c, c)}));
  // A null operation gives an empty range instead of being dereferenced.
  EXPECT_TRUE(prob.getDependences(nullptr).empty());
}

TEST_F(ProblemsTest, DependenceEnumerationOrder) {
  Operation *containingOp = parse(R"(
"test.problem"() ({
^bb0(%arg0: i32):
  %out = "test.op"() {name = "out"} : () -> i32
  %a:2 = "test.op"() {name = "a"} : () -> (i32, i32)
  %c = "test.op"() {name = "c"} : () -> i32
  "test.op"(%a#1, %arg0, %a#0, %out) {name = "b"} : (i32, i32, i32, i32) -> ()
}) : () -> ()
)");
  // The operands of b are arranged so that the indices cannot be confused: operand 0 is result 1
  // of a, operand 1 is a block argument, operand 2 is result 0 of a, and operand 3 comes from
  // "out". Operands 1 and 3 are skipped, but the others keep their original positions.
  Operation *a = op("a"), *b = op("b"), *c = op("c");
  Problem prob(containingOp);
  // "out" stays unregistered: its use by b is no dependence.
  prob.insertOperation(a);
  ASSERT_TRUE(succeeded(prob.insertDependence(Dependence(c, b))));
  ASSERT_TRUE(succeeded(prob.insertDependence(Dependence(a, b))));
  // The repetition must not yield a second dependence from c, nor move c behind a.
  ASSERT_TRUE(succeeded(prob.insertDependence(Dependence(c, b))));

  // An auxiliary dependence has neither index, so an empty `dstIdx` also marks the row as
  // auxiliary.
  struct Expected {
    Operation *src;
    std::optional<unsigned> srcIdx, dstIdx;
  };
  // Def-use ones in operand order (one per operand), then auxiliary ones in
  // first-insertion order of their sources.
  Expected expected[] = {{a, 1, 0}, {a, 0, 2}, {c, {}, {}}, {a, {}, {}}};
  unsigned i = 0;
  for (Dependence dep : prob.getDependences(b)) {
    // Stops before `expected` is read past its end if the range yields too many dependences. The
    // comparison of `i` after the loop catches too few.
    ASSERT_LT(i, std::size(expected));
    SCOPED_TRACE(i);
    EXPECT_EQ(dep.getSource(), expected[i].src);
    EXPECT_EQ(dep.getDestination(), b);
    EXPECT_EQ(dep.getSourceIndex(), expected[i].srcIdx);
    EXPECT_EQ(dep.getDestinationIndex(), expected[i].dstIdx);
    // The presence of a destination index decides the kind: a def-use dependence belongs to one
    // operand, an auxiliary one to none.
    EXPECT_EQ(dep.isDefUse(), expected[i].dstIdx.has_value());
    EXPECT_EQ(dep.isAuxiliary(), !expected[i].dstIdx.has_value());
    ++i;
  }
  EXPECT_EQ(i, std::size(expected));

  // An unregistered destination still gets its dependences.
  Problem other(prob.getContainingOp());
  // This problem knows a alone. b's two uses of a are found through the IR, while the auxiliary
  // dependences inserted above are stored in `prob` and do not show up here, hence two and not
  // four.
  other.insertOperation(a);
  llvm::SmallVector<Dependence> deps(other.getDependences(b));
  EXPECT_EQ(deps.size(), 2u);

  // Every exhausted iterator equals the end iterator.
  DependenceRange range = prob.getDependences(a);
  EXPECT_EQ(range.begin(), range.end());
  // This end iterator was made for c, not for a. The two must still be equal, so comparing
  // exhausted iterators may not take the operation into account.
  EXPECT_EQ(range.begin(), detail::DependenceIterator(prob, c, true));
}

TEST_F(ProblemsTest, DependenceIdentityAndHash) {
  // Called for its effect on the fixture, which op() needs. Dependences are plain values here, and
  // no problem object is involved.
  parse(kChainIR);
  Operation *a = op("a"), *b = op("b"), *c = op("c");
  Dependence defUse(&b->getOpOperand(0));
  Dependence aux(a, b);
  using Info = llvm::DenseMapInfo<Dependence>;

  EXPECT_EQ(defUse, Dependence(&b->getOpOperand(0)));
  // DenseMap relies on equal keys having equal hashes, even when they were built separately from
  // the same operand.
  EXPECT_EQ(Info::getHashValue(defUse),
            Info::getHashValue(Dependence(&b->getOpOperand(0))));
  EXPECT_NE(defUse, aux); // Same ends, different kinds.
  // The destination is the same, but each operand is a dependence of its own. This is what lets
  // one operation carry a separate distance for each operand.
  EXPECT_NE(Dependence(&c->getOpOperand(0)), Dependence(&c->getOpOperand(1)));
  // Two empty dependences are equal to each other, yet belong to neither kind.
  EXPECT_EQ(Dependence(), Dependence());
  EXPECT_FALSE(Dependence().isDefUse());
  EXPECT_FALSE(Dependence().isAuxiliary());
  // An auxiliary dependence with a null source is not read as def-use.
  Dependence halfAux(nullptr, b);
  EXPECT_FALSE(halfAux.isDefUse());
  EXPECT_FALSE(halfAux.isAuxiliary());
  EXPECT_EQ(halfAux.getDestination(), b);
  // A block argument's dependence has no source and no source index.
  Dependence fromArg(&c->getOpOperand(1));
  // The tuple holds source, destination, source index and destination index. Here c is reached
  // through operand 1, so the last entry is 1 while both source entries are empty.
  EXPECT_EQ(fromArg.getAsTuple(),
            Dependence::TupleRepr(nullptr, c, std::nullopt, 1));

  // The special keys equal no dependence, and comparing them with a def-use
  // dependence reads only that dependence's operand.
  Dependence specialKeys[] = {Info::getEmptyKey(), Info::getTombstoneKey()};
  // Both argument orders are tried, since a map may put its special key on either side. The list
  // includes the empty dependence, the one with a null source and the one from a block argument,
  // so the special keys may not be mistaken for a value with null parts.
  for (Dependence key : specialKeys)
    for (Dependence real : {defUse, aux, Dependence(), halfAux, fromArg})
      EXPECT_FALSE(Info::isEqual(key, real) || Info::isEqual(real, key));
  // DenseMap marks buckets that were never used with one key and erased ones with the other. If
  // they were equal, a search could not tell where it may stop.
  EXPECT_FALSE(Info::isEqual(specialKeys[0], specialKeys[1]));

  llvm::DenseMap<Dependence, int> map;
  map[defUse] = 1;
  map[aux] = 2;
  map[Dependence(&c->getOpOperand(0))] = 3;
  // Three entries, although `defUse` and `aux` join the same two operations.
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.lookup(Dependence(&b->getOpOperand(0))), 1);
  EXPECT_EQ(map.lookup(Dependence(a, b)), 2);
  // Swapping source and destination gives another key. count() is used because lookup() would
  // return 0 both for a missing key and for a stored 0.
  EXPECT_EQ(map.count(Dependence(b, a)), 0u);
  // The erased bucket is left holding the special erased key, and the lookup of another entry
  // afterwards must still succeed.
  map.erase(aux);
  EXPECT_EQ(map.count(Dependence(a, b)), 0u);
  EXPECT_EQ(map.lookup(Dependence(&c->getOpOperand(0))), 3);
}

TEST_F(ProblemsTest, EndTime) {
  Problem prob(parse(kChainIR));
  Operation *a = op("a");
  // An end time needs the start time, the linked operator type and the latency. Until all three
  // are there the result is empty, and nothing is guessed in place of a missing one.
  EXPECT_FALSE(prob.getEndTime(a));
  prob.setStartTime(a, 3);
  EXPECT_FALSE(prob.getEndTime(a)); // No operator type.
  Problem::OperatorType x = prob.getOrInsertOperatorType("x");
  prob.setLinkedOperatorType(a, x);
  EXPECT_FALSE(prob.getEndTime(a)); // No latency.
  prob.setLatency(x, 2);
  // The end is start plus latency: 3 + 2 = 5.
  EXPECT_EQ(prob.getEndTime(a), 5u);
  prob.setLatency(x, 0);
  // Latency 0 is a real value, unlike a missing one: the operation ends in the step in which it
  // starts.
  EXPECT_EQ(prob.getEndTime(a), 3u);
  prob.setStartTime(a, kMax - 2);
  prob.setLatency(x, 2);
  // (kMax - 2) + 2 is exactly kMax, the largest sum that still fits.
  EXPECT_EQ(prob.getEndTime(a), kMax);
  prob.setLatency(x, 3); // The sum exceeds 32 bits.
  EXPECT_FALSE(prob.getEndTime(a));
}

//===----------------------------------------------------------------------===//
// Problem: check() and verify()
//===----------------------------------------------------------------------===//

TEST_F(ProblemsTest, EmptyProblemPasses) {
  // No operation is inserted, so the unlinked and unscheduled operations in the IR do not matter.
  Problem prob(parse(kChainIR));
  expectOutcome(prob.check(), "", nullptr);
  expectOutcome(prob.verify(), "", nullptr);
}

TEST_F(ProblemsTest, ProblemCheck) {
  CheckCase<Problem> cases[] = {
      {"complete; latency 0 is valid, an unused type needs none",
       [&](Problem &p) {
         link(p, "a", "A", 0);
         link(p, "b", "B", 1);
         // No latency is given here, so c uses the 0 that a's link stored for type A.
         link(p, "c", "A", {});
         p.getOrInsertOperatorType("unused");
         return p.check();
       },
       "", nullptr},
      {"not linked",
       [&](Problem &p) {
         // c is not linked either, but checking stops at b, the first offender in registration
         // order. expectOutcome accepts exactly one diagnostic.
         link(p, "a", "A", 0);
         return p.check();
       },
       "Operation is not linked to an operator type", "b"},
      {"linked to an unregistered operator type",
       [&](Problem &p) {
         link(p, "a", "A", 0);
         Problem::OperatorType y(mlir::StringAttr::get(&context, "Y"));
         // y has a latency, so what is wrong with b is only that its type was never registered. c
         // has no link at all, but b is looked at first.
         p.setLinkedOperatorType(op("b"), y);
         p.setLatency(y, 1);
         return p.check();
       },
       "Operation uses an unregistered operator type", "b"},
      {"the first operation's missing latency comes first",
       [&](Problem &p) {
         // One operation is checked completely before the next: a's missing latency wins over b's
         // missing link. The latency belongs to the type and not to a, so the diagnostic sits on
         // the containing operation.
         link(p, "a", "A", {}); // b is not linked.
         return p.check();
       },
       "Operator type 'A' has no latency", nullptr},
      {"checkLatency alone on an unlinked operation",
       [&](Problem &p) { return p.checkLatency(op("a")); },
       "Operation is missing a linked operator type", nullptr},
  };
  // The problem type is spelled out because template argument deduction does not see through the
  // conversion from an array to an ArrayRef.
  runCases<Problem>(cases);
}

TEST_F(ProblemsTest, ProblemVerify) {
  CheckCase<Problem> cases[] = {
      {"result available exactly when the successor starts",
       [&](Problem &p) {
         // a's result is available at 0 + 3 = 3, the step in which b starts, and equality is
         // allowed. b has latency 0, so c may start at 3 as well.
         schedule(p, 3, 0, 0, 0, 3, 3);
         return p.verify();
       },
       "", nullptr},
      {"successor starts too early",
       [&](Problem &p) {
         // 0 + 3 = 3 is later than b's start at 2. From b to c, 2 + 0 <= 3 still holds, so there
         // is a single violation.
         schedule(p, 3, 0, 0, 0, 2, 3);
         return p.verify();
       },
       precedenceAB("3", "2"), nullptr},
      {"an auxiliary dependence constrains like a def-use one",
       [&](Problem &p) {
         // The def-use dependences hold: 0 + 0 <= 0 from a to b and 0 + 1 <= 1 from b to c. Only
         // the added edge back from b to a fails, as 0 + 1 = 1 is later than a's start at 0.
         schedule(p, 0, 1, 0, 0, 0, 1);
         (void)p.insertDependence(Dependence(op("b"), op("a")));
         return p.verify();
       },
       "Precedence violated for dependence.\n  from: " +
           std::string(kPrintedB) + ", result available in t=1\n  to:   " +
           kPrintedA + ", starts in t=0",
       nullptr},
      {"S + L beyond 32 bits does not wrap around",
       // Wrapped, 0xFFFFFFFF + 2 would be 1 and pass against t=5.
       [&](Problem &p) {
         // The true sum is 4294967295 + 2 = 4294967297, and that value must appear in the message.
         schedule(p, 2, 0, 0, kMax, 5, 5);
         return p.verify();
       },
       precedenceAB("4294967297", "5"), nullptr},
  };
  runCases<Problem>(cases);
}

// Errors of a problem that did not pass check(), and of single steps.
TEST_F(ProblemsTest, ProblemVerifyUncheckedInput) {
  CheckCase<Problem> cases[] = {
      {"a missing start time comes before a violated precedence",
       [&](Problem &p) {
         // From a to b, 0 + 3 > 0 would be a violation, but start times are verified for all
         // operations before the first dependence is looked at, and c has none.
         link(p, "a", "A", 3);
         link(p, "b", "B", 0);
         p.setStartTime(op("a"), 0);
         p.setStartTime(op("b"), 0);
         return p.verify();
       },
       "Operation has no start time", "c"},
      {"source without an operator type",
       [&](Problem &p) {
         // Start times are complete, so verification gets as far as the dependence from a to b,
         // where the source's latency is needed.
         p.setStartTime(op("a"), 0);
         p.setStartTime(op("b"), 0);
         p.setStartTime(op("c"), 0);
         return p.verify();
       },
       "Operation is not linked to an operator type", "a"},
      {"source's operator type without latency",
       [&](Problem &p) {
         schedule(p, 0, 0, 0, 0, 0, 0);
         // Replaces the link made by schedule(). Type A and its latency still exist, but a no
         // longer uses them.
         link(p, "a", "L", {});
         return p.verify();
       },
       "Operator type 'L' has no latency", nullptr},
      {"verifyPrecedence alone, destination without start time",
       [&](Problem &p) {
         // The source side is complete, so b's missing start time is the only thing left to
         // report. verify() would have found it in an earlier pass.
         link(p, "a", "A", 1);
         p.setStartTime(op("a"), 0);
         return p.verifyPrecedence(defUseAB());
       },
       "Operation has no start time", "b"},
      {"a dependence without source constrains nothing",
       [&](Problem &p) {
         // The operand is a block argument, so there is no source to wait for. Success comes
         // before any start time or latency is needed, and none is set here.
         return p.verifyPrecedence(Dependence(&op("c")->getOpOperand(1)));
       },
       "", nullptr},
  };
  runCases<Problem>(cases);
}

TEST_F(ProblemsTest, OperandFromOutsideConstrainsNothing) {
  Problem prob(parse(kChainIR));
  // Registering b and c but not a leaves the use of a's result as an operand from outside the
  // problem.
  prob.insertOperation(op("b"));
  prob.insertOperation(op("c"));
  // a is unregistered, so its result constrains nothing.
  link(prob, "a", "A", 100);
  // If a counted, its result would be available at 50 + 100 = 150, far later than b's start at 0.
  // From b to c, 0 + 1 <= 1 holds. c needs no operator type, because only the source's latency
  // enters the comparison.
  link(prob, "b", "B", 1);
  prob.setStartTime(op("a"), 50);
  prob.setStartTime(op("b"), 0);
  prob.setStartTime(op("c"), 1);
  expectOutcome(prob.verify(), "", nullptr);
}

//===----------------------------------------------------------------------===//
// CyclicProblem
//===----------------------------------------------------------------------===//

/// The cyclic message of a violation from a to b.
std::string cyclicAB(llvm::StringRef available, llvm::StringRef start,
                     llvm::StringRef dist, llvm::StringRef ii) {
  // The cyclic text is the base text with one more line, so a change to the base wording affects
  // both kinds of rows.
  return precedenceAB(available, start) + "\n  dist: " + dist.str() +
         ", II=" + ii.str();
}

TEST_F(ProblemsTest, CyclicVerify) {
  // a starts at 5 with latency 2, b at 1; c after b.
  auto setUp = [&](CyclicProblem &p, unsigned dist, unsigned ii) {
    // b and c have latency 0 and start together, so 1 + 0 <= 1 holds for any II and the rows
    // depend on the edge from a to b alone.
    schedule(p, 2, 0, 0, 5, 1, 1);
    p.setDistance(defUseAB(), dist);
    p.setInitiationInterval(ii);
  };
  CheckCase<CyclicProblem> cases[] = {
      {"II unset, even with start times missing",
       [&](CyclicProblem &p) { return p.verify(); },
       "Invalid initiation interval", nullptr},
      {"II 0",
       [&](CyclicProblem &p) {
         // The schedule is valid with II 6, so setting the II to 0 afterwards is the only reason
         // left for a failure.
         setUp(p, 1, 6);
         p.setInitiationInterval(0);
         return p.verify();
       },
       "Invalid initiation interval", nullptr},
      {"distance 1, II 6: 7 <= 1 + 6",
       [&](CyclicProblem &p) {
         setUp(p, 1, 6);
         return p.verify();
       },
       "", nullptr},
      {"distance 1, II 5: 7 > 1 + 5",
       [&](CyclicProblem &p) {
         setUp(p, 1, 5);
         return p.verify();
       },
       cyclicAB("7", "1", "1", "5"), nullptr},
      {"an unset distance counts as 0",
       [&](CyclicProblem &p) {
         schedule(p, 2, 0, 0, 5, 1, 1);
         // The large II has no effect with distance 0: the bound stays at 1 + 0 * 100 = 1, below
         // 7.
         p.setInitiationInterval(100);
         return p.verify();
       },
       cyclicAB("7", "1", "0", "100"), nullptr},
      {"a distance on the auxiliary dependence leaves the def-use one",
       [&](CyclicProblem &p) {
         schedule(p, 2, 0, 0, 5, 1, 1);
         // The auxiliary dependence is not even inserted. A distance is stored under the identity
         // of its dependence, so this one must not be found when the def-use edge between the same
         // operations is verified.
         p.setDistance(Dependence(op("a"), op("b")), 1);
         p.setInitiationInterval(6);
         return p.verify();
       },
       cyclicAB("7", "1", "0", "6"), nullptr},
      {"S + L beyond 32 bits does not wrap around",
       [&](CyclicProblem &p) {
         // The result is available at 4294967295 + 2 = 4294967297. Wrapped to 32 bits it would be
         // 1 and would pass against b's start at 1.
         schedule(p, 2, 0, 0, kMax, 1, 1);
         p.setInitiationInterval(1);
         return p.verify();
       },
       cyclicAB("4294967297", "1", "0", "1"), nullptr},
      {"D * II beyond 32 bits does not wrap around",
       // 2^16 * 2^16 would wrap to 0 and fail 7 <= 1.
       [&](CyclicProblem &p) {
         // The product is 4294967296, so the true bound is 1 + 4294967296 and 7 lies well below
         // it.
         setUp(p, 1u << 16, 1u << 16);
         return p.verify();
       },
       "", nullptr},
      {"T + D * II beyond 32 bits does not wrap around",
       [&](CyclicProblem &p) {
         setUp(p, 1, kMax);
         // These start times replace those of setUp(). The bound becomes 2 + 1 * 4294967295 =
         // 4294967297, and a's result arrives at 4294967295 + 2, the same value, so the edge just
         // passes. A wrapped bound would be 1. c moves along with b to keep its own edge valid.
         p.setStartTime(op("b"), 2);
         p.setStartTime(op("c"), 2);
         p.setStartTime(op("a"), kMax);
         return p.verify();
       },
       "", nullptr},
      {"verifyPrecedence alone with the II unset",
       [&](CyclicProblem &p) {
         schedule(p, 2, 0, 0, 5, 1, 1);
         // The step checks the II itself and does not rely on verify() having done so.
         return p.verifyPrecedence(defUseAB());
       },
       "Invalid initiation interval", nullptr},
  };
  runCases<CyclicProblem>(cases);
}

//===----------------------------------------------------------------------===//
// SharedOperatorsProblem and ModuloProblem
//===----------------------------------------------------------------------===//

/// Four independent operations.
constexpr const char *kParallelIR = R"(
"test.problem"() ({
  "test.op"() {name = "a"} : () -> ()
  "test.op"() {name = "b"} : () -> ()
  "test.op"() {name = "c"} : () -> ()
  "test.op"() {name = "d"} : () -> ()
}) : () -> ()
)";

/// Links every operation of kParallelIR to operator type "opr" of latency
/// `latency`, lets a, b and c use resource "r" of limit `limit`, and starts
/// them at the given times; d uses nothing and starts at 0.
template <typename ProblemT>
Problem::ResourceType shareResource(ProblemsTest &test, ProblemT &p,
                                    std::optional<unsigned> limit,
                                    unsigned latency, unsigned startA,
                                    unsigned startB, unsigned startC) {
  // Expects the operations of kParallelIR to be registered in the order a, b, c, d, since start
  // times and resource use are assigned by position. It works for any problem class that has
  // limits.
  Problem::OperatorType opr = p.getOrInsertOperatorType("opr");
  p.setLatency(opr, latency);
  Problem::ResourceType r = p.getOrInsertResourceType("r");
  // Without a limit the resource is unlimited, which is different from limit 0, where no user is
  // allowed.
  if (limit)
    p.setLimit(r, *limit);
  // One entry for each of the four operations, the last for d. A problem with more operations
  // would read past the end of this array.
  unsigned starts[] = {startA, startB, startC, 0};
  for (auto [i, op] : llvm::enumerate(p.getOperations())) {
    p.setLinkedOperatorType(op, opr);
    p.setStartTime(op, starts[i]);
    // Leaves out d, the fourth operation, so the resource has exactly three users.
    if (i < 3)
      p.setLinkedResourceTypes(op, {r});
  }
  return r;
}

std::string oversubscribed(llvm::StringRef unit, unsigned key, unsigned count,
                           unsigned limit) {
  // `unit` names what the key counts: "time step" for SharedOperatorsProblem and "congruence
  // class" for ModuloProblem. The rest of the message is the same for both.
  return "Resource type 'r' is oversubscribed.\n  " + unit.str() + ": " +
         std::to_string(key) + "\n  #operations: " + std::to_string(count) +
         "\n  limit: " + std::to_string(limit);
}

TEST_F(ProblemsTest, SharedOperatorsCheck) {
  const char *zeroLatency =
      "Operator type 'opr' using limited resource 'r' has zero latency.";
  CheckCase<SharedOperatorsProblem> cases[] = {
      {"zero latency with a limited resource",
       [&](SharedOperatorsProblem &p) {
         shareResource(*this, p, 2, 0, 0, 0, 0);
         return p.check();
       },
       zeroLatency, nullptr},
      {"only the first limited resource of the list is reported",
       [&](SharedOperatorsProblem &p) {
         // The list of a is u, r, s. u has no limit and is passed over, r is the first limited one
         // and is reported, and s is limited too but must not add a second diagnostic.
         Problem::ResourceType r = shareResource(*this, p, 2, 0, 0, 0, 0);
         Problem::ResourceType s = p.getOrInsertResourceType("s");
         p.setLimit(s, 1);
         p.setLinkedResourceTypes(op("a"), {p.getOrInsertResourceType("u"), r,
                                            s});
         return p.check();
       },
       zeroLatency, nullptr},
      {"zero latency with an unlimited resource",
       [&](SharedOperatorsProblem &p) {
         // Without a limit there is nothing to share, so latency 0 is allowed.
         shareResource(*this, p, {}, 0, 0, 0, 0);
         return p.check();
       },
       "", nullptr},
      {"zero latency with limit 0",
       [&](SharedOperatorsProblem &p) {
         // Limit 0 does not trigger the zero-latency rule. Three users of a resource with limit 0
         // also pass here, because counting users is left to verify().
         shareResource(*this, p, 0, 0, 0, 0, 0);
         return p.check();
       },
       "", nullptr},
      {"a missing latency is reported instead",
       [&](SharedOperatorsProblem &p) {
         shareResource(*this, p, 2, 0, 0, 0, 0);
         // b and c still break the zero-latency rule, but the diagnostic about a's missing latency
         // is the only one expected.
         Problem::OperatorType none = p.getOrInsertOperatorType("none");
         p.setLinkedOperatorType(op("a"), none);
         return p.check();
       },
       "Operator type 'none' has no latency", nullptr},
  };
  runCases<SharedOperatorsProblem>(cases, kParallelIR);
}

TEST_F(ProblemsTest, SharedOperatorsVerify) {
  CheckCase<SharedOperatorsProblem> cases[] = {
      {"three users in step 4, limit 2",
       [&](SharedOperatorsProblem &p) {
         shareResource(*this, p, 2, 1, 4, 4, 4);
         return p.verify();
       },
       oversubscribed("time step", 4, 3, 2), nullptr},
      {"two users in step 4, one in 5, limit 2",
       [&](SharedOperatorsProblem &p) {
         // Step 4 holds a and c, which is exactly the limit, and step 5 holds b alone.
         shareResource(*this, p, 2, 1, 4, 5, 4);
         return p.verify();
       },
       "", nullptr},
      {"latency does not extend the occupation",
       [&](SharedOperatorsProblem &p) {
         // With latency 3, operations starting at 0, 1 and 2 would overlap in step 2 if they held
         // the resource until they end. Only the start step is counted, so limit 1 is enough.
         shareResource(*this, p, 1, 3, 0, 1, 2);
         return p.verify();
       },
       "", nullptr},
      {"limit 0 rejects every user",
       [&](SharedOperatorsProblem &p) {
         shareResource(*this, p, 0, 1, 0, 1, 2);
         // With b and c released, a is the only user. A single user in step 0 already exceeds
         // limit 0.
         p.setLinkedResourceTypes(op("b"), {});
         p.setLinkedResourceTypes(op("c"), {});
         return p.verify();
       },
       oversubscribed("time step", 0, 1, 0), nullptr},
      {"a resource listed twice counts once",
       [&](SharedOperatorsProblem &p) {
         Problem::ResourceType r = shareResource(*this, p, 1, 1, 0, 1, 2);
         // Counting both entries would give two uses in step 0 against a limit of 1.
         p.setLinkedResourceTypes(op("a"), {r, r});
         return p.verify();
       },
       "", nullptr},
      {"an unregistered resource type is never verified",
       [&](SharedOperatorsProblem &p) {
         shareResource(*this, p, 1, 1, 0, 1, 2);
         Problem::ResourceType hidden(mlir::StringAttr::get(&context, "h"));
         // d uses `hidden`, whose limit is 0, so verifying it would fail. Verification goes
         // through the registered resource types, and `hidden` was built directly from an
         // attribute.
         p.setLimit(hidden, 0);
         p.setLinkedResourceTypes(op("d"), {hidden});
         return p.verify();
       },
       "", nullptr},
      {"of several oversubscribed steps the earliest is reported",
       [&](SharedOperatorsProblem &p) {
         // The hash table holds 2 before 1.
         shareResource(*this, p, 0, 1, 3, 1, 2);
         return p.verify();
       },
       oversubscribed("time step", 1, 1, 0), nullptr},
      {"missing start times come first",
       [&](SharedOperatorsProblem &p) {
         Problem::ResourceType r = p.getOrInsertResourceType("r");
         // a alone would already exceed limit 0 in step 0, but the start times of all operations
         // are verified before any utilization.
         p.setLimit(r, 0);
         p.setLinkedResourceTypes(op("a"), {r});
         p.setStartTime(op("a"), 0);
         return p.verify();
       },
       "Operation has no start time", "b"},
      {"verifyUtilization alone, a user without start time",
       [&](SharedOperatorsProblem &p) {
         Problem::ResourceType r = p.getOrInsertResourceType("r");
         p.setLimit(r, 2);
         // c is the only user of r. b and d have no start time either, but they do not use r and
         // are not looked at.
         p.setLinkedResourceTypes(op("c"), {r});
         p.setStartTime(op("a"), 0);
         return p.verifyUtilization(r);
       },
       "Operation has no start time", "c"},
  };
  runCases<SharedOperatorsProblem>(cases, kParallelIR);
}

TEST_F(ProblemsTest, ModuloVerify) {
  CheckCase<ModuloProblem> cases[] = {
      {"II unset comes before everything else",
       [&](ModuloProblem &p) {
         // Limit 0 with three users would be oversubscribed, yet only the missing II is reported.
         shareResource(*this, p, 0, 1, 0, 0, 0);
         return p.verify();
       },
       "Invalid initiation interval", nullptr},
      {"II 3: steps 0 and 3 share class 0",
       [&](ModuloProblem &p) {
         // The class is the start time modulo the II: 0 and 3 both give 0, and 1 gives 1. Class 0
         // thus has two users against a limit of 1, although no two of them start in the same
         // step.
         shareResource(*this, p, 1, 1, 0, 3, 1);
         p.setInitiationInterval(3);
         return p.verify();
       },
       oversubscribed("congruence class", 0, 2, 1), nullptr},
      {"II 3: steps 0, 4 and 2 are distinct classes",
       [&](ModuloProblem &p) {
         // 0, 4 and 2 modulo 3 are 0, 1 and 2, one user per class.
         shareResource(*this, p, 1, 1, 0, 4, 2);
         p.setInitiationInterval(3);
         return p.verify();
       },
       "", nullptr},
      {"II 1: every user is in class 0",
       [&](ModuloProblem &p) {
         // Modulo 1, all start times give 0, so three users meet a limit of 2 however far apart
         // they start.
         shareResource(*this, p, 2, 1, 0, 10, 20);
         p.setInitiationInterval(1);
         return p.verify();
       },
       oversubscribed("congruence class", 0, 3, 2), nullptr},
      {"the per-step check does not run",
       [&](ModuloProblem &p) {
         shareResource(*this, p, 3, 1, 5, 5, 5);
         p.setInitiationInterval(2);
         return p.verify();
       },
       "", nullptr},
      {"verifyUtilization alone with the II unset",
       [&](ModuloProblem &p) {
         Problem::ResourceType r = shareResource(*this, p, 1, 1, 0, 1, 2);
         return p.verifyUtilization(r);
       },
       "Invalid initiation interval", nullptr},
      {"verifyUtilization alone with II 0",
       [&](ModuloProblem &p) {
         Problem::ResourceType r = shareResource(*this, p, 1, 1, 0, 1, 2);
         // An II of 0 has to be refused before it is used as a divisor for the congruence classes.
         p.setInitiationInterval(0);
         return p.verifyUtilization(r);
       },
       "Invalid initiation interval", nullptr},
      {"verifyUtilization alone with the II unset and no limit",
       [&](ModuloProblem &p) {
         // An unlimited resource passes before the II is needed, so the missing II is not
         // reported.
         Problem::ResourceType r = shareResource(*this, p, {}, 1, 0, 1, 2);
         return p.verifyUtilization(r);
       },
       "", nullptr},
      {"check applies the zero-latency rule",
       [&](ModuloProblem &p) {
         shareResource(*this, p, 1, 0, 0, 1, 2);
         return p.check();
       },
       "Operator type 'opr' using limited resource 'r' has zero latency.",
       nullptr},
  };
  runCases<ModuloProblem>(cases, kParallelIR);
}

/// The grouping that the utilization checks count and that morva-opt's
/// schedule view shows: keys ascending, users in registration order within a
/// key, users without a start time apart, other operations left out.
TEST_F(ProblemsTest, ResourceUseGroupsUsersByKey) {
  using Groups = std::vector<std::pair<unsigned, std::vector<std::string>>>;
  struct Case {
    const char *what;
    unsigned startA, startB, startC;
    unsigned ii; // 0: the key is the start time itself
    // The expected groups in full, with operation names in place of pointers, since each case
    // parses a new module.
    Groups groups;
  };
  Case cases[] = {
      // c starts first, so its key leads although it registered last.
      {"keys ascending", 5, 7, 2, 0, {{2, {"c"}}, {5, {"a"}}, {7, {"b"}}}},
      // c and a share step 4 in registration order, whatever b does.
      {"shared key", 4, 1, 4, 0, {{1, {"b"}}, {4, {"a", "c"}}}},
      // 1, 7 and 4 all fall into slot 1 of an II of 3.
      {"one slot", 1, 7, 4, 3, {{1, {"a", "b", "c"}}}},
      {"three slots", 5, 3, 4, 3, {{0, {"b"}}, {1, {"c"}}, {2, {"a"}}}},
  };
  // Keeps the order of the operations, so the comparisons below also cover the order of users
  // within a group.
  auto names = [](llvm::ArrayRef<Operation *> ops) {
    std::vector<std::string> result;
    for (Operation *op : ops)
      result.push_back(nameOf(op));
    return result;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SharedOperatorsProblem p(parse(kParallelIR));
    insertAllOperations(p);
    // d uses no resource; b lists r twice and still counts once.
    Problem::ResourceType r =
        shareResource(*this, p, 1, 1, c.startA, c.startB, c.startC);
    // Replaces b's list from shareResource() with one that names r twice.
    p.setLinkedResourceTypes(op("b"), {r, r});
    unsigned ii = c.ii;
    // The callback turns a start time into a grouping key, which lets one grouping serve both
    // problem classes: the identity gives time steps, and the remainder gives slots. In the last
    // case 5, 3 and 4 modulo 3 become 2, 0 and 1.
    ResourceUse use = computeResourceUse(
        p, r, [ii](unsigned time) { return ii ? time % ii : time; });
    Groups groups;
    for (const auto &[key, users] : use.groups)
      groups.emplace_back(key, names(users));
    // d starts at 0, yet the first case expects no group with key 0. This shows that operations
    // without the resource are left out.
    EXPECT_EQ(groups, c.groups);
    EXPECT_TRUE(use.unscheduled.empty());
  }

  // Users without a start time are listed apart, in registration order, and
  // nothing is reported.
  SharedOperatorsProblem p(parse(kParallelIR));
  insertAllOperations(p);
  Problem::ResourceType r = p.getOrInsertResourceType("r");
  Problem::ResourceType other = p.getOrInsertResourceType("other");
  p.setLinkedResourceTypes(op("a"), {r});
  // r is b's second resource, so the search for users has to look through the whole list.
  p.setLinkedResourceTypes(op("b"), {other, r});
  p.setLinkedResourceTypes(op("c"), {r});
  // d has no start time either, but it does not use r and so must not appear among the unscheduled
  // users.
  p.setLinkedResourceTypes(op("d"), {other});
  p.setStartTime(op("a"), 0);
  ResourceUse use =
      computeResourceUse(p, r, [](unsigned time) { return time; });
  EXPECT_EQ(names(use.unscheduled), (std::vector<std::string>{"b", "c"}));
  // Protects the access to front() below.
  ASSERT_EQ(use.groups.size(), 1u);
  EXPECT_EQ(names(use.groups.front().second), std::vector<std::string>{"a"});
  // Missing start times are returned as data here, whereas verifyUtilization() turns them into an
  // error.
  EXPECT_TRUE(diagnostics.empty());
}

TEST_F(ProblemsTest, ModuloPrecedenceIsCyclic) {
  CheckCase<ModuloProblem> cases[] = {
      {"distance 1, II 6 passes",
       [&](ModuloProblem &p) {
         // The edge from a to b has the numbers of CyclicVerify: 5 + 2 = 7 against 1 + 1 * 6 = 7,
         // then against 1 + 1 * 5 = 6 in the next row. No resource is involved, so the precedence
         // check alone decides.
         schedule(p, 2, 0, 0, 5, 1, 1);
         p.setDistance(defUseAB(), 1);
         p.setInitiationInterval(6);
         return p.verify();
       },
       "", nullptr},
      {"distance 1, II 5 fails",
       [&](ModuloProblem &p) {
         schedule(p, 2, 0, 0, 5, 1, 1);
         p.setDistance(defUseAB(), 1);
         p.setInitiationInterval(5);
         return p.verify();
       },
       cyclicAB("7", "1", "1", "5"), nullptr},
  };
  runCases<ModuloProblem>(cases);
}

//===----------------------------------------------------------------------===//
// ChainingProblem
//===----------------------------------------------------------------------===//

TEST_F(ProblemsTest, ChainingCheckDelays) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char *what;
    std::optional<unsigned> latency;
    std::optional<float> in, out;
    const char *message; // The text before the quoted name; null: success.
  };
  // The rows also fix the order of the checks: missing, then non-finite, then negative, then
  // unequal at zero latency. With NaN on both sides at latency 0 the order is visible, since NaN
  // is not equal to itself and would otherwise be reported as a mismatch.
  Row rows[] = {
      {"no delays", 1, {}, {}, "Missing delays for"},
      {"no outgoing delay", 1, 1.0f, {}, "Missing delays for"},
      {"negative and missing is missing", 1, -1.0f, {}, "Missing delays for"},
      {"NaN incoming delay", 1, nan, 1.0f, "Non-finite delays for"},
      {"infinite outgoing delay", 1, 1.0f, inf, "Non-finite delays for"},
      {"negative infinity is non-finite", 1, -inf, 1.0f, "Non-finite delays for"},
      {"NaN in zero latency", 0, nan, nan, "Non-finite delays for"},
      {"negative", 1, 1.0f, -0.5f, "Negative delays for"},
      {"zero latency, equal", 0, 0.0f, 0.0f, nullptr},
      {"negative zero is not negative", 0, -0.0f, 0.0f, nullptr},
      {"zero latency, different",
       0,
       1.0f,
       2.0f,
       "Incoming & outgoing delay must be equal for zero-latency"},
      {"no latency counts as zero",
       {},
       1.0f,
       2.0f,
       "Incoming & outgoing delay must be equal for zero-latency"},
      {"latency 1, different", 1, 1.0f, 2.0f, nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ChainingProblem prob(parse(kChainIR));
    Problem::OperatorType opr = prob.getOrInsertOperatorType("x");
    // A value missing from the row is not set at all, so that absence is tested and not some
    // default.
    if (row.latency)
      prob.setLatency(opr, *row.latency);
    if (row.in)
      prob.setIncomingDelay(opr, *row.in);
    if (row.out)
      prob.setOutgoingDelay(opr, *row.out);
    // The name is streamed as its string attribute, quoted.
    std::string expected =
        row.message ? std::string(row.message) + " operator type '\"x\"'" : "";
    // checkDelays() looks at the operator type alone, so no operation has to be registered or
    // linked. Its diagnostics sit on the containing operation.
    expectOutcome(prob.checkDelays(opr), expected, prob.getContainingOp());
  }
}

TEST_F(ProblemsTest, ChainingCheck) {
  // Setting both delays to the same value satisfies the rule that they must be equal at zero
  // latency.
  auto delays = [](ChainingProblem &p, Problem::OperatorType opr, float d) {
    p.setIncomingDelay(opr, d);
    p.setOutgoingDelay(opr, d);
  };
  CheckCase<ChainingProblem> cases[] = {
      {"an operator type no operation links to is checked too",
       [&](ChainingProblem &p) {
         delays(p, link(p, "a", "A", 0), 1.0f);
         delays(p, link(p, "b", "A", 0), 1.0f);
         delays(p, link(p, "c", "A", 0), 1.0f);
         // No operation links to this type, yet its missing delays count. This differs from the
         // latency, which an unused type may lack.
         p.getOrInsertOperatorType("unused");
         return p.check();
       },
       "Missing delays for operator type '\"unused\"'", nullptr},
      {"operations come before delays",
       [&](ChainingProblem &p) {
         // The unused type has no delays here either, but the unlinked operation is reported
         // first.
         p.getOrInsertOperatorType("unused");
         return p.check();
       },
       "Operation is not linked to an operator type", "a"},
      {"complete",
       [&](ChainingProblem &p) {
         delays(p, link(p, "a", "A", 0), 1.0f);
         delays(p, link(p, "b", "A", 0), 1.0f);
         delays(p, link(p, "c", "A", 0), 1.0f);
         return p.check();
       },
       "", nullptr},
  };
  runCases<ChainingProblem>(cases);
}

TEST_F(ProblemsTest, ChainingVerify) {
  // a -> b -> c, all of latency `lat` with outgoing delay 2.
  auto setUp = [&](ChainingProblem &p, unsigned lat, unsigned startB,
                   float zA, float zB) {
    for (const char *name : {"a", "b", "c"}) {
      Problem::OperatorType opr = link(p, name, "x", lat);
      // At latency 0 the incoming delay follows the outgoing one, since checkDelays() demands that
      // they be equal. With a latency they may differ.
      p.setIncomingDelay(opr, lat ? 0.5f : 2.0f);
      p.setOutgoingDelay(opr, 2.0f);
    }
    p.setStartTime(op("a"), 0);
    p.setStartTime(op("b"), startB);
    // Far later than b in each of these rows, so the edge from b to c is not compared within a
    // cycle and a failure must come from a and b.
    p.setStartTime(op("c"), 100);
    p.setStartTimeInCycle(op("a"), zA);
    p.setStartTimeInCycle(op("b"), zB);
    p.setStartTimeInCycle(op("c"), 0.0f);
  };
  // `step` is the start step of the destination, the cycle in which both values meet. The times
  // are text because they are printed in scientific notation.
  auto inCycleAB = [](unsigned step, const char *end, const char *z) {
    return "Precedence violated in cycle " + std::to_string(step) +
           " for dependence:\n  from: " + kPrintedA + ", result after z=" +
           end + "\n  to:   " + kPrintedB + ", starts in z=" + z;
  };
  CheckCase<ChainingProblem> cases[] = {
      {"chained zero-latency operations",
       [&](ChainingProblem &p) {
         // a starts at 0.0 and its result is there after 0.0 + 2.0, exactly when b starts.
         setUp(p, 0, 0, 0.0f, 2.0f);
         return p.verify();
       },
       "", nullptr},
      {"the successor starts before the result",
       [&](ChainingProblem &p) {
         setUp(p, 0, 0, 0.0f, 1.5f);
         return p.verify();
       },
       inCycleAB(0, "2.000000e+00", "1.500000e+00"), nullptr},
      {"zero latency: the source's own start time in cycle counts",
       [&](ChainingProblem &p) {
         // 0.5 + 2.0 = 2.5 is later than b's start at 2.0, although the delay alone would still
         // fit.
         setUp(p, 0, 0, 0.5f, 2.0f);
         return p.verify();
       },
       inCycleAB(0, "2.500000e+00", "2.000000e+00"), nullptr},
      {"latency 1: the outgoing delay alone counts",
       [&](ChainingProblem &p) {
         // a starts in step 0 and ends in step 1, where b starts. Within that step the result is
         // there after the outgoing delay 2.0. Adding a's own 1.5 would give 3.5, but that belongs
         // to the earlier step.
         setUp(p, 1, 1, 1.5f, 1.0f);
         return p.verify();
       },
       inCycleAB(1, "2.000000e+00", "1.000000e+00"), nullptr},
      {"a destination in a later step is not compared",
       [&](ChainingProblem &p) {
         // a ends in step 1 and b starts in step 2, so the value has been stored in between and b
         // may start at 0.0.
         setUp(p, 1, 2, 1.5f, 0.0f);
         return p.verify();
       },
       "", nullptr},
      {"a NaN start time in cycle is not non-negative",
       [&](ChainingProblem &p) {
         // NaN compares false with any number, so a test for "less than zero" alone would let it
         // through.
         setUp(p, 0, 0, 0.0f, std::numeric_limits<float>::quiet_NaN());
         return p.verify();
       },
       "Operation has no non-negative start time in cycle", "b"},
      {"a negative start time in cycle",
       [&](ChainingProblem &p) {
         setUp(p, 0, 0, -0.5f, 2.0f);
         return p.verify();
       },
       "Operation has no non-negative start time in cycle", "a"},
      {"a missing start time in cycle",
       [&](ChainingProblem &p) {
         setUp(p, 0, 0, 0.0f, 2.0f);
         // Clears all the values and sets two of them again, which leaves b as the only operation
         // without one.
         p.clearStartTimesInCycle();
         p.setStartTimeInCycle(op("a"), 0.0f);
         p.setStartTimeInCycle(op("c"), 0.0f);
         return p.verify();
       },
       "Operation has no non-negative start time in cycle", "b"},
      {"start times come first",
       [&](ChainingProblem &p) {
         link(p, "a", "x", 0);
         // The negative start time in cycle is wrong as well, but a has no start time, and that is
         // reported first.
         p.setStartTimeInCycle(op("a"), -1.0f);
         return p.verify();
       },
       "Operation has no start time", "a"},
      {"an auxiliary dependence never fails in cycle",
       [&](ChainingProblem &p) {
         setUp(p, 0, 0, 0.0f, 2.0f);
         (void)p.insertDependence(Dependence(op("a"), op("b")));
         return p.verifyPrecedenceInCycle(Dependence(op("a"), op("b")));
       },
       "", nullptr},
      {"t_src + l beyond 32 bits does not wrap around",
       // Wrapped, 0xFFFFFFFF + 2 = 1 < 5 would skip the comparison.
       [&](ChainingProblem &p) {
         setUp(p, 2, 5, 0.0f, 1.0f);
         // Calls the step directly, because verify() would already stop at the ordinary precedence
         // violation. With the true sum of 4294967297 the result does not arrive before step 5, so
         // the comparison runs and 2.0 is later than 1.0.
         p.setStartTime(op("a"), kMax);
         return p.verifyPrecedenceInCycle(defUseAB());
       },
       inCycleAB(5, "2.000000e+00", "1.000000e+00"), nullptr},
      {"verifyPrecedenceInCycle alone, source without operator type",
       [&](ChainingProblem &p) {
         return p.verifyPrecedenceInCycle(defUseAB());
       },
       "Operation is not linked to an operator type", "a"},
  };
  runCases<ChainingProblem>(cases);
}

//===----------------------------------------------------------------------===//
// ChainingCyclicProblem
//===----------------------------------------------------------------------===//

TEST_F(ProblemsTest, ChainingCyclic) {
  // Complete input and a valid schedule of a -> b -> c.
  auto setUp = [&](ChainingCyclicProblem &p) {
    // One shared type with latency 1 and equal delays. Operations start in steps 0, 1 and 2, each
    // exactly when its predecessor's result is available.
    for (const char *name : {"a", "b", "c"}) {
      Problem::OperatorType opr = link(p, name, "x", 1);
      p.setIncomingDelay(opr, 0.5f);
      p.setOutgoingDelay(opr, 0.5f);
    }
    p.setStartTime(op("a"), 0);
    p.setStartTime(op("b"), 1);
    p.setStartTime(op("c"), 2);
    for (const char *name : {"a", "b", "c"})
      p.setStartTimeInCycle(op(name), 0.5f);
  };
  CheckCase<ChainingCyclicProblem> cases[] = {
      {"a def-use dependence with distance 1",
       [&](ChainingCyclicProblem &p) {
         setUp(p);
         // The input is otherwise complete, so the distance is the only cause of the failure. The
         // same value on an auxiliary dependence is accepted, as a later row shows.
         p.setDistance(defUseAB(), 1);
         return p.check();
       },
       "Def-use dependence cannot have non-zero distance.\nOn operation: " +
           std::string(kPrintedB) + ".\n",
       nullptr},
      {"distances are checked before anything else",
       [&](ChainingCyclicProblem &p) {
         // No operation is linked here, which would also fail the check, but the distance is
         // reported first.
         p.setDistance(defUseAB(), 1);
         return p.check();
       },
       "Def-use dependence cannot have non-zero distance.\nOn operation: " +
           std::string(kPrintedB) + ".\n",
       nullptr},
      {"def-use distance 0 and auxiliary distance 2",
       [&](ChainingCyclicProblem &p) {
         setUp(p);
         // Storing an explicit 0 on a def-use dependence is allowed, as only a non-zero distance
         // is refused.
         p.setDistance(defUseAB(), 0);
         (void)p.insertDependence(Dependence(op("c"), op("a")));
         p.setDistance(Dependence(op("c"), op("a")), 2);
         return p.check();
       },
       "", nullptr},
      {"chaining checks run in check",
       [&](ChainingCyclicProblem &p) {
         setUp(p);
         p.getOrInsertOperatorType("unused");
         return p.check();
       },
       "Missing delays for operator type '\"unused\"'", nullptr},
      {"II unset after the chaining checks have passed",
       [&](ChainingCyclicProblem &p) {
         // `isolated` holds only a, so it has no dependences whose check could ask for the II.
         // verify() must therefore test the II on its own. setUp() still schedules b and c, which
         // is harmless because setters register nothing.
         ChainingCyclicProblem isolated(p.getContainingOp());
         isolated.insertOperation(op("a"));
         setUp(isolated);
         return isolated.verify();
       },
       "Invalid initiation interval", nullptr},
      {"II unset with dependences",
       [&](ChainingCyclicProblem &p) {
         setUp(p);
         return p.verify();
       },
       "Invalid initiation interval", nullptr},
      {"chaining checks come before the II",
       [&](ChainingCyclicProblem &p) {
         ChainingCyclicProblem isolated(p.getContainingOp());
         isolated.insertOperation(op("a"));
         setUp(isolated);
         // The II is unset in this row too, so the diagnostic shows which of the two checks runs
         // first.
         isolated.setStartTimeInCycle(op("a"), -1.0f);
         return isolated.verify();
       },
       "Operation has no non-negative start time in cycle", "a"},
      {"valid with an auxiliary back edge of distance 1",
       [&](ChainingCyclicProblem &p) {
         setUp(p);
         (void)p.insertDependence(Dependence(op("c"), op("a")));
         // c ends at 2 + 1 = 3, and a of the next iteration starts at 0 + 1 * 3 = 3, so II 3 is
         // the smallest that works for this cycle. The row with II 2 gives a bound of 2 and fails.
         p.setDistance(Dependence(op("c"), op("a")), 1);
         p.setInitiationInterval(3);
         if (failed(p.check()))
           return mlir::failure();
         return p.verify();
       },
       "", nullptr},
      {"the distance counts in the precedence check",
       [&](ChainingCyclicProblem &p) {
         setUp(p);
         (void)p.insertDependence(Dependence(op("c"), op("a")));
         p.setDistance(Dependence(op("c"), op("a")), 1);
         p.setInitiationInterval(2);
         return p.verify();
       },
       "Precedence violated for dependence.\n  from: " +
           std::string(kPrintedC) + ", result available in t=3\n  to:   " +
           kPrintedA + ", starts in t=0\n  dist: 1, II=2",
       nullptr},
  };
  runCases<ChainingCyclicProblem>(cases);
}

//===----------------------------------------------------------------------===//
// Property reports
//===----------------------------------------------------------------------===//

TEST_F(ProblemsTest, PropertyReports) {
  parse(kChainIR);
  // The containing operation is the first one in the module. The six problems below share it but
  // keep their own properties, so the same operations can be described differently in each.
  Operation *containingOp = &module->getBody()->front();
  Problem base(containingOp);
  CyclicProblem cyclic(containingOp);
  ChainingProblem chaining(containingOp);
  SharedOperatorsProblem shared(containingOp);
  ModuloProblem modulo(containingOp);
  ChainingCyclicProblem chainingCyclic(containingOp);
  // Base pointers, so that the common properties can be set in one loop and the reports are read
  // through the base interface.
  Problem *all[] = {&base, &cyclic, &chaining, &shared, &modulo,
                    &chainingCyclic};

  // a: linked and scheduled at 0; b: linked only; c: nothing. Operator
  // type A has latency 0 and both delays; B has an outgoing delay only.
  Dependence ab = defUseAB(), bc(&op("c")->getOpOperand(0));
  // No operation is registered in any of these problems. The reports show what was stored,
  // regardless of registration.
  for (Problem *p : all) {
    Problem::OperatorType a = p->getOrInsertOperatorType("A");
    Problem::OperatorType b = p->getOrInsertOperatorType("B");
    p->setLatency(a, 0);
    p->setLinkedOperatorType(op("a"), a);
    p->setLinkedOperatorType(op("b"), b);
    p->setStartTime(op("a"), 0);
    p->getOrInsertResourceType("r");
  }
  // The cast gives both list elements the same pointer type, which a braced list in a range-based
  // loop requires. The same applies to the two loops after it.
  for (ChainingProblem *p : {&chaining, (ChainingProblem *)&chainingCyclic}) {
    Problem::OperatorType a = p->getOrInsertOperatorType("A");
    p->setIncomingDelay(a, 2.5f);
    p->setOutgoingDelay(a, 0.1f);
    // A negative delay is invalid for checkDelays(), but the report has to show it as stored.
    p->setOutgoingDelay(p->getOrInsertOperatorType("B"), -1.0f);
    p->setStartTimeInCycle(op("a"), 1.25f);
  }
  for (CyclicProblem *p : {&cyclic, (CyclicProblem *)&modulo,
                           (CyclicProblem *)&chainingCyclic}) {
    // A distance of 0 that was set explicitly is reported, while the unset one on `bc` must be
    // left out.
    p->setDistance(ab, 0);
    p->setInitiationInterval(4);
  }
  for (SharedOperatorsProblem *p : {&shared, (SharedOperatorsProblem *)&modulo})
    p->setLimit(p->getOrInsertResourceType("r"), 12);

  using List = PropertyList;
  List opA = {{"linkedOpr", "A"}, {"startTime", "0"}};
  // Properties of the base class come first and those of the derived class follow. Floating-point
  // values are printed with six decimals.
  List opAChained = {{"linkedOpr", "A"},
                     {"startTime", "0"},
                     {"start time in cycle", "1.250000"}};
  // The same for all six classes, since b has a link and nothing else, so it is not a column of
  // the table.
  List opB = {{"linkedOpr", "B"}};
  List oprA = {{"latency", "0"}};
  List oprAChained = {{"latency", "0"},
                      {"incoming delay", "2.500000"},
                      {"outgoing delay", "0.100000"}};
  // B has neither a latency nor an incoming delay, and absent properties are omitted rather than
  // printed as empty.
  List oprBChained = {{"outgoing delay", "-1.000000"}};
  List dist = {{"distance", "0"}};
  List ii = {{"II", "4"}};
  List limit = {{"limit", "12"}};

  // Columns for the lists that differ between classes. An empty list means that the class has no
  // such property or that none was set.
  struct Row {
    const char *what;
    Problem *prob;
    List opA, oprA, oprB, depAB, instance, rsrc;
  };
  Row rows[] = {
      {"Problem", &base, opA, oprA, {}, {}, {}, {}},
      {"CyclicProblem", &cyclic, opA, oprA, {}, dist, ii, {}},
      {"ChainingProblem", &chaining, opAChained, oprAChained, oprBChained, {},
       {}, {}},
      {"SharedOperatorsProblem", &shared, opA, oprA, {}, {}, {}, limit},
      {"ModuloProblem", &modulo, opA, oprA, {}, dist, ii, limit},
      {"ChainingCyclicProblem", &chainingCyclic, opAChained, oprAChained,
       oprBChained, dist, ii, {}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // Going through the base type checks that the overloads for operations, operator types,
    // dependences, resource types and the instance itself all reach the derived class.
    Problem &p = *row.prob;
    EXPECT_EQ(p.getProperties(op("a")), row.opA);
    EXPECT_EQ(p.getProperties(op("b")), opB);
    EXPECT_EQ(p.getProperties(op("c")), List());
    EXPECT_EQ(p.getProperties(p.getOrInsertOperatorType("A")), row.oprA);
    EXPECT_EQ(p.getProperties(p.getOrInsertOperatorType("B")), row.oprB);
    EXPECT_EQ(p.getProperties(ab), row.depAB);
    // Nothing was set on this dependence, so its list is empty even in the classes that support
    // distances.
    EXPECT_EQ(p.getProperties(bc), List());
    // Without an argument the report covers the instance itself, which is where the II appears.
    EXPECT_EQ(p.getProperties(), row.instance);
    EXPECT_EQ(p.getProperties(p.getOrInsertResourceType("r")), row.rsrc);
  }
}

} // namespace
