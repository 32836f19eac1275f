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
  openssh-server openssh-client samba gvfs-daemons dbus-daemon iproute2 procps
  dpkg-dev file lintian desktop-file-utils appstream man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
