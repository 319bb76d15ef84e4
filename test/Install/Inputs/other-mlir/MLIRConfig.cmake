# Stands for the CMake package of an MLIR release that the library was not
# built against (install.test): it sets the version variables that MLIR's
# package sets, and nothing else.
set(LLVM_VERSION_MAJOR 18)
set(LLVM_VERSION_MINOR 1)
set(LLVM_VERSION_PATCH 8)
set(LLVM_PACKAGE_VERSION 18.1.8)
set(MLIR_FOUND TRUE)
