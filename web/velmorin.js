// The host side of the page: the host core with both plug-ins, compiled into one WebAssembly
// module (libvelmorin.js and libvelmorin.wasm; web/PageCore.cpp is what it offers). The core
// reads every format, holds the page's limits and words every error; each of its answers is
// JSON, and a failure comes back as a CoreError with the core's own message. What is passed in
// is copied into the module's memory and freed again; pictures and entries are copied out.
import factory from './libvelmorin.js';

export class CoreError extends Error {
  constructor({ status, message }) {
    super(message);
    this.status = status;
  }
}

// The module stopped (it ran out of memory in the middle of a call, say): nothing it held can
// be used, and a new one has to be loaded.
export class CoreLost extends Error {
  constructor() {
    super('the page ran out of memory for this file');
    this.status = 'memory';
  }
}

export class Core {
  constructor(m) {
    this.m = m;
    this.lost = false;
  }
  get heap() {
    return this.m.HEAPU8;  // a new view after every growth of memory
  }
  // Calls an export with bytes and strings copied in; the parsed answer, or a CoreError.
  call(name, ...args) {
    if (this.lost) throw new CoreLost();
    const copies = [];
    try {
      const values = args.map((a) => {
        if (typeof a === 'number') return a;
        const bytes = typeof a === 'string' ? new TextEncoder().encode(`${a}\0`) : a;
        const p = this.m._malloc(Math.max(bytes.length, 1)) >>> 0;
        if (p === 0) throw new CoreError({ status: 'memory', message: 'the page has no memory left for this file' });
        copies.push(p);
        this.heap.set(bytes, p);
        return p;
      });
      const at = this.m[`_${name}`](...values) >>> 0;
      const end = this.heap.indexOf(0, at);
      const answer = JSON.parse(new TextDecoder().decode(this.heap.subarray(at, end)));
      if (!answer.ok) throw new CoreError(answer);
      return answer;
    } catch (err) {
      if (!(err instanceof WebAssembly.RuntimeError)) throw err;
      this.lost = true;  // a trap or an abort inside the module
      throw new CoreLost();
    } finally {
      if (!this.lost) for (const p of copies) this.m._free(p);
    }
  }
  // Opens a file the user gave: {file, kind: 'picture', format, width, height, depth, ...} or
  // {file, kind: 'archive', format, entries: [{name, size, position, present, whole}], cut}.
  open(bytes, name) {
    return this.call('page_open', bytes, bytes.length, name);
  }
  // The pictures among an archive's first entries, each looked at by its head only.
  gallery(file) {
    return this.call('page_gallery', file);
  }
  // A picture (entry -1: the file itself) as top-down RGBA rows, with its facts and what is
  // missing of its data ("" when nothing). `onProgress(rows done, rows in all)` returning true
  // stops the decoding.
  decode(file, entry = -1, onProgress = null) {
    this.m.onProgress = onProgress;
    try {
      const answer = this.call('page_decode', file, entry);
      const size = answer.stride * answer.height;
      const rgba = new Uint8ClampedArray(this.heap.slice(answer.pixels, answer.pixels + size).buffer);
      this.release(answer.image);
      return { ...answer, rgba };
    } finally {
      this.m.onProgress = null;
    }
  }
  // An entry's bytes as the viewer extracts them.
  readEntry(file, entry) {
    const answer = this.call('page_read_entry', file, entry);
    const bytes = this.heap.slice(answer.bytes, answer.bytes + answer.size);
    this.release(answer.block);
    return bytes;
  }
  // Closes a file (or frees what a handle holds).
  release(handle) {
    if (!this.lost) this.m._page_release(handle);
  }
}

export async function loadCore() {
  return new Core(await factory());
}
