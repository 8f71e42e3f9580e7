#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, tests and runs with.
# Mesa's lavapipe comes from bookworm-backports: the stock driver lacks features
# the renderer needs. The backports line reuses the mirror already configured for
# the machine, so no host name is written here.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libvulkan-dev vulkan-validationlayers glslc spirv-tools
  libglfw3-dev libassimp-dev libglm-dev libfmt-dev libstb-dev libimgui-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libmp3lame-dev libmpg123-dev libsdl2-dev fonts-dejavu-core
  xvfb xauth xdotool imagemagick vulkan-tools
  clang-format
)

add_backports() {
  if grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" && $3 ~ /^bookworm/ { print $2; exit }' /etc/apt/sources.list)
  fi
  if [ -z "$uri" ]; then
    echo "install-deps: no Debian mirror configured, cannot add bookworm-backports" >&2
    exit 1
  fi
  echo "deb $uri bookworm-backports main" | $SUDO tee /etc/apt/sources.list.d/backports.list >/dev/null
}

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
mesa_version=$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)
need_mesa=1
case "$mesa_version" in
  *bpo12*) need_mesa=0 ;;
esac

if [ ${#missing[@]} -eq 0 ] && [ $need_mesa -eq 0 ]; then
  exit 0
fi

if [ -n "$SUDO" ] && ! command -v sudo >/dev/null 2>&1; then
  {
    echo "install-deps: packages are missing and installing them needs root or sudo (neither is available):"
    if [ ${#missing[@]} -gt 0 ]; then echo "  missing: ${missing[*]}"; fi
    if [ $need_mesa -eq 1 ]; then echo "  missing: mesa-vulkan-drivers from bookworm-backports"; fi
    echo "  run this script as root, or install them with: apt-get install ${missing[*]}"
  } >&2
  exit 1
fi

add_backports
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ $need_mesa -eq 1 ]; then
  $SUDO apt-get install -y -q --no-install-recommends -t bookworm-backports mesa-vulkan-drivers
fi
