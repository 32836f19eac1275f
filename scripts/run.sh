#!/usr/bin/env bash
# Builds Nimbrel and starts it. Arguments go to the program (a file name renames that file).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j2 --target nimbrel
exec "$top/build/bin/nimbrel" "$@"
