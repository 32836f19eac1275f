#!/usr/bin/env bash
# Installs what Nimbrel needs to build, run and test on Debian 12. Installs only what is
# missing; uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libicu-dev libsndfile1-dev libpulse-dev libgumbo-dev libxxhash-dev
  libgtest-dev libgmock-dev libbenchmark-dev linkchecker
  fonts-liberation xdg-utils libglib2.0-bin gvfs-backends gvfs-fuse
  xvfb xauth sox imagemagick
  exfat-fuse exfatprogs fuse3 apache2-bin nginx-light
  dpkg-dev file lintian desktop-file-utils appstream man-db python3-junitparser
)
# node and npm for the test tools from npm, unless a node with its npm is there already.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Test tools from npm, in the source tree's .test-tools (not in git): Netlify's own
# redirect matching, to check the _redirects files against.
tools="$(dirname "$0")/../.test-tools"
if [ ! -f "$tools/node_modules/netlify-redirector/index.js" ]; then
  mkdir -p "$tools"
  npm install --prefix "$tools" --no-save --no-audit --no-fund --loglevel=error \
    netlify-redirector@0.5.0
fi
