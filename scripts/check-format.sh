#!/usr/bin/env bash
# Checks that the tracked C++ sources and headers are formatted as the root's
# .clang-format says, with Debian's clang-format; writes nothing. Fails naming
# every file that differs (format one with `clang-format -i FILE`).
set -euo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."

if ! command -v clang-format >/dev/null 2>&1; then
  echo "check-format: clang-format is not installed (bash scripts/install-deps.sh installs it)" >&2
  exit 2
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' '*.h' '*.cc' '*.hh' '*.cxx' '*.hxx')
if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no tracked C++ files found" >&2
  exit 2
fi

differing=()
for file in "${files[@]}"; do
  if ! clang-format --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
    differing+=("$file")
  fi
done

if [ ${#differing[@]} -ne 0 ]; then
  echo "check-format: ${#differing[@]} of ${#files[@]} files differ from .clang-format:" >&2
  printf '  %s\n' "${differing[@]}" >&2
  exit 1
fi
echo "check-format: all ${#files[@]} C++ files match .clang-format"
