#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what the desktop needs of it: the
# program starts, the desktop entry validates and names the program and its window class,
# and the icon is in the hicolor theme in every size.
#   check_install.sh CMAKE BUILD_DIR VERSION
set -euo pipefail
cmake=$1 build=$2 version=$3
id=com.korvanta.ardun

if ! command -v desktop-file-validate >/dev/null; then
  echo "skipped: desktop-file-validate is missing (scripts/setup --tests installs desktop-file-utils)"
  exit 77
fi
prefix=$(mktemp -d "${TMPDIR:-/tmp}/ardun install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

program=$prefix/bin/ardun
[[ -x $program ]] || fail "no program at $program"
out=$("$program" --version) || fail "$program --version failed"
[[ $out == "Ardun $version" ]] || fail "--version printed '$out'"

entry=$prefix/share/applications/$id.desktop
[[ -f $entry ]] || fail "no desktop entry at $entry"
desktop-file-validate "$entry" || fail "desktop-file-validate refused $entry"
value() { sed -n "s/^$1=//p" "$entry"; }
[[ $(value Name) == Ardun ]] || fail "Name is '$(value Name)'"
[[ $(value Categories) == "Office;ProjectManagement;" ]] || fail "Categories is '$(value Categories)'"
[[ $(value StartupWMClass) == "$id" ]] || fail "StartupWMClass is '$(value StartupWMClass)'"
[[ $(value Icon) == "$id" ]] || fail "Icon is '$(value Icon)'"
# The prefix has a space: the path is quoted, and a backslash in a value is doubled.
[[ $(value Exec) == "\"$program\"" ]] || fail "Exec is '$(value Exec)', not the quoted '$program'"

icons=$prefix/share/icons/hicolor
[[ -s $icons/scalable/apps/$id.svg ]] || fail "no scalable icon"
for px in 48 128 256; do
  png=$icons/${px}x${px}/apps/$id.png
  [[ -s $png ]] || fail "no ${px} px icon"
  # The PNG header's width and height (big-endian at bytes 16 and 20).
  size=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [[ $size == "${px}x${px}" ]] || fail "the ${px} px icon is $size"
done
echo "installed and checked in $prefix"
