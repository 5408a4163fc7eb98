#!/usr/bin/env bash
# Compares what two tarnwell-cli builds make of the same song folders: the
# logs (stdout, stderr, exit code) and both output files of `song` on each
# folder, and the table, the report, the manifest and every output file of
# `library` over the folders, over zips of them and over one zip of all,
# first converting and then again (everything unchanged).
#
#   tools/song-output-check/run.sh BEFORE_CLI AFTER_CLI [WORKDIR]
#
# The songs are made by make-songs.py from data/demo and the charts of
# $TARNWELL_CORPUS_DIR (default /work/shared/corpus/bms-rs). Both programs
# run on the same paths one after the other, so paths in the logs match.
# Prints one line per comparison and "N differences"; exit code 1 on any.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
before=$(realpath "$1")
after=$(realpath "$2")
work=${3:-$(mktemp -d /tmp/song-output-check.XXXXXX)}
corpus=${TARNWELL_CORPUS_DIR:-/work/shared/corpus}
[ -d "$corpus/bms-rs" ] && corpus="$corpus/bms-rs"

rm -rf "$work" && mkdir -p "$work"
python3 "$here/make-songs.py" "$root/data/demo" "$corpus" "$work/in" || exit 1
differences=0

# run NAME ARGS...: runs both programs with ARGS (where the text OUT stands
# for the output folder, made empty before each run) and keeps what each made.
run() {
  local name=$1
  shift
  for side in before after; do
    local program=$before
    [ $side = after ] && program=$after
    rm -rf "$work/out"
    mkdir -p "$work/out"
    local args=()
    for a in "$@"; do args+=("${a//OUT/$work/out}"); done
    (cd "$work" && "$program" "${args[@]}" >"$work/stdout" 2>"$work/stderr"; echo "exit $?" >"$work/rc")
    rm -rf "$work/kept/$name/$side"
    mkdir -p "$work/kept/$name/$side"
    mv "$work/stdout" "$work/stderr" "$work/rc" "$work/kept/$name/$side/"
    cp -r "$work/out" "$work/kept/$name/$side/out"
  done
  compare "$name"
}

# rerun NAME ARGS...: as run, on the output folder of the last run of NAME
# (both sides kept their own), for a second library run.
rerun() {
  local name=$1 first=$2
  shift 2
  for side in before after; do
    local program=$before
    [ $side = after ] && program=$after
    rm -rf "$work/out"
    cp -r "$work/kept/$first/$side/out" "$work/out"
    local args=()
    for a in "$@"; do args+=("${a//OUT/$work/out}"); done
    (cd "$work" && "$program" "${args[@]}" >"$work/stdout" 2>"$work/stderr"; echo "exit $?" >"$work/rc")
    rm -rf "$work/kept/$name/$side"
    mkdir -p "$work/kept/$name/$side"
    mv "$work/stdout" "$work/stderr" "$work/rc" "$work/kept/$name/$side/"
    cp -r "$work/out" "$work/kept/$name/$side/out"
  done
  compare "$name"
}

# Makes the two sides comparable: converted samples are Ogg streams with
# random serial numbers (as oggenc makes them), so every Ogg page's serial and
# checksum are zeroed; the progress lines of several songs at once come in
# any order, so they are sorted without their running count ("[3/12] ").
normalize() {
  local dir=$1
  python3 - "$dir" <<'PY'
import os, sys
for base, _, files in os.walk(sys.argv[1]):
    for name in files:
        if name.endswith(".ojm"):
            path = os.path.join(base, name)
            data = bytearray(open(path, "rb").read())
            at = data.find(b"OggS")
            while at >= 0:
                data[at + 14:at + 18] = b"\0" * 4
                data[at + 22:at + 26] = b"\0" * 4
                at = data.find(b"OggS", at + 4)
            open(path, "wb").write(data)
PY
  sed 's/^\[[0-9]*\/[0-9]*\] //' "$dir/stderr" | sort >"$dir/stderr.sorted" && mv "$dir/stderr.sorted" "$dir/stderr"
}

compare() {
  local name=$1
  normalize "$work/kept/$name/before"
  normalize "$work/kept/$name/after"
  if diff -r "$work/kept/$name/before" "$work/kept/$name/after" >"$work/kept/$name/diff" 2>&1; then
    echo "same       $name ($(ls "$work/kept/$name/before/out" | wc -l) files, $(wc -l <"$work/kept/$name/before/stdout") log lines)"
  else
    echo "DIFFERENT  $name: see $work/kept/$name/diff"
    differences=$((differences + 1))
  fi
}

for folder in "$work/in/songs"/*/; do
  name=$(basename "$folder")
  run "song-$name" song "in/songs/$name" --output OUT --id 200
done
# An absolute folder given with a trailing "/": paths in the log join to it.
for name in demo edge; do
  run "song-$name-absolute" song "$work/in/songs/$name/" --output OUT
done
# Scrambled samples cannot be normalized: the demo song converts none.
run "song-demo-scrambled" song "$work/in/songs/demo/" --output OUT --scramble
run "song-missing" song "in/songs/none" --output OUT
run "library-folders" library in/songs --output OUT --jobs 2 --report OUT/report.json
rerun "library-folders-again" "library-folders" library in/songs --output OUT --jobs 2 --report OUT/report.csv
run "library-zips" library in/zips --output OUT --first-id 300 --jobs 1 --report OUT/report.json
rerun "library-zips-again" "library-zips" library in/zips --output OUT --jobs 1 --report OUT/report.json
run "library-pack" library in/pack.zip in/songs/demo --output OUT --jobs 2 --report OUT/report.csv
# Songs that move, vanish, come new and change between two runs.
mkdir -p "$work/in/lib"
cp -a "$work/in/songs/demo" "$work/in/songs/edge" "$work/in/songs/bpm_changes" "$work/in/songs/dive_withblank" \
  "$work/in/songs/speed_changes" "$work/in/lib/"
cp "$work/in/zips/scroll_changes.zip" "$work/in/lib/"
run "library-before-moves" library in/lib --output OUT --jobs 1 --report OUT/report.json
mv "$work/in/lib/demo" "$work/in/lib/demo moved"
rm -rf "$work/in/lib/bpm_changes" "$work/in/lib/scroll_changes.zip"
cp -a "$work/in/songs/combined_changes" "$work/in/lib/"
printf '#WAV09 extra.ogg\n' >>"$work/in/lib/speed_changes/speed_changes.bms"
rerun "library-after-moves" "library-before-moves" library in/lib --output OUT --jobs 1 --report OUT/report.json

echo "$differences differences (work folder: $work)"
[ $differences -eq 0 ]
