#!/usr/bin/env bash
# Makes the README's picture of the schedule report: schedules
# examples/fir-filter.mlir with --morva-schedule=report=..., loads the report
# in a headless Chromium and saves a screenshot as docs/fir-report.png.
#
#   utils/report-screenshot.sh [BUILD_DIR]    (default: build)
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."
BUILD_DIR=${1:-${MORVA_BUILD_DIR:-build}}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$BUILD_DIR/bin/morva-opt" examples/fir-filter.mlir \
  --morva-schedule="report=$work/fir.html" -o /dev/null
python3 utils/headless-browser.py screenshot "$work/fir.html" docs/fir-report.png 1000x800
echo "report-screenshot.sh: wrote docs/fir-report.png"
