#!/usr/bin/env bash
# What the live dashboard costs while nothing changes, side by side with `top -d 1` on the
# same kind of pty runner at the same size: CPU time per minute, and the bytes written per
# second and per redraw (the dashboard redraws ten times a second, top once). The daemon
# holds 50 idle terminals; it is started, and the terminals opened, before the clock starts.
#
#   bench/dashboard_idle.sh [build-dir] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
SECONDS_RUN=${2:-60}
KIV=$(realpath "$BUILD/kiv")
SAMPLER=$(realpath bench/pty_sampler.py)
WARMUP=3

WORK=$(mktemp -d /tmp/kiv-bench-XXXXXX)
export TMPDIR=$WORK TERM=xterm-256color
cleanup() {
  "$KIV" --home "$WORK/home" daemon stop >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

"$KIV" --home "$WORK/home" daemon start >/dev/null
for i in $(seq 50); do
  "$KIV" --home "$WORK/home" term new --detach --title "idle $i" -- sleep 100000 >/dev/null
done

run() {  # name, redraws per second, then the command line
  local name=$1 rate=$2
  shift 2
  read -r cpu bytes seconds status < <(python3 "$SAMPLER" 120 40 "$WARMUP" "$SECONDS_RUN" q -- "$@")
  awk -v n="$name" -v c="$cpu" -v b="$bytes" -v s="$seconds" -v r="$rate" -v st="$status" \
    'BEGIN { printf "%-9s cpu %6.3f s/min  %8.1f bytes/s  %7.1f bytes/redraw  exit %s\n",
             n, c * 60 / (s + '"$WARMUP"'), b / s, b / s / r, st }'
}

echo "120x40, 50 idle terminals, ${SECONDS_RUN} s after ${WARMUP} s of warm-up"
run dashboard 10 "$KIV" --home "$WORK/home" dashboard
run "top -d 1" 1 top -d 1
