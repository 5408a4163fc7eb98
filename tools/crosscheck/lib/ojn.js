'use strict';
// A small reader of an OJN chart's note sections, timing every event as the
// game's readers do.
//
// The file starts with a 300-byte header; the start tempo is the float at
// byte 16, the package counts are four-byte integers from byte 64, and the
// note sections start at the offsets from byte 284 (EX, NX, HX), the last one
// ending where the picture starts (byte 296). A section is a run of packages:
// {int32 measure, uint16 channel, uint16 cellCount} then cellCount 4-byte
// cells. Channel 0: measure length (float, fraction of a 4/4 measure, default
// 1); channel 1: tempo (float); 2 to 8: the lanes; 9 and up: background.
// A sample cell: bytes 0-1 the sample value (0 = empty), byte 2 volume/pan,
// byte 3 the note type (0 normal, 2 long-note start, 3 long-note end; a type
// whose value mod 8 is above 3 plays from the second sample bank, 1000 up).
// A cell at index i of n lies at fraction i/n of its measure; a measure lasts
// 4 beats times its length.
const fs = require('fs');

const HEADER_SIZE = 300;
const DIFFICULTIES = ['EX', 'NX', 'HX'];

function readSection(buffer, difficulty) {
  if (buffer.length < HEADER_SIZE) throw new Error('shorter than the 300-byte OJN header');
  if (buffer.toString('latin1', 4, 7) !== 'ojn') throw new Error('the signature "ojn" is missing');
  const d = DIFFICULTIES.indexOf(difficulty);
  if (d < 0) throw new Error(`no difficulty ${difficulty}`);
  const startTempo = buffer.readFloatLE(16);
  const headerPackages = buffer.readInt32LE(64 + 4 * d);
  const bounds = [buffer.readInt32LE(284), buffer.readInt32LE(288), buffer.readInt32LE(292), buffer.readInt32LE(296)];
  const start = bounds[d];
  const end = bounds[d + 1];
  if (!(start >= HEADER_SIZE && end >= start && end <= buffer.length)) {
    throw new Error(`the ${difficulty} note section offsets (${start}..${end}) are out of order or past the end`);
  }
  const packages = [];
  let pos = start;
  while (pos < end) {
    if (end - pos < 8) throw new Error(`a package header at byte ${pos} is cut off`);
    const measure = buffer.readInt32LE(pos);
    const channel = buffer.readUInt16LE(pos + 4);
    const cellCount = buffer.readUInt16LE(pos + 6);
    pos += 8;
    if (end - pos < 4 * cellCount) throw new Error(`the package at byte ${pos - 8} has more cells than its section holds`);
    const cells = [];
    for (let i = 0; i < cellCount; i++, pos += 4) cells.push(buffer.subarray(pos, pos + 4));
    packages.push({ measure, channel, cellCount, cells });
  }
  return { startTempo, headerPackages, packages };
}

// Every event of the section with its beat and time in seconds.
function timeSection(section) {
  const lengths = new Map();
  const tempos = [];
  const notes = [];
  const background = [];
  let lastMeasure = 0;
  section.packages.forEach((p) => {
    lastMeasure = Math.max(lastMeasure, p.measure);
    if (p.channel === 0) {
      const cell = p.cells.find((c) => c.readFloatLE(0) !== 0);
      if (cell) lengths.set(p.measure, cell.readFloatLE(0));
    }
  });
  // Beat at which each measure starts.
  const measureStart = [0];
  for (let m = 0; m <= lastMeasure; m++) {
    const length = lengths.has(m) && lengths.get(m) > 0 ? lengths.get(m) : 1;
    measureStart[m + 1] = measureStart[m] + 4 * length;
  }
  const beatOf = (measure, i, n) => measureStart[measure] + (measureStart[measure + 1] - measureStart[measure]) * (i / n);

  section.packages.forEach((p, packageIndex) => {
    if (p.channel === 0) return;
    p.cells.forEach((cell, i) => {
      if (p.channel === 1) {
        const bpm = cell.readFloatLE(0);
        if (bpm !== 0) tempos.push({ beat: beatOf(p.measure, i, p.cellCount), bpm });
        return;
      }
      const value = cell.readUInt16LE(0);
      if (value === 0) return;
      const type = cell[3];
      const t8 = type % 8;
      const bank = t8 > 3 ? 1 : 0;
      const event = {
        beat: beatOf(p.measure, i, p.cellCount),
        sample: value + 1000 * bank,
        kind: bank ? t8 - 4 : t8, // 0 normal, 2 long start, 3 long end
        channel: p.channel,
        measure: p.measure,
        packageIndex,
      };
      if (p.channel >= 2 && p.channel <= 8) notes.push(event);
      else background.push(event);
    });
  });

  // Tempo changes in beat order; at one beat the later package wins.
  tempos.sort((a, b) => a.beat - b.beat);
  const segments = [{ beat: 0, time: 0, bpm: section.startTempo }];
  tempos.forEach((t) => {
    const last = segments[segments.length - 1];
    const time = last.time + ((t.beat - last.beat) * 60) / last.bpm;
    if (t.beat === last.beat) {
      last.bpm = t.bpm;
    } else {
      segments.push({ beat: t.beat, time, bpm: t.bpm });
    }
  });
  const secondsAt = (beat) => {
    let lo = 0;
    let hi = segments.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (segments[mid].beat <= beat) lo = mid;
      else hi = mid - 1;
    }
    const s = segments[lo];
    return s.time + ((beat - s.beat) * 60) / s.bpm;
  };
  notes.forEach((e) => (e.time = secondsAt(e.beat)));
  background.forEach((e) => (e.time = secondsAt(e.beat)));
  return { notes, background, tempos: tempos.length, measureLengths: lengths.size };
}

// Lane notes as a player sees them: a long-note start and the next long-note
// end of its lane make one long note; a start or end without its partner is
// "lone" (readers drop it).
function pairLongNotes(notes) {
  const byLane = new Map();
  notes.forEach((n) => {
    if (!byLane.has(n.channel)) byLane.set(n.channel, []);
    byLane.get(n.channel).push(n);
  });
  const result = [];
  byLane.forEach((list) => {
    list.sort((a, b) => a.beat - b.beat || a.packageIndex - b.packageIndex);
    let open = null;
    list.forEach((n) => {
      if (n.kind === 2) {
        if (open) result.push(Object.assign(open, { lone: true }));
        open = n;
      } else if (n.kind === 3) {
        if (open) {
          open.endTime = n.time;
          open.endSample = n.sample;
          result.push(open);
          open = null;
        } else {
          result.push(Object.assign(n, { lone: true }));
        }
      } else {
        result.push(n);
      }
    });
    if (open) result.push(Object.assign(open, { lone: true }));
  });
  result.sort((a, b) => a.time - b.time);
  return result;
}

function readOjn(path, difficulty) {
  const buffer = fs.readFileSync(path);
  const section = readSection(buffer, difficulty);
  const timed = timeSection(section);
  const over192 = section.packages.filter((p) => p.cellCount > 192).length;
  return {
    startTempo: section.startTempo,
    packageCount: section.packages.length,
    headerPackages: section.headerPackages,
    over192,
    maxCells: section.packages.reduce((m, p) => Math.max(m, p.cellCount), 0),
    playable: pairLongNotes(timed.notes),
    background: timed.background.sort((a, b) => a.time - b.time),
    tempoEvents: timed.tempos,
    measureLengthEvents: timed.measureLengths,
  };
}

module.exports = { readOjn, readSection, timeSection, pairLongNotes, HEADER_SIZE };
