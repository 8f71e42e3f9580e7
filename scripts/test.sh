#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. GPU and window tests run
# on Mesa's software Vulkan driver under a virtual X server, so no GPU or display
# is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
