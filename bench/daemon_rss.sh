#!/usr/bin/env bash
# Memory of an idle daemon: VmRSS right after `kiv daemon start`, over several starts (each in
# a fresh home), then the resident KiB of the last start per mapped file and of its anonymous
# memory. Most of an idle daemon's RSS is clean pages of the kiv executable and of the C
# library, mapped around every page the start-up touches.
#
#   bench/daemon_rss.sh [build-dir] [starts]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
starts="${2:-10}"
kiv="$(realpath "$build/kiv")"

scratch="$(mktemp -d /tmp/kiv-rss-XXXXXX)"
export TMPDIR="$scratch"
cleanup() {
  KIV_HOME="$scratch/home" "$kiv" daemon stop >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

figures=()
for _ in $(seq "$starts"); do
  export KIV_HOME="$scratch/home"
  "$kiv" daemon start >/dev/null
  pid="$(cat "$KIV_HOME/daemon.pid")"
  figures+=("$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")")
  cp "/proc/$pid/smaps" "$scratch/smaps"
  "$kiv" daemon stop >/dev/null
  rm -rf "$KIV_HOME"
done

echo "VmRSS after daemon start (KiB): ${figures[*]}"
printf '%s\n' "${figures[@]}" | sort -n | awk '{v[NR] = $1}
  END { printf "min %d, median %d, max %d KiB\n", v[1], v[int((NR + 1) / 2)], v[NR] }'

echo "last start, resident KiB by mapping:"
awk '/^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anonymous]" }
     /^Rss:/ { rss[name] += $2 }
     END { for (n in rss) if (rss[n] > 0) printf "%8d  %s\n", rss[n], n }' "$scratch/smaps" |
  sort -rn
