// The codec's own tests built for WebAssembly (tests/wasm, the wasm preset), run in node: the
// lane loop of ExpandLzss and the row kernels that the page takes with SIMD, against the plain
// references, as natively. Each program is GoogleTest's; its output is shown when it fails.
import { test } from 'node:test';
import { spawnSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const build = resolve(dirname(fileURLToPath(import.meta.url)), '../../build/wasm');

for (const name of ['wasm_expand_lzss', 'wasm_pixel_codecs']) {
  test(`${name}: GoogleTest in WebAssembly`, () => {
    // Emscripten's loader takes node's fetch for a browser's without this flag.
    const run = spawnSync(process.execPath, ['--no-experimental-fetch', join(build, `${name}.js`)], { encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`${name} exited ${run.status}\n${run.stdout}\n${run.stderr}`);
  });
}
