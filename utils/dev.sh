#!/usr/bin/env bash
# Sets up a Debian 12 machine for libMORVAScheduling, builds it and runs a job.
#
#   utils/dev.sh run    schedule examples/fir-filter.mlir and print the schedule
#   utils/dev.sh test   run the unit tests, then the lit tests
#   utils/dev.sh fuzz   run the fuzz targets on their saved reproducers, then
#                       fuzz each for a while (needs a build configured with
#                       -DMORVA_BUILD_FUZZERS=ON; see docs/fuzzing.md)
#   utils/dev.sh deps   only install the missing packages
#
# Missing Debian packages are installed with apt-get when run as root;
# otherwise the script prints the sudo command to run and stops.
#
# Environment:
#   MORVA_BUILD_DIR        build directory (default: build)
#   MORVA_CMAKE_ARGS       extra arguments for configuring the build directory
#   MORVA_MLIR_PREFIX      build against the MLIR and LLVM of this prefix (it
#                          holds lib/cmake/mlir, lib/cmake/llvm and the test
#                          tools), e.g. /usr/lib/llvm-22 or one unpacked by
#                          utils/unpack-mlir.sh; then no MLIR or LLVM package
#                          is installed. Default: Debian's MLIR 19
#   MORVA_EXTRA_PACKAGES   more Debian packages to install (space-separated)
#   MORVA_FUZZ_SECONDS     how long `fuzz` runs each target (default 60)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

# MLIR 19 with its test tools (lit, FileCheck, not, mlir-opt and the
# execution runner, whose runtime libraries come with libmlir-19-dev).
MLIR_PACKAGES=(libmlir-19-dev mlir-19-tools llvm-19-dev llvm-19-tools)
PACKAGES=(ninja-build cmake g++ libgtest-dev libbenchmark-dev graphviz python3
          libcadical-dev chromium-headless-shell)
MLIR_ARGS=()
if [ -n "${MORVA_MLIR_PREFIX:-}" ]; then
  MLIR_ARGS=(-DMLIR_DIR="$MORVA_MLIR_PREFIX/lib/cmake/mlir"
             -DLLVM_DIR="$MORVA_MLIR_PREFIX/lib/cmake/llvm")
else
  PACKAGES=("${MLIR_PACKAGES[@]}" "${PACKAGES[@]}")
fi
# shellcheck disable=SC2206
PACKAGES+=(${MORVA_EXTRA_PACKAGES:-})
BUILD_DIR=${MORVA_BUILD_DIR:-build}
# The build writes this launcher of the lit of its MLIR's prefix.
LIT=$BUILD_DIR/bin/llvm-lit

usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}" >&2
  exit 2
}

install_missing_packages() {
  if ! command -v dpkg-query >/dev/null; then
    echo "dev.sh: no dpkg here; make sure these are installed: ${PACKAGES[*]}" >&2
    return
  fi
  local missing=() pkg
  for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "dev.sh: missing packages. Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "dev.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build() {
  # shellcheck disable=SC2086
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "${MLIR_ARGS[@]}" ${MORVA_CMAKE_ARGS:-}
  cmake --build "$BUILD_DIR"
}

run_example() {
  local example=examples/fir-filter.mlir
  if [ ! -f "$example" ]; then
    echo "dev.sh: $example is missing from this checkout" >&2
    exit 1
  fi
  "$BUILD_DIR/bin/morva-opt" "$example" --morva-schedule --morva-print-schedule -o /dev/null
}

run_tests() {
  # Both runners always run, so that one failure does not hide the other's
  # results; the exit status tells whether either failed.
  local status=0
  "$BUILD_DIR/bin/MORVASchedulingTests" || status=1
  python3 "$LIT" -sv "$BUILD_DIR/test" || status=1
  return $status
}

FUZZ_TARGETS=(morva-fuzz-problem-file morva-fuzz-structured morva-fuzz-target-file)
FUZZ_TARGETS+=(morva-fuzz-loops)

# Replays every saved reproducer of each target, then fuzzes each target from
# its seeds (generated from the examples and the lit inputs) for
# MORVA_FUZZ_SECONDS. A crash, a sanitizer finding, a broken oracle or a unit
# slower than the timeout fails the job; libFuzzer's report and the input are
# kept in $BUILD_DIR/fuzz-runs/.
run_fuzzers() {
  local seconds=${MORVA_FUZZ_SECONDS:-60} status=0 target bin work log
  local files=()
  for target in "${FUZZ_TARGETS[@]}"; do
    bin="$BUILD_DIR/bin/$target"
    if [ ! -x "$bin" ]; then
      echo "dev.sh: $bin is missing; configure $BUILD_DIR with -DMORVA_BUILD_FUZZERS=ON -DCMAKE_CXX_COMPILER=clang++-19" >&2
      return 1
    fi
    work="$BUILD_DIR/fuzz-runs/$target"
    rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
    log="$work/log"

    mapfile -t files < <(find "fuzz/regressions/$target" -type f ! -name README.md | sort)
    if [ ${#files[@]} -gt 0 ]; then
      if "$bin" "${files[@]}" >"$log" 2>&1; then
        echo "dev.sh: $target: ${#files[@]} saved reproducers pass"
      else
        tail -n 60 "$log" >&2
        echo "dev.sh: $target: a saved reproducer fails (log: $log)" >&2
        status=1
      fi
    fi

    local args=(-max_total_time="$seconds" -timeout=25
                -artifact_prefix="$work/artifacts/" "$work/corpus")
    if [ -f "fuzz/$target.dict" ]; then
      args=(-dict="fuzz/$target.dict" "${args[@]}")
    fi
    if [ "$target" = morva-fuzz-problem-file ]; then
      mkdir -p "$work/seeds"
      python3 fuzz/make-seeds.py "$work/seeds" >/dev/null
      args+=("$work/seeds")
    fi
    if [ "$target" = morva-fuzz-target-file ]; then
      # The shipped target files and those of the examples and tests.
      mkdir -p "$work/seeds"
      local seed=0 file
      while IFS= read -r file; do
        cp "$file" "$work/seeds/$seed.json"
        seed=$((seed + 1))
      done < <(find targets examples test -name '*.json' | sort)
      args+=("$work/seeds")
    fi
    if "$bin" "${args[@]}" >"$log" 2>&1; then
      echo "dev.sh: $target: $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)"
    else
      tail -n 60 "$log" >&2
      echo "dev.sh: $target: fuzzing found a fault; the input is in $work/artifacts (log: $log)" >&2
      status=1
    fi
  done
  return $status
}

[ $# -eq 1 ] || usage
case "$1" in
  deps) install_missing_packages ;;
  run) install_missing_packages; build; run_example ;;
  test) install_missing_packages; build; run_tests ;;
  fuzz) install_missing_packages; build; run_fuzzers ;;
  *) usage ;;
esac
