#!/usr/bin/env bash
# Start-up cost of kiv next to tmux, each pair in one hyperfine run: `kiv --version` beside
# `tmux -V`, and `kiv --json term list` (a daemon holding one terminal) beside `tmux ls` (a
# server holding one session). Prints each ratio, and the shared libraries kiv loads.
# Usage: bench/startup.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
kiv="$(realpath "$build/kiv")"

for tool in hyperfine tmux; do
  if ! command -v "$tool" >/dev/null; then
    apt-get install -y "$tool" >/dev/null
  fi
done

# A private home, socket directory and tmux server, so that nobody else's daemon or server answers.
scratch="$(mktemp -d)"
tmux_socket="$scratch/tmux.sock"
export TMPDIR="$scratch" KIV_HOME="$scratch/home"
cleanup() {
  "$kiv" daemon stop >/dev/null 2>&1 || true
  tmux -S "$tmux_socket" kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

tmux -S "$tmux_socket" new-session -d -s bench "sleep 3600"
"$kiv" term new --detach --title bench -- sleep 3600 >/dev/null

echo "kiv loads: $(ldd "$kiv" | awk '{print $1}' | grep -v -e linux-vdso -e ld-linux | xargs)"

# Runs one pair in one hyperfine run and prints the second command's ratios to the first.
compare() {  # compare PEER KIV
  local result="$scratch/result.json"
  hyperfine --shell=none --warmup 20 --min-runs 300 --export-json "$result" "$1" "$2" >&2
  python3 - "$result" <<'PY'
import json, sys
# The median and the minimum are printed beside the mean: on a busy machine they are the
# steadier figures.
(peer, kiv) = json.load(open(sys.argv[1]))["results"]
figures = ("mean", "median", "min")
print(f"{peer['command']}: " + ", ".join(f"{f} {peer[f] * 1e3:.2f} ms" for f in figures))
print(f"{kiv['command']}: " +
      ", ".join(f"{f} {kiv[f] * 1e3:.2f} ms ({kiv[f] / peer[f]:.2f}x)" for f in figures))
PY
}

compare "tmux -V" "$kiv --version"
compare "tmux -S $tmux_socket ls" "$kiv --json term list"
