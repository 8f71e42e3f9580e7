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
# The test command checks the formatting first: one tracked file, which matches.
stub git 'echo src/a.cpp'
stub clang-format 'exit 0'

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

# The format check, in a repository of its own: only tracked C++ files are
# given to clang-format, without writing, and the ones that differ are named.
fmt_repo="$work/fmt-repo"
mkdir -p "$fmt_repo/scripts" "$fmt_repo/src"
cp "$repo/scripts/check-format.sh" "$fmt_repo/scripts/"
: >"$fmt_repo/.clang-format"
printf 'int a;\n' >"$fmt_repo/src/good.cpp"
printf 'int  b;\n' >"$fmt_repo/src/bad.hpp"
printf 'not C++\n' >"$fmt_repo/notes.txt"
printf 'int c;\n' >"$fmt_repo/src/untracked.cpp"
git -C "$fmt_repo" init -q && git -C "$fmt_repo" add scripts src/good.cpp src/bad.hpp notes.txt .clang-format ||
  fail "could not set up the format check's repository"
ln -sf "$(command -v git)" "$bin/git"
ln -sf "$(command -v sort)" "$bin/sort"
fmt_log="$work/fmt-log"
stub clang-format 'echo "$*" >>'"$fmt_log"'; case "$*" in *--dry-run*-Werror*bad.hpp) exit 1 ;; esac'
output=$(env -i PATH="$bin" HOME="$work" bash "$fmt_repo/scripts/check-format.sh" 2>&1)
status=$?
[ $status -eq 1 ] || fail "check-format.sh with a differing file ended with $status: $output"
case "$output" in *src/bad.hpp*) ;; *) fail "check-format.sh did not name the differing file: $output" ;; esac
case "$output" in *good.cpp*) fail "check-format.sh named a file that matches: $output" ;; esac
grep -q -- "--dry-run -Werror src/good.cpp" "$fmt_log" || fail "check-format.sh did not check without writing: $(cat "$fmt_log")"
grep -q -e "notes.txt" -e "untracked.cpp" "$fmt_log" && fail "check-format.sh checked a file that is no tracked C++ file"
stub clang-format 'exit 0'
env -i PATH="$bin" HOME="$work" bash "$fmt_repo/scripts/check-format.sh" >/dev/null 2>&1 ||
  fail "check-format.sh failed where every file matches"
rm "$bin/clang-format"
output=$(env -i PATH="$bin" HOME="$work" bash "$fmt_repo/scripts/check-format.sh" 2>&1)
[ $? -eq 2 ] || fail "check-format.sh without clang-format did not end with 2: $output"
case "$output" in *"not installed"*) ;; *) fail "check-format.sh without clang-format did not say why: $output" ;; esac

exit $((failures > 0))
