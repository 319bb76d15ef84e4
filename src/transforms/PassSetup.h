//===- PassSetup.h - Options and target models of loop passes -*- C++ -*-===//
//
// The passes on loops (--morva-schedule-loops, --morva-pipeline-loops,
// --morva-verify-loops, and the loop view of --morva-print-schedule) check their options and read their
// target model once, when they are initialised, so that a fault is found
// once however many loops there are. No operation exists then to report it
// on, so the fault is kept in a `PassSetup`, which the copies that a
// multi-threaded pass manager makes share; the first run reports it as an
// error (once, whatever the nesting and threading) and fails. A fault at a
// line and column of the target file is reported there, as the key path and
// what is wrong ("t.json:3:31: error: operations.arith.addf.latency: ..."),
// so that an editor can jump to it; any other on the input's top-level
// operation.
//
//===----------------------------------------------------------------------===//

#ifndef SCHEDULING_TRANSFORMS_PASSSETUP_H
#define SCHEDULING_TRANSFORMS_PASSSETUP_H

#include "scheduling/IR/LoopScheduling.h"
#include "scheduling/IR/TargetModel.h"

#include "mlir/IR/Diagnostics.h"
#include "mlir/IR/Location.h"
#include "mlir/IR/Operation.h"
#include "mlir/Pass/Pass.h"
#include "mlir/Pass/PassOptions.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/ADT/StringExtras.h"
#include "llvm/Support/Error.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace morva {
namespace scheduling {

/// The parser of an option value that, on a value it cannot read, prints
/// nothing and keeps the text: the command-line parser would print the fault
/// without a location and leave MLIR an empty error, where the pass reports
/// it on an operation instead. The option keeps its default meanwhile.
template <typename DataType>
struct QuietParser : public mlir::detail::PassOptions::OptionParser<DataType> {
  using Base = mlir::detail::PassOptions::OptionParser<DataType>;
  using Base::Base;

  bool parse(llvm::cl::Option &opt, llvm::StringRef argName,
             llvm::StringRef arg, DataType &value) {
    invalid.reset();
    if (!isReadable(arg)) {
      invalid = arg.str();
      return false;
    }
    return Base::parse(opt, argName, arg, value);
  }

  bool isReadable(llvm::StringRef arg) {
    if constexpr (std::is_same_v<DataType, double>) {
      double number;
      return llvm::to_float(arg, number);
    } else if constexpr (std::is_same_v<DataType, bool>) {
      return llvm::is_contained(
          {"", "true", "TRUE", "True", "1", "false", "FALSE", "False", "0"},
          arg);
    } else {
      return this->findOption(arg) != this->getNumOptions();
    }
  }

  /// Prints a value that has no stream operator (an enumeration), for a
  /// printed pipeline, by the `getOptionValueName` of its type's namespace.
  static void print(llvm::raw_ostream &os, const DataType &value) {
    os << getOptionValueName(value);
  }

  /// The text of the last value that could not be read.
  std::optional<std::string> invalid;
};

/// The name of `scheduler` as the `scheduler` option spells it.
inline llvm::StringRef getOptionValueName(LoopScheduler scheduler) {
  return getLoopSchedulerName(scheduler);
}

/// What `initialize` found, shared by the copies that a multi-threaded pass
/// manager makes.
struct PassSetup {
  /// A line and column of a file.
  struct FilePosition {
    std::string file;
    unsigned line;
    unsigned column;
  };

  /// Why the options or the target model cannot be used.
  std::optional<std::string> fault;
  /// Where in the target file the fault lies, when it lies at a line and
  /// column there.
  std::optional<FilePosition> faultPosition;
  /// The model read.
  std::shared_ptr<const TargetModel> model;
  /// The top-level operation that the fault was reported on, so that the
  /// runs on its functions report it once.
  std::mutex mutex;
  mlir::Operation *reportedOn = nullptr;
};

/// Parses `options` into the options of `pass`, as `Pass::initializeOptions`
/// does, and returns why they cannot be parsed (an unknown option, a missing
/// value) rather than print it: the pipeline's own handler would print the
/// fault without a location (or, where the command-line parser printed it
/// already, as an empty error). The pass keeps it for its first run.
inline std::optional<std::string> parsePassOptions(mlir::Pass &pass,
                                                   llvm::StringRef options) {
  std::string message;
  if (mlir::succeeded(pass.mlir::Pass::initializeOptions(
          options, [&](const llvm::Twine &text) {
            message = text.str();
            return mlir::failure();
          })))
    return std::nullopt;
  llvm::StringRef reason = llvm::StringRef(message).trim();
  reason.consume_front("<Pass-Options-Parser>: ");
  std::string fault = "invalid options '" + options.str() + "'";
  if (!reason.empty())
    fault += ": " + reason.str();
  return fault;
}

/// Notes in `setup` the value of `option` (one with a `QuietParser`) that
/// could not be read, unless a fault is noted already; `expected` says what
/// it may be ("a number").
template <typename OptionT>
void noteInvalidValue(PassSetup &setup, OptionT &option,
                      llvm::StringRef expected) {
  if (setup.fault || !option.getParser().invalid)
    return;
  setup.fault = "invalid value '" + *option.getParser().invalid +
                "' of option '" + option.ArgStr.str() + "': expected " +
                expected.str();
}

/// Reads the target model of JSON file `file` into `setup`, the built-in
/// one when `file` is empty; otherwise notes why it cannot be read: the
/// offending key and what is wrong with it, at its position in the file, or
/// why the file as a whole cannot be read, naming it.
inline void readTargetModel(PassSetup &setup, llvm::StringRef file) {
  if (file.empty()) {
    setup.model =
        std::make_shared<const TargetModel>(TargetModel::getDefault());
    return;
  }
  llvm::Expected<TargetModel> read = TargetModel::readJSONFile(file);
  if (!read) {
    llvm::handleAllErrors(
        read.takeError(),
        [&](const TargetModelError &error) {
          if (error.getLine() == 0) {
            setup.fault = error.llvm::ErrorInfoBase::message();
            return;
          }
          setup.fault = error.getDescription();
          setup.faultPosition = PassSetup::FilePosition{
              error.getFileName(), error.getLine(), error.getColumn()};
        },
        [&](const llvm::ErrorInfoBase &error) {
          setup.fault = error.message();
        });
    return;
  }
  setup.model = std::make_shared<const TargetModel>(std::move(*read));
}

/// Reports the fault of `setup` on the top-level operation around `op`,
/// unless a run on it did already.
inline void reportSetupFault(PassSetup &setup, mlir::Operation *op) {
  mlir::Operation *root = op;
  while (mlir::Operation *parent = root->getParentOp())
    root = parent;
  std::lock_guard<std::mutex> lock(setup.mutex);
  if (setup.reportedOn == root)
    return;
  setup.reportedOn = root;
  if (!setup.faultPosition) {
    root->emitError() << *setup.fault;
    return;
  }
  const PassSetup::FilePosition &position = *setup.faultPosition;
  mlir::emitError(mlir::FileLineColLoc::get(root->getContext(), position.file,
                                            position.line, position.column))
      << *setup.fault;
}

} // namespace scheduling
} // namespace morva

#endif // SCHEDULING_TRANSFORMS_PASSSETUP_H
