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
# The sources are formatted as .clang-format says before anything is built.
bash scripts/check-format.sh
bash scripts/build.sh

made_runtime_dir=""
# Tests that failed and were run once more, with how their second run ended.
rerun_summary=()
cleanup() {
  local status=$?
  if [ -n "$made_runtime_dir" ]; then rm -rf "$made_runtime_dir"; fi
  # The last line of every run: a flaky test is named, not hidden by its passing rerun.
  if [ ${#rerun_summary[@]} -eq 0 ]; then
    echo "test.sh: no test needed a second run"
  else
    echo "test.sh: tests that needed a second run: ${rerun_summary[*]}"
  fi
  exit $status
}
trap cleanup EXIT
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  made_runtime_dir=$(mktemp -d)
  export XDG_RUNTIME_DIR="$made_runtime_dir"
fi

# The virtual X server keeps running between clients: by default an X server resets
# when its last client disconnects, and a client connecting during that reset is
# refused ("Failed to open display"), which happens when one test ends just as
# another starts.
xvfb_server_args="-screen 0 1920x1080x24 -noreset"

# Runs one build's suite under a virtual X server. Tests that drive windows and
# the program through the X server depend on how fast the software renderer gets
# through its frames on a loaded machine; a test that failed is run once more on
# its own, and the suite fails when it fails again. Every test run again is named
# in the summary line at the end, with "passed" or "failed again".
run_suite() {
  local dir=$1
  shift
  if xvfb-run -a -s "$xvfb_server_args" ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" "$@"; then
    return 0
  fi
  local failed_list="$dir/Testing/Temporary/LastTestsFailed.log"
  local failed=()
  if [ -f "$failed_list" ]; then
    # Lines of "<number>:<name>".
    mapfile -t failed < <(sed -n 's/^[0-9]*://p' "$failed_list")
  fi
  echo "test.sh: running the failed tests of $dir once more, one at a time"
  local status=0
  xvfb-run -a -s "$xvfb_server_args" ctest --test-dir "$dir" --output-on-failure --rerun-failed || status=$?
  local still_failing=()
  if [ $status -ne 0 ] && [ -f "$failed_list" ]; then
    mapfile -t still_failing < <(sed -n 's/^[0-9]*://p' "$failed_list")
  fi
  local name outcome
  for name in "${failed[@]}"; do
    outcome=passed
    if [ $status -ne 0 ] && { [ ${#still_failing[@]} -eq 0 ] || printf '%s\n' "${still_failing[@]}" | grep -qxF "$name"; }; then
      outcome="failed again"
    fi
    rerun_summary+=("$dir:$name ($outcome)")
  done
  return $status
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
