#!/usr/bin/env bash
# Installs the build into a temporary root (DESTDIR, prefix /usr, as the package does) and
# checks the layout, the icons, the desktop entry, the AppStream data and the man page.
# Usage: install_layout_test.sh BUILD_FOLDER APP_ID VERSION
set -euo pipefail
build=$1 app_id=$2 version=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr
status=0
fail() { echo "FAIL: $*"; status=1; }

for f in bin/nimbrel share/nimbrel/click.wav share/nimbrel/LICENSE.txt \
         share/applications/nimbrel.desktop "share/metainfo/$app_id.metainfo.xml" \
         share/man/man1/nimbrel.1.gz share/bash-completion/completions/nimbrel \
         share/doc/nimbrel/copyright share/doc/nimbrel/changelog.Debian.gz; do
  [ -f "$usr/$f" ] || fail "$f is not installed"
done
[ -x "$usr/bin/nimbrel" ] || fail "bin/nimbrel cannot be run"
# The program's own files are in the data folder, never beside the executable.
for f in "$usr"/bin/*; do
  [ -x "$f" ] || fail "bin/ holds $(basename "$f"), which is not a program"
done
# Every file is readable by all, and only programs are executable.
while IFS= read -r f; do
  mode=$(stat -c %a "$f")
  case $f in
    "$usr"/bin/*) [ "$mode" = 755 ] || fail "${f#$usr/} has mode $mode" ;;
    *) [ "$mode" = 644 ] || fail "${f#$usr/} has mode $mode" ;;
  esac
done < <(find "$usr" -type f)

# Icons: a PNG of the folder's size in each of the theme's usual sizes.
for size in 16 32 48 64 128 256; do
  icon=$usr/share/icons/hicolor/${size}x${size}/apps/nimbrel.png
  if [ ! -f "$icon" ]; then
    fail "no ${size}x${size} icon"
    continue
  fi
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$icon")
  [ $(((w0 << 24) | (w1 << 16) | (w2 << 8) | w3)) = "$size" ] &&
    [ $(((h0 << 24) | (h1 << 16) | (h2 << 8) | h3)) = "$size" ] ||
    fail "the ${size}x${size} icon has another size"
done

desktop=$usr/share/applications/nimbrel.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=nimbrel %F' "$desktop" || fail "the desktop entry does not take several files"
grep -qx 'Icon=nimbrel' "$desktop" || fail "the desktop entry names another icon"

metainfo=$usr/share/metainfo/$app_id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo file has another id"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo names another release"
for shot in main-window site-preview help-window; do
  grep -q "/$shot.png</image>" "$metainfo" || fail "no $shot screenshot"
done

# Compressed the Debian way, carrying the version, and rendered without a warning.
for gz in share/man/man1/nimbrel.1.gz share/doc/nimbrel/changelog.Debian.gz; do
  gzip -t "$usr/$gz" || fail "$gz is not gzip"
done
zcat "$usr/share/man/man1/nimbrel.1.gz" | grep -q "^\.TH NIMBREL 1 .*\"Nimbrel $version\"" ||
  fail "the man page names another version"
zcat "$usr/share/doc/nimbrel/changelog.Debian.gz" | head -1 | grep -q "^nimbrel ($version-" ||
  fail "the changelog names another version"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
  man --warnings -E UTF-8 -l -Tutf8 -Z "$usr/share/man/man1/nimbrel.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man reports: $warnings"
bash -n "$usr/share/bash-completion/completions/nimbrel" || fail "the bash completion"

exit $status
