#!/usr/bin/env bash
# Installs what is missing, builds, and runs the show from its run-time folder.
# Arguments are passed on: full-screen flag (0 or 1), width, height.
set -euo pipefail
# Called through a symbolic link too: the real path of this file counts.
cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
cd build/runtime
exec ./kav "$@"
