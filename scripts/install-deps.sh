#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the local ship need.
# Idempotent: when everything is present it only queries dpkg and exits.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang-format git
  # the checking builds' linker
  lld
  # fuzzers: clang with the libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # libraries
  libstrophe-dev libxml2-dev libidn-dev libcurl4-openssl-dev nlohmann-json3-dev
  libjemalloc-dev libplist-dev libsqlite3-dev sqlite3 liblinphone-dev libopencore-amrnb-dev libssl-dev
  libcairo2-dev libpango1.0-dev libfontconfig-dev libgdk-pixbuf-2.0-dev libzxing-dev libicu-dev
  libespeak-ng-dev libcpp-httplib-dev libspdlog-dev libpulse-dev
  libglib2.0-dev dbus-daemon
  # the desktop window, and the display and input its test runs on
  libgtk-3-dev xvfb xauth x11-utils xdotool xclip
  # the thread stacks a stuck window test prints before it fails
  gdb
  # the web view's desktop backend
  libwebkit2gtk-4.1-dev
  # fonts
  fonts-wqy-microhei fonts-dejavu-core fonts-noto-color-emoji
  # protocol peers for tests and the local ship
  prosody kamailio sip-tester openssl iproute2
  # sound server for the audio layer's desktop backend
  pulseaudio pulseaudio-utils
  # the ship tools' requests to the REST peer (ship-schedule-change.sh)
  curl
  # the local ship's XMPP account writer (tools/ship/prosody-accounts.lua)
  lua5.4
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
