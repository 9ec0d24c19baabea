#!/usr/bin/env bash
# The bash completion of hidbench-cli: what it offers at each point, and that it offers
# every command and option the program's own --help lists.
#   test_completion.sh hidbench-cli COMPLETION_FILE
set -uo pipefail
cli=$1
# shellcheck disable=SC1090
source "$2"
failures=0

complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _hidbench_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL: [$*] offers '$got', expected '$want'" >&2
    failures=$((failures + 1))
  fi
}

expect "delete devices" hidbench-cli d
expect "monitor" hidbench-cli --simulate --sim-busy 0 mon
expect "--sim-busy --sim-busy-byte --sim-card --sim-devices --sim-gid-key --simulate" hidbench-cli --sim
expect "00 ff" hidbench-cli --sim-busy-byte ""
expect "reader reader,converter" hidbench-cli --simulate --sim-devices rea
expect "bad-readback blank" hidbench-cli --sim-card b
expect "" hidbench-cli --sim-busy ""
expect "converter reader" hidbench-cli send --to ""
expect "--auto-len --help --receive --to" hidbench-cli --simulate send -
expect "--interval" hidbench-cli monitor --i
expect "converter reader" hidbench-cli --simulate stamp ""
expect "dedicated" hidbench-cli preset d
expect "" hidbench-cli modify 1 --data ""
expect "--no-auto-len" hidbench-cli modify 1 --no
expect "modify monitor" hidbench-cli --data x.ini mo
expect "receive records report" hidbench-cli --lot 2412 re
expect "csv" hidbench-cli records --format c
expect "console converter_gid" hidbench-cli records --tool co
expect "merge" hidbench-cli records m
expect "" hidbench-cli tally --since ""

# File names after the global --data, --log and --trace.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/bench one.ini" "$dir/bench two.ini"
expect "$dir/bench one.ini $dir/bench two.ini" hidbench-cli --data "$dir/bench"
expect "$dir/bench one.ini" hidbench-cli --log "$dir/bench o"
expect "$dir/bench two.ini" hidbench-cli --trace "$dir/bench t"
expect "monitor" hidbench-cli --trace "$dir/t.pcapng" mon
expect "$dir/bench one.ini" hidbench-cli --records "$dir/bench o"
expect "$dir/bench two.ini" hidbench-cli report --html "$dir/bench t"
expect "$dir/bench one.ini" hidbench-cli records merge "$dir/line.db" "$dir/bench o"

# Everything --help lists is offered: the commands, the options before them and each
# command's own options.
help_options() { "$cli" "$@" --help | grep -oE '^  (-h,)?--[a-z-]+' | sed 's/^ *-h,//; s/^ *//' | sort -u; }
help_commands() { "$cli" --help | sed -n '/^Subcommands:/,$p' | grep -oE '^  [a-z]+' | sed 's/^ *//' | sort -u; }
check_all() {
  local what=$1 listed=$2 offered=$3 word
  for word in $listed; do
    if ! grep -qx -- "$word" <<<"$(tr ' ' '\n' <<<"$offered")"; then
      echo "FAIL: $what '$word' is in --help but not completed" >&2
      failures=$((failures + 1))
    fi
  done
}
commands=$(help_commands)
[ -n "$commands" ] || { echo "FAIL: no commands read from --help" >&2; exit 1; }
check_all command "$commands" "$(complete_words hidbench-cli "")"
check_all option "$(help_options)" "$(complete_words hidbench-cli -)"
for c in $commands; do
  check_all "$c option" "$(help_options "$c")" "$(complete_words hidbench-cli "$c" -)"
done

if [ $failures -gt 0 ]; then
  echo "$failures completion checks failed" >&2
  exit 1
fi
echo "completion: all checks passed"
