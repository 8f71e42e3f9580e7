#!/usr/bin/env bash
# Installs what is missing, builds, and runs the show from its run-time folder.
# Arguments are passed on: full-screen flag (0 or 1), width, height.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
cd build/runtime
exec ./kav "$@"
