#!/usr/bin/env bash
# Runs the Wine HID stack test: the i686 test program under 32-bit Wine, inside the 32-bit
# umockdev testbed that holds the emulated devices.
#   wine_hid_stack.sh TEST.exe TESTBED_DIR PRELOAD WORK_DIR [TEST ARGUMENTS...]
# TESTBED_DIR holds hidraw_testbed and libioctl_time64_shim.so; PRELOAD is umockdev's
# preload library for i386; WORK_DIR keeps the template prefix between runs.
#
# Each run gets a fresh copy of the template prefix and a wineserver of its own, started
# and stopped here, and always ends: the program run has a time limit, and the exit trap
# stops the server (and with it every Wine process of the prefix) and removes the copy.
set -euo pipefail

# Wine runs programs from another folder: every path is made absolute.
exe=$(realpath "$1") testbed_dir=$(realpath "$2") preload=$(realpath -m "$3") work=$(realpath "$4")
shift 4
testbed=$testbed_dir/hidraw_testbed
shim=$testbed_dir/libioctl_time64_shim.so
wine=/usr/lib/wine/wine
server=/usr/lib/wine/wineserver32
for f in "$exe" "$testbed" "$shim" "$wine" "$server"; do
  [ -e "$f" ] || { echo "missing: $f" >&2; exit 2; }
done
if [ ! -e "$preload" ]; then
  echo "umockdev's preload library for i386 is missing ($preload): run scripts/install-deps.sh" >&2
  exit 2
fi

export WINEARCH=win32
# winebus's warnings stay on (a few dozen lines a run): a udev event for a device it does not
# hold, or a node it cannot open, is then in the output of a failed run.
export WINEDEBUG=${WINEDEBUG:--all,warn+hid}
export WINEDLLOVERRIDES="mscoree,mshtml="
# The loader starts no server of its own while this one runs.
export WINESERVER=$server
# Only 32-bit programs run in the testbed (the wine loader, not the shell script around
# it), so both libraries can be named by path. The shim must come first.
mock_preload="$shim:$preload"

run=$(mktemp -d "${TMPDIR:-/tmp}/hidbench-winehid.XXXXXX")
program=
# shellcheck disable=SC2317 # the EXIT trap calls it
cleanup() {
  if [ -d "$run/prefix" ]; then
    WINEPREFIX=$run/prefix timeout 30 "$server" -k 2>/dev/null || true
    WINEPREFIX=$run/prefix timeout 30 "$server" -w 2>/dev/null || true
  fi
  # The testbed removes its own folder once Wine is gone; timeout's -k bounds the wait.
  if [ -n "$program" ]; then wait "$program" 2>/dev/null || true; fi
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
# umockdev's testbed folders go here too.
export TMPDIR=$run

# The template: made once per build folder, inside an empty testbed so that no device of
# this machine is recorded in it. winebus starts its udev bus only when the SDL bus is
# switched off (there is no libSDL2 here).
template=$work/wine-hid-template
make_template() {
  export WINEPREFIX=$template
  timeout 120 env LD_PRELOAD="$mock_preload" "$testbed" -- "$wine" wineboot --init >/dev/null 2>&1 &&
  timeout 60 env LD_PRELOAD="$mock_preload" "$testbed" -- "$wine" reg add \
    'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 /f >/dev/null 2>&1 &&
  # The server writes the registry files when it ends.
  timeout 60 "$server" -w
}
(
  flock 9
  if [ ! -f "$template/.ready" ]; then
    rm -rf "$template"
    if ! make_template; then
      # No half-made template for the next run, and no server left behind.
      WINEPREFIX=$template timeout 30 "$server" -k 2>/dev/null || true
      rm -rf "$template"
      echo "wine_hid_stack.sh: the template prefix could not be made" >&2
      exit 2
    fi
    touch "$template/.ready"
  fi
) 9>"$work/wine-hid-template.lock"

cp -a "$template" "$run/prefix"
rm -f "$run/prefix/.ready"
export WINEPREFIX=$run/prefix
# Kept up between the Wine processes of the run, but not for ever: should this script be
# killed outright, the server still ends on its own once its last client has gone.
"$server" -p30

# In the background, so that a signal to this script is acted on at once (a trap waits
# for the foreground command) and passed on: timeout hands it to the testbed, which hands
# it to Wine; the exit trap then stops the server and every Wine process of the prefix.
timeout -k 10 200 env LD_PRELOAD="$mock_preload" "$testbed" -- "$wine" "$exe" "$@" &
program=$!
trap 'kill -TERM $program 2>/dev/null; exit 143' TERM INT HUP
status=0
wait $program || status=$?
program=
[ $status -eq 124 ] && echo "wine_hid_stack.sh: the test program did not end in time" >&2
exit $status
