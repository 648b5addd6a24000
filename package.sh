#!/usr/bin/env bash
# Installs what is missing and builds the Debian package
# build/package/tovri-vexa_<version>_amd64.deb from a Release build of the service binary
# (debian/rules), then checks it with lintian. Prints lintian's warnings, if any, and the
# package's path; the build's output goes to build/package/package.log, whose end is shown when
# the build fails.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
out=build/package
mkdir -p "$out"
log=$out/package.log

# What the previous run left in debian/ (the build stamp included, so that the CMake build,
# which is incremental, always runs).
rm -rf debian/tovri-vexa debian/.debhelper debian/tmp debian/files debian/*.substvars \
  debian/*.debhelper debian/*.debhelper.log debian/debhelper-build-stamp
rm -f "$out"/*.deb

export DEB_BUILD_OPTIONS="parallel=2 nocheck"
if ! fakeroot debian/rules binary >"$log" 2>&1; then
  tail -n 80 "$log" >&2
  echo "building the package failed; the whole output is in $log" >&2
  exit 1
fi
deb=$(ls "$out"/tovri-vexa_*.deb)

# Errors fail the build; warnings are shown.
lintian_root=
[ "$(id -u)" -eq 0 ] && lintian_root=--allow-root
if ! lintian --fail-on error $lintian_root "$deb" >"$out/lintian.log" 2>&1; then
  cat "$out/lintian.log" >&2
  echo "lintian reports errors for $deb" >&2
  exit 1
fi
cat "$out/lintian.log"
echo "$deb"
