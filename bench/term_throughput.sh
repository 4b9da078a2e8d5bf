#!/usr/bin/env bash
# Terminal output throughput, end to end: `cat` of a 200 MiB text file in a terminal, shown
# on a console read as fast as it comes. kiv (`kiv term new`, attached) and tmux
# (`tmux new-session`, attached) run side by side in the same run, each on the same kind of
# pty runner; the daemon and the tmux server are started before the clock starts.
#
#   bench/term_throughput.sh [build-dir] [MiB] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
MIB=${2:-200}
ROUNDS=${3:-3}
KIV=$(realpath "$BUILD/kiv")
RUNNER=$(realpath bench/term_pty_runner.py)

WORK=$(mktemp -d /tmp/kiv-bench-XXXXXX)
export TMPDIR=$WORK TMUX_TMPDIR=$WORK TERM=xterm-256color
unset TMUX
cleanup() {
  "$KIV" --home "$WORK/home" daemon stop >/dev/null 2>&1 || true
  tmux -L kiv-bench kill-server >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# yes ends by a broken pipe once head has enough.
{ yes "the quick brown fox jumps over the lazy dog 0123456789 $(printf '%s' {a..z})" || true; } |
  head -c "$((MIB * 1024 * 1024))" >"$WORK/big.txt"
"$KIV" --home "$WORK/home" daemon start >/dev/null
tmux -L kiv-bench -f /dev/null new-session -d -s keep "sleep 100000"

run() {  # name, then the command line; prints "name seconds MiB/s shown-bytes status"
  local name=$1
  shift
  read -r seconds shown status < <(python3 "$RUNNER" "$@")
  awk -v n="$name" -v s="$seconds" -v b="$shown" -v st="$status" -v mib="$MIB" \
    'BEGIN { printf "%-5s %7.2f s  %8.1f MiB/s  shown %11d bytes  exit %s\n", n, s, mib / s, b, st }'
}

echo "cat of $MIB MiB in a terminal, attached, $ROUNDS rounds"
for round in $(seq "$ROUNDS"); do
  run kiv "$KIV" --home "$WORK/home" term new -- cat "$WORK/big.txt"
  run tmux tmux -L kiv-bench -f /dev/null new-session -x 200 -y 50 cat "$WORK/big.txt"
done
