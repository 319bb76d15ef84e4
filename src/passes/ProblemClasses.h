//===- ProblemClasses.h - Problem classes of the file format ----*- C++ -*-===//
//
// The problem classes that `morva.problem` names, with their traits, as
// generated from the table in ProblemClasses.def.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_PASSES_PROBLEMCLASSES_H
#define SCHEDULING_PASSES_PROBLEMCLASSES_H

#include "scheduling/Problems.h"

#include "llvm/ADT/StringRef.h"

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

namespace morva {
namespace scheduling {

/// The problem classes of the file format, one per row of the table.
enum class ProblemClass {
#define PROBLEM_CLASS(ENUMERATOR, NAME, TYPE) ENUMERATOR,
#include "ProblemClasses.def"
};

/// The name of `kind` in the file format ("base", "shared-operators", ...).
llvm::StringRef getProblemClassName(ProblemClass kind);

/// The class that `name` names in the file format, if any.
std::optional<ProblemClass> parseProblemClass(llvm::StringRef name);

/// The names of every class in table order, each in double quotes, for a
/// message: "\"base\", \"cyclic\", ... or \"chaining-cyclic\"".
std::string listProblemClasses();

/// What a problem class has beyond the base problem, as its library class
/// derives from the trait's class.
enum class ClassTrait {
  /// Distances and an initiation interval (`CyclicProblem`).
  Cyclic,
  /// Delays and start times in cycle (`ChainingProblem`).
  Chaining,
  /// Resource types with limits (`SharedOperatorsProblem`).
  Resources,
};

/// Whether problems of `kind` have `trait`.
bool hasTrait(ProblemClass kind, ClassTrait trait);

/// The classes with `trait` for a message, in table order: "a cyclic problem
/// class ('cyclic', 'modulo' or 'chaining-cyclic')".
std::string describeClassesWith(ClassTrait trait);

namespace detail {
/// `std::variant` of owners of the listed problem types. The list that the
/// table spells ends in `void`, because every row adds a comma; it is
/// rotated until the `void` leads, which is then dropped.
template <typename... Ts> struct OwnerVariant;
template <typename... Ts> struct OwnerVariant<void, Ts...> {
  using type = std::variant<std::unique_ptr<Ts>...>;
};
template <typename T, typename... Ts>
struct OwnerVariant<T, Ts...> : OwnerVariant<Ts..., T> {};
} // namespace detail

/// Owns a problem as the type of its class's row: exactly one alternative per
/// row of the table.
using ProblemOwner = typename detail::OwnerVariant<
#define PROBLEM_CLASS(ENUMERATOR, NAME, TYPE) TYPE,
#include "ProblemClasses.def"
    void>::type;

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_PASSES_PROBLEMCLASSES_H
