#!/usr/bin/env bash
# Puts the song folders of the README into SONGS_DIR (default /work/songs),
# each from its public repository at a pinned commit. About 100 MB; nothing
# of it belongs in this repository.
#
#   tools/real-songs/get-songs.sh [SONGS_DIR]
#
# A repository comes from a local git mirror when there is one (MIRRORS, default
# /work/.mirror, as <owner>+<name>/repo), otherwise from a bare clone into
# SONGS_DIR/.clones. Files the snapshot lacks (the mirrors leave out files of
# 4 MB and more) are skipped: none of them is a chart or a sample.
set -euo pipefail

songs=$(realpath -m "${1:-/work/songs}")
mirrors=${MIRRORS:-/work/.mirror}

# song FOLDER OWNER/NAME COMMIT PATH
song() {
    local folder=$1 repo=$2 commit=$3 from=$4
    local git=$mirrors/${repo/\//+}/repo
    [ -d "$git/.git" ] && git=$git/.git
    if ! git --git-dir="$git" cat-file -e "$commit^{commit}" 2>/dev/null; then
        git=$songs/.clones/${repo/\//+}.git
        [ -d "$git" ] || git clone --bare --quiet "https://github.com/$repo" "$git"
    fi
    rm -rf "${songs:?}/$folder"
    mkdir -p "$songs/$folder"
    local strip
    strip=$(awk -F/ '{print NF}' <<< "$from")
    if git --git-dir="$git" archive "$commit" -- "$from" 2>/dev/null |
        tar -x -C "$songs/$folder" --strip-components="$strip" 2>/dev/null; then
        echo "$folder: $(find "$songs/$folder" -type f | wc -l) files from $repo $commit:$from" >&2
        return
    fi
    # One file at a time: `git archive` stops at the first blob a snapshot lacks.
    rm -rf "${songs:?}/$folder"
    mkdir -p "$songs/$folder"
    git --git-dir="$git" ls-tree -r -z "$commit" -- "$from/" |
        while IFS= read -r -d '' entry; do
            local object=${entry#* blob } name=${entry#*$'\t'}
            object=${object%%$'\t'*}
            local target=$songs/$folder/${name#"$from"/}
            mkdir -p "$(dirname "$target")"
            git --git-dir="$git" cat-file blob "$object" > "$target" 2>/dev/null || {
                rm -f "$target"
                echo "  skipped (not in the snapshot): $name" >&2
            }
        done
    echo "$folder: $(find "$songs/$folder" -type f | wc -l) files from $repo $commit:$from" >&2
}

mkdir -p "$songs"
song carnation FFLINA/BMSPlayer 1b3c2cc30e9fdfec0932bffa0f4ea1902fa3fbfe \
    game/Win32Project1/Resources/carnation
song passionflower FFLINA/BMSPlayer 1b3c2cc30e9fdfec0932bffa0f4ea1902fa3fbfe \
    game/Win32Project1/Resources/passionflower
song destined-marionette wazazhang/cellbmsplayer 07a8f3198c07f2fd212b60b9e3b6804a8b2b295f \
    resource/data/song/btm_mario
song j219 highQ77/music-game-bms-player dae150d689e2747175b3ac996770387b6b8964e5 \
    "cranky [EURO BEAT] J219"
