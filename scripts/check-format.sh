#!/usr/bin/env bash
# Usage: scripts/check-format.sh
#
# Checks that every C++ source under src/, tests/ and bench/ is laid out as .clang-format says,
# without changing anything. Lists the files that differ and exits 1 when there are any; `make
# format` rewrites them in place.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

differing=()
while IFS= read -r -d '' file; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || differing+=("$file")
done < <(git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')

if [ "${#differing[@]}" -gt 0 ]; then
  printf '%s\n' "${differing[@]}"
  echo "${#differing[@]} file(s) differ from .clang-format; run: make format" >&2
  exit 1
fi
echo "All sources match .clang-format."
