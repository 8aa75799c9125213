#!/usr/bin/env bash
# Builds and runs the tests; it installs nothing (what they need comes with
# `bash scripts/deps.sh build test`, which the README's test command and
# .ci/run run first):
#   bash scripts/test.sh            the whole suite: the native build in build/
#                                   (where scripts/quickstart.sh builds without
#                                   the tests), then the web page in build-web/
#   bash scripts/test.sh BUILD_DIR  the suite of one build folder
# A web build from scripts/build-web.sh runs in headless Chromium and Firefox ESR.
# A Windows build from scripts/build-windows.sh runs under Wine, with one
# wineserver kept for the whole run: starting one per test program costs seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
if [ "$#" -eq 0 ]; then
  # The whole suite: the command line's tests in build/, then the web page's
  # in build-web/, compared with that native build.
  status=0
  bash scripts/test.sh build || status=$?
  if bash scripts/build-web.sh build-web -DPIXFOLD_WEB_NATIVE="$PWD/build/pixfold" >/dev/null; then
    bash scripts/test.sh build-web || status=$?
  else
    status=1
  fi
  exit "$status"
fi
dir=$1
jobs=$(cpu_count)
if [ -f "$dir/CMakeCache.txt" ]; then
  grep -q '^PIXFOLD_TESTS:BOOL=ON$' "$dir/CMakeCache.txt" || cmake -S . -B "$dir" -DPIXFOLD_TESTS=ON
else
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release
fi

# The emulator is "/usr/bin/env;VAR=value;...;wine64": the same variables
# reach the wineserver.
emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$dir/CMakeCache.txt")
repeat=()
if [[ $emulator == *wine* ]]; then
  # On a loaded machine Wine now and then fails to start a program at all
  # (no output, within milliseconds): such a test gets one more run.
  repeat=(--repeat until-pass:2)
  IFS=';' read -r -a parts <<<"$emulator"
  wine_env=()
  for part in "${parts[@]}"; do
    [[ $part == *=* ]] && wine_env+=("$part")
  done
  wineserver=$(dirname "${parts[${#parts[@]} - 1]}")/wineserver
  env "${wine_env[@]}" "$wineserver" -p
  trap 'env "${wine_env[@]}" "$wineserver" -k 2>/dev/null || true' EXIT
  # Wine's background services (services.exe, winedevice.exe ...) start with
  # the first program and keep its standard streams open. Started here, they
  # hold /dev/null rather than the pipe CTest reads a test's output from,
  # which would otherwise never reach end of file.
  env "${wine_env[@]}" "${parts[${#parts[@]} - 1]}" wineboot </dev/null >/dev/null 2>&1
fi

# (Building runs the test programs too, to list their tests.)
cmake --build "$dir" -j"$jobs"

# The "perf" label (instruction counts under callgrind) is run on its own.
status=0
ctest --test-dir "$dir" --output-on-failure --no-tests=error -LE perf -j"$jobs" "${repeat[@]}" || status=$?

# CTest lists skipped tests but shows no output for them; print each reason
# (GoogleTest's "Skipped" message, or a script's "SKIP:" line).
awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 }
     reason { print "  " name ": " $0; reason = 0 }
     /: Skipped$/ { reason = 1 }
     /^SKIP: / { sub(/^SKIP: /, ""); print "  " name ": " $0 }' \
  "$dir/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u |
  awk 'NR == 1 { print "Why tests were skipped:" } { print }' || true
exit "$status"
