#!/usr/bin/env bash
# Static checks: shellcheck on every shell script that git tracks, no include that climbs
# out of its folder by a relative path (the include roots of the build could not see it),
# and clang-tidy with the checks of .clang-tidy on the program's sources (src/, res/).
# Exits non-zero on a finding.
#   scripts/lint.sh [shell|includes|tidy]...    (default: all three)
# clang-tidy reads the compile commands of the builds: build/ for the Linux sources and,
# when it is there and HIDBENCH_NO_WINDOWS is not 1, build-win32/ for the sources only the
# Windows build compiles (./build.sh and ./build.sh windows; BUILD_DIR and WIN_BUILD_DIR
# name others).
# HIDBENCH_JOBS sets the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${HIDBENCH_JOBS:-$(nproc)}
build=${BUILD_DIR:-build}
win_build=${WIN_BUILD_DIR:-build-win32}

need() {
  if ! command -v "$1" >/dev/null; then
    echo "lint: $1 not found (Debian package $2; scripts/install-deps.sh)" >&2
    exit 2
  fi
}

lint_shell() {
  need shellcheck shellcheck
  local scripts=() f
  # Shell scripts by name or by their first line: .ci/run has no extension.
  while IFS= read -r -d '' f; do
    case "$f" in
      *.sh) scripts+=("$f") ;;
      *) if head -n 1 "$f" | grep -qE '^#!.*\b(ba)?sh\b'; then scripts+=("$f"); fi ;;
    esac
  done < <(git ls-files -z)
  echo "== shellcheck: ${#scripts[@]} scripts"
  shellcheck "${scripts[@]}"
}

# A folder's headers are reached through the include root of the library that owns it, so a
# dependency that its CMakeLists does not name fails to compile; "../" would get past that.
lint_includes() {
  echo "== includes: no relative climb"
  if git grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"\.\./' -- src res tests bench fuzz; then
    echo "lint: include a header by its path under src/, from a library that is linked" >&2
    return 1
  fi
}

# The C and C++ sources under src/ and res/ in a build's compile commands, one a line.
# With a second build: only those that it does not compile. The Windows branches of the
# shared sources are left to the compiler's warnings: a second pass over them would double
# the time for a few lines each.
sources_of() {
  python3 - "$root" "$@" <<'EOF'
import json, sys
root = sys.argv[1].rstrip('/') + '/'
def sources(build):
    found = []
    for entry in json.load(open(build + '/compile_commands.json')):
        f = entry['file']
        if f.startswith((root + 'src/', root + 'res/')) and f.endswith(('.c', '.cpp')) and f not in found:
            found.append(f)
    return found
seen = set(sources(sys.argv[3])) if len(sys.argv) > 3 else set()
for f in sources(sys.argv[2]):
    if f not in seen:
        print(f)
EOF
}

# One source: clang-tidy's output goes to a file of its own, so parallel runs do not
# interleave; a source with findings is listed in $TIDY_OUT/failed. The source comes last.
# shellcheck disable=SC2317 # xargs calls it, through bash -c
tidy_one() {
  local f=${!#} o
  o="$TIDY_OUT/$(printf %s "$f" | tr / _).txt"
  if ! clang-tidy-14 --quiet -p "$TIDY_DIR" "$@" >"$o" 2>&1; then
    echo "$f" >>"$TIDY_OUT/failed"
  fi
}
export -f tidy_one

# clang-tidy over FILES (a file of names) with the compile commands of build DIR and the
# extra arguments after them.
tidy_run() {
  TIDY_DIR=$1
  local files=$2
  shift 2
  TIDY_OUT=$(mktemp -d)
  export TIDY_DIR TIDY_OUT
  xargs <"$files" -d '\n' -n 1 -P "$jobs" bash -c 'tidy_one "$@"' tidy "$@"
  local failed=0 f
  if [ -f "$TIDY_OUT/failed" ]; then
    failed=1
    while IFS= read -r f; do
      # The findings with their context; the counts of hidden warnings are noise.
      grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' \
        "$TIDY_OUT/$(printf %s "$f" | tr / _).txt" >&2 || true
    done < <(sort "$TIDY_OUT/failed")
  fi
  rm -rf "$TIDY_OUT"
  return $failed
}

lint_tidy() {
  need clang-tidy-14 clang-tidy-14
  need python3 python3
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "lint: no $build/compile_commands.json; run ./build.sh first" >&2
    exit 2
  fi
  local status=0
  local list
  list=$(mktemp)
  sources_of "$build" >"$list"
  echo "== clang-tidy: $(wc -l <"$list") Linux sources ($build)"
  tidy_run "$build" "$list" || status=1
  if [ "${HIDBENCH_NO_WINDOWS:-0}" != 1 ] && [ -f "$win_build/compile_commands.json" ]; then
    # clang takes the target from the MinGW compiler's name, and that compiler's own C++
    # headers (those of its thread model) in place of the ones clang would pick.
    local cxx args=() d
    cxx=$(python3 -c 'import json, shlex, sys
e = next(e for e in json.load(open(sys.argv[1])) if e["file"].endswith(".cpp"))
print(e["arguments"][0] if "arguments" in e else shlex.split(e["command"])[0])' "$win_build/compile_commands.json")
    args+=(--extra-arg-before=--target="$(basename "$cxx" | sed 's/-g++.*//')" --extra-arg=-nostdinc++)
    while IFS= read -r d; do args+=(--extra-arg=-isystem"$d"); done < <(
      "$cxx" -E -x c++ -v - </dev/null 2>&1 |
        sed -n '/^#include <...> search starts here:/,/^End of search list/s|^ \(.*/c++.*\)|\1|p')
    sources_of "$win_build" "$build" >"$list"
    echo "== clang-tidy: $(wc -l <"$list") Windows sources ($win_build): those only Windows compiles"
    tidy_run "$win_build" "$list" "${args[@]}" || status=1
  fi
  rm -f "$list"
  return $status
}

what=("$@")
if [ ${#what[@]} -eq 0 ]; then what=(shell includes tidy); fi
status=0
for w in "${what[@]}"; do
  case "$w" in
    shell) lint_shell || status=1 ;;
    includes) lint_includes || status=1 ;;
    tidy) lint_tidy || status=1 ;;
    *) echo "usage: $0 [shell|includes|tidy]..." >&2; exit 2 ;;
  esac
done
if [ $status != 0 ]; then echo "lint: findings above" >&2; fi
exit $status
