#!/usr/bin/env bash
# The project's scripts, run with stand-ins for the programs they call: called
# through symbolic links they work from the repository; the test command leaves
# no temporary folder behind; without root and sudo, installing names what is
# missing and fails. Usage: scripts_test.sh <repository root>
set -uo pipefail
repo=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# A PATH of chosen programs only: the real basics and stand-ins.
bin="$work/bin"
mkdir -p "$bin"
for tool in bash cat dirname readlink grep awk tee mktemp rm mkdir nproc env sed cp tail; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
stub() { printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$bin/$1" && chmod +x "$bin/$1"; }
log="$work/log"
# Every package installed, Mesa from backports: nothing to install.
stub dpkg-query 'case "$*" in *Version*) echo "25.0.7-1~bpo12+1" ;; *) printf "install ok installed" ;; esac'
stub id 'echo 0'
stub cmake 'echo "cmake in $(pwd)" >>'"$log"
stub ctest 'echo "ctest in $(pwd) runtime $XDG_RUNTIME_DIR" >>'"$log"
stub xvfb-run 'while [ "$1" != ctest ]; do shift; done; "$@"'

# Called through symbolic links from elsewhere.
ln -s "$repo/scripts/build.sh" "$work/build-link.sh"
ln -s "$repo/scripts/test.sh" "$work/test-link.sh"
(cd "$work" && env -i PATH="$bin" HOME="$work" bash "$work/build-link.sh") || fail "build.sh through a link"
grep -q "cmake in $repo\$" "$log" || fail "build.sh through a link did not work from the repository: $(cat "$log")"

: >"$log"
(cd "$work" && env -i PATH="$bin" HOME="$work" TMPDIR="$work/tmp" bash -c 'mkdir -p "$TMPDIR" && bash test-link.sh') ||
  fail "test.sh through a link"
grep -q "ctest in $repo runtime $work/tmp/" "$log" || fail "test.sh did not run ctest from the repository: $(cat "$log")"
leftovers=$(ls -A "$work/tmp" 2>/dev/null)
[ -z "$leftovers" ] || fail "test.sh left temporary folders behind: $leftovers"

# Failed tests are run once more, and the last line names each with how its second
# run ended. Run from a copy of the scripts, whose build folders the stand-in fills.
copy="$work/copy"
mkdir -p "$copy"
cp -r "$repo/scripts" "$copy/scripts"
stub xvfb-run 'echo "xvfb-run $*" >>'"$log"'; while [ "$1" != ctest ]; do shift; done; "$@"'
# First runs fail flaky_a and flaky_b; a second run fails flaky_b when FAILS_AGAIN is set.
stub ctest 'dir=""; again=0
while [ $# -gt 0 ]; do case "$1" in --test-dir) dir=$2; shift ;; --rerun-failed) again=1 ;; esac; shift; done
list="$dir/Testing/Temporary/LastTestsFailed.log"
mkdir -p "$dir/Testing/Temporary"
if [ $again = 0 ]; then printf "3:flaky_a\n7:flaky_b\n" >"$list"; exit 1; fi
if [ -n "${FAILS_AGAIN:-}" ]; then printf "7:flaky_b\n" >"$list"; exit 1; fi
rm -f "$list"'
: >"$log"
output=$(env -i PATH="$bin" HOME="$work" bash "$copy/scripts/test.sh" 2>&1)
status=$?
[ $status -eq 0 ] || fail "test.sh failed although every rerun passed: $output"
expected="test.sh: tests that needed a second run: build:flaky_a (passed) build:flaky_b (passed) build-asan:flaky_a (passed) build-asan:flaky_b (passed)"
[ "$(printf '%s\n' "$output" | tail -n 1)" = "$expected" ] || fail "test.sh did not end with the reruns: $output"
grep -q "xvfb-run .*-noreset" "$log" || fail "the virtual X server resets between clients: $(cat "$log")"
output=$(env -i PATH="$bin" HOME="$work" FAILS_AGAIN=1 bash "$copy/scripts/test.sh" 2>&1)
status=$?
[ $status -ne 0 ] || fail "test.sh passed although a rerun failed"
expected="test.sh: tests that needed a second run: build:flaky_a (passed) build:flaky_b (failed again)"
[ "$(printf '%s\n' "$output" | tail -n 1)" = "$expected" ] || fail "test.sh did not name the test that failed again: $output"

# Not root, no sudo, a package missing.
stub id 'echo 1000'
stub dpkg-query 'case "$*" in *Version*) echo "25.0.7-1~bpo12+1" ;; *xauth*) exit 1 ;; *) printf "install ok installed" ;; esac'
output=$(env -i PATH="$bin" HOME="$work" bash "$repo/scripts/install-deps.sh" 2>&1)
status=$?
[ $status -ne 0 ] || fail "install-deps.sh without root or sudo succeeded"
case "$output" in *"root or sudo"*xauth*) ;; *) fail "install-deps.sh did not say what is missing and why: $output" ;; esac
case "$output" in *"command not found"*) fail "install-deps.sh ran a missing program: $output" ;; esac

exit $((failures > 0))
