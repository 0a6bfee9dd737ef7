#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Idempotent: asks apt only for what is missing; runs as root without prompts.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsecp256k1-dev libcrypto++-dev libssl-dev libargon2-dev argon2
  librocksdb-dev nlohmann-json3-dev libcurl4-openssl-dev libasio-dev
  libcli11-dev libspdlog-dev libfmt-dev libhowardhinnant-date-dev
  libimgui-dev libglfw3-dev libgl-dev libfreetype-dev libcpp-httplib-dev
  fonts-dejavu-core fonts-noto-color-emoji
  xvfb xauth xdotool xclip imagemagick libgl1-mesa-dri libglx-mesa0 libx11-dev
  clang-16 libclang-rt-16-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
