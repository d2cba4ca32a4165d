#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every program that takes options answers --help on standard output with exit 0 and
# --version likewise; the bash completions of isamtool and logotool complete what they say.
# Arguments: ISAMTOOL LOGOTOOL SOURCE_DIR (the Python package is run from the sources).
set -uo pipefail
isamtool=$1 logotool=$2 source_dir=$3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

export PYTHONPATH=$source_dir/python${PYTHONPATH:+:$PYTHONPATH}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# A sanitized library loads only into an interpreter that starts with the sanitizer's
# runtime (QUELMA_PYTHON_PRELOAD, set by the sanitized build); the programs carry their own.
python="/usr/bin/python3 -m quelma"
if [ -n "${QUELMA_PYTHON_PRELOAD:-}" ]; then
  python="env LD_PRELOAD=$QUELMA_PYTHON_PRELOAD ASAN_OPTIONS=detect_leaks=0 $python"
fi
for program in "$isamtool" "$logotool" "$python"; do
  for option in --help --version; do
    $program $option >out 2>err
    code=$?
    [ "$code" -eq 0 ] || fail "$program $option exits $code"
    [ -s out ] || fail "$program $option prints nothing on standard output"
    [ -s err ] && fail "$program $option writes to standard error: $(cat err)"
  done
done
"$isamtool" dump --help | grep -q -- "--format" || fail "isamtool dump --help lacks --format"

# COMPREPLY of the completion function for the words given (the last one being completed).
complete_words() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
# shellcheck source=/dev/null
source "$source_dir/tools/isamtool/isamtool.bash"
# shellcheck source=/dev/null
source "$source_dir/tools/logotool/logotool.bash"
mkdir folder && touch people.dat people.idx PLACES.DAT notes.txt
expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  [ "$got" = "$want" ] || fail "completing '$*': got '$got', want '$want'"
}
expect "check compact create " _isamtool isamtool c
expect "--help --hex " _isamtool isamtool dump people --h
expect "csv " _isamtool isamtool dump people --format c
expect "PLACES folder/ people " _isamtool isamtool info ""
expect "--append " _isamtool isamtool export people --a
expect "--reclen --replace " _isamtool isamtool load people --re
expect "--from-sqlite " _isamtool isamtool load people --fr
expect "--wait " _isamtool isamtool compact people --w
expect "--no-sync " _isamtool isamtool create people --n
expect "ega " _logotool logotool render e
expect "encode " _logotool logotool en

if ((failures)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "help and completion: all passed"
