#!/usr/bin/env bash
# Checks of the files that fit Selvane into a desktop, run by ctest:
#   desktop_checks.sh desktop DATA_DIR       the launcher entry validates, and
#                                            names only types the MIME file has
#   desktop_checks.sh mime DATA_DIR          the MIME file builds a database
#                                            with every glob and the magic
#   desktop_checks.sh lookup DATA_DIR CLI    xdg-mime names the types of files,
#                                            by name and by content
#   desktop_checks.sh man PAGE...            the manual pages render cleanly
# A missing tool skips the check (exit 77); scripts/install-deps.sh installs
# them all.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || {
      echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
      exit 77
    }
  done
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The database of our MIME file beside the system's own types, so that a
# conflict with a standard type shows up as it would on a desktop.
build_database() {
  local data=$1
  mkdir -p "$tmp/share/mime/packages"
  cp "$data/selvane-mime.xml" "$tmp/share/mime/packages/selvane.xml"
  if [ -f /usr/share/mime/packages/freedesktop.org.xml ]; then
    cp /usr/share/mime/packages/freedesktop.org.xml "$tmp/share/mime/packages/"
  fi
  XDG_DATA_DIRS="$tmp/share" update-mime-database "$tmp/share/mime" >"$tmp/update.log" 2>&1 ||
    fail "update-mime-database refused the MIME file: $(cat "$tmp/update.log")"
  # It reports unknown elements and bad attributes as warnings only.
  [ ! -s "$tmp/update.log" ] || fail "update-mime-database warned: $(cat "$tmp/update.log")"
}

mode=${1:-}
case "$mode" in
desktop)
  need desktop-file-validate
  data=$2
  out=$(desktop-file-validate "$data/selvane.desktop" 2>&1) || fail "$out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  types=$(sed -n 's/^MimeType=//p' "$data/selvane.desktop" | tr ';' ' ')
  [ -n "$types" ] || fail "the desktop entry names no MIME type"
  for t in $types; do
    grep -q "<mime-type type=\"$t\">" "$data/selvane-mime.xml" ||
      fail "the desktop entry names $t, which selvane-mime.xml does not declare"
  done
  ;;

mime)
  need update-mime-database
  data=$2
  build_database "$data"
  globs="$tmp/share/mime/globs2"
  # weight:type:pattern, and no ":cs" flag: letter case is ignored.
  for line in 50:application/x-selvane-wil:*.wil 50:application/x-selvane-wil:*.wis \
    50:application/x-selvane-wzl:*.wzl 50:application/x-selvane-data:*.data \
    60:application/x-selvane-pak:*.pak; do
    grep -qxF "$line" "$globs" || fail "globs2 lacks $line: $(grep selvane "$globs" || true)"
  done
  # The magic file's section for the compressed library: its title, then the
  # zero that ends it.
  grep -aq 'application/x-selvane-wzl' "$tmp/share/mime/magic" ||
    fail "no magic for application/x-selvane-wzl"
  grep -aqF 'www.selvane-res.com' "$tmp/share/mime/magic" || fail "the .wzl magic lost its title"
  ;;

lookup)
  # xdg-mime outside a desktop session asks mimetype (File::MimeInfo), which
  # reads globs and magic from XDG_DATA_DIRS.
  need update-mime-database xdg-mime mimetype
  data=$2
  cli=$3
  build_database "$data"
  files="$tmp/files"
  mkdir -p "$files"
  # Names in any letter case, over contents that tell nothing.
  for name in HUM.WZL Tiles.Wil Objects.wis Mon3.Data Mon3.DATA Items.pak ITEMS.PAK; do
    head -c 96 /dev/urandom >"$files/$name"
  done
  # A .wzl written by selvane-cli and renamed without its extension is still
  # known by its header.
  "$cli" new "$tmp/made.wzl" >/dev/null
  cp "$tmp/made.wzl" "$files/made"
  query() {
    env -i PATH="$PATH" HOME="$tmp" XDG_DATA_HOME="$tmp/home" XDG_DATA_DIRS="$tmp/share" \
      xdg-mime query filetype "$files/$1"
  }
  while read -r name type; do
    got=$(query "$name")
    [ "$got" = "$type" ] || fail "$name: xdg-mime says '$got', not $type"
    echo "$name: $got"
  done <<'EOF'
HUM.WZL application/x-selvane-wzl
Tiles.Wil application/x-selvane-wil
Objects.wis application/x-selvane-wil
Mon3.Data application/x-selvane-data
Mon3.DATA application/x-selvane-data
Items.pak application/x-selvane-pak
ITEMS.PAK application/x-selvane-pak
made application/x-selvane-wzl
EOF
  ;;

man)
  need man
  shift
  for page in "$@"; do
    [ -f "$page" ] || fail "$page was not built"
    text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$tmp/warnings") || fail "man failed on $page"
    [ ! -s "$tmp/warnings" ] || fail "$page: $(cat "$tmp/warnings")"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS EXAMPLES "SEE ALSO"; do
      grep -q "^$section" <<<"$text" || fail "$page has no $section section"
    done
  done
  ;;

*)
  echo "usage: $0 desktop|mime|lookup|man ..." >&2
  exit 2
  ;;
esac
echo "ok: $mode"
