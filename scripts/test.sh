#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. GPU and window tests run
# on Mesa's software Vulkan driver under a virtual X server, so no GPU or display
# is needed. Then the suite is built again into build-asan with AddressSanitizer
# and UndefinedBehaviorSanitizer and run once more: undefined behaviour, memory
# errors and leaks of the project's code fail the test that shows them.
# Arguments are passed on to both ctest runs (for example -R pattern).
set -euo pipefail
# Called through a symbolic link too: the real path of this file counts.
cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.."
root=$(pwd)
bash scripts/install-deps.sh
bash scripts/build.sh

made_runtime_dir=""
cleanup() {
  if [ -n "$made_runtime_dir" ]; then rm -rf "$made_runtime_dir"; fi
}
trap cleanup EXIT
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  made_runtime_dir=$(mktemp -d)
  export XDG_RUNTIME_DIR="$made_runtime_dir"
fi

# Runs one build's suite under a virtual X server. Tests that drive windows and
# the program through the X server depend on how fast the software renderer gets
# through its frames on a loaded machine; a test that failed is run once more on
# its own, and the suite fails when it fails again.
run_suite() {
  local dir=$1
  shift
  if xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" "$@"; then
    return 0
  fi
  echo "test.sh: running the failed tests of $dir once more, one at a time"
  xvfb-run -a -s "-screen 0 1920x1080x24" ctest --test-dir "$dir" --output-on-failure --rerun-failed
}

run_suite build "$@"

# The sanitized build: the same targets, so new tests are picked up as they are
# added. Programs the build itself runs (the asset generator) are not checked
# for leaks; the tests are.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_SANITIZE=ON \
  -DKAV_BUILD_BENCHMARKS=OFF >/dev/null
ASAN_OPTIONS=detect_leaks=0 cmake --build build-asan -j"$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizer-leaks.supp:print_suppressions=0"
run_suite build-asan "$@"
