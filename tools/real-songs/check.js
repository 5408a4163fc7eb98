#!/usr/bin/env node
'use strict';
// Puts together what run.sh gathered in OUT and prints the results as
// Markdown: for every converted song (by `song` and by `library`) and each
// difficulty, the chart it plays, what the chart holds (read with Bemuse's
// `bms` package through ../crosscheck/lib), and what open2jam and O2Game
// make of the OJN and OJM (their dumps, see readers/); the titles and artists
// as each reader decodes them against what the songs' authors wrote
// (expected.tsv); and the timing cross-check of every chart.
//
//   node tools/real-songs/check.js OUT SONGS_DIR
//
// Exit code 0: every check passed; 1: something failed (named in the tables).
const fs = require('fs');
const path = require('path');

const here = __dirname;
const crosscheck = path.join(here, '..', 'crosscheck');
const { readBmsChart } = require(path.join(crosscheck, 'lib', 'bmsTiming'));
const iconv = require(path.join(crosscheck, 'node_modules', 'iconv-lite'));

const DIFFICULTIES = ['EX', 'NX', 'HX'];

// ---------------------------------------------------------------------------
// Reading what run.sh left in OUT.

function readLines(file) {
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n') : [];
}

// A reader's dump (readers/Open2jamDump.java, readers/o2game_dump.cpp).
function readDump(file) {
  const dump = { error: null, title: null, artist: null, samples: new Set(), names: new Map(), diffs: {} };
  if (!fs.existsSync(file)) {
    dump.error = 'no dump';
    return dump;
  }
  for (const line of readLines(file)) {
    const f = line.split('\t');
    switch (f[0]) {
      case 'error': dump.error = f.slice(1).join(' '); break;
      case 'title': dump.title = f.slice(1).join('\t'); break;
      case 'artist': dump.artist = f.slice(1).join('\t'); break;
      case 'samples':
        if (f[2]) f[2].split(',').forEach((id) => dump.samples.add(+id));
        break;
      case 'sample': dump.names.set(+f[1], f.slice(2).join('\t')); break;
      case 'diff':
        dump.diffs[f[1]] = { headerNotes: +f[2], valid: f[4] === undefined ? true : f[4] === '1', events: [] };
        break;
      case 'event': {
        // event DIFF POS TIME LANE KIND SAMPLE IN_OJM [END]
        const d = dump.diffs[f[1]];
        if (d) d.events.push({ pos: +f[2], time: +f[3], lane: f[4], kind: f[5], sample: +f[6], inOjm: f[7] === '1' });
        break;
      }
      default: break;
    }
  }
  if (!dump.error && dump.title === null) dump.error = 'empty dump';
  return dump;
}

// Per difficulty: notes on lanes (a long note once), background sounds,
// and how many of them play a sample the OJM holds.
function ojnFigures(diff) {
  const f = { notes: 0, notesSilent: 0, background: 0, backgroundSilent: 0, valid: diff ? diff.valid : false };
  if (!diff) return f;
  for (const e of diff.events) {
    if (e.kind === 'release') continue; // open2jam: the end cell of a long note
    if (e.lane === 'bg') {
      f.background += 1;
      if (!e.inOjm) f.backgroundSilent += 1;
    } else {
      f.notes += 1;
      if (!e.inOjm) f.notesSilent += 1;
    }
  }
  f.sounding = f.notes - f.notesSilent + f.background - f.backgroundSilent;
  f.silent = f.notesSilent + f.backgroundSilent;
  return f;
}

// The charts a `song` run took for EX, NX and HX, from its log.
function chartsOfSong(logFile, songDir) {
  const charts = {};
  for (const line of readLines(logFile)) {
    let m = /Parsing (EX|NX|HX) chart: "(.+?)"/.exec(line);
    if (m) {
      charts[m[1]] = m[2];
      continue;
    }
    m = /^\s*- (EX|NX|HX) chart: "(.+?)"/.exec(line);
    if (m && !charts[m[1]]) charts[m[1]] = path.join(songDir, m[2]);
  }
  return charts;
}

// ---------------------------------------------------------------------------
// The chart side.

const chartCache = new Map();

// Header values as bytes, decoded as UTF-8 (when valid and not ASCII), else
// CP932 and CP949 both (a reading with U+FFFD is left out).
function headerValue(bytes, name) {
  const re = new RegExp('^[ \\t]*#' + name + '[ \\t]+([^\\r\\n]*)', 'im');
  const m = re.exec(bytes.toString('latin1'));
  if (!m) return null;
  const raw = Buffer.from(m[1].replace(/[ \t]+$/, ''), 'latin1');
  const ascii = raw.every((b) => b < 0x80);
  if (ascii) return { raw, readings: { ASCII: raw.toString('latin1') } };
  const readings = {};
  const utf8 = raw.toString('utf8');
  if (!utf8.includes('\uFFFD')) readings['UTF-8'] = utf8;
  else {
    for (const cp of ['CP932', 'CP949']) {
      const text = iconv.decode(raw, cp);
      if (!text.includes('\uFFFD')) readings[cp] = text;
    }
  }
  return { raw, readings };
}

function chartFacts(file) {
  if (chartCache.has(file)) return chartCache.get(file);
  const facts = { file, error: null };
  try {
    const bytes = fs.readFileSync(file);
    const text = bytes.toString('latin1');
    const defined = new Set();
    const wavRe = /^[ \t]*#WAV([0-9A-Z]{2})[ \t]+\S/gim;
    let m;
    while ((m = wavRe.exec(text))) defined.add(m[1].toUpperCase());
    const chart = readBmsChart(file, {});
    const isDefined = (e) => defined.has(e.code);
    const wavFile = {};
    const wavLineRe = /^[ \t]*#WAV([0-9A-Z]{2})[ \t]+([^\r\n]*?)[ \t]*$/gim;
    while ((m = wavLineRe.exec(text))) wavFile[m[1].toUpperCase()] = Buffer.from(m[2], 'latin1');
    facts.soundEvents = chart.playable.concat(chart.background).filter(isDefined)
      .map((e) => ({ time: e.time * 1000, file: wavFile[e.code] }));
    facts.notes = chart.playable.length;
    facts.notesDefined = chart.playable.filter(isDefined).length;
    facts.background = chart.background.length;
    facts.backgroundDefined = chart.background.filter(isDefined).length;
    facts.sounds = facts.notesDefined + facts.backgroundDefined;
    facts.keys = chart.features.keys;
    facts.title = headerValue(bytes, 'TITLE');
    facts.artist = headerValue(bytes, 'ARTIST');
    const level = /^[ \t]*#PLAYLEVEL[ \t]+([^\r\n]*)/im.exec(text);
    facts.playlevel = level ? level[1].trim() : '(none)';
    facts.player = (/^[ \t]*#PLAYER[ \t]+(\d+)/im.exec(text) || [])[1] || '1';
  } catch (error) {
    facts.error = String(error.message || error);
  }
  chartCache.set(file, facts);
  return facts;
}

// ---------------------------------------------------------------------------
// Which sound is which: the song folder's sample files by content, so that a
// #WAV name, a name stored in the OJM, and identical files stored once all
// come to the same sound.

const folderCache = new Map();

function songFiles(dir) {
  if (folderCache.has(dir)) return folderCache.get(dir);
  const crypto = require('crypto');
  const byName = new Map(); // lower-case file name -> content hash
  const byStem = new Map(); // lower-case name without extension -> [content hash]
  const walk = (d, prefix) => {
    for (const entry of fs.readdirSync(d, { withFileTypes: true })) {
      const full = path.join(d, entry.name);
      const rel = prefix + entry.name;
      if (entry.isDirectory()) { walk(full, rel + '/'); continue; }
      if (!/\.(wav|ogg|mp3|flac|wma)$/i.test(entry.name)) continue;
      const hash = crypto.createHash('md5').update(fs.readFileSync(full)).digest('hex');
      byName.set(rel.toLowerCase(), hash);
      const stem = rel.toLowerCase().replace(/\.[^./]*$/, '');
      if (!byStem.has(stem)) byStem.set(stem, []);
      byStem.get(stem).push(hash);
    }
  };
  walk(dir, '');
  const files = { byName, byStem };
  folderCache.set(dir, files);
  return files;
}

// A #WAV value (bytes) to the sound it names: the file as named, else the
// same name with another extension (as players look samples up).
function soundOfWav(files, raw) {
  if (!raw) return null;
  const name = raw.toString('latin1').replace(/\\/g, '/').toLowerCase();
  if (files.byName.has(name)) return files.byName.get(name);
  const stem = files.byStem.get(name.replace(/\.[^./]*$/, ''));
  return stem ? stem[0] : null;
}

// A sample name stored in the OJM (open2jam adds ".ogg" to a name without a
// dot) to the sound of the file of that name; null when no file has it.
function soundOfOjmName(files, name) {
  if (!name) return null;
  const lower = name.toLowerCase();
  for (const candidate of [lower, lower.replace(/\.ogg$/, '')]) {
    const stem = files.byStem.get(candidate.replace(/\.(wav|ogg|mp3|flac|wma)$/, '')) || files.byStem.get(candidate);
    if (stem) return stem[0];
  }
  return null;
}

// How many of the chart's sounds a reader plays at their time (within
// `tolerance` ms) with the same sound. Readers' events carry sample ids;
// `names` (open2jam's) gives each id its stored name.
function sameSoundCount(chart, diff, names, files, tolerance) {
  if (!chart || chart.error || !diff) return null;
  const byId = new Map();
  for (const [id, name] of names) byId.set(id, soundOfOjmName(files, name));
  const played = new Map(); // sound -> sorted times
  for (const e of diff.events) {
    if (e.kind === 'release' || !e.inOjm) continue;
    const sound = byId.get(e.sample);
    if (!sound) continue;
    if (!played.has(sound)) played.set(sound, []);
    played.get(sound).push(e.time);
  }
  for (const times of played.values()) times.sort((a, b) => a - b);
  const wanted = new Map();
  for (const e of chart.soundEvents) {
    const sound = soundOfWav(files, e.file);
    if (!sound) continue;
    if (!wanted.has(sound)) wanted.set(sound, []);
    wanted.get(sound).push(e.time);
  }
  let total = 0;
  let same = 0;
  for (const [sound, times] of wanted) {
    times.sort((a, b) => a - b);
    total += times.length;
    const have = played.get(sound) || [];
    let j = 0;
    for (const t of times) {
      while (j < have.length && have[j] < t - tolerance) j++;
      if (j < have.length && Math.abs(have[j] - t) <= tolerance) {
        same++;
        j++;
      }
    }
  }
  return { same, total };
}

// ---------------------------------------------------------------------------
// The checks.

function readExpected(file) {
  const expected = {};
  for (const line of readLines(file)) {
    if (!line.trim() || line.startsWith('#')) continue;
    const [folder, title, artist] = line.split('\t');
    expected[folder] = { title, artist };
  }
  return expected;
}

const TOLERANCE_MS = 1;

function checkDifficulty(facts, dumps, files) {
  const figures = dumps.map((d) => ojnFigures(d.dump.diffs ? d.dump.diffs[facts.difficulty] : null));
  // Sample names come from open2jam's dump; both readers number the OJM's
  // records alike (reference, 1000 + reference for codec 0).
  const names = dumps[0].dump.names || new Map();
  const chart = facts.chart && !facts.chart.error ? facts.chart : null;
  const perReader = dumps.map((d, i) => {
    const f = figures[i];
    if (d.dump.error) return [d.dump.error];
    f.sameSound = sameSoundCount(chart, d.dump.diffs[facts.difficulty], names, files, TOLERANCE_MS);
    const found = [];
    if (f.notes === 0) found.push('empty');
    else if (!f.valid) found.push('not playable');
    // A lane note whose code no #WAV line defines may keep its place and play
    // nothing; any other event that plays a sample the OJM lacks is silent.
    const undefinedNotes = chart ? chart.notes - chart.notesDefined : 0;
    const silent = f.backgroundSilent + Math.max(0, f.notesSilent - undefinedNotes);
    if (silent > 0) found.push(`${silent} silent (sample not in the OJM)`);
    const lost = chart ? Math.max(0, chart.sounds - f.sounding) : 0;
    if (lost > 0) found.push(`${lost} of ${chart.sounds} sounds lost`);
    if (f.sameSound) {
      const off = f.sameSound.total - f.sameSound.same - lost;
      if (off > 0) found.push(`${off} more not within ${TOLERANCE_MS} ms with their own sample`);
    }
    return found;
  });
  const problems = [];
  if (perReader[0].join() === perReader[1].join()) {
    if (perReader[0].length) problems.push('both readers: ' + perReader[0].join(', '));
  } else {
    dumps.forEach((d, i) => {
      if (perReader[i].length) problems.push(`${d.name}: ${perReader[i].join(', ')}`);
    });
  }
  if (facts.chart && facts.chart.error) problems.push(`chart: ${facts.chart.error}`);
  if (!dumps[0].dump.error && !dumps[1].dump.error &&
      [...dumps[0].dump.samples].sort().join() !== [...dumps[1].dump.samples].sort().join()) {
    problems.push('the readers find different samples in the OJM');
  }
  return { figures, problems };
}

// ---------------------------------------------------------------------------
// Markdown.

const md = (s) => String(s === null || s === undefined ? '' : s).replace(/\|/g, '\\|');
const quote = (s) => (s === null || s === undefined ? '-' : '"' + md(s) + '"');

function readingsText(value) {
  if (!value) return '(none)';
  return Object.entries(value.readings).map(([cp, text]) => (cp === 'ASCII' ? quote(text) : `${cp} ${quote(text)}`)).join(', ') +
    (value.raw.some((b) => b >= 0x80) ? ` (${value.raw.length} bytes)` : '');
}

function main() {
  const [outArg, songsArg] = process.argv.slice(2);
  if (!outArg || !songsArg) {
    console.error('usage: node check.js OUT SONGS_DIR');
    process.exit(2);
  }
  const out = path.resolve(outArg);
  const songsDir = path.resolve(songsArg);
  const expected = readExpected(path.join(here, 'expected.tsv'));
  const meta = JSON.parse(fs.readFileSync(path.join(out, 'runs.json'), 'utf8'));

  const rows = [];
  const titleRows = [];
  let failed = false;

  for (const run of meta.runs) {
    // run: { kind: 'song'|'library', folder, dir, ojn, exit }
    const songDir = path.join(songsDir, run.folder);
    const charts = chartsOfSong(path.join(out, 'song', run.folder, 'log.txt'), songDir);
    const dumps = [
      { name: 'open2jam', dump: run.ojn ? readDump(run.ojn.replace(/\.ojn$/, '.open2jam.txt')) : { error: 'no OJN', diffs: {} } },
      { name: 'O2Game', dump: run.ojn ? readDump(run.ojn.replace(/\.ojn$/, '.o2game.txt')) : { error: 'no OJN', diffs: {} } },
    ];
    const exp = expected[run.folder] || {};
    const titleProblems = [];
    for (const d of dumps) {
      if (d.dump.error) continue;
      if (exp.title !== undefined && d.dump.title !== exp.title) titleProblems.push(`${d.name} title`);
      if (exp.artist !== undefined && d.dump.artist !== exp.artist) titleProblems.push(`${d.name} artist`);
    }
    const firstChart = charts.EX || charts.NX || charts.HX;
    const cf = firstChart ? chartFacts(firstChart) : null;
    titleRows.push({
      run, exp, dumps, cf,
      result: exp.title === undefined ? 'not checked (no expected.tsv line)' : titleProblems.length ? 'WRONG: ' + titleProblems.join(', ') : 'ok',
    });
    if (titleProblems.length) failed = true;

    for (const diff of DIFFICULTIES) {
      const chartFile = charts[diff];
      const facts = { difficulty: diff, chart: chartFile ? chartFacts(chartFile) : null };
      const { figures, problems } = checkDifficulty(facts, dumps, songFiles(songDir));
      if (run.exit !== 0) problems.unshift(`exit code ${run.exit}`);
      if (!chartFile) problems.push('no chart named in the log');
      if (problems.length) failed = true;
      rows.push({ run, diff, chartFile, facts, figures, problems, dumps });
    }
  }

  const lines = [];
  lines.push(`# Real songs through open2jam and O2Game`);
  lines.push('');
  lines.push(`Converter: \`${meta.cli}\`${meta.version ? ` (${md(meta.version)})` : ''}; songs: \`${songsDir}\`; ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC.`);
  lines.push('');
  lines.push('## Titles and artists');
  lines.push('');
  lines.push('What the authors wrote (expected.tsv, checked by hand against each chart\'s header bytes and read-me) against what each reader shows. "Chart header" is the first chart\'s #TITLE / #ARTIST: its bytes decoded every way that decodes without error.');
  lines.push('');
  lines.push('| Song | Run | Expected title / artist | Chart header title / artist | open2jam shows | O2Game shows | Result |');
  lines.push('| --- | --- | --- | --- | --- | --- | --- |');
  for (const t of titleRows) {
    const shows = (d) => (d.dump.error ? md(d.dump.error) : `${quote(d.dump.title)} / ${quote(d.dump.artist)}`);
    lines.push(`| ${md(t.run.folder)} | ${t.run.kind} | ${t.exp.title !== undefined ? `${quote(t.exp.title)} / ${quote(t.exp.artist)}` : '-'} | ${t.cf ? `${readingsText(t.cf.title)} / ${readingsText(t.cf.artist)}` : '-'} | ${shows(t.dumps[0])} | ${shows(t.dumps[1])} | ${md(t.result)} |`);
  }
  lines.push('');
  lines.push('## Notes and samples, per difficulty');
  lines.push('');
  lines.push("Chart side (Bemuse's `bms` package): *notes* on key channels 11-19/21-29 (a long note once), *sounds* = notes and background (01) objects whose code a #WAV line defines; *no #WAV* = those whose code none defines (a note of them may stay silent, a background object of them should be left out). Reader side: *notes* on the seven lanes (a long note once), *silent* = notes and background sounds whose sample the OJM does not hold, *sounding* = notes and background sounds that play a sample of the OJM, *own sample* = the chart's sounds that the reader plays within 1 ms of their time (Bemuse's timing) with the sample file the #WAV line names (files compared by content, so identical files stored once and `.wav` names found as `.ogg` count; the sample names in the OJM lead to the files). A sound is lost when a reader has fewer sounding events than the chart has sounds.");
  lines.push('');
  lines.push('| Song | Run | Diff | Chart (level, keys) | Chart notes | Chart sounds | No #WAV (notes / bg) | open2jam notes / silent / sounding / own sample | O2Game notes / silent / sounding / own sample | Result |');
  lines.push('| --- | --- | --- | --- | ---: | ---: | ---: | --- | --- | --- |');
  for (const r of rows) {
    const c = r.facts.chart;
    const chartText = r.chartFile ? `${md(path.basename(r.chartFile))} (${c && !c.error ? `${md(c.playlevel)}, ${c.keys}k${c.player !== '1' ? `, #PLAYER ${c.player}` : ''}` : 'unread'})` : '-';
    const fig = (f, d) => (d.dump.error ? 'n/a' : `${f.notes} / ${f.silent} / ${f.sounding} / ${f.sameSound ? f.sameSound.same : '-'}`);
    lines.push(`| ${md(r.run.folder)} | ${r.run.kind} | ${r.diff} | ${chartText} | ${c && !c.error ? c.notes : '-'} | ${c && !c.error ? c.sounds : '-'} | ${c && !c.error ? `${c.notes - c.notesDefined} / ${c.background - c.backgroundDefined}` : '-'} | ${fig(r.figures[0], r.dumps[0])} | ${fig(r.figures[1], r.dumps[1])} | ${r.problems.length ? md(r.problems.join('; ')) : 'ok'} |`);
  }
  lines.push('');
  const cc = path.join(out, 'crosscheck.txt');
  if (fs.existsSync(cc)) {
    const text = fs.readFileSync(cc, 'utf8');
    const at = text.indexOf('== Summary');
    lines.push('## Timing: every chart against an independent BMS reader (tools/crosscheck, `convert --faithful`)');
    lines.push('');
    lines.push('```');
    lines.push((at >= 0 ? text.slice(at) : text).trimEnd());
    lines.push('```');
    if (meta.crosscheckExit !== 0) failed = true;
  }
  lines.push('');
  lines.push(failed ? '**Result: some checks failed (see the tables).**' : '**Result: every check passed.**');
  console.log(lines.join('\n'));
  process.exit(failed ? 1 : 0);
}

main();
