#!/usr/bin/env bash
# Builds Nimbrel, runs every test, then builds the Debian package and checks it with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2
(cd build && ctest --output-on-failure -j2 --timeout 600)
rm -f build/nimbrel_*.deb
(cd build && cpack -G DEB)
lintian --fail-on error build/nimbrel_*.deb
