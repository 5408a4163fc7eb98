'use strict';
// Writes a small OJN for the tests: one EX note section of the packages
// given, the NX and HX sections empty.
//   package: { measure, channel, cells }
//   cell: a number (a float on channels 0 and 1), or { value, type } for a
//   sample cell, or 0 for an empty cell.
function writeOjn(packages, startTempo) {
  const body = [];
  packages.forEach((p) => {
    const head = Buffer.alloc(8);
    head.writeInt32LE(p.measure, 0);
    head.writeUInt16LE(p.channel, 4);
    head.writeUInt16LE(p.cells.length, 6);
    body.push(head);
    p.cells.forEach((c) => {
      const cell = Buffer.alloc(4);
      if (p.channel <= 1) {
        cell.writeFloatLE(c || 0, 0);
      } else if (c) {
        cell.writeUInt16LE(c.value, 0);
        cell[3] = c.type || 0;
      }
      body.push(cell);
    });
  });
  const notes = Buffer.concat(body);
  const header = Buffer.alloc(300);
  header.write('ojn', 4, 'latin1');
  header.writeFloatLE(startTempo, 16);
  header.writeInt32LE(packages.length, 64);
  const end = 300 + notes.length;
  header.writeInt32LE(300, 284);
  header.writeInt32LE(end, 288);
  header.writeInt32LE(end, 292);
  header.writeInt32LE(end, 296);
  return Buffer.concat([header, notes]);
}

module.exports = { writeOjn };
