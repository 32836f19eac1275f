#!/usr/bin/env bash
# Runs the program installed into a temporary root, with HOME and the XDG folders in a
# temporary folder and no display: --version, --help, renaming files, and the window's
# start in the per-user program folder.
# Usage: installed_program_test.sh BUILD_FOLDER VERSION
set -euo pipefail
build=$1 version=$2
root=$(mktemp -d)
window=
trap '[ -n "$window" ] && kill "$window" 2>/dev/null; rm -rf "$root"' EXIT
DESTDIR=$root/install cmake --install "$build" --prefix /usr >/dev/null
nimbrel=$root/install/usr/bin/nimbrel
export HOME=$root/home XDG_DATA_HOME=$root/data XDG_STATE_HOME=$root/state
export XDG_CONFIG_HOME=$root/config XDG_CACHE_HOME=$root/cache
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -p "$HOME" "$root/work"
cd "$root/work"
status=0
fail() { echo "FAIL: $*"; status=1; }

out=$("$nimbrel" --version) || fail "--version exits with $?"
[ "$out" = "nimbrel $version" ] || fail "--version says: $out"
out=$("$nimbrel" --help) || fail "--help exits with $?"
grep -q -- '--site' <<<"$out" || fail "--help says: $out"

touch README.TXT INDEX.HTM Logo.GIF
"$nimbrel" README.TXT >/dev/null || fail "nimbrel README.TXT exits with $?"
[ -f readme.txt ] && [ ! -e README.TXT ] || fail "README.TXT was not renamed"
"$nimbrel" INDEX.HTM Logo.GIF >/dev/null || fail "nimbrel INDEX.HTM Logo.GIF exits with $?"
[ -f index.htm ] && [ -f logo.gif ] || fail "the two files were not renamed"
if "$nimbrel" MISSING.TXT >/dev/null; then fail "a missing file exits with 0"; fi
# The command-line forms make no per-user folder.
[ ! -e "$XDG_DATA_HOME/nimbrel" ] || fail "the command line made the per-user folder"

# The window makes the per-user program folder its working folder.
listing() { find "$root/install" -printf '%p %s %T@ %m\n' | sort; }
before=$(listing)
QT_QPA_PLATFORM=offscreen "$nimbrel" >/dev/null 2>&1 &
window=$!
for _ in $(seq 200); do
  [ "$(readlink "/proc/$window/cwd" 2>/dev/null)" = "$XDG_DATA_HOME/nimbrel" ] && break
  kill -0 "$window" 2>/dev/null || break
  sleep 0.1
done
[ "$(readlink "/proc/$window/cwd" 2>/dev/null)" = "$XDG_DATA_HOME/nimbrel" ] ||
  fail "the window did not start in \$XDG_DATA_HOME/nimbrel"
[ "$(stat -c %a "$XDG_DATA_HOME/nimbrel" 2>/dev/null)" = 700 ] ||
  fail "the per-user folder is not private"
kill "$window" 2>/dev/null
wait "$window" 2>/dev/null || true
window=
# Nothing was written into the installed tree.
[ "$(listing)" = "$before" ] || fail "the program wrote into its installed folders"

exit $status
