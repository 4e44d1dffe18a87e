#!/usr/bin/env bash
# tools/screenshots.sh [DIR]
#   Builds the release tree (as `make build`) and runs the across-faces scenario test against it
#   with TESS_SCREENSHOT_DIR=DIR (default docs/images): the test saves the LCD (from
#   SYSTem:DISPlay:BMP?) as lcd.png and the web data page (headless Chromium) as web.png there,
#   both showing the reading the test has just checked on every face. The meter gets a port mapper
#   of its own (tools/own_portmapper.sh) where one can be made, the host's (tools/rpcbind.sh)
#   otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/docs/images}")
release=$root/build/release
make -C "$root" build
export TESS_SCREENSHOT_DIR=$out
test=(/usr/bin/python3 "$root/tests/e2e/test_scenario.py" "$release/src/main/tessaline"
      "$release/upgrade-tool/quillport" "$release/generated/fonts/fonts_data.cpp")
if "$root/tools/own_portmapper.sh" --probe; then
  "$root/tools/own_portmapper.sh" "${test[@]}"
else
  "$root/tools/rpcbind.sh"
  "${test[@]}"
fi
ls -l "$out/lcd.png" "$out/web.png"
