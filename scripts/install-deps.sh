#!/usr/bin/env bash
# Installs the Debian packages that building and testing vrxmtrk need.
# Quick and silent when everything is present; prints the apt-get line
# instead of running it when not run as root.
set -euo pipefail

# The unversioned names, so that the distribution's default compiler
# decides which clang and which runtime libraries (libFuzzer) come with it.
needs=(
  cmake
  ninja-build
  g++
  make
  gettext
  nlohmann-json3-dev
  libmicrohttpd-dev
  zlib1g-dev
  libyaml-cpp-dev
  libcrypt-dev
  libgnutls28-dev
  pkgconf
  rapidjson-dev
  libgtest-dev
  libgmock-dev
  libncurses-dev
  tmux
  clang
  libclang-rt-dev
  jq
  python3-jsonschema
  iproute2
  man-db
)
# A target that needs more passes the package names in VRX_EXTRA_DEPS
# (make coverage passes gcovr), so that the others go without.
[ "${VRX_EXTRA_DEPS:-}" ] && needs+=(${VRX_EXTRA_DEPS})

# dpkg knows what is installed; a package that it has never heard of, or
# that was removed with its configuration kept, counts as missing.
installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

missing=()
for pkg in "${needs[@]}"; do
  installed "$pkg" || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "vrxmtrk needs these packages; install them as root with:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}" >&2
if ! apt-get install -y -qq "${missing[@]}" >/dev/null; then
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
