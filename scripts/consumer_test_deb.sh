#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from the source tree (dpkg-buildpackage with debian/) and
# checks them as Debian would, then uses them as a user would: installs them, builds
# against them, and purges them.
#
#   scripts/consumer_test_deb.sh
#
# The build runs on a copy of the source tree's files as they are (tracked ones and new
# ones not ignored), so that it leaves nothing in the tree and sees what a clean clone would.
# Checks: the four packages hold what they should and declare their dependencies, the
# library its symbols (exactly those of debian/libquelma-isam1.symbols), shlibs and ldconfig
# trigger; lintian finds no error and no warning; then, as root on a machine where none of
# them is installed: after dpkg -i, a C program (pkg-config) and a CMake project
# (find_package(Quelma)) build and run, Python imports the package and runs it, man finds
# the pages (isam(3) also under each call's name); after the purge nothing of them is left.
set -euo pipefail
cd "$(dirname "$0")/.."
# The system's pkg-config search, for the build and for the installed packages (the caller
# may have pointed it at a prefix of its own, as scripts/consumer_test.sh does).
unset PKG_CONFIG_LIBDIR PKG_CONFIG_PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
packages=(libquelma-isam1 libquelma-isam-dev python3-quelma quelma)
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
version=$(sed -nE 's/^project.quelma VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
deb_version=$(dpkg-parsechangelog -SVersion)
libdir=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
# The names of isam.h: its calls and its status word.
names=$(grep -oE '^[a-z].*[ *]isam_[a-z_]+ *[(;]' isam/isam.h | grep -oE 'isam_[a-z_]+ *[(;]$' | tr -d ' (;')

echo "== Debian packages (dpkg-buildpackage)"
src=$work/deb/quelma
mkdir -p "$src"
if git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ ! -e "$file" ] || printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude=./build --exclude=./debian/build -cf - . | tar -xf - -C "$src"
fi
(cd "$src" && DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=$(nproc)" \
  dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) || { tail -40 "$work/build.log" >&2; exit 1; }
deb() { ls "$work"/deb/"$1"_*.deb; }
for package in "${packages[@]}"; do
  deb "$package" >/dev/null || fail "no package $package"
done
((failures == 0)) || exit 1
contents() { dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|'; }
field() { dpkg-deb -f "$(deb "$1")" "$2"; }

expect_files() {
  local package=$1 listing; shift
  listing=$(contents "$package")
  for file in "$@" "/usr/share/doc/$package/copyright" "/usr/share/doc/$package/changelog.Debian.gz"; do
    grep -qxF "$file" <<<"$listing" || fail "$package lacks $file"
  done
}
expect_files libquelma-isam1 "/usr/$libdir/libquelma-isam.so.1" "/usr/$libdir/libquelma-isam.so.$version"
expect_files libquelma-isam-dev /usr/include/quelma/isam/isam.h "/usr/$libdir/libquelma-isam.so" \
  "/usr/$libdir/libquelma-isam.a" "/usr/$libdir/pkgconfig/quelma-isam.pc" \
  "/usr/$libdir/cmake/Quelma/QuelmaConfig.cmake" /usr/share/man/man3/isam.3.gz \
  $(for name in $names; do echo "/usr/share/man/man3/$name.3.gz"; done)
expect_files python3-quelma /usr/lib/python3/dist-packages/quelma/__init__.py \
  /usr/lib/python3/dist-packages/quelma/_version.py
expect_files quelma /usr/bin/Folidex /usr/bin/quelma-launcher /usr/bin/isamtool /usr/bin/logotool \
  /usr/share/man/man1/quelma-launcher.1.gz /usr/share/man/man1/isamtool.1.gz \
  /usr/share/bash-completion/completions/isamtool /usr/share/bash-completion/completions/logotool
if contents libquelma-isam1 | grep -vE '^/usr/share/(doc|lintian)/' | grep -qv "/libquelma-isam\.so\.1"; then
  fail "libquelma-isam1 holds more than the shared library: $(contents libquelma-isam1)"
fi
if contents quelma | grep -qE '/bin/launcher$|\.(h|a|so)$'; then
  fail "quelma holds a generic name or development files: $(contents quelma)"
fi

[ "$(field libquelma-isam1 Multi-Arch)" = same ] || fail "libquelma-isam1 is not Multi-Arch: same"
grep -q libc6 <<<"$(field libquelma-isam1 Depends)" || fail "libquelma-isam1 declares no libc6"
grep -qxF "libquelma-isam1 (= $deb_version)" <<<"$(field libquelma-isam-dev Depends)" ||
  fail "libquelma-isam-dev: Depends $(field libquelma-isam-dev Depends)"
python_depends=$(field python3-quelma Depends)
grep -q 'libquelma-isam1' <<<"$python_depends" && grep -q 'python3' <<<"$python_depends" ||
  fail "python3-quelma: Depends $python_depends"
grep -q libchafa <<<"$(field quelma Depends)" || fail "quelma declares no libchafa"

# The library's control files: shlibs, symbols, and the ldconfig trigger in place of
# maintainer scripts. The shared library exports exactly what debian/libquelma-isam1.symbols
# lists (dpkg-gensymbols would add a new export to the package's file by itself, with the
# version built, instead of the version that brought it).
lib_deb=$(deb libquelma-isam1)
grep -q '^libquelma-isam 1 libquelma-isam1' <<<"$(dpkg-deb -I "$lib_deb" shlibs)" || fail "no shlibs entry"
grep -qx 'activate-noawait ldconfig' <<<"$(dpkg-deb -I "$lib_deb" triggers)" || fail "no ldconfig trigger"
for script in preinst postinst prerm postrm; do
  ! dpkg-deb -I "$lib_deb" "$script" >/dev/null 2>&1 || fail "libquelma-isam1 has a $script"
done
dpkg-deb -x "$lib_deb" "$work/lib"
# nm writes a symbol as name@@NODE and the version node itself as NODE.
exported=$(nm -D --defined-only "$work/lib/usr/$libdir/libquelma-isam.so.1" |
  awk '{n = $3; sub(/@@/, "@", n); if (n !~ /@/) n = n "@" n; print n}' | sort)
grep -q '^ isam_open@QUELMA_ISAM_1 ' <<<"$(dpkg-deb -I "$lib_deb" symbols)" || fail "no symbols file"
declared=$(awk '/^ / {print $1}' debian/libquelma-isam1.symbols | sort)
if [ "$exported" != "$declared" ]; then
  fail "debian/libquelma-isam1.symbols differs from the library's exports:"
  diff <(echo "$declared") <(echo "$exported") >&2 || true
fi
# No symbol comes from a version after this one: the version goes up with the calls it adds.
while read -r symbol since; do
  dpkg --compare-versions "$since" le "$version" || fail "debian/libquelma-isam1.symbols has \
$symbol from $since, after the project's $version (top CMakeLists.txt and debian/changelog)"
done < <(awk '/^ / {print $1, $2}' debian/libquelma-isam1.symbols)

echo "== lintian"
tags=$(lintian -I -E --pedantic --tag-display-limit 0 "$work"/deb/*.deb 2>&1 |
  grep -v 'running with root privileges' || true)
[ -z "$tags" ] || echo "$tags"
! grep -qE '^[EW]: |hardening-' <<<"$tags" || fail "lintian reports errors, warnings or missing hardening"

echo "== dpkg -i"
installed=$(dpkg-query -W -f='${Status}\n' "${packages[@]}" 2>/dev/null | grep -c ' installed$' || true)
if [ "$(id -u)" != 0 ]; then
  echo "not root: the packages are not installed here"
elif [ "$installed" != 0 ]; then
  echo "some of ${packages[*]} is installed already: left alone, not installed here"
else
  dpkg -i "$work"/deb/*.deb >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
  [ "$(pkg-config --modversion quelma-isam)" = "$version" ] || fail "pkg-config finds no quelma-isam"
  mkdir "$work/run" && cd "$work/run"
  cc -std=c11 -Wall -Wextra -Werror "$OLDPWD/tests/consumer/consumer.c" \
    $(pkg-config --cflags --libs quelma-isam) -o c_consumer && ./c_consumer c "$version" >/dev/null ||
    fail "the C program against the installed package"
  { cmake -S "$OLDPWD/tests/consumer" -B cmake -G Ninja >/dev/null && cmake --build cmake >/dev/null &&
    cmake/consumer records >/dev/null; } || fail "the CMake project against the installed package"
  /usr/bin/python3 -c "import quelma; quelma.create('p', maxrec=4, keys=[])" || fail "import quelma"
  [ "$(/usr/bin/python3 -m quelma --version)" = "quelma $version" ] || fail "python3 -m quelma --version"
  for page in isamtool quelma-launcher "3 isam" "3 isam_access"; do
    # shellcheck disable=SC2086  # the section and the name are two words
    MANWIDTH=80 man $page 2>/dev/null | grep -q '^NAME' || fail "man $page"
  done
  cd "$OLDPWD"

  echo "== dpkg --purge"
  dpkg --purge "${packages[@]}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge"; }
  left=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
    grep -v 'not-installed$' || true)
  [ -z "$left" ] || fail "still known to dpkg: $left"
  for package in "${packages[@]}"; do contents "$package"; done |
    sed -E 's|/[^/]+$||' | sort -u | grep -E 'quelma|/dist-packages/quelma' >"$work/folders" || true
  for path in $(for package in "${packages[@]}"; do contents "$package"; done) $(cat "$work/folders"); do
    [ ! -e "$path" ] || fail "left after the purge: $path"
  done
fi

if ((failures)); then
  echo "Debian packages: $failures failed" >&2
  exit 1
fi
echo "Debian packages: all checks passed"
