#!/usr/bin/env bash
# Installs the Debian packages the build needs; does nothing when all are present.
#   scripts/install-deps.sh --run     the native GCC build only (make run)
#   scripts/install-deps.sh           every test lane: also the cross compiler, qemu, clang 14,
#                                     and SIMDe for the tests' emulated 512-bit bodies
#   scripts/install-deps.sh --bench   also the peer libraries the benchmarks compare against
# Through sudo when not run as root.
set -euo pipefail

usage() {
  echo "usage: scripts/install-deps.sh [--run | --bench | --help]"
}

mode=test
case $# in
  0) ;;
  1)
    case "$1" in
      --run) mode=run ;;
      --bench) mode=bench ;;
      --help|-h) usage; exit 0 ;;
      *) echo "install-deps.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
    esac
    ;;
  *) echo "install-deps.sh: one argument at most" >&2; usage >&2; exit 2 ;;
esac

packages=(
  build-essential cmake make binutils
  libgtest-dev libgmock-dev libeigen3-dev libgemmlowp-dev libblas-test
)
if [[ "$mode" != run ]]; then
  packages+=(googletest libbenchmark-dev libsimde-dev
             g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static
             clang-14 libclang-rt-14-dev)
fi
if [[ "$mode" == bench ]]; then
  packages+=(libopenblas-dev libblis-dev libxnnpack-dev libpthreadpool-dev libdnnl-dev libopencv-dnn-dev libopencv-imgproc-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

SUDO=""
if [[ "$(id -u)" -ne 0 ]]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
