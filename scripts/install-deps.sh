#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need; only what is missing.
# Quiet when everything is there. Extra package names may be given as arguments.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libfmt-dev libgtest-dev libgmock-dev googletest
  libboost-dev nlohmann-json3-dev libyaml-cpp-dev
  libqpid-proton-cpp12-dev python3-qpid-proton python3-yaml libssl-dev openssl
  prometheus-cpp-dev zlib1g-dev libsystemd-dev curl
  # promtool, which checks and tests the alerting rules in monitoring/
  prometheus
  dpkg-dev debhelper fakeroot lintian
  # systemd-sysusers and systemd-analyze, which the package's tests run on its user and unit
  systemd
  # systemd-nspawn, which boots the container the package's tests install and run it in
  systemd-container
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
