#!/usr/bin/env bash
# Converts every BMS chart of a folder with a given tarnwell-cli (as the EX
# difficulty, its samples registered from its own #WAV lines so that sample
# values are the charts' codes) and cross-checks each OJN against the chart.
#
#   tools/crosscheck/run.sh [-w WORKDIR] [-r] [-j JSON] [-d N] TARNWELL_CLI CHART_DIR [CONVERT_OPTION...]
#
#   -w WORKDIR  where the OJN files and conversion logs go (default: a new
#               temporary folder, kept and named at the end)
#   -r          also takes the charts of CHART_DIR's subfolders
#   -j JSON     writes every figure as JSON
#   -d N        lists up to N mismatches of each kind per chart
# CONVERT_OPTION... go to every `tarnwell-cli convert` (e.g. --faithful,
# --keymap Default, --map 17=8, --random 2,1); --keymap, --map and --random
# are handed to the cross-check too. The exit code is the cross-check's.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=""
recursive=0
json=""
details=0
while getopts "w:rj:d:" opt; do
    case $opt in
        w) work=$OPTARG ;;
        r) recursive=1 ;;
        j) json=$OPTARG ;;
        d) details=$OPTARG ;;
        *) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -lt 2 ]; then
    sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi
cli=$(realpath "$1")
charts=$2
shift 2
convert_options=("$@")

if [ ! -x "$cli" ]; then echo "run.sh: $cli is not an executable" >&2; exit 2; fi
if [ ! -d "$charts" ]; then echo "run.sh: $charts is not a folder" >&2; exit 2; fi
if [ ! -d "$here/node_modules/bms" ]; then
    echo "run.sh: the bms package is missing: run 'npm ci' in $here" >&2
    exit 2
fi

# Options that decide what a BMS player's chart is compared with.
check_options=(--details "$details")
for ((i = 0; i < ${#convert_options[@]}; i++)); do
    case ${convert_options[$i]} in
        --keymap|--map|--random)
            check_options+=("${convert_options[$i]}" "${convert_options[$((i + 1))]:-}")
            ;;
        --faithful)
            check_options+=(--unlaned-background)
            ;;
    esac
done
[ -n "$json" ] && check_options+=(--json "$json")

if [ -z "$work" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/crosscheck.XXXXXX")
fi
mkdir -p "$work"

depth=(-maxdepth 1)
[ "$recursive" = 1 ] && depth=()
mapfile -d '' files < <(find "$charts" "${depth[@]}" -type f \( -iname '*.bms' -o -iname '*.bme' -o -iname '*.bml' -o -iname '*.pms' \) -print0 | sort -z)
if [ ${#files[@]} -eq 0 ]; then echo "run.sh: no charts in $charts" >&2; exit 2; fi

pairs=()
failed=0
n=0
for chart in "${files[@]}"; do
    n=$((n + 1))
    out="$work/$(printf '%03d' "$n")"
    rm -rf "$out"
    mkdir -p "$out"
    printf '%s\n' "$chart" > "$out/chart.txt"
    "$cli" convert --id 1 --ex "$chart" --samples-from "$chart" --output "$out" "${convert_options[@]}" \
        > "$out/log.txt" 2> "$out/stderr.txt"
    rc=$?
    echo "$rc" > "$out/exit-code.txt"
    if [ "$rc" -ne 0 ] && [ "$rc" -ne 2 ]; then
        failed=$((failed + 1))
        echo "run.sh: $(basename "$chart") did not convert (exit $rc): $(head -c 300 "$out/stderr.txt")" >&2
        rm -f "$out/o2ma1.ojn"
    fi
    pairs+=("$chart" "$out/o2ma1.ojn")
done
echo "run.sh: ${#files[@]} charts converted into $work ($failed did not convert)" >&2

node "$here/crosscheck.js" "${check_options[@]}" "${pairs[@]}"
status=$?
echo "run.sh: OJN files and logs are in $work" >&2
exit $status
