#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail
pkgs=(cmake ninja-build g++ make python3 libgtest-dev libgmock-dev ccache lld
      python3-pyvisa python3-pyvisa-py lxi-tools inetutils-telnet curl
      fonts-dejavu-core libfreetype-dev pkg-config libpng-dev
      libtirpc-dev rpcbind iproute2 dnsmasq-base qt6-base-dev xvfb xauth
      chromium chromium-driver python3-selenium)
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
