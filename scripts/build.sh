#!/usr/bin/env bash
# Configures and builds the project into build/ with all cores.
set -euo pipefail
# Called through a symbolic link too: the real path of this file counts.
cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build -j"$(nproc)"
