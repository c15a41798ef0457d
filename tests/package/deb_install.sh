#!/usr/bin/env bash
# Builds the .deb and installs it with apt-get into a fresh minimal Debian 12 tree
# (debootstrap), then uses `rux` and starts the window program there.
# Usage: deb_install.sh BUILD_DIR. Exit 77 (skipped) without root or debootstrap.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root for debootstrap and chroot"
command -v debootstrap >/dev/null || skip "debootstrap is not installed"

# The Debian mirror this machine already uses.
mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $3 ~ /^bookworm/ { print $2; exit }' \
  /etc/apt/sources.list 2>/dev/null || true)
[ -n "$mirror" ] || skip "no Debian mirror configured"

root=$(mktemp -d)
log=$(mktemp)
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  rm -rf "$root" "$log"
}
trap cleanup EXIT

quietly() { "$@" >>"$log" 2>&1 || { cat "$log" >&2; echo "failed: $*" >&2; exit 1; }; }

(cd "$build_dir" && quietly cpack -G DEB)
deb=$(ls -t "$build_dir"/rux-files-merger_*_amd64.deb | head -n 1)

quietly debootstrap --variant=minbase bookworm "$root" "$mirror"
cp "$deb" "$root/tmp/rux.deb"
mount -t proc proc "$root/proc"
quietly chroot "$root" sh -c 'apt-get update -qq &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /tmp/rux.deb'

chroot "$root" sh -ec '
  cd /tmp
  printf "hello\n" > a.txt
  printf "pw\n" | rux merge --password-stdin --name demo t.rux a.txt 2>/dev/null
  rux info t.rux | grep -qx "Name: demo"
  printf "pw\n" | rux extract --password-stdin t.rux out 2>/dev/null
  cmp a.txt out/a.txt
  test -f /usr/share/applications/rux-files-merger.desktop
  test -f /usr/share/icons/hicolor/scalable/apps/rux-files-merger.svg
  test -f /usr/share/man/man1/rux.1
  # The window program runs until it is stopped: 124 from timeout means it came up.
  status=0
  QT_QPA_PLATFORM=offscreen timeout 3 rux-files-merger >/dev/null 2>&1 || status=$?
  test "$status" -eq 124'
echo "the .deb installs and runs on a fresh Debian 12"
