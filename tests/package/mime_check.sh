#!/usr/bin/env bash
# Builds a private MIME database from the package (update-mime-database, as the package's
# trigger does) and asks GLib, as a file manager would, what three files are: a container of
# the older kind by its name, a sealed one by its magic under another name, and a text file
# named nothing like either.
# Usage: mime_check.sh MIME_XML
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mime/packages"
cp "$1" "$work/mime/packages/rux-files-merger.xml"
# update-mime-database reports a malformed package and goes on; the folder is on the
# search path so that it adds no note of its own.
export XDG_DATA_HOME="$work" XDG_DATA_DIRS="$work:/usr/share"
errors=$(update-mime-database "$work/mime" 2>&1)
[ -z "$errors" ] || { echo "$errors"; exit 1; }

printf '\x89RUX-SEALED\r\n\x1a\n\x01' > "$work/sealed-copy"
printf 'ABC!0!name!1!a.txt!1!x' > "$work/older.rux"
printf 'plain text\n' > "$work/notes"
status=0
expect() { # file type
  local type
  type=$(gio info --attributes=standard::content-type "$work/$1" |
    sed -n 's/^ *standard::content-type: //p')
  [ "$type" = "$2" ] || { echo "$1 is \"$type\", not $2"; status=1; }
}
expect older.rux application/x-rux
expect sealed-copy application/x-rux
expect notes text/plain
grep -qx 'application/x-rux:application-x-rux' "$work/mime/icons" ||
  { echo "no icon for application/x-rux"; status=1; }
grep -q '<comment>Rux Files Merger container</comment>' "$work/mime/application/x-rux.xml" ||
  { echo "no comment for application/x-rux"; status=1; }
[ "$status" -eq 0 ] && echo "both kinds of container are application/x-rux"
exit "$status"
