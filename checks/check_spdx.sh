#!/usr/bin/env bash
# Lists every tracked source file (C, C++, headers, Python, shell, CMake, scdoc) that does
# not carry "SPDX-License-Identifier: MIT" in its first 5 lines; exits 1 when there is one.
#
#   checks/check_spdx.sh
#
# Scripts without a known extension count by their first line (#! naming sh, bash or python).
set -euo pipefail
cd "$(dirname "$0")/.."

is_source() {
  case ${1##*/} in
    CMakeLists.txt | *.cmake | *.cmake.in) return 0 ;;
    *.c | *.cc | *.cpp | *.cxx | *.h | *.hh | *.hpp) return 0 ;;
    *.py | *.py.in | *.sh | *.bash | *.scd) return 0 ;;
    *.*) return 1 ;;
  esac
  head -n1 -- "$1" | grep -qE '^#!.*\b(sh|bash|python3?)\b'
}

missing=0
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue  # deleted in the working tree
  is_source "$file" || continue
  if ! head -n5 -- "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "$file"
    missing=$((missing + 1))
  fi
done < <(git ls-files -z)

if ((missing)); then
  echo "$missing source files lack an SPDX-License-Identifier: MIT line in their first 5 lines" >&2
  exit 1
fi
