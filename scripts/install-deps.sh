#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Does nothing when
# every package is already present; uses sudo when not running as root.
set -euo pipefail

PACKAGES=(
  cmake
  ninja-build
  g++
  ccache
  pkg-config
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libtbb-dev
  libssl-dev
  lldb
  liblz4-dev
  zlib1g-dev
  libopus-dev
  libopenal-dev
  libsndfile1-dev
  libprotobuf-dev
  protobuf-compiler
  libshaderc-dev
  glslang-dev
  glslang-tools
  libvulkan-dev
  mesa-vulkan-drivers
  vulkan-validationlayers
  spirv-tools
  spirv-headers
  nlohmann-json3-dev
  libcurl4-openssl-dev
  libmicrohttpd-dev
  libpng-dev
  libjpeg62-turbo-dev
  libbullet-dev
  libenet-dev
  librecast-dev
  libjsoncpp-dev
  libavformat-dev
  libavcodec-dev
  libswscale-dev
  libswresample-dev
  libavutil-dev
  clang
  libclang-rt-14-dev
  liblua5.4-dev
  libsdl2-dev
  libvulkan-dev
  mesa-vulkan-drivers
  libx11-dev
  xvfb
  xauth
  xdotool
  python3-matplotlib
  libfreetype-dev
  libharfbuzz-dev
  fonts-dejavu-core
  # Benchmark only: the BC1 comparison's peer encoders (bench_bc1_peers, built
  # only when both are found) and the sample photographs it reads
  # (scripts/bench-photos.py; SciPy's two come with python3-scipy).
  libnvtt-dev
  libsquish-dev
  python3-scipy
  python3-skimage
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing missing packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
