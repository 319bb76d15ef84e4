//===- ProblemClasses.cpp - Problem classes of the file format ----------===//

#include "ProblemClasses.h"

#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/StringExtras.h"

using namespace morva::scheduling;

namespace {
/// One row of the table, with the traits read off its problem type.
struct ClassInfo {
  // Repeats the row's own enumerator, so that getInfo can check that the row stands at the index
  // it was looked up by.
  ProblemClass kind;
  llvm::StringLiteral name;
  bool isCyclic;
  bool isChaining;
  bool hasResources;

  // Maps a trait to its flag. A new trait needs a flag here, a column in the table below and a
  // phrase in describeClassesWith.
  bool has(ClassTrait trait) const {
    switch (trait) {
    case ClassTrait::Cyclic:
      return isCyclic;
    case ClassTrait::Chaining:
      return isChaining;
    case ClassTrait::Resources:
      return hasResources;
    }
    llvm_unreachable("unknown class trait");
  }
};
} // namespace

// The rows come from the same include as the enumerators of ProblemClass, so both share one order
// and an enumerator's value is its row's index. std::is_base_of_v also holds for a class and
// itself, so a row whose type is CyclicProblem counts as cyclic, just like one whose type derives
// from it.
static constexpr ClassInfo classInfos[] = {
#define PROBLEM_CLASS(ENUMERATOR, NAME, TYPE)                                  \
  {ProblemClass::ENUMERATOR, NAME, std::is_base_of_v<CyclicProblem, TYPE>,     \
   std::is_base_of_v<ChainingProblem, TYPE>,                                   \
   std::is_base_of_v<SharedOperatorsProblem, TYPE>},
#include "ProblemClasses.def"
};

// Indexes the table directly instead of searching it, which relies on the enumerators counting up
// from 0 without gaps.
static const ClassInfo &getInfo(ProblemClass kind) {
  const ClassInfo &info = classInfos[static_cast<unsigned>(kind)];
  assert(info.kind == kind && "the class table is indexed by its enumerators");
  return info;
}

/// Joins `names` for a message: "'a', 'b' or 'c'", with `quote` around each.
static std::string joinNames(llvm::ArrayRef<llvm::StringRef> names,
                             char quote) {
  std::string text;
  for (auto [index, name] : llvm::enumerate(names)) {
    // The first name gets no separator. With three names, index 1 gets a comma and index 2 gets "
    // or ", because 2 + 1 equals the size; with two names, index 1 already gets " or ".
    if (index)
      text += index + 1 == names.size() ? " or " : ", ";
    text += quote;
    text += name;
    text += quote;
  }
  return text;
}

llvm::StringRef morva::scheduling::getProblemClassName(ProblemClass kind) {
  return getInfo(kind).name;
}

// Compares the whole name, case included, with each row. An unknown name gives no value and no
// diagnostic; readProblems turns that into an error listing the valid names.
std::optional<ProblemClass>
morva::scheduling::parseProblemClass(llvm::StringRef name) {
  for (const ClassInfo &info : classInfos)
    if (info.name == name)
      return info.kind;
  return std::nullopt;
}

std::string morva::scheduling::listProblemClasses() {
  llvm::SmallVector<llvm::StringRef> names;
  for (const ClassInfo &info : classInfos)
    names.push_back(info.name);
  return joinNames(names, '"');
}

bool morva::scheduling::hasTrait(ProblemClass kind, ClassTrait trait) {
  return getInfo(kind).has(trait);
}

// Filters the rows by the same flags that hasTrait reads, so the classes a message suggests are
// the ones checkClass accepts.
std::string morva::scheduling::describeClassesWith(ClassTrait trait) {
  llvm::SmallVector<llvm::StringRef> names;
  for (const ClassInfo &info : classInfos)
    if (info.has(trait))
      names.push_back(info.name);
  std::string list = "(" + joinNames(names, '\'') + ")";
  switch (trait) {
  case ClassTrait::Cyclic:
    return "a cyclic problem class " + list;
  case ClassTrait::Chaining:
    return "a chaining problem class " + list;
  case ClassTrait::Resources:
    return "a problem class with resources " + list;
  }
  llvm_unreachable("unknown class trait");
}

// The owner's alternatives are the rows in table order, so that the
// alternative held is the class's enumerator.
#define PROBLEM_CLASS(ENUMERATOR, NAME, TYPE)                                  \
  static_assert(                                                               \
      std::is_same_v<                                                          \
          std::variant_alternative_t<                                          \
              static_cast<size_t>(ProblemClass::ENUMERATOR), ProblemOwner>,    \
          std::unique_ptr<TYPE>>,                                              \
      "the owner of " NAME " problems is out of table order");
#include "ProblemClasses.def"
