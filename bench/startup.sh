#!/usr/bin/env bash
# Start-up cost of `kiv --version` and `kiv version` (no daemon running) next to `tmux -V`,
# in one hyperfine run. Usage: bench/startup.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
kiv="$(realpath "$build/kiv")"

for tool in hyperfine tmux; do
  if ! command -v "$tool" >/dev/null; then
    apt-get install -y "$tool" >/dev/null
  fi
done

# A private home and socket directory, so no daemon of the user answers `kiv version`.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch" KIV_HOME="$scratch/home"

hyperfine --shell=none --warmup 20 --min-runs 300 --export-json "$scratch/result.json" \
  "tmux -V" "$kiv --version" "$kiv version"

python3 - "$scratch/result.json" <<'PY'
import json, sys
# The minimum is printed beside the mean: on a busy machine it is the steadier figure.
results = {r["command"]: (r["mean"], r["min"]) for r in json.load(open(sys.argv[1]))["results"]}
peer_mean, peer_min = results.pop("tmux -V")
print(f"tmux -V: mean {peer_mean * 1e3:.2f} ms, min {peer_min * 1e3:.2f} ms")
for command, (mean, low) in results.items():
    print(f"{command}: mean {mean * 1e3:.2f} ms ({mean / peer_mean:.2f}x), "
          f"min {low * 1e3:.2f} ms ({low / peer_min:.2f}x)")
PY
