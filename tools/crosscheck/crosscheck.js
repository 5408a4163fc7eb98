#!/usr/bin/env node
'use strict';
// Cross-checks converted charts: times every playable note and background
// sound of a BMS chart with Bemuse's `bms` package, reads the OJN that
// tarnwell-cli made of it, and compares. See README.md.
const fs = require('fs');
const path = require('path');
const { readBmsChart } = require('./lib/bmsTiming');
const { readOjn } = require('./lib/ojn');
const { compareChart, makeKeyMap } = require('./lib/compare');

const USAGE = `Usage: node crosscheck.js [options] CHART OJN [CHART OJN ...]

Compares each BMS CHART with the OJN converted from it (as one difficulty).
A missing OJN counts as a chart that did not convert.

  --difficulty EX|NX|HX   note section of the OJN to read (default EX)
  --keymap PRESET         tarnwell-cli's key map preset (default Scratchy)
  --map CH=LANE           as tarnwell-cli's --map; repeatable
  --random V1,V2,...      values of the #RANDOM / #SWITCH lines in the order
                          they stand (default 1 each)
  --same-cell first|last  two objects of one channel at one position: which
                          one counts (default first; the bms package keeps last)
  --tolerance-ms MS       timing tolerance (default 1)
  --unlaned-background    notes of keys the key map sends to no lane are
                          expected as background sounds at their start (what
                          tarnwell-cli's --faithful reading writes)
  --details N             lists up to N mismatches of each kind per chart
  --json FILE             writes every figure as JSON
  --quiet                 only the summary
Exit code: 0 every chart plays as BMS players time it, 1 something is off,
2 bad arguments or unreadable input.`;

function parseArgs(argv) {
  const o = { difficulty: 'EX', keymap: undefined, maps: [], random: [], sameCell: 'first', toleranceMs: 1, details: 0, json: null, quiet: false, pairs: [] };
  const positional = [];
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--help' || a === '-h') {
      console.log(USAGE);
      process.exit(0);
    } else if (a === '--difficulty') o.difficulty = value().toUpperCase();
    else if (a === '--keymap') o.keymap = value();
    else if (a === '--map') {
      const m = /^(\d+)=(-?\d+)$/.exec(value());
      if (!m) throw new Error('--map takes CH=LANE');
      o.maps.push([+m[1], +m[2]]);
    } else if (a === '--random') o.random = value().split(',').filter((s) => s !== '').map((s) => parseInt(s, 10));
    else if (a === '--same-cell') o.sameCell = value();
    else if (a === '--tolerance-ms') o.toleranceMs = +value();
    else if (a === '--details') o.details = +value();
    else if (a === '--json') o.json = value();
    else if (a === '--quiet') o.quiet = true;
    else if (a === '--unlaned-background') o.unlanedBackground = true;
    else if (a.startsWith('--')) throw new Error(`unknown option ${a}`);
    else positional.push(a);
  }
  if (positional.length === 0 || positional.length % 2 !== 0) throw new Error('give CHART OJN pairs');
  for (let i = 0; i < positional.length; i += 2) o.pairs.push([positional[i], positional[i + 1]]);
  if (!['first', 'last'].includes(o.sameCell)) throw new Error('--same-cell takes first or last');
  return o;
}

const pct = (a, b) => (b === 0 ? '-' : ((100 * a) / b).toFixed(1) + ' %');
const ms = (x) => x.toFixed(x >= 100 ? 0 : 3) + ' ms';

function featureList(f) {
  const l = [`${f.keys}K`];
  if (f.charset) l.push(f.charset);
  if (f.measureLengths) l.push(`measure lengths ${f.measureLengths}`);
  if (f.stops) l.push(`stops ${f.stops}`);
  if (f.tempoChanges) l.push(`tempo changes ${f.tempoChanges}${f.extendedTempo ? ` (08: ${f.extendedTempo})` : ''}`);
  if (f.lnobj) l.push('#LNOBJ');
  if (f.longNoteChannels) l.push(`5x/6x objects ${f.longNoteChannels}`);
  if (f.random) l.push(`#RANDOM ${f.random}`);
  if (f.invisible) l.push(`invisible ${f.invisible}`);
  if (f.mines) l.push(`mines ${f.mines}`);
  if (f.letterChannels.length) l.push(`letter channels ${f.letterChannels.join(' ')}`);
  if (f.maxBackgroundLinesPerMeasure > 1) l.push(`up to ${f.maxBackgroundLinesPerMeasure} background lines a measure`);
  return l.join(', ');
}

function printChart(name, r) {
  const out = [];
  out.push(`${name}`);
  out.push(`  features: ${featureList(r.features)}`);
  if (r.error) {
    out.push(`  ${r.error}`);
    out.push('  verdict: FAIL');
    return out.join('\n');
  }
  const c = r.result;
  const p = c.playable;
  out.push(`  notes: ${p.matched}/${p.expected} within 1 ms with their sample (${pct(p.matched, p.expected)}); missing ${p.missing} (right time, other sample ${p.wrongSample}), extra ${p.extra}, wrong lane ${p.wrongLane}`);
  const l = c.longNotes;
  out.push(`  long notes: ${l.kept}/${l.expected} kept within 1 ms (${pct(l.kept, l.expected)}), ${l.stillLong} long at any time; end off ${l.endOff}, end sample differs ${l.endSampleDiffers}, lone long-note cells ${l.loneCells}, short made long ${l.shortMadeLong}`);
  const b = c.background;
  out.push(`  background: ${b.matched}/${b.expected} (${pct(b.matched, b.expected)}); missing ${b.missing}, extra ${b.extra}`);
  out.push(`  timing error of notes (${c.timing.paired} paired with a note of their sample within 10 s; ${c.timing.offBeyondWindow} not): max ${ms(c.timing.maxErrorMs)}, mean ${ms(c.timing.meanErrorMs)}`);
  out.push(`  packages: ${c.packages.count} (header ${c.packages.headerCount}), largest ${c.packages.maxCells} cells, over 192: ${c.packages.over192}; start tempo chart ${c.startTempo.chart}, OJN header ${c.startTempo.ojn}`);
  const i = c.info;
  const dropped = Object.entries(i.droppedByKeyMap).map(([ch, n]) => `${ch}:${n}`).join(' ');
  const other = Object.entries(i.otherChannels).map(([ch, n]) => `${ch}:${n}`).join(' ');
  out.push(`  not compared: dropped by the key map ${dropped || 0}; mines ${i.mines}; other channels ${other || 0}; unterminated 5x/6x ${i.unterminatedLongNotes}; lane collisions ${i.laneCollisions}; same-cell objects ${i.sameCellCollisions}${i.skippedTempos ? `; tempos <= 0 skipped ${i.skippedTempos}` : ''}${i.randomTaken.length ? `; #RANDOM took ${i.randomTaken.map((t) => `${t.value} of ${t.of} (line ${t.line})`).join(', ')}` : ''}`);
  const d = c.details;
  const ev = (e) => `${e.time.toFixed(4)} s ${e.code || ('#' + e.sample)}${e.lane ? ' lane ' + e.lane : ''}${e.channel ? ' ch ' + e.channel : ''}`;
  if (d.missingNotes.length) out.push('    missing notes: ' + d.missingNotes.map(ev).join('; '));
  if (d.extraNotes.length) out.push('    extra notes: ' + d.extraNotes.map(ev).join('; '));
  if (d.missingBackground.length) out.push('    missing background: ' + d.missingBackground.map(ev).join('; '));
  if (d.extraBackground.length) out.push('    extra background: ' + d.extraBackground.map(ev).join('; '));
  if (d.worst.length) out.push('    worst: ' + d.worst.map((x) => `${ev(x.e)} plays at ${x.a.time.toFixed(4)} s (${(x.error * 1000).toFixed(1)} ms)`).join('; '));
  out.push(`  verdict: ${c.problems.length ? 'FAIL (' + c.problems.join('; ') + ')' : 'OK'}`);
  return out.join('\n');
}

// Adds a chart's figures to a tally (the totals or a feature's): for a chart
// that did not convert only what was expected of it. Returns the comparison,
// or null for such a chart.
function addChart(tally, r) {
  if (r.ok) tally.ok += 1;
  if (r.error) {
    tally.failedToConvert += 1;
    tally.notes[1] += r.expected.playable;
    tally.long[1] += r.expected.long;
    tally.bg[1] += r.expected.background;
    return null;
  }
  const c = r.result;
  tally.notes[0] += c.playable.matched;
  tally.notes[1] += c.playable.expected;
  tally.long[0] += c.longNotes.kept;
  tally.long[1] += c.longNotes.expected;
  tally.longAny += c.longNotes.stillLong;
  tally.bg[0] += c.background.matched;
  tally.bg[1] += c.background.expected;
  return c;
}

// Figures over all charts, and per chart feature.
function summarise(results) {
  const t = { charts: results.length, ok: 0, failedToConvert: 0, notes: [0, 0], long: [0, 0], longAny: 0, bg: [0, 0], extraNotes: 0, extraBg: 0, over192Charts: 0, maxError: 0, errSum: 0, errN: 0 };
  const features = {};
  const addFeature = (name, r) => {
    const f = features[name] || (features[name] = { charts: 0, ok: 0, notes: [0, 0], long: [0, 0], longAny: 0, bg: [0, 0], failedToConvert: 0 });
    f.charts += 1;
    addChart(f, r);
  };
  results.forEach((r) => {
    const f = r.features;
    const names = ['all charts', `${f.keys} keys`];
    if (f.charset) names.push(`charset ${f.charset}`);
    if (f.measureLengths) names.push('measure lengths (02)');
    if (f.stops) names.push('stops (09)');
    if (f.tempoChanges) names.push('tempo changes (03/08)');
    if (f.lnobj) names.push('#LNOBJ');
    if (f.longNoteChannels) names.push('long-note channels (5x/6x)');
    if (f.random) names.push('#RANDOM');
    if (f.invisible) names.push('invisible objects (3x/4x)');
    if (f.letterChannels.length) names.push('letter channels');
    if (f.maxBackgroundLinesPerMeasure > 1) names.push('layered background (01)');
    if (!f.measureLengths && !f.stops && !f.lnobj && !f.random && !f.invisible && !f.letterChannels.length && f.maxBackgroundLinesPerMeasure <= 1) names.push('none of these');
    names.forEach((n) => addFeature(n, r));
    const c = addChart(t, r);
    if (!c) return;
    t.extraNotes += c.playable.extra;
    t.extraBg += c.background.extra;
    if (c.packages.over192) t.over192Charts += 1;
    t.maxError = Math.max(t.maxError, c.timing.maxErrorMs);
    t.errSum += c.timing.meanErrorMs * c.timing.paired;
    t.errN += c.timing.paired;
  });
  return { totals: t, features };
}

function shortFeatures(f) {
  const l = [];
  if (f.measureLengths) l.push('02');
  if (f.stops) l.push('09');
  if (f.tempoChanges) l.push('03/08');
  if (f.lnobj) l.push('LNOBJ');
  if (f.longNoteChannels) l.push('5x');
  if (f.random) l.push('RANDOM');
  if (f.invisible) l.push('3x');
  if (f.letterChannels.length) l.push('letters');
  if (f.maxBackgroundLinesPerMeasure > 1) l.push(`01x${f.maxBackgroundLinesPerMeasure}`);
  return l.join(' ');
}

function printTable(results) {
  const lines = ['chart                                          keys  features                        notes      long notes  background  max error  verdict'];
  results.forEach((r) => {
    const name = path.basename(r.chart).slice(0, 46).padEnd(47);
    const head = `${name}${String(r.features.keys).padStart(4)}  ${shortFeatures(r.features).padEnd(30)}`;
    if (r.error) {
      lines.push(`${head}  ${'-'.padStart(8)}   ${'-'.padStart(9)}   ${'-'.padStart(9)}   ${'-'.padStart(8)}  no OJN`);
      return;
    }
    const c = r.result;
    const ln = c.longNotes.expected ? `${c.longNotes.kept}/${c.longNotes.expected}` : '-';
    lines.push(`${head}  ${pct(c.playable.matched, c.playable.expected).padStart(8)}   ${ln.padStart(9)}   ${pct(c.background.matched, c.background.expected).padStart(9)}   ${ms(c.timing.maxErrorMs).padStart(9)}  ${r.ok ? 'OK' : 'FAIL'}`);
  });
  return lines.join('\n');
}

function printSummary(s, results) {
  const t = s.totals;
  const lines = [];
  lines.push('== Summary');
  lines.push(printTable(results));
  lines.push('');
  lines.push(`charts: ${t.charts}, all right: ${t.ok}, did not convert: ${t.failedToConvert}`);
  lines.push(`notes within 1 ms with their sample: ${t.notes[0]}/${t.notes[1]} (${pct(t.notes[0], t.notes[1])}); extra notes ${t.extraNotes}`);
  lines.push(`long notes kept within 1 ms: ${t.long[0]}/${t.long[1]} (${pct(t.long[0], t.long[1])}); long notes at any time: ${t.longAny} (${pct(t.longAny, t.long[1])})`);
  lines.push(`background sounds within 1 ms: ${t.bg[0]}/${t.bg[1]} (${pct(t.bg[0], t.bg[1])}); extra background sounds ${t.extraBg}`);
  lines.push(`all sounds (notes and background) within 1 ms with their sample: ${pct(t.notes[0] + t.bg[0], t.notes[1] + t.bg[1])}`);
  lines.push(`timing error of notes (paired within 10 s): max ${ms(t.maxError)}, mean ${ms(t.errN ? t.errSum / t.errN : 0)}`);
  lines.push(`charts with packages over 192 cells: ${t.over192Charts}`);
  lines.push('');
  lines.push('by feature                      charts  all right  no OJN   notes    long notes  (any time)  background');
  Object.entries(s.features).forEach(([name, f]) => {
    lines.push(`${name.padEnd(32)}${String(f.charts).padStart(6)}${String(f.ok).padStart(11)}${String(f.failedToConvert).padStart(8)}   ${pct(f.notes[0], f.notes[1]).padStart(8)}   ${pct(f.long[0], f.long[1]).padStart(9)}   ${pct(f.longAny, f.long[1]).padStart(9)}   ${pct(f.bg[0], f.bg[1]).padStart(9)}`);
  });
  return lines.join('\n');
}

function main() {
  let o;
  try {
    o = parseArgs(process.argv.slice(2));
  } catch (error) {
    console.error(`crosscheck: ${error.message}\n\n${USAGE}`);
    return 2;
  }
  let keyMap;
  try {
    keyMap = makeKeyMap(o.keymap, o.maps);
  } catch (error) {
    console.error(`crosscheck: ${error.message}`);
    return 2;
  }
  const results = [];
  let unreadable = false;
  o.pairs.forEach(([chartPath, ojnPath]) => {
    const name = path.basename(chartPath);
    let chart;
    try {
      chart = readBmsChart(chartPath, { random: o.random, sameCell: o.sameCell });
    } catch (error) {
      console.error(`crosscheck: ${chartPath}: ${error.message}`);
      unreadable = true;
      return;
    }
    const expected = {
      playable: chart.playable.filter((n) => keyMap.lane(n.channel) >= 2).length,
      long: chart.playable.filter((n) => keyMap.lane(n.channel) >= 2 && n.endTime !== undefined).length,
      background: chart.background.length,
    };
    const r = { chart: chartPath, ojn: ojnPath, features: chart.features, expected };
    if (!fs.existsSync(ojnPath)) {
      r.error = 'no OJN: the chart did not convert';
    } else {
      try {
        const ojn = readOjn(ojnPath, o.difficulty);
        r.result = compareChart(chart, ojn, { keyMap, toleranceMs: o.toleranceMs, details: o.details, unlanedBackground: o.unlanedBackground });
      } catch (error) {
        r.error = `the OJN cannot be read: ${error.message}`;
      }
    }
    r.ok = !r.error && r.result.problems.length === 0;
    results.push(r);
    if (!o.quiet) console.log(printChart(name, r) + '\n');
  });
  const summary = summarise(results);
  console.log(printSummary(summary, results));
  if (o.json) {
    const strip = (r) => {
      const copy = Object.assign({}, r);
      if (copy.result) copy.result = Object.assign({}, copy.result, { details: undefined });
      return copy;
    };
    fs.writeFileSync(o.json, JSON.stringify({ keyMap: keyMap.name, difficulty: o.difficulty, charts: results.map(strip), summary }, null, 2));
  }
  if (unreadable) return 2;
  return results.every((r) => r.ok) ? 0 : 1;
}

process.exitCode = main();
