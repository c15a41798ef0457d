#!/usr/bin/env bash
# Builds the .deb, checks it as Debian would (lintian, hardening, AppStream), installs it with
# apt-get into a fresh minimal Debian 12 tree (debootstrap) and uses it there as a desktop
# would: `rux`, the window program, the MIME type of a .rux file and its default handler, and
# the window program opening a container named on its command line under Xvfb.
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
unpacked=$(mktemp -d)
log=$(mktemp)
cleanup() {
  # Whatever this script or debootstrap mounted in the tree goes before the tree does, and the
  # removal never crosses into another file system.
  awk -v tree="$root/" 'index($2, tree) == 1 { print $2 }' /proc/self/mounts | sort -r |
    while read -r point; do umount -l "$point" || true; done
  rm -rf --one-file-system "$root" "$unpacked" "$log"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
quietly() { "$@" >>"$log" 2>&1 || { cat "$log" >&2; fail "$*"; }; }

(cd "$build_dir" && quietly cpack -G DEB)
deb=$(ls -t "$build_dir"/rux-files-merger_*_amd64.deb | head -n 1)

# As Debian's archive would take it: no lintian error or warning.
findings=$(lintian --fail-on error,warning "$deb" 2>&1) || { echo "$findings"; fail "lintian"; }

# Every program hardened: PIE, full RELRO (bound at start-up), stack protector. (The build's
# _FORTIFY_SOURCE leaves no trace in a program without a call whose bounds the compiler knows.)
dpkg-deb -x "$deb" "$unpacked"
# (readelf's output is taken whole: grep -q stopping early would fail the pipe.)
has() { grep -q -- "$2" <<<"$1"; }
for program in "$unpacked"/usr/bin/*; do
  name=${program##*/}
  has "$(readelf -hW "$program")" 'Type: *DYN' || fail "$name is not position-independent"
  has "$(readelf -lW "$program")" GNU_RELRO || fail "$name has no RELRO segment"
  has "$(readelf -dW "$program")" 'FLAGS.*BIND_NOW' || fail "$name is not bound at start-up"
  has "$(readelf --dyn-syms -W "$program")" __stack_chk_fail || fail "$name has no stack protector"
done
# The installed AppStream entry with its desktop entry, as a software centre finds them.
appstreamcli validate-tree --no-net "$unpacked" >>"$log" 2>&1 || { cat "$log"; fail "AppStream"; }

quietly debootstrap --variant=minbase bookworm "$root" "$mirror"
cp "$deb" "$root/tmp/rux.deb"
mount -t proc proc "$root/proc"
# As on a fresh machine: nothing of the caller's environment (a test run's private
# XDG_CONFIG_HOME, say) reaches the tree.
in_tree() { env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 chroot "$root" "$@"; }
# A desktop's own tools first (MIME database, desktop entry cache, xdg-utils, gio, an X
# server), so that installing the package runs their triggers as it would on a desktop.
quietly in_tree sh -c 'apt-get update -qq &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    desktop-file-utils xdg-utils libglib2.0-bin xvfb &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /tmp/rux.deb'

in_tree sh -ec '
  fail() { echo "FAIL: $*" >&2; exit 1; }
  cd /tmp
  printf "hello\n" > a.txt
  printf "pw\n" | rux merge --password-stdin --name demo t.rux a.txt 2>/dev/null
  rux info t.rux | grep -qx "Name: demo"
  printf "pw\n" | rux extract --password-stdin t.rux out 2>/dev/null
  cmp a.txt out/a.txt
  for file in applications/org.ruxfilesmerger.RuxFilesMerger.desktop \
      metainfo/org.ruxfilesmerger.RuxFilesMerger.metainfo.xml mime/packages/rux-files-merger.xml \
      icons/hicolor/scalable/apps/rux-files-merger.svg \
      icons/hicolor/scalable/mimetypes/application-x-rux.svg \
      icons/hicolor/16x16/apps/rux-files-merger.png icons/hicolor/24x24/apps/rux-files-merger.png \
      icons/hicolor/32x32/apps/rux-files-merger.png icons/hicolor/48x48/apps/rux-files-merger.png \
      icons/hicolor/64x64/apps/rux-files-merger.png \
      icons/hicolor/128x128/apps/rux-files-merger.png \
      icons/hicolor/256x256/apps/rux-files-merger.png \
      man/man1/rux.1.gz man/man1/rux-files-merger.1.gz \
      doc/rux-files-merger/copyright doc/rux-files-merger/changelog.gz; do
    test -f "/usr/share/$file" || fail "/usr/share/$file is missing"
  done

  # The triggers updated the MIME database and the desktop entries cache; a .rux file is
  # application/x-rux, and the window program is its default handler.
  test -f /usr/share/mime/application/x-rux.xml || fail "the MIME database was not updated"
  content_type() { gio info --attributes=standard::content-type "$1" |
    sed -n "s/^ *standard::content-type: //p"; }
  type=$(content_type t.rux)
  [ "$type" = application/x-rux ] || fail "t.rux is \"$type\""
  printf "\211RUX-SEALED\r\n\032\n\001" > sealed-copy
  type=$(content_type sealed-copy)
  [ "$type" = application/x-rux ] || fail "a sealed container under another name is \"$type\""
  handler=$(xdg-mime query default application/x-rux)
  [ "$handler" = org.ruxfilesmerger.RuxFilesMerger.desktop ] ||
    fail "the default handler of application/x-rux is \"$handler\""
  # Each picture is a PNG of the size its folder names.
  for size in 16 24 32 48 64 128 256; do
    file=/usr/share/icons/hicolor/${size}x${size}/apps/rux-files-merger.png
    head -c 24 "$file" | od -An -tx1 | tr -d " \n" | grep -q "^89504e470d0a1a0a" ||
      fail "$file is not a PNG"
    dimensions=$(head -c 24 "$file" | tail -c 8 | od -An -tu1 | tr -s " " | sed "s/^ //")
    [ "$dimensions" = "0 0 $((size / 256)) $((size % 256)) 0 0 $((size / 256)) $((size % 256))" ] ||
      fail "$file is not ${size}x${size} ($dimensions)"
  done

  # As a file manager starts it for t.rux, on an X display: the window comes up with that
  # file selected, and the settings it writes when the session ends (SIGTERM) name it.
  Xvfb :7 -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
  x_server=$!
  i=0
  until [ -S /tmp/.X11-unix/X7 ]; do
    i=$((i + 1)); [ "$i" -le 100 ] || fail "Xvfb did not start"; sleep 0.1
  done
  mkdir -p /tmp/home
  HOME=/tmp/home DISPLAY=:7 QT_QPA_PLATFORM=xcb rux-files-merger /tmp/t.rux >/tmp/app.log 2>&1 &
  program=$!
  # Its SIGTERM handler is in place once the window is on its way.
  catches_term() { mask=$(sed -n "s/^SigCgt:[[:space:]]*//p" /proc/$program/status 2>/dev/null)
    [ -n "$mask" ] && [ $(((0x$mask >> 14) & 1)) -eq 1 ]; }
  i=0
  until catches_term; do
    i=$((i + 1))
    [ "$i" -le 200 ] || { cat /tmp/app.log >&2; fail "the window program did not come up"; }
    sleep 0.05
  done
  kill -TERM "$program"
  status=0
  wait "$program" || status=$?
  kill "$x_server"
  [ "$status" -eq 143 ] || { cat /tmp/app.log >&2; fail "the window program ended with $status"; }
  settings="/tmp/home/.config/Rux Files Merger/Rux Files Merger.ini"
  grep -qx "dir=/tmp" "$settings" && grep -qx "file=t.rux" "$settings" ||
    { cat "$settings" >&2; fail "the window program did not open /tmp/t.rux"; }'
# The admin configuration, which the package does not ship, stays through a remove and goes
# with a purge.
in_tree sh -ec '
  fail() { echo "FAIL: $*" >&2; exit 1; }
  printf "admin secret\n" | rux set-admin-password --password-stdin >/dev/null
  test -f /etc/rux-files-merger/admin || fail "rux set-admin-password wrote no admin file"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq rux-files-merger >/dev/null
  test ! -e /usr/bin/rux || fail "rux is still there after apt remove"
  test -f /etc/rux-files-merger/admin || fail "apt remove took the admin configuration"
  # What a purge still has to do keeps the package known to dpkg after the remove.
  state=$(dpkg-query -W -f="\${Status}" rux-files-merger 2>/dev/null || true)
  [ "$state" = "deinstall ok config-files" ] ||
    fail "after apt remove the package is \"$state\": a purge would have nothing to remove"
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq rux-files-merger >/dev/null
  test ! -e /etc/rux-files-merger || fail "apt purge left /etc/rux-files-merger"'
echo "the .deb is lintian-clean and hardened, installs on a fresh Debian 12, opens .rux files," \
  "and its purge removes the admin configuration that its remove keeps"
