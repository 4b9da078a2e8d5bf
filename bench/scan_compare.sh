#!/usr/bin/env bash
# `kiv scan` next to `git ls-files | xargs wc -l`, cloc, and cat of the same files to /dev/null
# (the cost of reading them at all), in one hyperfine run per tree: a generated tree of about
# 20k source files and a copy of /usr/include, both as git work trees.
# Usage: bench/scan_compare.sh [build-dir] [files] (RUNS=n sets the runs per command; cloc is slow)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
files="${2:-20000}"
kiv="$(realpath "$build/kiv")"

missing=()
for tool in hyperfine cloc git python3; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  if [[ $(id -u) == 0 ]]; then
    apt-get install -y "${missing[@]}" >/dev/null
  else
    echo "missing: ${missing[*]} (apt-get install ${missing[*]})" >&2
    exit 1
  fi
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Deterministic sources: nested directories, mixed languages, 40-byte lines, 0.2-16 KiB each.
python3 - "$scratch/generated" "$files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20)
exts = [".c", ".h", ".cpp", ".rs", ".go", ".py", ".ts", ".js", ".md", ".json", ".yaml", ".sh"]
for i in range(count):
    d = os.path.join(root, f"pkg{i % 40}", f"mod{i % 13}", f"part{i % 5}")
    os.makedirs(d, exist_ok=True)
    lines = rng.randint(5, 400)
    body = "".join(f"line {n:5d} of file {i:6d} with some text ;;\n" for n in range(lines))
    with open(os.path.join(d, f"f{i}{exts[i % len(exts)]}"), "w") as f:
        f.write(body)
PY
cp -r /usr/include "$scratch/include"
for tree in generated include; do
  git -C "$scratch/$tree" init -q
  git -C "$scratch/$tree" add -A
done

for tree in generated include; do
  dir="$scratch/$tree"
  echo "== $tree: $(git -C "$dir" ls-files | wc -l) files, $(du -sh "$dir" | cut -f1)"
  # -i: /usr/include holds dangling links, on which wc and cat fail (xargs then exits 123).
  hyperfine -i --warmup 1 --runs "${RUNS:-3}" --export-json "$scratch/$tree.json" \
    -n "kiv scan" "$kiv scan $dir >/dev/null" \
    -n "git ls-files | xargs wc -l" "cd $dir && git ls-files -z | xargs -0 wc -l >/dev/null" \
    -n "cloc" "cd $dir && cloc --quiet --vcs=git . >/dev/null" \
    -n "cat (read limit)" "cd $dir && git ls-files -z | xargs -0 cat >/dev/null" >/dev/null
  python3 - "$scratch/$tree.json" <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
kiv = results["kiv scan"]
print(f"kiv scan: {kiv * 1e3:.1f} ms")
for name in ("git ls-files | xargs wc -l", "cloc", "cat (read limit)"):
    print(f"{name}: {results[name] * 1e3:.1f} ms -> kiv scan is {results[name] / kiv:.2f}x as fast")
PY
done
