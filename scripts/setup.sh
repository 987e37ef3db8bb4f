#!/usr/bin/env bash
# Installs what the build, the demo and the tests need on a fresh Debian 12 machine.
set -euo pipefail
# Test oracles among them: xmllint (libxml2-utils), pngcheck, unrtf, objdump and addr2line
# (binutils), valgrind, the loopback peers (aiosmtpd, dnsmasq, php, pyftpdlib, lighttpd), and a
# window manager for the windows driven by keyboard (openbox; xprop of x11-utils asks it).
packages=(
  build-essential cmake ninja-build ccache clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libminizip-dev libdw-dev libzstd-dev zstd
  firebird3.0-server firebird3.0-utils firebird-dev libfbclient2
  qt6-base-dev qt6-translations-l10n xvfb xauth xdotool openbox x11-utils imagemagick x11-apps pngcheck unrtf python3-pil binutils
  gcc-multilib libc6-i386 unzip zip python3 python3-stdnum procps iproute2 libcap2-bin util-linux
  hostname libxml2-utils xxd python3-aiosmtpd dnsmasq-base curl libcurl4-openssl-dev openssl
  php-cli python3-pyftpdlib valgrind lighttpd
  fp-compiler fp-units-db fp-units-fcl fp-units-base
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y "${missing[@]}"
fi
# Room for the plain, sanitizer and fuzzing builds in the compiler cache.
ccache --max-size=20G >/dev/null
