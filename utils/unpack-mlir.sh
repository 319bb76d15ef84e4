#!/usr/bin/env bash
# Unpacks Debian's MLIR and LLVM packages of one release into a folder,
# without installing them, and prints the prefix to build against:
#
#   utils/unpack-mlir.sh VERSION DIR
#   cmake -S . -B build-VERSION -G Ninja \
#     -DMLIR_DIR=PREFIX/lib/cmake/mlir -DLLVM_DIR=PREFIX/lib/cmake/llvm
#
# Debian installs the -dev packages of one LLVM release at a time, so a
# machine that keeps 19 installed builds against another release this way;
# nothing of the machine's installation changes. The packages come from
# `apt-get download` (run `apt-get update` first on a new machine) and are
# unpacked with `dpkg-deb -x`: DIR/usr/lib/llvm-VERSION is the prefix. Their
# CMake packages find their files relative to themselves, so DIR may be
# anywhere. (Their `bin/lit` names the installed location; the build finds
# lit's modules in the prefix itself.)
#
# When DIR already holds the same package versions, nothing is downloaded.
# The shared libraries' own dependences (zlib, zstd, libxml2, libedit, libffi,
# Z3) are the ones Debian's LLVM 19 has too; the script fails, naming them,
# when one is missing.
set -euo pipefail

if [ $# -ne 2 ]; then
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}" >&2
  exit 2
fi
version=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)

# What the build and the tests use: the CMake packages, headers and libMLIR
# (libmlir-V-dev, llvm-V-dev), libLLVM, lit, FileCheck and not
# (llvm-V-tools), mlir-opt and the execution runner with its runtime
# libraries (mlir-V-tools, libmlir-V), and the libraries that LLVM's CMake
# package checks for (llvm-V-linker-tools).
packages=(libllvm"$version" libmlir-"$version" libmlir-"$version"-dev
          llvm-"$version"-dev llvm-"$version"-tools llvm-"$version"-linker-tools
          mlir-"$version"-tools)
prefix=$dir/usr/lib/llvm-$version

# The file names hold the versions, so they tell whether DIR is current.
list_uris() {
  apt-get download --print-uris "${packages[@]}" 2>/dev/null | awk '{ print $2 }' | sort
}
wanted=$(list_uris)
# A machine whose package lists were never fetched knows none of them; as
# root, fetch them once, as dev.sh does before it installs anything.
if [ -z "$wanted" ] && [ "$(id -u)" -eq 0 ]; then
  apt-get update -q >&2 && wanted=$(list_uris)
fi
if [ -z "$wanted" ]; then
  echo "unpack-mlir.sh: apt knows none of ${packages[*]}; run apt-get update" >&2
  exit 1
fi
stamp=$dir/.unpacked
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
  rm -rf "$dir/usr" "$dir/debs" "$stamp"
  mkdir -p "$dir/debs"
  # apt's download user may not reach DIR; apt then downloads as the caller
  # and says so, which is harmless here.
  if ! (cd "$dir/debs" && apt-get download -q "${packages[@]}") >"$dir/download.log" 2>&1; then
    cat "$dir/download.log" >&2
    echo "unpack-mlir.sh: apt-get download failed" >&2
    exit 1
  fi
  for deb in "$dir"/debs/*.deb; do
    dpkg-deb -x "$deb" "$dir"
  done
  rm -rf "$dir/debs" "$dir/download.log"
  echo "$wanted" >"$stamp"
fi

# Every library and program that the build and the tests load finds what it
# needs (LLVM's own libraries through their $ORIGIN run paths).
missing=$(for file in "$prefix"/lib/libMLIR.so "$prefix"/lib/libLLVM.so \
                      "$prefix"/bin/mlir-opt "$prefix"/bin/FileCheck; do
            ldd "$file" | awk '/not found/ { print $1 }'
          done | sort -u)
if [ -n "$missing" ]; then
  echo "unpack-mlir.sh: the unpacked LLVM $version needs libraries that are not installed:" $missing >&2
  echo "  install the Debian packages of libllvm$version's dependences (apt-cache depends libllvm$version)" >&2
  exit 1
fi
echo "$prefix"
