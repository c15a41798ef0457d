#!/usr/bin/env bash
# Builds a private MIME database from the package (update-mime-database, as the package's
# trigger does) and checks that a .rux file maps to application/x-rux with its icon.
# Usage: mime_check.sh MIME_XML
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mime/packages"
cp "$1" "$work/mime/packages/rux-files-merger.xml"
# update-mime-database reports a malformed package and goes on; the folder is on the
# search path so that it adds no note of its own.
errors=$(XDG_DATA_HOME="$work" XDG_DATA_DIRS="$work" update-mime-database "$work/mime" 2>&1)
[ -z "$errors" ] || { echo "$errors"; exit 1; }
grep -qx '50:application/x-rux:\*.rux' "$work/mime/globs2" ||
  { echo "no *.rux glob in:"; cat "$work/mime/globs2"; exit 1; }
grep -qx 'application/x-rux:application-x-rux' "$work/mime/icons" ||
  { echo "no icon for application/x-rux"; exit 1; }
grep -q '<comment>Rux Files Merger container</comment>' "$work/mime/application/x-rux.xml"
echo "a .rux file is application/x-rux"
