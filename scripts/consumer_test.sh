#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Uses the project as someone outside it would: installs a built tree into a temporary
# prefix and builds programs against it; then builds the Debian packages from the source
# tree with dpkg-buildpackage and checks them (scripts/consumer_test_deb.sh).
#
#   scripts/consumer_test.sh [BUILD_FOLDER]     (default build/test, already built)
#
# Checks: the installed tree, its folders rwxr-xr-x even under umask 000; the shared
# library exports exactly the calls of isam.h; a C program (pkg-config) and a C++ CMake
# project (find_package(Quelma)), each linked against the shared and against the static
# library, write a record file and read it back in key order, with nothing but the prefix
# on their paths; the manual page example runs as printed; every manual page renders
# without warnings, and isam(3) is found under the name of each call of isam.h; the Python
# package lands where the prefix's Python looks (a Python made for the prefix imports it,
# and /usr/local's is on the system Python's path); a DESTDIR install lands there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath "${1:-build/test}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
python=/usr/bin/python3
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
python_dir=$("$python" python/install_dir.py "$prefix")
python_dir=${python_dir#"$prefix"/}
# The names of isam.h: its calls and its status word.
names=$(grep -oE '^[a-z].*[ *]isam_[a-z_]+ *[(;]' isam/isam.h | grep -oE 'isam_[a-z_]+ *[(;]$' | tr -d ' (;')
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The files that an install must hold, relative to its prefix.
expected_files() {
  cat <<LIST
bin/Folidex
bin/quelma-launcher
bin/isamtool
bin/logotool
include/quelma/isam/isam.h
$libdir/libquelma-isam.so
$libdir/libquelma-isam.so.1
$libdir/libquelma-isam.so.$version
$libdir/libquelma-isam.a
$libdir/pkgconfig/quelma-isam.pc
$libdir/cmake/Quelma/QuelmaConfig.cmake
$libdir/cmake/Quelma/QuelmaConfigVersion.cmake
$libdir/cmake/Quelma/QuelmaTargets.cmake
share/man/man1/Folidex.1.gz
share/man/man1/quelma-launcher.1.gz
share/man/man1/isamtool.1.gz
share/man/man1/logotool.1.gz
share/man/man3/isam.3.gz
$(for name in $names; do echo "share/man/man3/$name.3.gz"; done)
share/bash-completion/completions/isamtool
share/bash-completion/completions/logotool
$python_dir/quelma/__init__.py
$python_dir/quelma/_version.py
LIST
}

# Fails for each expected file missing from the listing on standard input.
check_listing() {
  local what=$1 listing
  listing=$(cat)
  while read -r file; do
    grep -qxF "$file" <<<"$listing" || fail "$what lacks $file"
  done < <(expected_files)
}

# Runs a built consumer in a folder of its own; the shared library is found through
# LD_LIBRARY_PATH only.
run_consumer() {
  local name=$1; shift
  mkdir -p "$work/run/$name"
  if ! (cd "$work/run/$name" && LD_LIBRARY_PATH=$prefix/$libdir "$@" >out 2>&1); then
    fail "$name did not run as expected:"
    cat "$work/run/$name/out" >&2
  fi
}

# A program linked against the shared library needs libquelma-isam.so.1; one linked
# against the static library does not.
check_linkage() {
  local program=$1 kind=$2 needed
  needed=$(readelf -d "$program")
  needed=$(grep -c 'NEEDED.*libquelma-isam\.so\.1' <<<"$needed" || true)
  if [ "$kind" = shared ] && [ "$needed" != 1 ]; then fail "$program is not linked to the shared library"; fi
  if [ "$kind" = static ] && [ "$needed" != 0 ]; then fail "$program needs the shared library"; fi
}

echo "== install into $prefix (umask 000)"
# A Python made for the prefix, as a Python installed there would be.
"$python" -m venv --without-pip "$prefix"
(umask 000 && cmake --install "$build" --prefix "$prefix" >/dev/null)
(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||') | check_listing "the installed tree"
[ ! -e "$prefix/bin/launcher" ] || fail "the launcher is installed under its generic name"
loose=$(find "$prefix" -type d ! -perm 0755)
[ -z "$loose" ] || fail "folders not rwxr-xr-x after an install under umask 000: $loose"
writable=$(find "$prefix" ! -type l -perm /022)
[ -z "$writable" ] || fail "installed files writable by others: $writable"
[ "$(readlink "$prefix/$libdir/libquelma-isam.so")" = libquelma-isam.so.1 ] ||
  fail "libquelma-isam.so does not point to the SONAME"
dynamic=$(readelf -d "$prefix/$libdir/libquelma-isam.so.$version")
grep -q 'SONAME.*\[libquelma-isam\.so\.1\]' <<<"$dynamic" ||
  fail "the shared library's SONAME is not libquelma-isam.so.1"
for tool in isamtool logotool; do
  [ "$("$prefix/bin/$tool" --version)" = "$tool $version" ] || fail "$tool --version"
done

echo "== exported symbols"
exported=$(nm -D --defined-only "$prefix/$libdir/libquelma-isam.so.$version" |
  awk '$2 != "A" {sub(/@.*/, "", $3); print $3}' | sort)
declared=$(grep -oE '^[a-z].*\bisam_[a-z_]+(\(|;)' "$prefix/include/quelma/isam/isam.h" |
  grep -oE 'isam_[a-z_]+(\(|;)$' | tr -d '(;' | sort)
if [ "$exported" != "$declared" ]; then
  fail "exports differ from isam.h:"
  diff <(echo "$declared") <(echo "$exported") >&2 || true
fi

echo "== C program through pkg-config"
export PKG_CONFIG_LIBDIR=$prefix/$libdir/pkgconfig PKG_CONFIG_PATH=
[ "$(pkg-config --modversion quelma-isam)" = "$version" ] || fail "pkg-config --modversion"
cflags=(-std=c11 -Wall -Wextra -Werror)
cc "${cflags[@]}" tests/consumer/consumer.c $(pkg-config --cflags --libs quelma-isam) \
  -o "$work/c_shared"
cc -static "${cflags[@]}" tests/consumer/consumer.c \
  $(pkg-config --static --cflags --libs quelma-isam) -o "$work/c_static"
check_linkage "$work/c_shared" shared
check_linkage "$work/c_static" static
run_consumer c_shared "$work/c_shared" people "$version"
run_consumer c_static "$work/c_static" people "$version"

echo "== the example of isam(3)"
scd=docs/man/isam.3.scd
awk '/^# EXAMPLE/{e=1} e&&/^```/{n++; next} e&&n==1' "$scd" | sed 's/\\\\/\\/g' >"$work/people.c"
awk '/^# EXAMPLE/{e=1} e&&/^```/{n++; next} e&&n==3&&!/^\$/' "$scd" >"$work/people.expected"
cc "${cflags[@]}" "$work/people.c" $(pkg-config --cflags --libs quelma-isam) -o "$work/people"
run_consumer example "$work/people"
diff "$work/people.expected" "$work/run/example/out" >&2 || fail "the example's output differs"

echo "== C++ project through find_package(Quelma)"
for kind in shared static; do
  target=Quelma::isam
  [ "$kind" = shared ] || target=Quelma::isam_static
  cmake -S tests/consumer -B "$work/cmake_$kind" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DQUELMA_TARGET="$target" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
  cmake --build "$work/cmake_$kind" >/dev/null
  check_linkage "$work/cmake_$kind/consumer" "$kind"
  run_consumer "cmake_$kind" "$work/cmake_$kind/consumer" records
done

echo "== manual pages"
for page in "$prefix"/share/man/man*/*; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
  shown=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  grep -q '^NAME' <<<"$shown" || fail "$(basename "$page") shows no NAME"
done
[ "$(MANPATH=$prefix/share/man man -w isamtool)" = "$prefix/share/man/man1/isamtool.1.gz" ] ||
  fail "man does not find isamtool(1) in the prefix"
for name in $names; do
  [ "$(readlink "$prefix/share/man/man3/$name.3.gz")" = isam.3.gz ] || fail "$name(3) does not lead to isam(3)"
done
MANPATH=$prefix/share/man MANWIDTH=80 man 3 isam_access 2>/dev/null | grep -q '^ *isam - ' ||
  fail "man 3 isam_access does not show isam(3)"
MANPATH=$prefix/share/man MANWIDTH=80 man quelma-launcher 2>/dev/null | grep -q 'quelma-launcher - ' ||
  fail "quelma-launcher(1) does not name the installed program"

echo "== Python package"
run_consumer python_prefix "$prefix/bin/python3" -c "import quelma
quelma.create('people', maxrec=4, keys=[])
assert quelma.library_version() == '$version'"
[ "$("$prefix/bin/python3" -m quelma --version)" = "quelma $version" ] || fail "python3 -m quelma --version"
# /usr/local: staged, in the folder that the system's Python searches.
DESTDIR=$work/local cmake --install "$build" --prefix /usr/local --component python >/dev/null
local_dir=$(cd "$work/local" && find . -name __init__.py -path '*/quelma/*' | sed 's|^\.||; s|/quelma/__init__.py$||')
"$python" -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' "$local_dir" ||
  fail "the Python package for /usr/local went to $local_dir, which $python does not search"

echo "== DESTDIR"
DESTDIR=$work/stage cmake --install "$build" --prefix /opt/quelma >/dev/null
[ -f "$work/stage/opt/quelma/include/quelma/isam/isam.h" ] || fail "DESTDIR install misplaced"

if ((failures)); then
  echo "consumer test: $failures failed" >&2
  exit 1
fi
scripts/consumer_test_deb.sh
echo "consumer test: all checks passed"
