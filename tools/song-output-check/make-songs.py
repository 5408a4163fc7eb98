#!/usr/bin/env python3
"""Makes the song folders that song-output-check converts.

    make-songs.py DEMO_DIR CORPUS_DIR OUT_DIR

OUT_DIR/songs/<name>/ is one song folder each:
  demo          the demo song as it is
  <chart stem>  one corpus chart with samples made for its #WAV lines: real Ogg
                Vorbis files under the names as written, under other letter
                cases and other extensions, WAV files to convert, files that
                are no sound, and missing ones (one of each in turn)
  all-corpus    every corpus chart in one folder (the choice of difficulties)
  edge          a small chart of its own: a Shift_JIS title, a #WAV name in
                Shift_JIS bytes, samples in a subfolder ("\\" separators),
                paths that lead out of the folder (by "..", from the root,
                through a link), pictures that decode and one that does not
Also OUT_DIR/zips/<name>.zip for each song (names stored as the disk holds
them, so the Shift_JIS names stay raw bytes) and OUT_DIR/pack.zip with every
song folder in one archive.
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import zlib

demo, corpus, out = sys.argv[1:4]
songs = os.path.join(out, "songs")
os.makedirs(songs, exist_ok=True)
work = os.path.join(out, "tmp")
os.makedirs(work, exist_ok=True)


def wav_bytes(seconds=0.05, rate=22050, freq=440.0, channels=1):
    frames = int(seconds * rate)
    data = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * freq * i / rate))) * channels
                    for i in range(frames))
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, channels, rate, rate * 2 * channels, 2 * channels, 16) + b"data" + struct.pack("<I", len(data))
    return header + data


def ogg_bytes(freq):
    source = os.path.join(work, "tone%d.wav" % freq)
    target = os.path.join(work, "tone%d.ogg" % freq)
    if not os.path.exists(target):
        with open(source, "wb") as f:
            f.write(wav_bytes(freq=freq))
        subprocess.run(["oggenc", "-Q", "-q", "1", "-o", target, source], check=True)
    with open(target, "rb") as f:
        return f.read()


def bmp_bytes(width, height):
    row = (width * 3 + 3) & ~3
    pixels = b"".join(bytes((x * 7 % 256, y * 5 % 256, 128)) * 1 for y in range(height) for x in range(width))
    rows = b"".join(pixels[y * width * 3:(y + 1) * width * 3] + b"\0" * (row - width * 3) for y in range(height))
    header = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54) + struct.pack(
        "<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + rows


def png_bytes(width, height):
    raw = b"".join(b"\0" + bytes((x % 256, y % 256, 200)) * 1 for y in range(height) for x in range(1)) if False else \
        b"".join(b"\0" + b"".join(bytes((x * 3 % 256, y * 3 % 256, 90)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def wav_names(chart_bytes):
    names = []
    for line in chart_bytes.split(b"\n"):
        line = line.rstrip(b"\r").lstrip()
        if line[:4].upper() == b"#WAV" and len(line) > 7:
            name = line[7:].strip()
            if name and name not in names:
                names.append(name)
    return names


def samples_for(folder, chart_bytes):
    """One case in turn for each distinct #WAV name."""
    for i, name in enumerate(wav_names(chart_bytes)):
        name = name.replace(b"\\", b"/")
        stem, dot, ext = name.rpartition(b".")
        if not dot:
            stem, ext = name, b""
        case = i % 6
        path = os.path.join(folder.encode(), name)
        if case == 0:    # as written, Ogg Vorbis inside whatever the extension says
            write(path, ogg_bytes(300 + i % 40 * 10))
        elif case == 1:  # another extension: .ogg beside a chart naming .wav
            write(os.path.join(folder.encode(), stem + b".ogg"), ogg_bytes(310))
        elif case == 2:  # a WAV file to convert
            write(path, wav_bytes(freq=200 + i))
        elif case == 3:  # missing
            pass
        elif case == 4:  # another letter case
            write(os.path.join(folder.encode(), name.upper()), ogg_bytes(320))
        else:            # no sound at all
            write(path, b"this is no sound file\n")


def pictures_for(folder, chart_bytes):
    for line in chart_bytes.split(b"\n"):
        line = line.rstrip(b"\r").strip()
        for key in (b"#STAGEFILE", b"#BANNER"):
            if line.upper().startswith(key + b" "):
                name = line[len(key):].strip()
                data = png_bytes(120, 90) if name.lower().endswith(b".png") else bmp_bytes(640, 480)
                write(os.path.join(folder.encode(), name), data)


# demo
shutil.copytree(demo, os.path.join(songs, "demo"), dirs_exist_ok=True)
for extra in ("README.md",):
    p = os.path.join(songs, "demo", extra)
    if os.path.exists(p):
        os.remove(p)

# one folder per corpus chart, and all of them together
charts = sorted(f for f in os.listdir(corpus) if f.lower().endswith((".bms", ".bme", ".bml")))
allc = os.path.join(songs, "all-corpus")
os.makedirs(allc, exist_ok=True)
for chart in charts:
    with open(os.path.join(corpus, chart), "rb") as f:
        data = f.read()
    folder = os.path.join(songs, os.path.splitext(chart)[0])
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(corpus, chart), folder)
    samples_for(folder, data)
    pictures_for(folder, data)
    shutil.copy(os.path.join(corpus, chart), allc)
    samples_for(allc, data)

# a chart of its own for the edge cases
edge = os.path.join(songs, "edge")
os.makedirs(os.path.join(edge, "Sub"), exist_ok=True)
kyoku = "曲".encode("cp932")
chart = b"\r\n".join([
    b"#PLAYER 1",
    b"#TITLE " + "テスト曲 [HYPER]".encode("cp932"),
    b"#ARTIST " + "作曲者".encode("cp932"),
    b"#SUBARTIST obj: " + "譜面師".encode("cp932"),
    b"#GENRE Trance",
    b"#BPM 150",
    b"#PLAYLEVEL 9",
    b"#STAGEFILE stage.BMP",
    b"#BANNER broken.png",
    b"#WAV01 sub\\Kick.WAV",
    b"#WAV02 ..\\outside.ogg",
    b"#WAV03 /etc/passwd",
    b"#WAV04 link.ogg",
    b"#WAV05 " + kyoku + b".wav",
    b"#WAV06 snare.mp3",
    b"#WAV07 bg.ogg",
    b"#WAV08 nothing.ogg",
    b"#00111:01020304",
    b"#00112:05060708",
    b"#00101:07070707",
    b"#00211:0100",
    b"#00216:0500",
    b""])
write(os.path.join(edge, "edge.bms"), chart)
write(os.path.join(edge, "Sub", "kick.wav"), ogg_bytes(330))
write(os.path.join(songs, "outside.ogg"), ogg_bytes(340))
os.symlink(os.path.join(songs, "outside.ogg"), os.path.join(edge, "link.ogg"))
write(os.path.join(edge.encode(), kyoku + b".ogg"), ogg_bytes(350))
write(os.path.join(edge, "snare.wav"), wav_bytes(freq=500))
write(os.path.join(edge, "bg.ogg"), ogg_bytes(360))
write(os.path.join(edge, "stage.bmp"), bmp_bytes(1000, 700))
write(os.path.join(edge, "broken.png"), b"not a picture")
# an easier chart beside it, EUC-KR titled, 5 keys
write(os.path.join(edge, "edge_easy.bms"), chart.replace(b"#PLAYLEVEL 9", b"#PLAYLEVEL 3").replace(
    b"#TITLE " + "テスト曲 [HYPER]".encode("cp932"), b"#TITLE " + "노래".encode("cp949")))

# archives: one per song folder (names as the disk holds them) and one pack
zips = os.path.join(out, "zips")
os.makedirs(zips, exist_ok=True)
for name in sorted(os.listdir(songs)):
    if not os.path.isdir(os.path.join(songs, name)):
        continue
    # -y keeps links as links: the archive then holds no file of the link's name
    subprocess.run(["zip", "-q", "-r", "-y", os.path.join(os.path.abspath(zips), name + ".zip"), name],
                   cwd=songs, check=True)
subprocess.run(["zip", "-q", "-r", "-y", os.path.abspath(os.path.join(out, "pack.zip")), "."], cwd=songs, check=True)
shutil.rmtree(work)
