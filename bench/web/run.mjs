// Driver of bench/web/run: makes the payloads with the native `velmorin`, then in rounds times
// each case natively (one run of velmorin_bench_web_native) and in the page (chromium, the same
// exports in WebAssembly), and prints the medians, the ratios and the page's transfer size.
//   node bench/web/run.mjs --json FILE   (bench/run, once a process) GetPicture's cases only, each
//                                        round's median of both sides into FILE as Google
//                                        Benchmark's JSON, for bench/ratio_table.py
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync, brotliCompressSync, constants } from 'node:zlib';
import { createRequire } from 'node:module';
import { serve } from '../../web/server.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const { chromium } = createRequire(join(root, 'tests/web/package.json'))('playwright-core');
const build = join(root, 'build');
const bench = join(build, 'bench');
const payloads = join(build, 'bench-web');
const rounds = Number(process.env.ROUNDS ?? 7);
const reps = Number(process.env.REPS ?? 5);
const python = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
const jsonAt = process.argv.indexOf('--json');
const jsonFile = jsonAt >= 0 ? process.argv[jsonAt + 1] : null;
// The page's goal against native: GetPicture in every case, ExpandLzss alone.
const goals = { ExpandLzss: 0.5, GetPicture: 0.7 };

// A 4000 x 3000 picture of gradients under a little noise: runs of similar pixels, as in a
// drawing or a photograph, and no long exact repeats.
function makePayloads() {
  mkdirSync(payloads, { recursive: true });
  const png = join(payloads, 'photo.png');
  if (!existsSync(png)) {
    execFileSync(python, ['-c', [
      'import sys',
      'from PIL import Image',
      'w, h = 4000, 3000',
      'r = Image.radial_gradient("L").resize((w, h))',
      'g = Image.linear_gradient("L").resize((w, h))',
      'n = Image.effect_noise((w, h), 24)',
      'b = Image.blend(g.transpose(Image.Transpose.ROTATE_90).resize((w, h)), n, 0.15)',
      'Image.merge("RGB", (r, Image.blend(g, n, 0.1), b)).save(sys.argv[1], compress_level=1)',
    ].join('\n'), png]);
  }
  const cases = [
    ['P8.GMP', ['--depth', '8'], 'CMP 8-bit in SZDD (GMP)'],
    ['P24Z.CP2', ['--depth', '24', '--szdd'], 'CP2 24-bit in SZDD'],
    ['P24.CP2', ['--depth', '24'], 'CP2 24-bit, stored'],
    ['P24C.CP2', ['--depth', '24', '--compress'], 'CP2 24-bit, compressed pixels'],
    ['P16C.CP2', ['--depth', '16', '--compress'], 'CP2 16-bit, compressed pixels'],
    ['P8.CMP', ['--depth', '8', '--format', 'cmp'], 'CMP 8-bit, stored'],
  ];
  for (const [name, args] of cases) {
    const file = join(payloads, name);
    if (!existsSync(file)) execFileSync(join(bench, 'velmorin'), ['encode', png, file, ...args, '-f', '-q'].filter((a) => a !== '-q'));
  }
  return {
    lzss: jsonFile ? [] : cases.filter(([n]) => n.includes('GMP') || n.includes('Z.')).map(([n, , what]) => ({ name: n, what })),
    picture: cases.map(([n, , what]) => ({ name: n, what })),
    // The stored 24-bit picture's two passes without the plug-in: its file's bytes as rows of
    // 4000 pixels.
    fill: jsonFile ? [] : [{ name: 'P24.CP2', rowBytes: 12000 }],
    whole: !jsonFile,
  };
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    if (existsSync(join(dir, 'chromium'))) return join(dir, 'chromium');
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

// In the page: the same work as the native side, through the picture plug-in's own module (built
// from the objects the page's module links) and, for the whole decode, the page's host core.
async function pageTimes(page, set, repetitions) {
  return page.evaluate(async ({ set, repetitions }) => {
    const { loadCore } = await import('/wasm/page/velmorin.js');
    const lzss = await (await import('/wasm/lzssbench.js')).default();
    const core = window.benchCore ?? (window.benchCore = await loadCore());
    const m = window.benchPictplug ?? (window.benchPictplug = await (await import('/wasm/pictplug.js')).default());
    const readU32 = (at) => new DataView(m.HEAPU8.buffer).getUint32(at, true);
    const fetchBytes = async (name) => new Uint8Array(await (await fetch(`/bench-web/${name}`)).arrayBuffer());
    const time = (work) => {
      const ns = [];
      for (let r = 0; r < repetitions; r++) {
        const t0 = performance.now();
        work();
        ns.push((performance.now() - t0) * 1e6);
      }
      return ns.sort((a, b) => a - b)[repetitions >> 1];
    };
    const out = {};
    for (const { name } of set.lzss) {
      const bytes = await fetchBytes(name);
      const size = new DataView(bytes.buffer).getUint32(10, true);
      const input = lzss._malloc(bytes.length) >>> 0;
      lzss.HEAPU8.set(bytes, input);
      const output = lzss._malloc(size) >>> 0;
      out[`lzss ${name}`] = time(() => lzss._BenchExpandLzss(input + 14, bytes.length - 14, output, size));
      lzss._free(output);
      lzss._free(input);
    }
    for (const { name, rowBytes } of set.fill) {
      const bytes = await fetchBytes(name);
      const rows = Math.floor(bytes.length / rowBytes);
      const input = lzss._malloc(bytes.length) >>> 0;
      lzss.HEAPU8.set(bytes, input);
      const block = lzss._malloc(rows * rowBytes) >>> 0;
      out[`fill ${name}`] = time(() => lzss._BenchFillAndCopyRows(block, input, rowBytes, rows));
      lzss._free(block);
      lzss._free(input);
    }
    for (const { name } of set.picture) {
      const bytes = await fetchBytes(name);
      // Memory input with the 2048 readable bytes recognition reads.
      const image = m._malloc(Math.max(bytes.length, 2048)) >>> 0;
      m.HEAPU8.fill(0, image, image + Math.max(bytes.length, 2048));
      m.HEAPU8.set(bytes, image);
      const slots = m._malloc(8) >>> 0;
      out[`picture ${name}`] = time(() => {
        if (m._GetPicture(image, bytes.length, 1, slots, slots + 4, 0, 0) !== 0) throw new Error(`${name}: GetPicture failed`);
        m._LocalFree(readU32(slots));
        m._LocalFree(readU32(slots + 4));
      });
      // The whole of what the page does for a picture: the core opens and decodes it into RGBA
      // rows, which are copied out.
      if (set.whole) {
        out[`page ${name}`] = time(() => {
          const opened = core.open(bytes, name);
          core.decode(opened.file, -1, () => false);
          core.release(opened.file);
        });
      }
      m._free(slots);
      m._free(image);
    }
    return out;
  }, { set, repetitions });
}

function nativeTimes(set, repetitions) {
  const args = [String(repetitions), ...(set.lzss.length ? ['lzss', ...set.lzss.map((c) => join(payloads, c.name)), '--'] : []),
    'picture', ...set.picture.map((c) => join(payloads, c.name)),
    ...set.fill.flatMap((c) => ['--', 'fill', String(c.rowBytes), join(payloads, c.name)])];
  const raw = JSON.parse(execFileSync(join(bench, 'velmorin_bench_web_native'), args).toString());
  return Object.fromEntries(Object.entries(raw).map(([k, v]) => [k.replace(`${payloads}/`, ''), v]));
}

function transferSizes() {
  const dir = join(build, 'wasm/page');
  const files = ['libvelmorin.wasm', 'libvelmorin.js', 'velmorin.js', 'worker.js', 'app.js', 'zip.js', 'sw.js',
    'index.html', 'style.css', 'manifest.webmanifest'];
  return files.map((f) => {
    const bytes = readFileSync(join(dir, f));
    return {
      f, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length,
      brotli: brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
    };
  });
}

const set = makePayloads();
const server = await serve(build);
const browser = await chromium.launch({
  executablePath: findChromium(),
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/wasm/page/index.html`);
const samples = {};
for (let r = 0; r < rounds; r++) {
  process.stderr.write(`round ${r + 1} of ${rounds}\n`);
  for (const [side, times] of [['native', nativeTimes(set, reps)], ['page', await pageTimes(page, set, reps)]]) {
    for (const [k, v] of Object.entries(times)) (samples[`${side} ${k}`] ??= []).push(v);
  }
}
await browser.close();
server.close();

if (jsonFile) {
  // Each round's medians as one repetition of a case, both sides of a payload.
  const benchmarks = [];
  for (const c of set.picture) {
    for (const side of ['native', 'page']) {
      for (const ns of samples[`${side} picture ${c.name}`]) {
        benchmarks.push({ name: `web/getpicture/${c.name}/${side}`, run_type: 'iteration', real_time: ns, time_unit: 'ns' });
      }
    }
  }
  const context = { web_processor: cpus()[0].model, chromium: browser.version(), rounds, reps };
  writeFileSync(jsonFile, JSON.stringify({ context, benchmarks }, null, 1));
}

const ms = (ns) => (ns / 1e6).toFixed(1);
const m = (key) => median(samples[key]);
console.log(`processor: ${cpus()[0].model}, ${cpus().length} logical; chromium ${browser.version()}; ${rounds} rounds of ${reps}`);
console.log('\n| case | payload | native ms | page ms | page speed / native | goal |');
console.log('|---|---|---:|---:|---:|---|');
let met = 0;
let missed = 0;
const rows = [...set.lzss.map((c) => ['ExpandLzss', c, `lzss ${c.name}`]), ...set.picture.map((c) => ['GetPicture', c, `picture ${c.name}`])];
for (const [what, c, key] of rows) {
  const ratio = m(`native ${key}`) / m(`page ${key}`);
  const ok = ratio >= goals[what];
  ok ? met++ : missed++;
  console.log(`| ${what} | ${c.what} (${c.name}) | ${ms(m(`native ${key}`))} | ${ms(m(`page ${key}`))} | ${ratio.toFixed(2)}x | >= ${goals[what]}x ${ok ? 'met' : 'MISSED'} |`);
}
if (!set.whole) process.exit(0);
console.log('\nThe whole decode in the page (the host core: GetPicture, then RGBA rows copied out), beside GetPicture natively:\n');
console.log('| payload | native GetPicture ms | page decode ms |');
console.log('|---|---:|---:|');
for (const c of set.picture) console.log(`| ${c.what} | ${ms(m(`native picture ${c.name}`))} | ${ms(m(`page page ${c.name}`))} |`);
console.log('\nThe stored 24-bit picture: GetPicture beside its two passes alone (the same code on both sides:');
console.log('a block of the heap cleared with memset and the rows copied in one by one with memcpy; in the page');
console.log('memory.fill and memory.copy):\n');
console.log('| work | native ms | page ms | page speed / native |');
console.log('|---|---:|---:|---:|');
for (const c of set.fill) {
  for (const [what, key] of [['GetPicture', `picture ${c.name}`], ['fill and copy alone', `fill ${c.name}`]])
    console.log(`| ${what} | ${ms(m(`native ${key}`))} | ${ms(m(`page ${key}`))} | ${(m(`native ${key}`) / m(`page ${key}`)).toFixed(2)}x |`);
}
const sizes = transferSizes();
console.log('\n| file | bytes | gzip -9 | brotli 11 |');
console.log('|---|---:|---:|---:|');
for (const s of sizes) console.log(`| ${s.f} | ${s.raw} | ${s.gzip} | ${s.brotli} |`);
const code = sizes.filter((s) => /\.(js|wasm)$/.test(s.f));
const sum = (k) => code.reduce((a, s) => a + s[k], 0);
const ok = sum('gzip') < 200 * 1024;
ok ? met++ : missed++;
console.log(`| wasm + JavaScript | ${sum('raw')} | ${sum('gzip')} | ${sum('brotli')} |`);
console.log(`\ntransfer (wasm + JavaScript, gzip): ${(sum('gzip') / 1024).toFixed(1)} KiB, goal < 200 KiB ${ok ? 'met' : 'MISSED'}`);
console.log(`goals: ${met} met, ${missed} missed`);
