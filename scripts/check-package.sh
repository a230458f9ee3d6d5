#!/usr/bin/env bash
# Builds the Debian package (make package), installs it with apt-get, checks
# what it put in place with the installed programs, then removes it and
# checks that the machine's package list is as it was. CI runs it as root
# after `make test`.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "check-package: this installs and removes the selvane package with apt-get," >&2
  echo "so it runs as root only (CI runs it as root); nothing was changed." >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' selvane 2>/dev/null | grep -q 'install ok installed'; then
  echo "check-package: a selvane package is installed already; it is left alone." >&2
  echo "Remove it (apt-get remove selvane) to run this check." >&2
  exit 1
fi

step() { printf '\n== %s\n' "$*"; }
fail() {
  echo "check-package: FAIL: $*" >&2
  exit 1
}
# The packages present in any state but "not-installed".
packages() {
  dpkg-query -W -f='${db:Status-Status} ${Package} ${Version}\n' | grep -v '^not-installed ' | sort
}

tmp=$(mktemp -d)
installed=0
cleanup() {
  local rc=$?
  if [ "$installed" -eq 1 ]; then
    echo "check-package: removing selvane after a failure" >&2
    apt-get remove -y -q selvane >/dev/null 2>&1 || true
  fi
  rm -rf "$tmp"
  exit $rc
}
trap cleanup EXIT
before="$tmp/packages.before"
packages >"$before"

step "make package"
make package
debs=(build/release/selvane_*_amd64.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "expected one build/release/selvane_*_amd64.deb, found: ${debs[*]}"
fi
deb=${debs[0]}
dpkg-deb --field "$deb" Package Version Architecture Depends Section

step "apt-get install -y ./$deb"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "./$deb"

step "selvane-cli --version, selvane --version"
for exe in /usr/bin/selvane-cli /usr/bin/selvane; do
  [ -x "$exe" ] || fail "$exe is missing"
  if ldd "$exe" | grep 'not found'; then fail "$exe lacks libraries"; fi
done
/usr/bin/selvane-cli --version
QT_QPA_PLATFORM=offscreen /usr/bin/selvane --version

step "selvane-cli info on a sample library"
maker=build/release/tests/make_sample_library
if [ -x "$maker" ]; then
  "$maker" "$tmp/Sample.wzl" 8
else
  # Without the test programs: eight empty images made by the tool itself.
  /usr/bin/selvane-cli new "$tmp/Sample.wzl"
  /usr/bin/selvane-cli import "$tmp/Sample.wzl" --content empty --start 0 --end 7
fi
info=$(/usr/bin/selvane-cli info "$tmp/Sample.wzl")
echo "$info"
grep -qE '^count: +8$' <<<"$info" || fail "selvane-cli info does not report 8 images"
/usr/bin/selvane-cli verify "$tmp/Sample.wzl"

step "man -w selvane-cli"
# Minimal Debian images may keep man pages out of the file system
# (path-exclude in /etc/dpkg/dpkg.cfg.d); the package must hold them anyway.
if grep -qsE '^path-exclude[= ]+/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  echo "dpkg is set to leave out /usr/share/man here; looking inside the package instead:"
  for page in selvane.1.gz selvane-cli.1.gz; do
    dpkg -c "$deb" | grep -F "./usr/share/man/man1/$page" || fail "the package lacks $page"
  done
else
  man -w selvane-cli
  man -w selvane
  man selvane-cli 2>/dev/null | grep -q 'EXAMPLES' || fail "man selvane-cli has no examples"
fi

step "xdg-mime query filetype some.wzl"
cp "$tmp/Sample.wzl" "$tmp/some.wzl"
head -c 96 /dev/urandom >"$tmp/SOME.PAK"
for name in some.wzl SOME.PAK; do
  # Outside a desktop session, as CI is: xdg-mime asks the shared MIME
  # database through mimetype.
  type=$(env -i PATH="$PATH" HOME="$tmp" xdg-mime query filetype "$tmp/$name")
  echo "$name: $type"
  case $name in
  *.wzl) [ "$type" = application/x-selvane-wzl ] || fail "$name is $type" ;;
  *.PAK) [ "$type" = application/x-selvane-pak ] || fail "$name is $type" ;;
  esac
done

step "desktop-file-validate /usr/share/applications/selvane.desktop"
out=$(desktop-file-validate /usr/share/applications/selvane.desktop 2>&1) || fail "$out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
echo "valid"
[ -f /usr/share/icons/hicolor/scalable/apps/selvane.svg ] || fail "the icon is missing"
[ -f /usr/share/bash-completion/completions/selvane-cli ] || fail "the bash completion is missing"

step "apt-get remove -y selvane"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q selvane
installed=0
for f in /usr/bin/selvane /usr/bin/selvane-cli /usr/share/applications/selvane.desktop \
  /usr/share/mime/packages/selvane.xml; do
  [ ! -e "$f" ] || fail "$f is still there after the removal"
done
if command -v selvane-cli >/dev/null; then fail "selvane-cli is still on the PATH"; fi
type=$(env -i PATH="$PATH" HOME="$tmp" xdg-mime query filetype "$tmp/some.wzl")
[ "$type" != application/x-selvane-wzl ] || fail "the MIME type outlived the package"

# Dependencies that apt-get pulled in for the package go too, so the
# machine keeps the package list it had.
packages >"$tmp/packages.after"
added=$(comm -13 "$before" "$tmp/packages.after" | awk '{print $2}')
if [ -n "$added" ]; then
  echo "removing what the installation added: $added"
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -q $added
  packages >"$tmp/packages.after"
fi
if ! diff -u "$before" "$tmp/packages.after"; then
  fail "the package list differs from the one before the check"
fi
echo "removed; the package list is as before"
echo
echo "check-package: all checks passed"
