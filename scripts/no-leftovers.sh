#!/usr/bin/env bash
# no-leftovers.sh COMMAND [ARGS...]: runs a test command, then fails when a process of its own is
# still alive: one that carries the mark this script puts in the command's environment (every
# child inherits it: Xvfb, window managers, mail and web peers, database servers, programs copied
# into temporary folders), or one running a program of this checkout's build folders that was
# not running before. Those are printed, not stopped. Other users of the machine are never counted.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mark=VELDORIN_TEST_RUN=$$.$(date +%s%N)

# The process ids of this checkout's programs and of the marked processes, one a line.
own() {
  {
    find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$top/build*/*" 2>/dev/null | cut -d/ -f3 || true
    grep -lszx "$mark" /proc/[0-9]*/environ | cut -d/ -f3 || true
  } | sort -u
}

before=$(own)
status=0
env "$mark" "$@" || status=$?

# A process being stopped by the last test may need a moment to go: look again for up to 5 s.
for _ in $(seq 50); do
  left=$(comm -13 <(printf '%s\n' "$before" | sort -u) <(own) | grep . || true)
  [ -z "$left" ] && exit "$status"
  sleep 0.1
done
echo "LEFT BEHIND by: $*" >&2
for pid in $left; do
  exe=$(readlink "/proc/$pid/exe" 2>/dev/null || echo '?')
  args=$(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null || true)
  echo "  $pid $exe: $args" >&2
done
exit 1
