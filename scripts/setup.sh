#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the project builds and tests with, when any is missing.
set -euo pipefail

packages=(
  cmake g++ clang libclang-rt-14-dev ninja-build make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  tmux tzdata
  python3 python3-pytest python3-venv mypy
  libsqlite3-dev liblmdb-dev
  console-setup-linux libchafa-dev libglib2.0-dev libpng-dev zlib1g-dev
  scdoc man-db dpkg-dev file lintian build-essential debhelper dh-python
  dosbox nasm strace
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
