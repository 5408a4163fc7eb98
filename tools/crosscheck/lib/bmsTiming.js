'use strict';
// What a BMS player makes of a chart, worked out with Bemuse's `bms` package:
// each object's time in seconds (measure lengths, tempo changes and stops
// included), its keysound code, and its long-note span.
const fs = require('fs');
const bms = require('bms');

let detectCharset = null;
try {
  // The `bms` package's own character-set detector (a dependency of it).
  detectCharset = require('bemuse-chardet/bemuse-chardet').detect;
} catch (error) {
  detectCharset = null;
}

// ---------------------------------------------------------------------------
// Control flow. The `bms` package knows #RANDOM / #IF / #ENDIF only, and its
// #IF does not look at the enclosing branch, nor does it close a #RANDOM at
// #ENDRANDOM. This resolves every control sentence first (#RANDOM,
// #SETRANDOM, #IF, #ELSEIF, #ELSE, #ENDIF, #ENDRANDOM, #SWITCH, #SETSWITCH,
// #CASE, #SKIP, #DEF, #ENDSW, nested too) and hands the package only the
// lines of the branches taken; lines keep their numbers.
//
// Each #RANDOM and #SWITCH line takes the next of `values` in the order the
// lines stand in the file, or 1 when the list has run out.
function resolveControlFlow(text, values) {
  const lines = text.split(/\r\n|\r|\n/);
  const out = [];
  const stack = [];
  const taken = [];
  let valueIndex = 0;
  const nextValue = () => {
    const v = valueIndex < values.length ? values[valueIndex] : 1;
    valueIndex += 1;
    return v;
  };
  const active = () => stack.every((f) => f.active !== false);
  const nearestRandom = () => {
    for (let i = stack.length - 1; i >= 0; i--) if (stack[i].type === 'random') return stack[i];
    return null;
  };
  const topOf = (type) => (stack.length && stack[stack.length - 1].type === type ? stack[stack.length - 1] : null);
  // #ENDRANDOM and #ENDSW close their block and whatever is open inside it.
  const closeThrough = (type) => {
    while (stack.length) {
      if (stack.pop().type === type) break;
    }
  };

  // Takes a control line into the stack; false for any other line.
  const takeControl = (line, index) => {
    let m;
    const control = (re) => (m = re.exec(line));
    if (control(/^#(RANDOM|SETRANDOM)\s+(\d+)/i)) {
      const max = +m[2];
      const isSet = m[1].toUpperCase() === 'SETRANDOM';
      const v = isSet ? max : nextValue();
      // A #RANDOM that follows a random block at the same level without
      // #ENDRANDOM starts a new block.
      if (topOf('random')) stack.pop();
      const on = active();
      stack.push({ type: 'random', value: v });
      if (on && !isSet) taken.push({ line: index + 1, value: v, of: max });
      return true;
    }
    if (control(/^#IF\s+(\d+)/i)) {
      const r = nearestRandom();
      const hit = r !== null && r.value === +m[1];
      stack.push({ type: 'if', active: hit, taken: hit });
      return true;
    }
    if (control(/^#ELSEIF\s+(\d+)/i)) {
      const f = topOf('if');
      if (f) {
        const r = nearestRandom();
        const hit = !f.taken && r !== null && r.value === +m[1];
        f.active = hit;
        f.taken = f.taken || hit;
      }
      return true;
    }
    if (/^#ELSE$/i.test(line)) {
      const f = topOf('if');
      if (f) {
        f.active = !f.taken;
        f.taken = true;
      }
      return true;
    }
    if (/^#ENDIF$/i.test(line) || /^#END\s+IF$/i.test(line)) {
      if (topOf('if')) stack.pop();
      return true;
    }
    if (/^#ENDRANDOM$/i.test(line)) {
      closeThrough('random');
      return true;
    }
    if (control(/^#(SWITCH|SETSWITCH)\s+(\d+)/i)) {
      const isSet = m[1].toUpperCase() === 'SETSWITCH';
      const v = isSet ? +m[2] : nextValue();
      const on = active();
      stack.push({ type: 'switch', value: v, active: false, matched: false, skipping: false });
      if (on && !isSet) taken.push({ line: index + 1, value: v, of: +m[2] });
      return true;
    }
    if (control(/^#CASE\s+(\d+)/i)) {
      const f = topOf('switch');
      if (f && !f.skipping && !f.active && f.value === +m[1]) {
        f.active = true;
        f.matched = true;
      }
      return true;
    }
    if (/^#DEF$/i.test(line)) {
      const f = topOf('switch');
      if (f && !f.skipping && !f.matched) {
        f.active = true;
        f.matched = true;
      }
      return true;
    }
    if (/^#SKIP$/i.test(line)) {
      const f = topOf('switch');
      if (f && f.active) {
        f.active = false;
        f.skipping = true;
      }
      return true;
    }
    if (/^#ENDSW$/i.test(line)) {
      closeThrough('switch');
      return true;
    }
    return false;
  };

  lines.forEach((raw, index) => {
    out.push(!takeControl(raw.trim(), index) && active() ? raw : '');
  });
  return { text: out.join('\n'), taken };
}

// ---------------------------------------------------------------------------

const KEY_CHANNEL = /^[12][1-9]$/;

// Objects of a non-background channel at the same measure, fraction and
// channel: the `bms` package keeps the last one; a chart reader may keep the
// first. `sameCell` chooses, and the collisions are counted either way.
function compileChart(text, sameCell) {
  const proto = bms.BMSObjects.prototype;
  const originalAdd = proto.add;
  let collisions = 0;
  proto.add = function add(object) {
    if (object.channel !== '01') {
      const list = this._objects;
      for (let i = 0; i < list.length; i++) {
        const t = list[i];
        if (t.channel === object.channel && t.measure === object.measure && t.fraction === object.fraction) {
          collisions += 1;
          if (sameCell === 'last') list[i] = object;
          return;
        }
      }
    }
    this._objects.push(object);
  };
  try {
    const result = bms.Compiler.compile(text, { rng: () => 1 });
    return { chart: result.chart, warnings: result.warnings, collisions };
  } finally {
    proto.add = originalAdd;
  }
}

// Timing of the chart with the package's Timing, after two repairs that
// players make: `#EXBPMxx` counts as `#BPMxx`, and tempo changes to 0 or
// below are skipped (the package would divide by them).
function chartTiming(chart) {
  chart.headers.each((name, value) => {
    const m = /^exbpm(\S\S)$/.exec(name);
    if (m && chart.headers.get('bpm' + m[1]) === undefined) chart.headers.set('bpm' + m[1], value);
  });
  let skippedTempos = 0;
  const objects = chart.objects.all().filter((o) => {
    if (o.channel === '03') {
      if (parseInt(o.value, 16) > 0) return true;
      skippedTempos += 1;
      return false;
    }
    if (o.channel === '08') {
      const bpm = +chart.headers.get('bpm' + o.value);
      if (Number.isNaN(bpm) || bpm > 0) return true; // the package skips undefined ids itself
      skippedTempos += 1;
      return false;
    }
    return true;
  });
  const view = Object.create(chart);
  view.objects = { all: () => objects.slice(), allSorted: () => chart.objects.allSorted() };
  return { timing: bms.Timing.fromBMSChart(view), skippedTempos };
}

// The column the package's Notes gives a note is its (normalised) channel,
// so that the key map can be applied afterwards.
const channelAsColumn = new Proxy({}, { get: (target, channel) => String(channel).toUpperCase() });

function unterminatedLongNotes(chart) {
  const open = {};
  chart.objects.allSorted().forEach((o) => {
    const c = o.channel.toUpperCase();
    if (!/^[56][1-9]$/.test(c)) return;
    open[c] = !open[c];
  });
  return Object.keys(open).filter((c) => open[c]).length;
}

function analyseFeatures(chart, rawText, taken) {
  const channels = {};
  chart.objects.all().forEach((o) => {
    const c = o.channel.toUpperCase();
    channels[c] = (channels[c] || 0) + 1;
  });
  const has = (re) => Object.keys(channels).some((c) => re.test(c));
  const count = (re) => Object.keys(channels).filter((c) => re.test(c)).reduce((s, c) => s + channels[c], 0);
  let measureLengths = 0;
  for (let m = 0; m < 1000; m++) if (chart.timeSignatures.get(m) !== 1) measureLengths += 1;
  // Background lines per measure: layered keysounds.
  const bgLines = {};
  rawText.split(/\r\n|\r|\n/).forEach((l) => {
    const m = /^#(\d\d\d)01:/.exec(l.trim());
    if (m) bgLines[m[1]] = (bgLines[m[1]] || 0) + 1;
  });
  const maxBgLines = Object.values(bgLines).reduce((a, b) => Math.max(a, b), 0);
  const p2 = has(/^[26][1-9]$/);
  const sevenKeys = has(/^[15][89]$/) || has(/^[26][89]$/);
  // Channels with a letter (mines D1-E9 included): the ones a reader that
  // takes channels as decimal numbers stumbles on.
  const letterChannels = Object.keys(channels).filter((c) => /[A-Z]/.test(c));
  return {
    keys: (sevenKeys ? 7 : 5) * (p2 ? 2 : 1),
    measureLengths,
    stops: count(/^09$/),
    tempoChanges: count(/^0[38]$/),
    extendedTempo: count(/^08$/),
    lnobj: chart.headers.get('lnobj') !== undefined,
    longNoteChannels: count(/^[56][1-9]$/),
    random: taken.length,
    invisible: count(/^[34][1-9]$/),
    mines: count(/^[DE][1-9]$/),
    letterChannels,
    maxBackgroundLinesPerMeasure: maxBgLines,
  };
}

function readBmsChart(path, options) {
  const buffer = fs.readFileSync(path);
  const charset = detectCharset ? detectCharset(buffer) : null;
  const decoded = bms.Reader.read(buffer);
  const flow = resolveControlFlow(decoded, options.random || []);
  const { chart, collisions } = compileChart(flow.text, options.sameCell || 'first');
  const { timing, skippedTempos } = chartTiming(chart);
  const notes = bms.Notes.fromBMSChart(chart, { mapping: channelAsColumn }).all();
  const keysounds = bms.Keysounds.fromBMSChart(chart);
  const seconds = (beat) => timing.beatToSeconds(beat);

  const playable = [];
  const background = [];
  const info = { mines: 0, otherChannels: {}, droppedByKeyMap: {}, missingWav: 0 };
  notes.forEach((n) => {
    const channel = n.column;
    const sample = parseInt(n.keysound, 36);
    if (keysounds.get(n.keysound) === undefined) info.missingWav += 1;
    const event = {
      time: seconds(n.beat),
      beat: n.beat,
      sample,
      code: n.keysound.toUpperCase(),
      channel,
    };
    if (channel === '01') {
      background.push(event);
    } else if (KEY_CHANNEL.test(channel)) {
      if (n.endBeat !== undefined) {
        event.endTime = seconds(n.endBeat);
        event.endBeat = n.endBeat;
      }
      playable.push(event);
    } else if (/^[DE]/.test(channel)) {
      info.mines += 1;
    } else {
      info.otherChannels[channel] = (info.otherChannels[channel] || 0) + 1;
    }
  });
  playable.sort((a, b) => a.time - b.time);
  background.sort((a, b) => a.time - b.time);
  const features = analyseFeatures(chart, flow.text, flow.taken);
  // The detector names some charset even for plain ASCII.
  features.charset = buffer.some((b) => b >= 0x80) ? charset : 'ASCII';
  return {
    playable,
    background,
    info: Object.assign(info, {
      sameCellCollisions: collisions,
      skippedTempos,
      unterminatedLongNotes: unterminatedLongNotes(chart),
      randomTaken: flow.taken,
      startBpm: +chart.headers.get('bpm') || 60,
    }),
    features,
  };
}

module.exports = { readBmsChart, resolveControlFlow };
