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
for tool in bash cat dirname readlink grep awk tee mktemp rm mkdir nproc env sed; do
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

# Not root, no sudo, a package missing.
stub id 'echo 1000'
stub dpkg-query 'case "$*" in *Version*) echo "25.0.7-1~bpo12+1" ;; *xauth*) exit 1 ;; *) printf "install ok installed" ;; esac'
output=$(env -i PATH="$bin" HOME="$work" bash "$repo/scripts/install-deps.sh" 2>&1)
status=$?
[ $status -ne 0 ] || fail "install-deps.sh without root or sudo succeeded"
case "$output" in *"root or sudo"*xauth*) ;; *) fail "install-deps.sh did not say what is missing and why: $output" ;; esac
case "$output" in *"command not found"*) fail "install-deps.sh ran a missing program: $output" ;; esac

exit $((failures > 0))
