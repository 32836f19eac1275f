#!/usr/bin/env bash
# Builds Nimbrel, runs every test, then builds the Debian package and checks it with lintian.
# The build's progress goes to build/test-build.log (shown when the build fails); the last
# line says how many tests passed and failed.
set -uo pipefail
cd "$(dirname "$0")/.."
log=build/test-build.log
mkdir -p build

scripts/setup.sh >"$log" 2>&1 || { cat "$log"; echo "setup failed"; exit 1; }
echo "Building (progress in $log)..."
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build -j2; } >>"$log" 2>&1; then
  tail -n 60 "$log"
  echo "The build failed: 0 passed, 1 failed (see $log)"
  exit 1
fi

echo "Testing..."
results=build/test-results.log
(cd build && ctest --output-on-failure -j2 --timeout 600) >"$results" 2>&1
ctest_status=$?
# Each failing test's own output, whole, from ctest's log of the run (the console's
# output interleaves the tests that run beside it); then ctest's own tally.
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = substr($0, index($0, ": ") + 2); output = ""; next }
  /^Output:$/ { getline; reading = 1; next }
  /^<end of output>$/ { reading = 0; next }
  reading { output = output $0 "\n"; next }
  /^Test Failed\.$/ { printf "==== %s failed. Its output:\n%s==== end of %s\n", name, output, name }
' build/Testing/Temporary/LastTest.log 2>/dev/null || true
sed -n '/^The following tests FAILED/,/^Errors while running/p' "$results"
grep -E 'tests passed|\*\*\*(Skipped|Not Run|Disabled)' "$results" || true
total=$(grep -oE 'out of [0-9]+' "$results" | tail -n 1 | grep -oE '[0-9]+')
failed=$(grep -oE '[0-9]+ tests failed' "$results" | grep -oE '^[0-9]+')
total=${total:-0} failed=${failed:-0}
[ "$ctest_status" -ne 0 ] && [ "$failed" -eq 0 ] && failed=1

echo "Packaging..."
package_failed=0
rm -f build/nimbrel_*.deb
if (cd build && cpack -G DEB) >>"$log" 2>&1; then
  # lintian warns that it runs as root when it does; that is no finding about the package.
  lintian --fail-on error build/nimbrel_*.deb 2>&1 |
    grep -v 'running with root privileges is not recommended' || true
  lintian --fail-on error build/nimbrel_*.deb >/dev/null 2>&1 || package_failed=1
else
  tail -n 30 "$log"
  package_failed=1
fi
[ "$package_failed" -eq 0 ] && echo "The package passes lintian." || echo "The package failed (see $log)."

# The package's check counts as one test more.
echo "$((total - failed + 1 - package_failed)) passed, $((failed + package_failed)) failed"
[ "$failed" -eq 0 ] && [ "$package_failed" -eq 0 ]
