'use strict';
// The cross-check checked on a chart timed by hand (test/fixtures/timing.bms:
// measure length, stop, tempo changes on 03 and 08, #LNOBJ and 5x long notes,
// layered background, #RANDOM, a dropped channel, an invisible object) and on
// OJN files written to match it, and then spoilt one way at a time.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { readBmsChart, resolveControlFlow } = require('../lib/bmsTiming');
const { readOjn } = require('../lib/ojn');
const { compareChart, makeKeyMap } = require('../lib/compare');
const { writeOjn } = require('./ojnWriter');

const FIXTURE = path.join(__dirname, 'fixtures', 'timing.bms');
const CLI = path.join(__dirname, '..', 'crosscheck.js');

// [channel, code, seconds, end seconds] worked out by hand (see the chart).
const HAND_TIMES = [
  ['11', '01', 0], ['11', '02', 0.5], ['11', '03', 1.0], ['11', '04', 1.5],
  ['12', '05', 2.0], ['12', '05', 2.75], ['13', '06', 3.0],
  ['14', '07', 3.5], ['14', '08', 4.5], ['15', '09', 5.5 + 4 / 3 * 0.5],
  ['11', '0A', 6.5], ['11', '0A', 8.5],
  ['16', '0B', 10.5], ['16', '0B', 12.5], ['16', '0B', 12.75],
  ['11', '0C', 13.0, 13.5], ['11', '0D', 14.0, 14.5],
  ['11', '10', 16.0], ['12', 'S0', 16.0], ['17', '01', 16.0],
];

const sample = (value, type) => ({ value, type: type || 0 });
const s = (value) => sample(value, 0);

// The fixture as O2Jam packages (Scratchy key map: 11-15 on lanes 3-7, 16 on
// lane 2); the stop is a slice of 1/8 measure at 24 BPM (0.25 s + 1 s).
function goodPackages() {
  return [
    { measure: 0, channel: 3, cells: [s(1), s(2), s(3), s(4)] },
    { measure: 1, channel: 0, cells: [0.75] },
    { measure: 1, channel: 4, cells: [s(5), s(5)] },
    { measure: 1, channel: 5, cells: [0, 0, s(6)] },
    { measure: 2, channel: 6, cells: [s(7), 0, s(8), 0] },
    { measure: 2, channel: 1, cells: [0, 0, 0, 0, 24, 120, 0, 0] },
    { measure: 2, channel: 7, cells: [0, 0, 0, 0, 0, s(9)] },
    { measure: 3, channel: 1, cells: [60] },
    { measure: 3, channel: 3, cells: [s(10), s(10)] },
    { measure: 4, channel: 1, cells: [0, 240] },
    { measure: 4, channel: 2, cells: [s(11), 0, s(11), s(11)] },
    { measure: 5, channel: 3, cells: [sample(12, 2), 0, sample(12, 3), 0] },
    { measure: 6, channel: 3, cells: [sample(13, 2), sample(13, 3)] },
    { measure: 7, channel: 9, cells: [s(14)] },
    { measure: 7, channel: 10, cells: [s(15), s(15)] },
    { measure: 8, channel: 3, cells: [s(36)] },
    { measure: 8, channel: 4, cells: [sample(8, 4)] }, // S0 = 1008: second bank
  ];
}

function tempFile(name, bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'crosscheck-test-'));
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

function check(packages, options) {
  const ojnPath = tempFile('chart.ojn', writeOjn(packages, 120));
  const chart = readBmsChart(FIXTURE, options || {});
  return compareChart(chart, readOjn(ojnPath, 'EX'), { keyMap: makeKeyMap('Scratchy', []) });
}

test('the bms package times the chart as worked out by hand', () => {
  const chart = readBmsChart(FIXTURE, {});
  const got = chart.playable.map((n) => [n.channel, n.code, n.time, n.endTime]);
  assert.strictEqual(got.length, HAND_TIMES.length);
  HAND_TIMES.forEach(([channel, code, time, end], i) => {
    assert.strictEqual(got[i][0], channel, `note ${i}`);
    assert.strictEqual(got[i][1], code, `note ${i}`);
    assert.ok(Math.abs(got[i][2] - time) < 1e-9, `note ${i}: ${got[i][2]} s, by hand ${time} s`);
    if (end === undefined) assert.strictEqual(got[i][3], undefined, `note ${i} is short`);
    else assert.ok(Math.abs(got[i][3] - end) < 1e-9, `note ${i} ends at ${got[i][3]} s, by hand ${end} s`);
  });
  assert.deepStrictEqual(chart.background.map((n) => [n.code, n.time]), [['0E', 15], ['0F', 15], ['0F', 15.5]]);
  assert.strictEqual(chart.playable.find((n) => n.code === 'S0').sample, 1008);
});

test('#RANDOM values choose the branch', () => {
  const chart = readBmsChart(FIXTURE, { random: [2] });
  assert.ok(chart.playable.some((n) => n.code === '11' && Math.abs(n.time - 16) < 1e-9));
  assert.ok(!chart.playable.some((n) => n.code === '10'));
});

test('the OJN reader times the packages as worked out by hand', () => {
  const ojn = readOjn(tempFile('chart.ojn', writeOjn(goodPackages(), 120)), 'EX');
  const got = ojn.playable.map((n) => [n.sample, +n.time.toFixed(9), n.endTime]);
  const expected = HAND_TIMES.filter(([ch]) => ch !== '17').map(([, code, time, end]) => [parseInt(code, 36), +time.toFixed(9), end]);
  assert.deepStrictEqual(got.sort((a, b) => a[1] - b[1] || a[0] - b[0]), expected.sort((a, b) => a[1] - b[1] || a[0] - b[0]));
  assert.deepStrictEqual(ojn.background.map((n) => [n.sample, n.time]), [[14, 15], [15, 15], [15, 15.5]]);
  assert.strictEqual(ojn.packageCount, 17);
  assert.strictEqual(ojn.over192, 0);
});

test('an OJN that plays as the chart passes', () => {
  const r = check(goodPackages());
  assert.deepStrictEqual(r.problems, []);
  assert.strictEqual(r.playable.expected, 19); // channel 17 is dropped by the key map
  assert.strictEqual(r.playable.matched, 19);
  assert.strictEqual(r.longNotes.kept, 2);
  assert.strictEqual(r.background.matched, 3);
  assert.ok(r.timing.maxErrorMs < 1e-3);
  assert.deepStrictEqual(r.info.droppedByKeyMap, { 17: 1 });
});

// One fault at a time, and the figure that must show it.
const FAULTS = [
  ['measure length dropped', (p) => p.filter((x) => x.channel !== 0), (r) => r.playable.missing > 0 && r.timing.maxErrorMs > 400],
  ['stop dropped', (p) => p.map((x) => (x.measure === 2 && x.channel === 1 ? Object.assign({}, x, { cells: [0] }) : x)), (r) => r.playable.missing === 10 && Math.abs(r.timing.maxErrorMs - 1000) < 1e-6],
  ['a sample changed', (p) => p.map((x) => (x.measure === 0 ? Object.assign({}, x, { cells: [s(1), s(2), s(3), s(5)] }) : x)), (r) => r.playable.missing === 1 && r.playable.wrongSample === 1 && r.playable.extra === 1],
  ['a note 2 ms late', (p, all) => all, (r) => r.playable.missing === 1 && r.timing.maxErrorMs > 1.9],
  ['#LNOBJ end made a short note', (p) => p.map((x) => (x.measure === 5 ? Object.assign({}, x, { cells: [s(12), 0, s(35 * 36 + 35), 0] }) : x)), (r) => r.longNotes.kept === 1 && r.playable.extra === 1],
  ['long-note end with its own sample', (p) => p.map((x) => (x.measure === 6 ? Object.assign({}, x, { cells: [sample(13, 2), sample(14, 3)] }) : x)), (r) => r.longNotes.endSampleDiffers === 1],
  ['long-note end lost', (p) => p.map((x) => (x.measure === 6 ? Object.assign({}, x, { cells: [sample(13, 2), 0] }) : x)), (r) => r.longNotes.kept === 1 && r.longNotes.loneCells === 1],
  ['a background layer lost', (p) => p.filter((x) => x.channel !== 10), (r) => r.background.missing === 2 && r.background.matched === 1],
  ['an invisible object played', (p) => p.concat([{ measure: 8, channel: 11, cells: [s(1)] }]), (r) => r.background.extra === 1],
  ['a note on another lane', (p) => p.map((x) => (x.measure === 0 ? Object.assign({}, x, { channel: 4 }) : x)), (r) => r.playable.wrongLane === 4 && r.playable.matched === 19],
  ['a package of 193 cells', (p) => p.concat([{ measure: 9, channel: 9, cells: new Array(193).fill(0) }]), (r) => r.packages.over192 === 1],
];

FAULTS.forEach(([name, spoil, shows]) => {
  test(`fault found: ${name}`, () => {
    let packages = spoil(goodPackages(), null);
    if (packages === null) {
      // 2 ms late: the last note of measure 0 moves to 1/4 + 1/1000 of
      // the measure (2 s long at 120 BPM): 1/1000 of it is 2 ms.
      packages = goodPackages().filter((x) => x.measure !== 0);
      const cells = new Array(1000).fill(0);
      cells[0] = s(1);
      cells[250] = s(2);
      cells[500] = s(3);
      cells[751] = s(4);
      packages.push({ measure: 0, channel: 3, cells });
    }
    const r = check(packages);
    assert.ok(r.problems.length > 0, 'the fault shows as a problem');
    assert.ok(shows(r), JSON.stringify({ playable: r.playable, longNotes: r.longNotes, background: r.background, timing: r.timing, packages: r.packages }));
  });
});

const FLOW_CASES = [
  ['#RANDOM takes 1 by default', '#RANDOM 2\n#IF 1\nA\n#ENDIF\n#IF 2\nB\n#ENDIF\n#ENDRANDOM\nC', [], ['A', 'C']],
  ['given values in the order the lines stand', '#RANDOM 2\n#IF 2\nA\n#ENDIF\n#RANDOM 3\n#IF 3\nB\n#ENDIF', [2, 3], ['A', 'B']],
  ['#ELSEIF and #ELSE', '#RANDOM 3\n#IF 1\nA\n#ELSEIF 2\nB\n#ELSE\nC\n#ENDIF', [3], ['C']],
  ['nested #IF inside a branch not taken', '#RANDOM 2\n#IF 2\n#RANDOM 2\n#IF 1\nA\n#ENDIF\n#ENDRANDOM\n#ENDIF\n#ENDRANDOM\nB', [1, 1], ['B']],
  ['outer branch after a nested block', '#RANDOM 2\n#IF 1\n#RANDOM 3\n#IF 3\nA\n#ENDIF\n#ENDRANDOM\n#ENDIF\n#IF 1\nB\n#ENDIF', [1, 3], ['A', 'B']],
  ['#SETRANDOM', '#SETRANDOM 2\n#IF 2\nA\n#ENDIF', [], ['A']],
  ['#SWITCH falls through until #SKIP', '#SWITCH 3\n#CASE 1\nA\n#CASE 2\nB\n#SKIP\n#CASE 3\nC\n#DEF\nD\n#ENDSW', [1], ['A', 'B']],
  ['#SWITCH #DEF', '#SWITCH 3\n#CASE 1\nA\n#SKIP\n#DEF\nD\n#ENDSW\nE', [3], ['D', 'E']],
];

FLOW_CASES.forEach(([name, text, values, kept]) => {
  test(`control flow: ${name}`, () => {
    const lines = resolveControlFlow(text, values).text.split('\n').filter((l) => l !== '');
    assert.deepStrictEqual(lines, kept);
  });
});

test('the command line: exit codes and a chart that did not convert', () => {
  const good = tempFile('good.ojn', writeOjn(goodPackages(), 120));
  const bad = tempFile('bad.ojn', writeOjn(goodPackages().filter((x) => x.channel !== 0), 120));
  const run = (...args) => spawnSync(process.execPath, [CLI, ...args], { encoding: 'utf8' });
  const ok = run(FIXTURE, good);
  assert.strictEqual(ok.status, 0, ok.stdout + ok.stderr);
  assert.match(ok.stdout, /verdict: OK/);
  assert.match(ok.stdout, /notes within 1 ms with their sample: 19\/19 \(100\.0 %\)/);
  const off = run('--details', '2', FIXTURE, bad);
  assert.strictEqual(off.status, 1);
  assert.match(off.stdout, /verdict: FAIL/);
  const none = run(FIXTURE, path.join(path.dirname(good), 'missing.ojn'));
  assert.strictEqual(none.status, 1);
  assert.match(none.stdout, /did not convert/);
  assert.strictEqual(run(FIXTURE).status, 2);
  assert.strictEqual(run('--keymap', 'Nope', FIXTURE, good).status, 2);
});
