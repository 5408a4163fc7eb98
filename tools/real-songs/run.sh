#!/usr/bin/env bash
# Converts real song folders with a tarnwell-cli and checks the results
# through two readers of our files, open2jam and O2Game, and the timing
# cross-check. One command; a few minutes for the songs of the README.
#
#   tools/real-songs/run.sh TARNWELL_CLI SONGS_DIR OUT
#
# SONGS_DIR holds one folder per song (charts and their samples). OUT is made
# afresh: OUT/song/<folder>/ (the `song` run of each folder), OUT/library/
# (one `library` run over SONGS_DIR), OUT/crosscheck/ (every chart converted
# with `convert --faithful` and timed), each OJN's reader dumps beside it
# (<name>.open2jam.txt, <name>.o2game.txt), and OUT/RESULTS.md, the tables,
# which are also printed. Exit code 0: every check passed; 1: some failed;
# 2: the tool could not run.
#
# Needs: the readers built under READERS (default /work/readers: see the
# README), node 18+ with `npm ci` done in tools/crosscheck, java 17.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[ $# -eq 3 ] || usage
cli=$(realpath "$1")
songs=$(realpath "$2")
out=$(realpath -m "$3")
readers=${READERS:-/work/readers}
open2jam=$readers/open2jam/open2jam-dump
o2game=$readers/o2game/o2game-dump

[ -x "$cli" ] || { echo "run.sh: $1 is not an executable" >&2; exit 2; }
[ -d "$songs" ] || { echo "run.sh: $2 is not a folder" >&2; exit 2; }
for reader in "$open2jam" "$o2game"; do
    [ -x "$reader" ] || { echo "run.sh: $reader is missing: build the readers (README, \"Readers\")" >&2; exit 2; }
done
[ -d "$here/../crosscheck/node_modules/bms" ] ||
    { echo "run.sh: run 'npm ci' in tools/crosscheck first" >&2; exit 2; }

rm -rf "$out"
mkdir -p "$out/song" "$out/library"
start=$(date +%s)

# The song folders: the folders right below SONGS_DIR that hold a chart.
folders=()
while IFS= read -r -d '' dir; do
    if find "$dir" -maxdepth 1 -type f \( -iname '*.bms' -o -iname '*.bme' -o -iname '*.bml' \) | grep -q .; then
        folders+=("$(basename "$dir")")
    fi
done < <(find "$songs" -mindepth 1 -maxdepth 1 -type d -print0 | sort -z)
[ ${#folders[@]} -gt 0 ] || { echo "run.sh: no song folders in $songs" >&2; exit 2; }

runs=()
for folder in "${folders[@]}"; do
    dir=$out/song/$folder
    mkdir -p "$dir"
    echo "song: $folder" >&2
    "$cli" song "$songs/$folder" --output "$dir" --id 100 > "$dir/log.txt" 2> "$dir/stderr.txt"
    code=$?
    ojn=""
    [ -f "$dir/o2ma100.ojn" ] && ojn=$dir/o2ma100.ojn
    runs+=("song"$'\t'"$folder"$'\t'"$ojn"$'\t'"$code")
done

echo "library: ${#folders[@]} songs" >&2
"$cli" library "$songs" --output "$out/library" --report "$out/library/report.json" --jobs 2 \
    > "$out/library/log.txt" 2> "$out/library/stderr.txt"
echo "library: exit code $?" >> "$out/library/log.txt"
if [ -f "$out/library/report.json" ]; then
    while IFS=$'\t' read -r folder id result; do
        ojn=""
        [ -f "$out/library/o2ma$id.ojn" ] && ojn=$out/library/o2ma$id.ojn
        code=0
        [ "$result" = converted ] || code=1
        runs+=("library"$'\t'"$folder"$'\t'"$ojn"$'\t'"$code")
    done < <(node -e '
        const path = require("path");
        const report = require(process.argv[1]);
        for (const s of report.songs) {
          console.log([path.relative(process.argv[2], s.source), s.id, s.result].join("\t"));
        }' "$out/library/report.json" "$songs")
fi

# Both readers on every OJN, two at a time.
for run in "${runs[@]}"; do
    IFS=$'\t' read -r kind folder ojn code <<< "$run"
    [ -n "$ojn" ] || continue
    echo "readers: $kind $folder" >&2
    "$open2jam" "$ojn" > "${ojn%.ojn}.open2jam.txt" 2> "${ojn%.ojn}.open2jam.err" &
    "$o2game" "$ojn" > "${ojn%.ojn}.o2game.txt" 2> "${ojn%.ojn}.o2game.err"
    wait
done

echo "crosscheck: every chart, convert --faithful" >&2
"$here/../crosscheck/run.sh" -r -w "$out/crosscheck" -j "$out/crosscheck.json" "$cli" "$songs" --faithful \
    > "$out/crosscheck.txt" 2>&1
crosscheck_exit=$?

printf '%s\n' "${runs[@]}" | node -e '
    const lines = require("fs").readFileSync(0, "utf8").split("\n").filter(Boolean);
    const [cli, version, crosscheckExit] = process.argv.slice(1);
    const runs = lines.map((l) => {
      const [kind, folder, ojn, exit] = l.split("\t");
      return { kind, folder, ojn: ojn || null, exit: +exit };
    });
    console.log(JSON.stringify({ cli, version, crosscheckExit: +crosscheckExit, runs }, null, 2));
' "$cli" "$("$cli" --version 2>/dev/null | head -1)" "$crosscheck_exit" > "$out/runs.json"

node "$here/check.js" "$out" "$songs" > "$out/RESULTS.md"
result=$?
cat "$out/RESULTS.md"
echo "run.sh: $(( $(date +%s) - start )) s; results in $out/RESULTS.md" >&2
exit $result
