#!/usr/bin/env bash
# Checks what an operator installs: the .deb in BUILD (from `make package`)
# passes lintian, holds the program and its manual page, unpacks into a
# scratch root and runs there; `make install` with DESTDIR lays out the same,
# stripped, without calling the package manager.
# Usage: tests/package_test.sh BUILD
set -euo pipefail
build=$(cd "${1:?usage: package_test.sh BUILD}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

debs=("$build"/varnokc_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: expected one varnokc_*.deb in $build" >&2; exit 1; }
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)

# Debian's own judge of a package; warnings and notes are shown, errors
# fail, and so does any note that the program lacks Debian's hardening.
lintian -I --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges' | tee "$scratch/lintian" || true
if grep -q '^E:' "$scratch/lintian"; then fail "lintian reports errors"; fi
if grep -q '^[EWI]: [^ ]* hardening-' "$scratch/lintian"; then fail "lintian: not hardened"; fi
# What lintian does not judge: the stack protector (below), and fortified
# functions where the program's own code calls none that fortification
# guards (the override says so). Every compile command asks for both; no
# object of the program calls a guarded function but through its
# fortified form.
commands=$(grep '"command":' "$build/compile_commands.json" || true)
unhardened=$(grep -v -e '-D_FORTIFY_SOURCE=[1-9].*-fstack-protector' -e '-fstack-protector.*-D_FORTIFY_SOURCE=[1-9]' \
  <<<"$commands" || true)
[ -n "$commands" ] && [ -z "$unhardened" ] ||
  fail "compiled without fortification or stack protector:"$'\n'"${unhardened:-no compile commands}"
guarded=$(grep -v -e '^#' -e '^$' /usr/share/lintian/data/binaries/hardened-functions | paste -sd '|')
unguarded=$(find "$build/CMakeFiles" -path '*/varnok*.dir/*.o' -exec nm -u {} + | awk '{print $2}' |
  grep -Ex "($guarded)" | sort -u | paste -sd ' ' || true)
[ -z "$unguarded" ] || fail "the program's own code calls unfortified: $unguarded"

# Depends is computed from what the program links, and names libcurl once,
# by this release's package name, at the version that knows every option
# the program sets.
depends=$(dpkg-deb -f "$deb" Depends)
curl_package=$(dpkg-query -S "$(readlink -f "$(ldd "$build/varnokc" | awk '/libcurl/ {print $3}')")" | cut -d: -f1)
curls=$(tr ',' '\n' <<<"$depends" | grep -c libcurl || true)
case $depends in
  *"$curl_package (>= 7.85.0)"*) [ "$curls" -eq 1 ] || fail "Depends names libcurl $curls times: $depends" ;;
  *) fail "Depends lacks $curl_package (>= 7.85.0): $depends" ;;
esac

files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
want=$(printf '%s\n' ./usr/bin/varnokc ./usr/share/doc/varnokc/changelog.gz \
  ./usr/share/doc/varnokc/copyright ./usr/share/lintian/overrides/varnokc ./usr/share/man/man1/varnokc.1.gz)
[ "$files" = "$want" ] || fail "package contents differ:"$'\n'"$files"

dpkg -x "$deb" "$scratch/root"
readelf --dyn-syms -W "$scratch/root/usr/bin/varnokc" > "$scratch/symbols"
grep -q ' __stack_chk_fail' "$scratch/symbols" || fail "package: usr/bin/varnokc has no stack protector"
out=$("$scratch/root/usr/bin/varnokc" --version) || fail "installed program: --version exits $?"
[ "$out" = "varnokc $version" ] || fail "installed program: --version says '$out', want 'varnokc $version'"

warnings=$(zcat "$scratch/root/usr/share/man/man1/varnokc.1.gz" | groff -ww -z -man 2>&1)
[ -z "$warnings" ] || fail "manual page: $warnings"

# Debug information stays in the build tree, not in what is shipped.
stripped() {
  case $(file -b "$1") in
    *", stripped"*) ;;
    *) fail "$2 is not stripped: $(file -b "$1")" ;;
  esac
}
stripped "$scratch/root/usr/bin/varnokc" "package: usr/bin/varnokc"

# A source install honours both the prefix and DESTDIR and installs what is
# already built: apt-get and sudo here only record that they were called.
mkdir "$scratch/bin"
printf '#!/bin/sh\necho "$(basename "$0") $*" >> "%s/calls"\nexit 1\n' "$scratch" > "$scratch/bin/apt-get"
chmod +x "$scratch/bin/apt-get"
ln -s apt-get "$scratch/bin/sudo"
PATH="$scratch/bin:$PATH" make -s -C "$src" install BUILD="$build" DESTDIR="$scratch/dest" PREFIX=/opt/varnokc \
  >"$scratch/install.log" 2>&1 || fail "make install exits $?: $(cat "$scratch/install.log")"
[ ! -e "$scratch/calls" ] || fail "make install called: $(cat "$scratch/calls")"
[ -x "$scratch/dest/opt/varnokc/bin/varnokc" ] || fail "install: no bin/varnokc under DESTDIR and prefix"
stripped "$scratch/dest/opt/varnokc/bin/varnokc" "install: bin/varnokc"
[ -f "$scratch/dest/opt/varnokc/share/man/man1/varnokc.1.gz" ] || fail "install: no share/man/man1/varnokc.1.gz"
cmp -s <(zcat "$scratch/dest/opt/varnokc/share/man/man1/varnokc.1.gz") "$src/doc/varnokc.1" ||
  fail "install: manual page differs from doc/varnokc.1"

if [ "$failures" -ne 0 ]; then
  echo "package checks: $failures failed" >&2
  exit 1
fi
echo "package checks passed: $(basename "$deb"), Depends: $depends"
