// The page in a real browser (Debian's chromium, driven by playwright-core), served on
// loopback, checked against the native build: every sample picture's pixels against the
// native decode read back by an independent BMP reader (Pillow), every archive's table
// against `velmorin list --json`, downloads byte for byte against `velmorin extract`.
//
//   node --test tests/web/browser.test.mjs
// Settings: VELMORIN_NATIVE (default build/native), VELMORIN_PAGE (default build/wasm/page),
// CHROMIUM (default: chromium on PATH), VELMORIN_WEB_SCREENSHOT=FILE to also write the
// screenshot of the README.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serve } from '../../web/server.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const native = resolve(process.env.VELMORIN_NATIVE ?? join(root, 'build/native'));
const pageDir = resolve(process.env.VELMORIN_PAGE ?? join(root, 'build/wasm/page'));
const velmorin = join(native, 'velmorin');
// Debian's python3, which has Pillow (python3-pil), before any other on PATH.
const python = process.env.PYTHON ?? (existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (existsSync(join(dir, name))) return join(dir, name);
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

function run(args, options = {}) {
  return execFileSync(velmorin, args, { maxBuffer: 1 << 28, ...options });
}

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// RGBA hashes of BMP or PNG files as Pillow reads them, by file name.
function pillowHashes(files) {
  const script = [
    'import hashlib, json, sys',
    'from PIL import Image',
    'out = {}',
    'for f in sys.argv[1:]:',
    '    out[f] = hashlib.sha256(Image.open(f).convert("RGBA").tobytes()).hexdigest()',
    'print(json.dumps(out))',
  ].join('\n');
  return JSON.parse(execFileSync(python, ['-c', script, ...files], { maxBuffer: 1 << 26 }).toString());
}

let work;
let samples;
let server;
let browser;
let page;
let baseUrl;
const pictures = [];   // {file, name, info, hash}: every sample picture
const archives = [];   // {file, name, listing}
const entryHashes = new Map();  // "ARCHIVE/ENTRY" -> native hash

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'velmorin-web-'));
  samples = join(work, 'samples');
  run(['samples', samples]);
  const names = readdirSync(samples).sort();
  const bmps = [];
  for (const name of names) {
    const file = join(samples, name);
    const info = run(['info', file]).toString().trim().slice(file.length + 2);
    if (info.includes('(archplug)')) {
      archives.push({ file, name, listing: JSON.parse(run(['list', '--json', file]).toString()) });
    } else {
      const bmp = join(work, `${name}.bmp`);
      run(['convert', file, '--format', 'bmp', '-o', bmp, '-q']);
      bmps.push(bmp);
      pictures.push({ file, name, info, bmp });
    }
  }
  for (const a of archives) {
    const dir = join(work, `${a.name}-entries`);
    run(['convert', a.file, '--format', 'bmp', '-k', '-d', dir, '-q']);  // -k: entries that share a stem
    for (const e of a.listing.entries) {
      const stem = e.name.replace(/\.[^.]*$/, '');
      const bmp = [join(dir, `${e.name}.bmp`), join(dir, `${stem}.bmp`)].find(existsSync);
      if (bmp) entryHashes.set(`${a.name}/${e.name}`, bmp);
    }
  }
  const hashes = pillowHashes([...bmps, ...entryHashes.values()]);
  for (const p of pictures) p.hash = hashes[p.bmp];
  for (const [key, bmp] of entryHashes) entryHashes.set(key, hashes[bmp]);

  server = await serve(pageDir);
  baseUrl = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({
    executablePath: findChromium(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  page = await browser.newPage({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.problems = problems;
  await page.goto(baseUrl);
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// Opens files through the page's file picker and waits until the page has shown them.
async function open(...files) {
  const before = Number(await page.evaluate(() => document.body.dataset.opened ?? 0));
  await page.setInputFiles('#pick', files);
  await page.waitForFunction((n) => Number(document.body.dataset.opened ?? 0) >= n, before + files.length);
}

// SHA-256 of the canvas's RGBA pixels, as the page shows them.
function canvasHash(selector) {
  return page.evaluate(async (sel) => {
    const c = document.querySelector(sel);
    const pixels = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const digest = await crypto.subtle.digest('SHA-256', pixels);
    return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
  }, selector);
}

const text = (selector) => page.locator(selector).innerText();

describe('pictures', () => {
  test('every sample kind and depth shows the pixels the native build decodes', async () => {
    assert.ok(pictures.length >= 11, `only ${pictures.length} sample pictures`);
    for (const p of pictures) {
      await open(p.file);
      assert.equal(await page.locator('#message').isHidden(), true, `${p.name}: ${await text('#message')}`);
      assert.equal(await text('#picture-name'), p.name);
      // "CMP picture, 120 x 120, 16-bit (pictplug)" from the CLI; the page says the same.
      const [, kindAndSize, depth] = p.info.match(/^(.*), (\d+)-bit \(pictplug\)$/);
      const facts = await text('#picture-facts');
      assert.ok(facts.startsWith(`${kindAndSize.replace(' x ', ' × ')}, ${depth}-bit`), `${p.name}: "${facts}" for "${p.info}"`);
      assert.equal(await canvasHash('#picture-canvas'), p.hash, `${p.name}: pixels differ from the native decode`);
    }
  });

  test('fitted to the window, 1:1 on request', async () => {
    const big = pictures.find((p) => p.name === 'SUNSET.AMP');
    await open(big.file);
    await page.setViewportSize({ width: 120, height: 900 });
    await page.evaluate(() => window.dispatchEvent(new Event('resize')));
    const fitted = await page.locator('#picture-canvas').boundingBox();
    const natural = await page.evaluate(() => document.querySelector('#picture-canvas').width);
    assert.ok(fitted.width < natural && fitted.width <= 120, `fitted width ${fitted.width} of ${natural}`);
    await page.click('#zoom');
    const actual = await page.locator('#picture-canvas').boundingBox();
    assert.equal(Math.round(actual.width), natural);
    await page.click('#zoom');
    await page.setViewportSize({ width: 1280, height: 900 });
  });

  test('saved as PNG, the same pixels', async () => {
    const p = pictures.find((q) => q.name === 'RINGS.CP2');
    await open(p.file);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-png')]);
    assert.equal(download.suggestedFilename(), 'RINGS.png');
    const png = join(work, 'saved.png');
    await download.saveAs(png);
    assert.equal(pillowHashes([png])[png], p.hash);
  });
});

// A CP2 of gradients, `width` x `height`, 24-bit with compressed pixels, written by `velmorin encode`.
function gradientPicture(name, width, height) {
  const file = join(work, name);
  if (existsSync(file)) return file;
  const png = join(work, `${name}.png`);
  execFileSync(python, ['-c', [
    'import sys',
    'from PIL import Image',
    `w, h = ${width}, ${height}`,
    'r = Image.radial_gradient("L").resize((w, h))',
    'g = Image.linear_gradient("L").resize((w, h))',
    'b = g.transpose(Image.Transpose.ROTATE_90).resize((w, h))',
    'Image.merge("RGB", (r, g, b)).save(sys.argv[1], compress_level=1)',
  ].join('\n'), png]);
  run(['encode', png, file, '--depth', '24', '--compress']);
  rmSync(png);
  return file;
}

describe('a large picture', () => {
  test('8000 x 6000 decodes in the worker: the page runs on, the bar follows the rows', async () => {
    const file = gradientPicture('LARGE.CP2', 8000, 6000);
    const bmp = join(work, 'LARGE.bmp');
    run(['convert', file, '--format', 'bmp', '-o', bmp, '-q']);
    const expected = pillowHashes([bmp])[bmp];
    rmSync(bmp);

    // The bar: every value it takes is noted as it is set (each progress message is a task of
    // its own, and the observer runs after each). The page: a timer on its thread counts its turns
    // while the status shows, which it gets only if the page keeps running during the decoding.
    // Neither depends on how fast this machine decodes.
    await page.evaluate(() => {
      const bar = document.querySelector('#progress');
      const status = document.querySelector('#status');
      window.barValues = [];
      window.barTicks = 0;
      window.barObserver = new MutationObserver(() => {
        if (bar.hasAttribute('value') && bar.value > 0 && bar.value < bar.max) window.barValues.push(bar.value);
      });
      window.barObserver.observe(bar, { attributes: true, attributeFilter: ['value'] });
      window.barTimer = setInterval(() => { if (!status.hidden) window.barTicks += 1; }, 2);
    });
    await open(file);
    const { values, ticks } = await page.evaluate(() => {
      clearInterval(window.barTimer);
      window.barObserver.disconnect();
      return { values: window.barValues, ticks: window.barTicks };
    });
    assert.ok(ticks >= 5, `the page ran ${ticks} timer turns while the picture decoded`);
    assert.ok(new Set(values).size >= 3, `the bar took ${new Set(values).size} values during the decoding`);
    assert.ok(values.every((v, k) => k === 0 || v >= values[k - 1]), `the bar went back: ${values}`);
    assert.equal(await text('#picture-facts'), 'CP2 picture, 8000 × 6000, 24-bit');
    assert.equal(await canvasHash('#picture-canvas'), expected);
  });
});

describe('archives', () => {
  test('the table is what `velmorin list --json` lists, and the gallery holds every picture', async () => {
    assert.equal(archives.length, 3);
    for (const a of archives) {
      await open(a.file);
      assert.equal(await page.locator('#message').isHidden(), true, `${a.name}: ${await text('#message')}`);
      const rows = await page.$$eval('#entries tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
      const table = rows.map(([name, size, position]) => ({
        name, size: Number(size.replaceAll(',', '')), position: Number(position),
      }));
      assert.deepEqual(table, a.listing.entries, a.name);
      await page.waitForFunction(() => document.querySelector('#gallery').dataset.complete === 'true');
      const tiles = await page.locator('#gallery button canvas').count();
      const expected = a.listing.entries.filter((e) => entryHashes.has(`${a.name}/${e.name}`)).length;
      assert.equal(tiles, expected, `${a.name}: thumbnails`);
    }
  });

  test('a thumbnail opens its picture full size, with the native pixels', async () => {
    const a = archives.find((x) => x.name === 'GALLERYZ.CLA');
    await open(a.file);
    await page.waitForFunction(() => document.querySelector('#gallery').dataset.complete === 'true');
    const tiles = page.locator('#gallery button');
    const count = await tiles.count();
    for (let i = 0; i < count; i++) {
      const name = (await tiles.nth(i).getAttribute('title')).replace(/^Open /, '');
      await tiles.nth(i).click();
      await page.waitForFunction((n) => document.querySelector('#picture-name').textContent === n
        && document.body.dataset.busy === '0', name);
      assert.equal(await canvasHash('#picture-canvas'), entryHashes.get(`${a.name}/${name}`), name);
    }
  });

  test('an entry downloads byte for byte', async () => {
    for (const a of archives) {
      await open(a.file);
      for (const e of a.listing.entries.filter((x) => !entryHashes.has(`${a.name}/${x.name}`)).concat(a.listing.entries[0])) {
        const row = page.locator('#entries tbody tr').filter({ has: page.locator('td:first-child', { hasText: e.name }) }).first();
        const [download] = await Promise.all([page.waitForEvent('download'), row.locator('button').click()]);
        assert.equal(download.suggestedFilename(), e.name);
        const saved = join(work, 'download.bin');
        await download.saveAs(saved);
        const expected = run(['extract', a.file, e.name, '-C', '-']);
        assert.equal(sha256(readFileSync(saved)), sha256(expected), `${a.name}: ${e.name}`);
      }
    }
  });
});

describe('damaged and unsupported files', () => {
  const message = () => text('#message');
  // Each row: the file, what it is, and what the page must show for it.
  const rows = () => {
    const tiles = readFileSync(join(samples, 'TILES.CP2'));  // 8-bit: a colour table follows the header
    const cla = readFileSync(join(samples, 'GALLERY.CLA'));
    return [
      { name: 'CUT.CP2', what: 'an 8-bit CP2 cut off in its colour table', bytes: tiles.subarray(0, 100),
        shows: async () => assert.equal(await message(),
          'CUT.CP2: its data ends early (100 of 1064 bytes present): unknown format (result 2)') },
      { name: 'ROWS.CP2', what: 'a CP2 cut off in its rows: the rows that are there, then zeros', bytes: tiles.subarray(0, 1500),
        shows: async () => {
          assert.equal(await message(),
            'ROWS.CP2: its data ends early (1500 of 1908 bytes present); the rest of the picture is left blank');
          assert.match(await text('#picture-facts'), /^CP2 picture, 128 × 96, 8-bit/);
        } },
      { name: 'NOTES.TXT', what: 'a text file', bytes: Buffer.from('just some notes\n'),
        shows: async () => assert.equal(await message(), 'NOTES.TXT: not read by archplug or pictplug: unknown format (result 2)') },
      { name: 'EMPTY.CP2', what: 'an empty file', bytes: Buffer.alloc(0),
        shows: async () => assert.equal(await message(), 'EMPTY.CP2: not read by archplug or pictplug: unknown format (result 2)') },
      { name: 'HEADER.CLA', what: 'a CLA header whose directory is missing', bytes: cla.subarray(0, 32),
        shows: async () => assert.match(await text('#archive-facts'), /^CLA archive, 0 entries/) },
      { name: 'SHORT.CLA', what: 'a CLA cut off inside its fifth entry', bytes: cla.subarray(0, 130000),
        shows: async () => {
          assert.match(await message(), /^SHORT\.CLA: the archive ends before these 8 entries do \(TILES\.CMP, TILES\.GMP, .*README\.TXT\); the missing bytes read as zeros$/);
          assert.equal(await page.locator('#entries tr.incomplete').count(), 8);
        } },
    ];
  };

  test('each gives a readable message, never a blank page', async () => {
    for (const row of rows()) {
      const file = join(work, row.name);
      writeFileSync(file, row.bytes);
      await open(file);
      assert.equal(await page.locator('header h1').isVisible(), true, row.what);
      await row.shows();
    }
  });

  test('no script error on the way', () => {
    assert.deepEqual(page.problems, []);
  });
});

describe('the limits of the page', () => {
  // A page of its own, so that its module's memory holds nothing of the tests before.
  let fresh;
  before(async () => {
    fresh = await browser.newPage();
    await fresh.goto(baseUrl);
  });
  after(() => fresh?.close());
  const openFresh = async (file) => {
    const before = Number(await fresh.evaluate(() => document.body.dataset.opened ?? 0));
    await fresh.setInputFiles('#pick', file);
    await fresh.waitForFunction((n) => Number(document.body.dataset.opened ?? 0) > n, before);
  };
  const memory = () => fresh.evaluate(async () => {
    const { decoder } = await import(new URL('app.js', location.href));
    return (await decoder.call('memory')).bytes;
  });

  test('a picture above the pixel limit is refused in words before anything is allocated for it', async () => {
    const start = await memory();
    // Each row: width and height in a 32-byte CP2 header (24-bit, stored) with no pixels after it.
    for (const [width, height, words] of [
      [16384, 16384, '16384 x 16384 is 256 Mpixel, above the limit of 128 Mpixel'],
      [30000, 30000, '30000 x 30000 is 858 Mpixel, above the limit of 128 Mpixel'],
    ]) {
      const header = Buffer.alloc(32);
      header.write('CP2\0', 0, 'latin1');
      header.writeInt32LE(width, 4);
      header.writeInt32LE(height, 8);
      header.writeInt32LE(24, 12);
      header.writeInt32LE(-width * 3, 16);
      const file = join(work, `HUGE${width}.CP2`);
      writeFileSync(file, header);
      await openFresh(file);
      assert.equal(await fresh.locator('#message').innerText(), `HUGE${width}.CP2: ${words}`);
    }
    assert.ok(await memory() - start < 16 << 20, `the module's memory grew from ${start} to ${await memory()} bytes`);
  });

  test('an archive of 64 slots claiming 256 MiB each opens by their heads alone, plain and in SZDD', async (t) => {
    const dir = join(work, 'claims');
    const { mkdirSync } = await import('node:fs');
    mkdirSync(dir, { recursive: true });
    const names = Array.from({ length: 64 }, (_, i) => `E${i}.BIN`);
    for (const n of names) writeFileSync(join(dir, n), 'x');
    const file = join(work, 'CLAIMS.CLA');
    run(['pack', file, ...names.map((n) => join(dir, n))]);
    // Every slot claims 256 MiB, and nothing of any entry is there: 2,080 bytes of header and slots.
    const claims = readFileSync(file).subarray(0, 32 + 64 * 32);
    for (let slot = 0; slot < 64; slot++) claims.writeUInt32LE(256 << 20, 32 + 32 * slot + 20);
    writeFileSync(file, claims);
    execFileSync('mscompress', [file]);  // CLAIMS.CLA_: the same archive in an SZDD container
    const start = await memory();
    for (const f of [file, `${file}_`]) {
      const began = Date.now();
      await openFresh(f);
      await fresh.waitForFunction(() => document.querySelector('#gallery').dataset.complete === 'true');
      t.diagnostic(`${f}: shown in ${Date.now() - began} ms`);
      assert.equal(await fresh.locator('#entries tbody tr.incomplete').count(), 64);
      assert.match(await fresh.locator('#message').innerText(), /the archive ends before these 64 entries do/);
      assert.equal(await fresh.locator('#gallery button').count(), 0);
    }
    assert.ok(await memory() - start < 16 << 20, `the module's memory grew from ${start} to ${await memory()} bytes`);
  });

  test('the gallery looks into the first 256 entries and says so', async () => {
    // 300 entries, the last a picture: past what the gallery looks into.
    const dir = join(work, 'many');
    const { mkdirSync, copyFileSync } = await import('node:fs');
    mkdirSync(dir, { recursive: true });
    const paths = Array.from({ length: 299 }, (_, i) => join(dir, `N${i}.TXT`));
    for (const f of paths) writeFileSync(f, 'x');
    copyFileSync(join(samples, 'TILES.CP2'), join(dir, 'LAST.CP2'));
    const file = join(work, 'MANY.CLA');
    run(['pack', file, ...paths, join(dir, 'LAST.CP2')]);
    await openFresh(file);
    await fresh.waitForFunction(() => document.querySelector('#gallery').dataset.complete === 'true');
    assert.equal(await fresh.locator('#entries tbody tr').count(), 300);
    assert.equal(await fresh.locator('#gallery button').count(), 0);
    assert.equal(await fresh.locator('#gallery-note').innerText(),
      'The gallery shows the pictures among the first 256 of the 300 entries.');
  });
});

describe('a browser without WebAssembly SIMD', () => {
  test('is told once, in words, that the page cannot run in it', async () => {
    const p = await browser.newPage();
    try {
      await p.addInitScript(() => { WebAssembly.validate = () => false; });
      await p.goto(baseUrl);
      assert.equal(await p.locator('#message').innerText(),
        'This browser cannot run the page: it lacks WebAssembly SIMD, which every current browser has.');
    } finally {
      await p.close();
    }
  });
});

describe('the page for everyone', () => {
  // Each test on a page of its own, started as a user starts it.
  const fresh = async (options = {}) => {
    const p = await browser.newPage({ acceptDownloads: true, viewport: { width: 1280, height: 900 }, ...options });
    p.problems = [];
    p.on('pageerror', (e) => p.problems.push(String(e)));
    await p.goto(baseUrl);
    return p;
  };
  const openIn = async (p, ...files) => {
    const before = Number(await p.evaluate(() => document.body.dataset.opened ?? 0));
    await p.setInputFiles('#pick', files);
    await p.waitForFunction((n) => Number(document.body.dataset.opened ?? 0) >= n, before + files.length);
  };
  const galleryDone = (p) => p.waitForFunction(() => document.querySelector('#gallery').dataset.complete === 'true');
  const sample = (name) => join(samples, name);
  const axe = join(root, 'tests/web/node_modules/axe-core/axe.min.js');

  test('axe-core finds nothing serious or critical: empty, a picture, an archive, an error, light and dark', async () => {
    const notes = join(work, 'NOTES.TXT');
    writeFileSync(notes, 'just some notes\n');
    for (const colorScheme of ['light', 'dark']) {
      const p = await fresh({ colorScheme });
      const states = [
        ['the empty page', async () => {}],
        ['a picture', () => openIn(p, sample('RINGS.CP2'))],
        ['an archive', async () => { await openIn(p, sample('GALLERYZ.CLA')); await galleryDone(p); }],
        ['an error', () => openIn(p, notes)],
      ];
      for (const [state, reach] of states) {
        await reach();
        await p.addScriptTag({ path: axe });
        const violations = await p.evaluate(async () => (await window.axe.run(document)).violations
          .filter((v) => v.impact === 'serious' || v.impact === 'critical')
          .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
        assert.deepEqual(violations, [], `${state} (${colorScheme})`);
      }
      await p.close();
    }
  });

  test('Tab reaches open, each thumbnail and each control, each with a visible focus; Enter opens a thumbnail', async () => {
    const p = await fresh();
    const tabThrough = async (count) => {
      const seen = [];
      for (let i = 0; i < count; i++) {
        await p.keyboard.press('Tab');
        seen.push(await p.evaluate(() => {
          const e = document.activeElement;
          if (e === document.body) return null;  // past the last stop, before the first
          const style = getComputedStyle(e);
          return { id: e.id, label: e.getAttribute('aria-label') ?? e.textContent.trim().replace(/\s+/g, ' '), outline: style.outlineStyle };
        }));
      }
      return seen.filter((s) => s !== null);
    };
    const first = await tabThrough(1);
    assert.equal(first[0].id, 'open', 'the first stop is Open files');
    await openIn(p, sample('GALLERYZ.CLA'));
    await galleryDone(p);
    await p.focus('#open');
    const stops = await tabThrough(60);
    assert.ok(stops.every((s) => s.outline !== 'none'), `a stop without a visible focus: ${JSON.stringify(stops.find((s) => s.outline === 'none'))}`);
    const labels = stops.map((s) => s.label);
    const tiles = await p.$$eval('#gallery button', (bs) => bs.map((b) => b.textContent.trim().replace(/\s+/g, ' ')));
    assert.ok(tiles.length >= 11);
    for (const tile of tiles) assert.ok(labels.includes(tile), `Tab never reaches "${tile}"`);
    assert.ok(labels.includes('Download all (zip)') && labels.includes('Close GALLERYZ.CLA'));
    assert.ok(labels.some((l) => l.startsWith('Download ')), 'an entry\'s Download');
    // A thumbnail opens by the keyboard, and then every picture control is reached.
    await p.focus('#gallery button');
    await p.keyboard.press('Enter');
    await p.waitForFunction(() => !document.querySelector('#picture-view').hidden && document.body.dataset.busy === '0');
    assert.match(await p.getAttribute('#picture-canvas', 'aria-label'), /^SUNSET\.AMP: AMP picture, 160 × 120, 24-bit$/);
    await p.focus('#open');
    const controls = (await tabThrough(30)).map((s) => s.id);
    for (const id of ['next', 'zoom-out', 'zoom', 'zoom-in', 'save-png', 'picture-frame']) {
      assert.ok(controls.includes(id), `Tab never reaches #${id}`);
    }
    await p.close();
  });

  test('at 320 and 375 px nothing scrolls sideways and a fitted picture lies inside the window', async () => {
    const tall = gradientPicture('TALL.CP2', 600, 1400);
    for (const width of [320, 375]) {
      const p = await fresh({ viewport: { width, height: 640 } });
      const sideways = () => p.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.equal(await sideways(), 0, `${width} px: the empty page`);
      await openIn(p, sample('GALLERY.CLA'));
      await galleryDone(p);
      assert.equal(await sideways(), 0, `${width} px: an archive`);
      await openIn(p, tall);
      assert.equal(await sideways(), 0, `${width} px: a picture`);
      await p.locator('#picture-frame').scrollIntoViewIfNeeded();
      await p.evaluate(() => document.querySelector('#picture-frame').scrollIntoView({ block: 'start' }));
      const box = await p.locator('#picture-canvas').boundingBox();
      assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= width && box.y + box.height <= 640,
        `${width} px: the fitted picture at ${JSON.stringify(box)}`);
      await p.close();
    }
  });

  test('dark colours under the dark scheme, light ones under the light', async () => {
    // Relative luminance of a computed colour.
    const luminance = (css) => {
      const [r, g, b] = css.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
        const c = v / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    for (const [colorScheme, dark] of [['dark', true], ['light', false]]) {
      const p = await fresh({ colorScheme });
      await openIn(p, sample('GALLERY.CLA'));
      const colours = await p.evaluate(() => ({
        page: getComputedStyle(document.documentElement).backgroundColor,
        text: getComputedStyle(document.body).color,
        table: getComputedStyle(document.querySelector('#entries')).backgroundColor,
        button: getComputedStyle(document.querySelector('#open')).backgroundColor,
      }));
      for (const [what, colour] of Object.entries(colours)) {
        const l = luminance(colour);
        const ok = what === 'text' ? (dark ? l > 0.6 : l < 0.1) : (dark ? l < 0.05 : l > 0.8);
        assert.ok(ok, `${colorScheme}: ${what} is ${colour}`);
      }
      await p.close();
    }
  });

  test('next and previous by buttons, arrow keys and a swipe; zoom past 1:1 by buttons, keys and the wheel; a zoomed picture pans', async () => {
    const p = await fresh();
    await openIn(p, sample('GALLERYZ.CLA'));
    await galleryDone(p);
    const names = await p.$$eval('#gallery button', (bs) => bs.map((b) => b.title.replace(/^Open /, '')));
    const shows = (name) => p.waitForFunction((n) => document.querySelector('#picture-name').textContent === n
      && document.body.dataset.busy === '0', name);
    await p.locator('#gallery button').first().click();
    await shows(names[0]);
    assert.equal(await p.isDisabled('#previous'), true);
    await p.click('#next');
    await shows(names[1]);
    await p.keyboard.press('ArrowRight');
    await shows(names[2]);
    await p.keyboard.press('ArrowLeft');
    await shows(names[1]);
    await p.click('#previous');
    await shows(names[0]);
    // A swipe to the left on a fitted picture: the next one.
    const frame = await p.locator('#picture-frame').boundingBox();
    const y = frame.y + frame.height / 2;
    await p.mouse.move(frame.x + frame.width / 2 + 100, y);
    await p.mouse.down();
    await p.mouse.move(frame.x + frame.width / 2 - 100, y, { steps: 5 });
    await p.mouse.up();
    await shows(names[1]);

    const width = () => p.locator('#picture-canvas').evaluate((c) => c.getBoundingClientRect().width);
    const natural = await p.locator('#picture-canvas').evaluate((c) => c.width);
    await p.click('#zoom');
    assert.equal(Math.round(await width()), natural, '1:1');
    await p.click('#zoom-in');
    await p.keyboard.press('+');
    await p.keyboard.press('+');
    assert.ok(await width() > natural * 1.9, `zoomed in: ${await width()} of ${natural}`);
    await p.keyboard.press('-');
    const afterKeys = await width();
    await p.mouse.move(frame.x + 50, y);
    await p.keyboard.down('Control');
    await p.mouse.wheel(0, -100);
    await p.keyboard.up('Control');
    assert.ok(await width() > afterKeys, 'Ctrl + wheel zooms in');
    for (let i = 0; i < 8; i++) await p.keyboard.press('+');  // wider and taller than the frame
    const scrolled = () => p.locator('#picture-frame').evaluate((f) => [f.scrollLeft, f.scrollTop]);
    const before = await scrolled();
    await p.mouse.move(frame.x + frame.width / 2, y);
    await p.mouse.down();
    await p.mouse.move(frame.x + frame.width / 2 - 80, y - 30, { steps: 4 });
    await p.mouse.up();
    const after = await scrolled();
    assert.ok(after[0] > before[0] && after[1] > before[1], `dragged: scrolled from ${before} to ${after}`);
    assert.equal(await p.locator('#picture-name').innerText(), names[1], 'a drag on a zoomed picture pans, it does not swipe');
    await p.keyboard.press('0');
    assert.ok(await width() <= natural, 'fitted again');
    await p.close();
  });

  test('Download all: a zip that unzip -t passes, entry for entry what velmorin extract writes', async () => {
    const p = await fresh();
    for (const a of archives) {
      await openIn(p, a.file);
      const [download] = await Promise.all([p.waitForEvent('download'), p.click('#download-all')]);
      assert.equal(download.suggestedFilename(), a.name.replace(/\.[^.]*$/, '.zip'));
      const zip = join(work, `${a.name}.zip`);
      await download.saveAs(zip);
      execFileSync('unzip', ['-t', '-q', zip]);
      const fromZip = join(work, `${a.name}-zip`);
      const fromCli = join(work, `${a.name}-cli`);
      execFileSync('unzip', ['-q', '-o', zip, '-d', fromZip]);
      run(['extract', a.file, '-C', fromCli, '--partial']);
      const listing = (dir) => readdirSync(dir).sort().map((n) => [n, sha256(readFileSync(join(dir, n)))]);
      assert.deepEqual(listing(fromZip), listing(fromCli), a.name);
    }
    await p.close();
  });

  test('Cancel and Escape end a decode and free its memory', async () => {
    const big = gradientPicture('CANCEL.CP2', 4000, 3000);
    const p = await fresh();
    const memory = () => p.evaluate(async () => {
      const { decoder } = await import(new URL('app.js', location.href));
      return (await decoder.call('memory')).bytes;
    });
    for (const how of ['button', 'Escape']) {
      // As soon as the bar shows the first rows, while the worker decodes the rest.
      await p.evaluate((way) => {
        const bar = document.querySelector('#progress');
        const observer = new MutationObserver(() => {
          if (!bar.hasAttribute('value') || bar.value <= 0) return;
          observer.disconnect();
          if (way === 'button') document.querySelector('#cancel').click();
          else document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
        });
        observer.observe(bar, { attributes: true, attributeFilter: ['value'] });
      }, how);
      await openIn(p, big);
      assert.equal(await p.locator('#message').innerText(), 'CANCEL.CP2: cancelled', how);
      assert.equal(await p.locator('#status').isHidden(), true, how);
      assert.equal(await p.locator('#picture-view').isHidden(), true, how);
      assert.ok(await memory() < 32 << 20, `${how}: the new module holds ${await memory()} bytes`);
    }
    // And the page goes on: the same picture opens when it is let be.
    await openIn(p, big);
    assert.equal(await p.locator('#picture-facts').innerText(), 'CP2 picture, 4000 × 3000, 24-bit');
    await p.close();
  });

  test('a closed file goes from the list; the last one closed leaves the empty page', async () => {
    const p = await fresh();
    await openIn(p, sample('RINGS.CP2'), sample('GALLERY.CPA'));
    await p.click('button[aria-label="Close GALLERY.CPA"]');
    assert.equal(await p.locator('#picture-name').innerText(), 'RINGS.CP2');
    await p.click('button[aria-label="Close RINGS.CP2"]');
    assert.equal(await p.locator('#files button').count(), 0);
    assert.equal(await p.locator('#welcome').isVisible(), true);
    assert.deepEqual(p.problems, []);
    await p.close();
  });

  test('the page installs, names every file type it opens, and comes from its service worker with the server stopped', async () => {
    const own = await serve(pageDir);
    // A profile on disk, as a user's is: an incognito one cannot install.
    const profile = mkdtempSync(join(tmpdir(), 'velmorin-profile-'));
    const context = await chromium.launchPersistentContext(profile, { executablePath: findChromium(), args: ['--disable-gpu'] });
    try {
      const p = await context.newPage();
      const url = `http://127.0.0.1:${own.address().port}/`;
      await p.goto(url);
      await p.evaluate(async () => {
        await navigator.serviceWorker.ready;
        if (!navigator.serviceWorker.controller) {
          await new Promise((ok) => navigator.serviceWorker.addEventListener('controllerchange', ok, { once: true }));
        }
      });
      const cdp = await context.newCDPSession(p);
      assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
      const manifest = JSON.parse(await p.evaluate(async () => (await fetch('manifest.webmanifest')).text()));
      const accepted = Object.values(manifest.file_handlers[0].accept).flat().sort();
      assert.deepEqual(accepted, ['.amp', '.cla', '.cmp', '.cp2', '.cpa', '.fmp', '.gmp']);
      own.closeAllConnections();
      await new Promise((ok) => own.close(ok));
      await p.reload();
      assert.equal(await p.locator('header h1').innerText(), 'VELMORIN files');
      const before = Number(await p.evaluate(() => document.body.dataset.opened ?? 0));
      await p.setInputFiles('#pick', sample('SUNSETZ.CP2'));
      await p.waitForFunction((n) => Number(document.body.dataset.opened ?? 0) > n, before);
      assert.equal(await p.locator('#picture-facts').innerText(), 'CP2 picture in an SZDD container, 160 × 120, 16-bit');
    } finally {
      await context.close();
      own.close();
      rmSync(profile, { recursive: true, force: true });
    }
  });
});

describe('the zip writer of Download all', () => {
  test('each zip passes unzip -t and gives back every name and byte', async () => {
    // The page's module as the browser takes it: a .js file outside a "type": "module" package
    // is CommonJS to an older Node, so it comes in as module source.
    const source = readFileSync(join(root, 'web/zip.js'));
    const { zipBlob } = await import(`data:text/javascript;base64,${source.toString('base64')}`);
    // unzip writes names in the locale's characters: a UTF-8 one shows every name as it is.
    const unzip = (args) => execFileSync('unzip', args, { env: { ...process.env, LC_ALL: 'C.UTF-8' } });
    const every = Uint8Array.from({ length: 256 }, (_, i) => i);
    // Each row: what it shows, and the entries.
    const rows = [
      ['no entries at all', []],
      ['an empty entry', [{ name: 'EMPTY.BIN', bytes: new Uint8Array(0) }]],
      ['every byte value', [{ name: 'BYTES.BIN', bytes: every }]],
      ['a name with Latin-1 letters (UTF-8 and its flag)', [{ name: 'CAFÉ.TXT', bytes: Buffer.from('crème') }]],
      ['300 entries, offsets past 64 KiB', Array.from({ length: 300 }, (_, i) => ({
        name: `E${i}.BIN`, bytes: new Uint8Array(300 + i).fill(i & 0xff) }))],
    ];
    for (const [what, entries] of rows) {
      const file = join(work, 'writer.zip');
      writeFileSync(file, Buffer.from(await zipBlob(entries).arrayBuffer()));
      if (entries.length === 0) {
        // unzip takes an empty zip with a warning (exit 1) that says so, and nothing else.
        const { spawnSync } = await import('node:child_process');
        const checked = spawnSync('unzip', ['-t', file], { encoding: 'utf8' });
        assert.equal(checked.status, 1, what);
        assert.match(checked.stdout + checked.stderr, /zipfile is empty/, what);
        continue;
      }
      unzip(['-t', '-q', file]);
      const names = unzip(['-Z1', file]).toString().trimEnd().split('\n');
      assert.deepEqual(names, entries.map((e) => e.name), what);
      for (const e of entries) {
        assert.equal(sha256(unzip(['-p', file, e.name])), sha256(e.bytes), `${what}: ${e.name}`);
      }
      // Unpacked, a file anyone may read and its owner write.
      const dir = join(work, 'writer');
      rmSync(dir, { recursive: true, force: true });
      unzip(['-q', file, entries[0].name, '-d', dir]);
      const { statSync } = await import('node:fs');
      assert.equal((statSync(join(dir, entries[0].name)).mode & 0o777).toString(8), '644', what);
    }
    // Past what a zip without zip64 holds: refused in words.
    const many = Array.from({ length: 65536 }, (_, i) => ({ name: `E${i}`, bytes: new Uint8Array(0) }));
    assert.throws(() => zipBlob(many), { message: '65536 entries are more than a zip without zip64 holds (65535)' });
  });
});

describe('the server', () => {
  test('listens on loopback only, says where, and serves nothing outside the page', async () => {
    const { spawn } = await import('node:child_process');
    const child = spawn(process.execPath, [join(root, 'web/server.mjs'), pageDir, '0']);
    try {
      const line = await new Promise((ok, fail) => {
        child.stdout.once('data', (d) => ok(d.toString()));
        child.once('exit', (code) => fail(new Error(`server ended with ${code}`)));
      });
      const [, url] = line.match(/^serving .* at (http:\/\/127\.0\.0\.1:\d+\/)\n$/) ?? [];
      assert.ok(url, line);
      const { request } = await import('node:http');
      const { port } = new URL(url);
      const get = (path) => new Promise((ok, fail) => {
        request({ host: '127.0.0.1', port, path: `/${path}` }, (res) => {
          res.resume();
          ok([res.statusCode, res.headers['content-type']]);
        }).on('error', fail).end();
      });
      // Each row: a path as sent (not normalised by the client), and the answer.
      const rows = [
        ['', [200, 'text/html; charset=utf-8']],
        ['libvelmorin.wasm', [200, 'application/wasm']],
        ['velmorin.js', [200, 'text/javascript; charset=utf-8']],
        ['../CMakeCache.txt', [404, undefined]],
        ['%2e%2e/CMakeCache.txt', [404, undefined]],
        ['..%2fCMakeCache.txt', [404, undefined]],
        ['missing.js', [404, undefined]],
      ];
      for (const [path, answer] of rows) assert.deepEqual(await get(path), answer, path);
    } finally {
      child.kill();
    }
  });
});

describe('the server and links', () => {
  test('a link is served only where it ends inside the folder', async () => {
    const { mkdirSync, symlinkSync } = await import('node:fs');
    const base = mkdtempSync(join(tmpdir(), 'velmorin-serve-'));
    const page = join(base, 'page');
    mkdirSync(join(page, 'sub'), { recursive: true });
    writeFileSync(join(page, 'index.html'), 'page');
    writeFileSync(join(page, 'sub', 'in.js'), 'inside');
    writeFileSync(join(base, 'secret.txt'), 'secret');
    mkdirSync(join(base, 'elsewhere'));
    writeFileSync(join(base, 'elsewhere', 'x.js'), 'secret');
    symlinkSync(join(base, 'secret.txt'), join(page, 'out.js'));
    symlinkSync(join(base, 'elsewhere'), join(page, 'outdir'));
    symlinkSync('../secret.txt', join(page, 'sub', 'rel.js'));
    symlinkSync(join(page, 'sub', 'in.js'), join(page, 'ok.js'));
    symlinkSync('/', join(page, 'slash'));
    symlinkSync(page, join(base, 'pagelink'));
    // Served through a link to the folder: the folder it names is the one that counts.
    const local = await serve(join(base, 'pagelink'));
    try {
      const get = async (path) => {
        const res = await fetch(`http://127.0.0.1:${local.address().port}/${path}`);
        return [res.status, res.status === 200 ? await res.text() : undefined];
      };
      const rows = [
        ['', [200, 'page']],
        ['sub/in.js', [200, 'inside']],
        ['ok.js', [200, 'inside']],
        ['out.js', [404, undefined]],
        ['outdir/x.js', [404, undefined]],
        ['sub/rel.js', [404, undefined]],
        ['slash/etc/passwd', [404, undefined]],
        ['sub', [404, undefined]],
      ];
      for (const [path, answer] of rows) assert.deepEqual(await get(path), answer, path);
    } finally {
      local.close();
      // The links first, by name: nothing is ever removed through one.
      for (const link of ['page/out.js', 'page/outdir', 'page/sub/rel.js', 'page/ok.js', 'page/slash', 'pagelink']) {
        unlinkSync(join(base, link));
      }
      rmSync(base, { recursive: true, force: true });
    }
  });
});

describe('screenshot', { skip: !process.env.VELMORIN_WEB_SCREENSHOT }, () => {
  // The compressed sample archive in a page of `options`, its picture `name` opened, into `path`.
  async function screenshot(options, name, path) {
    const a = archives.find((x) => x.name === 'GALLERYZ.CLA');
    const fresh = await browser.newPage(options);
    await fresh.goto(baseUrl);
    await fresh.setInputFiles('#pick', a.file);
    await fresh.waitForFunction(() => document.querySelector('#gallery').dataset.complete === 'true');
    await fresh.locator('#gallery button', { hasText: name }).click();
    await fresh.waitForFunction((n) => document.querySelector('#picture-name').textContent === n
      && document.body.dataset.busy === '0', name);
    await fresh.evaluate(() => window.scrollTo(0, 0));
    await fresh.screenshot({ path });
    await fresh.close();
  }
  const readme = resolve(process.env.VELMORIN_WEB_SCREENSHOT ?? 'web.png');
  // Beside it, NAME-phone.png and NAME-dark.png.
  const beside = (suffix) => readme.replace(/(\.png)?$/, `-${suffix}.png`);

  test('the gallery of a compressed archive, one of its pictures opened', () =>
    screenshot({ viewport: { width: 1000, height: 820 } }, 'SUNSET.AMP', readme));
  test('a phone: 375 px, a picture of the archive opened', () =>
    screenshot({ viewport: { width: 375, height: 740 }, deviceScaleFactor: 2 }, 'RINGS.CP2', beside('phone')));
  test('dark mode: the archive and its gallery', () =>
    screenshot({ viewport: { width: 1000, height: 820 }, colorScheme: 'dark' }, 'SUNSET.CP2', beside('dark')));
});
