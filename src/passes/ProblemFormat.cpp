//===- ProblemFormat.cpp - Reading problems from MLIR files -------------===//
