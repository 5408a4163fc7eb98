'use strict';
// Compares what a BMS player plays with what an OJN holds.

// The key map of tarnwell-cli: which O2Jam lane (2 to 8) each BMS key
// channel goes to, -1 to drop it. Entries 0-8: channels 11-19; 9-17: 21-29.
const KEY_MAP_PRESETS = {
  Default: [2, 3, 4, 5, 6, -1, -1, 7, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1],
  Scratchy: [3, 4, 5, 6, 7, 2, -1, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1],
  'R-Scratchy': [-1, 2, 3, 4, 5, 8, -1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1],
  'Default P2': [-1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 5, 6, -1, -1, 7, 8],
  'Scratchy P2': [-1, -1, -1, -1, -1, -1, -1, -1, -1, 3, 4, 5, 6, 7, 2, -1, 8, -1],
  'R-Scratchy P2': [-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 3, 4, 5, 8, -1, 6, 7],
  'Half-Half': [2, 3, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, 5, 6, -1, -1, 7, 8],
};
const STARTUP_PRESET = 'Scratchy';

function keyMapIndex(channel) {
  const c = +channel;
  if (c >= 11 && c <= 19) return c - 11;
  if (c >= 21 && c <= 29) return c - 12;
  return -1;
}

function makeKeyMap(preset, assignments) {
  const name = Object.keys(KEY_MAP_PRESETS).find((n) => n.toLowerCase() === String(preset || STARTUP_PRESET).toLowerCase());
  if (!name) throw new Error(`unknown key map preset "${preset}" (${Object.keys(KEY_MAP_PRESETS).join(', ')})`);
  const table = KEY_MAP_PRESETS[name].slice();
  (assignments || []).forEach(([channel, lane]) => {
    const i = keyMapIndex(channel);
    if (i < 0) throw new Error(`--map: ${channel} is not a key channel 11-19 or 21-29`);
    table[i] = lane;
  });
  return { name, lane: (channel) => table[keyMapIndex(channel)] };
}

// How far apart an expected and an actual event may be and still be taken
// for the same event played at the wrong time (seconds).
const LOOSE_WINDOW = 10;

// Pairs each expected event with an actual one of the same sample whose time
// is within `tolerance` seconds, nearest first; then, for the rest, with the
// nearest unused actual event of the same sample (and lane, when lanes are
// compared) within LOOSE_WINDOW, to measure how far off it plays.
function matchEvents(expected, actual, tolerance, sameLane) {
  const bySample = new Map();
  actual.forEach((a, i) => {
    a.index = i;
    if (!bySample.has(a.sample)) bySample.set(a.sample, []);
    bySample.get(a.sample).push(a);
  });
  const used = new Uint8Array(actual.length);
  const pairs = [];
  const unmatched = [];
  const nearest = (e, limit, laneMustMatch) => {
    const list = bySample.get(e.sample) || [];
    let best = null;
    for (const a of list) {
      if (used[a.index]) continue;
      if (laneMustMatch && sameLane && a.channel !== e.lane) continue;
      const dt = Math.abs(a.time - e.time);
      if (dt <= limit && (best === null || dt < Math.abs(best.time - e.time))) best = a;
    }
    return best;
  };
  expected.forEach((e) => {
    // Same lane first, then any lane (a wrong lane is counted apart).
    const a = nearest(e, tolerance, true) || nearest(e, tolerance, false);
    if (a) {
      used[a.index] = 1;
      pairs.push({ e, a, error: a.time - e.time, strict: true });
    } else {
      unmatched.push(e);
    }
  });
  // The rest, per sample (and lane): in time order when both sides have as
  // many events (a drift keeps the order), else nearest first.
  const loose = [];
  const groupKey = (x, lane) => x.sample + '/' + (sameLane ? lane : '');
  const restExpected = new Map();
  unmatched.forEach((e) => {
    const k = groupKey(e, e.lane);
    if (!restExpected.has(k)) restExpected.set(k, []);
    restExpected.get(k).push(e);
  });
  const restActual = new Map();
  actual.forEach((a) => {
    if (used[a.index]) return;
    const k = groupKey(a, a.channel);
    if (!restActual.has(k)) restActual.set(k, []);
    restActual.get(k).push(a);
  });
  const leftOver = [];
  restExpected.forEach((es, k) => {
    const as = restActual.get(k) || [];
    if (as.length === es.length && es.every((e, i) => Math.abs(as[i].time - e.time) <= LOOSE_WINDOW)) {
      es.forEach((e, i) => {
        used[as[i].index] = 1;
        loose.push({ e, a: as[i], error: as[i].time - e.time, strict: false });
      });
    } else {
      leftOver.push(...es);
    }
  });
  leftOver.forEach((e) => {
    const a = nearest(e, LOOSE_WINDOW, true) || nearest(e, LOOSE_WINDOW, false);
    if (a) {
      used[a.index] = 1;
      loose.push({ e, a, error: a.time - e.time, strict: false });
    }
  });
  const extra = actual.filter((a) => !used[a.index]);
  return { pairs, unmatched, loose, extra };
}

// Expected events whose sample is not where an event of the OJN at the same
// time (within tolerance) has another sample: "right time, wrong sample".
function wrongSampleCount(unmatched, actual, tolerance) {
  let n = 0;
  unmatched.forEach((e) => {
    if (actual.some((a) => Math.abs(a.time - e.time) <= tolerance && a.sample !== e.sample && (e.lane === undefined || a.channel === e.lane))) n += 1;
  });
  return n;
}

function compareChart(chart, ojn, options) {
  const tolerance = (options.toleranceMs === undefined ? 1 : options.toleranceMs) / 1000;
  const keyMap = options.keyMap;

  // Expected playable notes: key-channel notes whose channel the key map
  // sends to a lane. Two notes on one lane at one time: the first stays.
  const dropped = {};
  const expectedPlayable = [];
  const expectedBackground = chart.background.slice();
  const seen = new Set();
  let laneCollisions = 0;
  chart.playable.forEach((n) => {
    const lane = keyMap.lane(n.channel);
    if (!(lane >= 2 && lane <= 8)) {
      dropped[n.channel] = (dropped[n.channel] || 0) + 1;
      // Played in the background instead: its start's sample at its start.
      if (options.unlanedBackground) expectedBackground.push({ time: n.time, beat: n.beat, sample: n.sample, code: n.code, channel: n.channel });
      return;
    }
    const key = lane + ':' + n.beat;
    if (seen.has(key)) {
      laneCollisions += 1;
      return;
    }
    seen.add(key);
    expectedPlayable.push(Object.assign({ lane }, n));
  });

  const notes = matchEvents(expectedPlayable, ojn.playable, tolerance, true);
  if (options.unlanedBackground) expectedBackground.sort((x, y) => x.time - y.time);
  const bg = matchEvents(expectedBackground, ojn.background, tolerance, false);

  const expectedLong = expectedPlayable.filter((n) => n.endTime !== undefined);
  let longKept = 0;
  let longEndSampleDiffers = 0;
  let longEndOff = 0;
  notes.pairs.forEach(({ e, a }) => {
    if (e.endTime === undefined) return;
    if (a.endTime === undefined || a.lone) return;
    if (Math.abs(a.endTime - e.endTime) <= tolerance) longKept += 1;
    else longEndOff += 1;
    if (a.endSample !== e.sample) longEndSampleDiffers += 1;
  });
  // Long notes that are long notes in the OJN, at whatever time.
  const stillLong = notes.pairs.concat(notes.loose).filter(({ e, a }) => e.endTime !== undefined && a.endTime !== undefined && !a.lone).length;
  const longAsShort = notes.pairs.filter(({ e, a }) => e.endTime === undefined && a.endTime !== undefined).length;
  const lone = ojn.playable.filter((a) => a.lone).length;
  const wrongLane = notes.pairs.filter(({ e, a }) => a.channel !== e.lane).length;

  // Timing error over the playable notes (background sounds repeat one
  // sample so often that a loose pairing says little).
  const errors = notes.pairs.concat(notes.loose).map((p) => Math.abs(p.error) * 1000);
  const maxError = errors.reduce((m, x) => Math.max(m, x), 0);
  const meanError = errors.length ? errors.reduce((s, x) => s + x, 0) / errors.length : 0;

  const result = {
    playable: {
      expected: expectedPlayable.length,
      matched: notes.pairs.length,
      wrongSample: wrongSampleCount(notes.unmatched, ojn.playable, tolerance),
      missing: notes.unmatched.length,
      extra: notes.extra.length,
      wrongLane,
    },
    longNotes: {
      expected: expectedLong.length,
      kept: longKept,
      stillLong,
      endOff: longEndOff,
      endSampleDiffers: longEndSampleDiffers,
      shortMadeLong: longAsShort,
      loneCells: lone,
    },
    background: {
      expected: expectedBackground.length,
      matched: bg.pairs.length,
      missing: bg.unmatched.length,
      extra: bg.extra.length,
    },
    timing: { maxErrorMs: maxError, meanErrorMs: meanError, paired: errors.length, offBeyondWindow: notes.unmatched.length - notes.loose.length },
    packages: { count: ojn.packageCount, headerCount: ojn.headerPackages, over192: ojn.over192, maxCells: ojn.maxCells },
    startTempo: { chart: chart.info.startBpm, ojn: ojn.startTempo },
    info: {
      droppedByKeyMap: dropped,
      laneCollisions,
      mines: chart.info.mines,
      otherChannels: chart.info.otherChannels,
      sameCellCollisions: chart.info.sameCellCollisions,
      unterminatedLongNotes: chart.info.unterminatedLongNotes,
      skippedTempos: chart.info.skippedTempos,
      randomTaken: chart.info.randomTaken,
      notesWithoutWav: chart.info.missingWav,
    },
    details: {
      missingNotes: notes.unmatched.slice(0, options.details || 0),
      extraNotes: notes.extra.slice(0, options.details || 0),
      missingBackground: bg.unmatched.slice(0, options.details || 0),
      extraBackground: bg.extra.slice(0, options.details || 0),
      worst: notes.loose.concat(bg.loose).sort((x, y) => Math.abs(y.error) - Math.abs(x.error)).slice(0, options.details || 0),
    },
  };
  result.problems = problemsOf(result);
  return result;
}

function problemsOf(r) {
  const p = [];
  if (r.playable.missing) p.push(`${r.playable.missing} notes not within 1 ms with their sample`);
  if (r.playable.extra) p.push(`${r.playable.extra} notes no BMS player plays`);
  if (r.playable.wrongLane) p.push(`${r.playable.wrongLane} notes on another lane than the key map's`);
  const lostLong = r.longNotes.expected - r.longNotes.kept;
  if (lostLong) p.push(`${lostLong} long notes not kept`);
  if (r.longNotes.endSampleDiffers) p.push(`${r.longNotes.endSampleDiffers} long-note ends with another sample than the start`);
  if (r.longNotes.shortMadeLong) p.push(`${r.longNotes.shortMadeLong} short notes made long`);
  if (r.longNotes.loneCells) p.push(`${r.longNotes.loneCells} lone long-note cells`);
  if (r.background.missing) p.push(`${r.background.missing} background sounds missing or off`);
  if (r.background.extra) p.push(`${r.background.extra} background sounds no BMS player plays`);
  if (r.packages.over192) p.push(`${r.packages.over192} packages over 192 cells`);
  if (r.packages.count !== r.packages.headerCount) p.push(`header package count ${r.packages.headerCount} but ${r.packages.count} packages`);
  return p;
}

module.exports = { compareChart, makeKeyMap, matchEvents, KEY_MAP_PRESETS };
