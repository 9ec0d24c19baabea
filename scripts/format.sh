#!/usr/bin/env bash
# Formats the C and C++ sources that git tracks with .clang-format, in place.
#   scripts/format.sh            format every tracked source
#   scripts/format.sh FILE...    only these
#   scripts/format.sh --check    change nothing; list the files that differ, show the
#                                difference and exit 1 if there is any
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi

# The same clang-format on every machine: another version formats some lines otherwise.
clang_format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$clang_format" >/dev/null; then
  echo "format: $clang_format not found (Debian package clang-format-14; scripts/install-deps.sh)" >&2
  exit 2
fi

files=()
if [ $# -gt 0 ]; then
  files=("$@")
else
  while IFS= read -r -d '' f; do files+=("$f"); done < <(git ls-files -z -- '*.c' '*.cpp' '*.h')
fi
if [ ${#files[@]} -eq 0 ]; then exit 0; fi

if [ $check = 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "${HIDBENCH_JOBS:-$(nproc)}" "$clang_format" -i
  exit 0
fi

differ=0
for f in "${files[@]}"; do
  if ! "$clang_format" "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - >&2; then
    differ=1
    echo "format: $f is not formatted" >&2
  fi
done
if [ $differ = 1 ]; then
  echo "format: run scripts/format.sh to fix the files above" >&2
  exit 1
fi
