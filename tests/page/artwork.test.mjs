// The embedded pictures and the icon set: sizes and pixel formats that the
// native side and the installer rely on, read from the files' own headers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const COLOUR_TYPES = { 2: 'RGB', 6: 'RGBA' };

function pngHeader(file) {
  const b = fs.readFileSync(path.join(root, file));
  assert.equal(b.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', `${file} is not a PNG`);
  assert.equal(b.subarray(12, 16).toString('latin1'), 'IHDR');
  return {
    width: b.readUInt32BE(16),
    height: b.readUInt32BE(20),
    depth: b[24],
    colour: COLOUR_TYPES[b[25]] ?? `type ${b[25]}`,
    kib: Math.round(b.length / 1024),
  };
}

test('pictures have their fixed sizes and formats', () => {
  const want = [
    ['dist/background.png', 1519, 855, 'RGB'],
    ['dist/logo_velmor.png', 520, 227, 'RGBA'],
    ['icons/32x32.png', 32, 32, 'RGBA'],
    ['icons/48x48.png', 48, 48, 'RGBA'],
    ['icons/64x64.png', 64, 64, 'RGBA'],
    ['icons/128x128.png', 128, 128, 'RGBA'],
    ['icons/256x256.png', 256, 256, 'RGBA'],
  ];
  for (const [file, width, height, colour] of want) {
    const h = pngHeader(file);
    assert.deepEqual({ width: h.width, height: h.height, depth: h.depth, colour: h.colour },
      { width, height, depth: 8, colour }, file);
    assert.ok(h.kib < 1024, `${file} is ${h.kib} KiB`);
  }
  const big = pngHeader('icons/icon.png');
  assert.ok(big.width >= 256 && big.width === big.height, 'icon.png is a large square');
});

test('the ICO holds the small and the large sizes', () => {
  const b = fs.readFileSync(path.join(root, 'icons/icon.ico'));
  assert.equal(b.readUInt16LE(0), 0);
  assert.equal(b.readUInt16LE(2), 1, 'icon resource type');
  const count = b.readUInt16LE(4);
  // A width byte of 0 means 256.
  const sizes = Array.from({ length: count }, (_, i) => b[6 + 16 * i] || 256).sort((x, y) => x - y);
  for (const s of [16, 32, 48, 256]) assert.ok(sizes.includes(s), `no ${s}px entry in ${sizes}`);
});
