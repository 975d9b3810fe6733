// The host side of the two plug-ins in WebAssembly: loads archplug and pictplug, and drives
// their exports as the viewer does. Archives are written to the module's in-memory file
// system and read by name (a compressed CLA is only read from a file, through LZ32); pictures
// go to GetPicture as memory images. Every block a plug-in hands over is read with LocalSize
// and LocalLock, then unlocked and freed with LocalFree. Nothing here reads a format itself.
import archplugFactory from './archplug.js';
import pictplugFactory from './pictplug.js';

const INPUT_FILE = 0;
const INPUT_MEMORY = 1;
const OUTPUT_MEMORY = 1 << 8;
const HEAD_BYTES = 2048;  // what IsSupported and the recognizers are told a memory head holds
const FILE_INFO_BYTES = 428;
const PICTURE_INFO_BYTES = 26;

// The result codes in words, as the command-line tool says them.
const RESULT_NAMES = new Map([
  [-1, 'not implemented'],
  [1, 'aborted (stopped, or the file cannot be read)'],
  [2, 'unknown format'],
  [3, 'no such entry'],
  [4, 'out of memory'],
  [5, 'memory error'],
  [6, 'read error'],
  [8, 'internal error (kind or depth not handled)'],
]);

export class PluginError extends Error {
  constructor(exportName, code) {
    super(`${RESULT_NAMES.get(code) ?? 'unexpected answer'} (result ${code})`);
    this.exportName = exportName;
    this.code = code;
  }
}

// Entry names are 8-bit text of no fixed code page: each byte is the Latin-1 character of its
// value, as `velmorin list --json` writes them.
function latin1(bytes) {
  let s = '';
  for (const b of bytes) s += String.fromCharCode(b);
  return s;
}

function u32(value) {
  return value >>> 0;  // wasm answers addresses as signed 32-bit values
}

class Module {
  constructor(m) {
    this.m = m;
  }
  get heap() {
    return this.m.HEAPU8;  // a new view after every growth of memory
  }
  alloc(bytes) {
    const p = u32(this.m._malloc(Math.max(bytes, 1)));
    if (p === 0) throw new PluginError('malloc', 4);
    return p;
  }
  free(p) {
    this.m._free(p);
  }
  // A copy of `bytes` padded with zeros to at least `minimum` bytes.
  copyIn(bytes, minimum = 0) {
    const size = Math.max(bytes.length, minimum);
    const p = this.alloc(size);
    this.heap.fill(0, p, p + size);
    this.heap.set(bytes, p);
    return p;
  }
  cString(text) {
    const bytes = new TextEncoder().encode(text);
    const p = this.alloc(bytes.length + 1);
    this.heap.set(bytes, p);
    this.heap[p + bytes.length] = 0;
    return p;
  }
  readU32(p) {
    return new DataView(this.heap.buffer).getUint32(p, true);
  }
  // Calls `use` with a view of a block handed over, locked; then unlocks and frees the block.
  // The view is valid only during the call.
  withBlock(handle, use) {
    try {
      const size = u32(this.m._LocalSize(handle));
      if (size === 0) return use(new Uint8Array(0));  // a 0-byte block is never locked
      const p = u32(this.m._LocalLock(handle));
      if (p === 0) throw new PluginError('LocalLock', 5);
      try {
        return use(this.heap.subarray(p, p + size));
      } finally {
        this.m._LocalUnlock(handle);
      }
    } finally {
      this.m._LocalFree(handle);
    }
  }
  // The bytes of a block handed over, copied out; the block is freed.
  takeBlock(handle) {
    return this.withBlock(handle, (view) => view.slice());
  }
  // IsSupported with the first bytes of a file as a memory head of 2048 bytes.
  supports(bytes) {
    const head = this.copyIn(bytes.subarray(0, HEAD_BYTES), HEAD_BYTES);
    try {
      return this.m._IsSupported(0, head) === 1;
    } finally {
      this.free(head);
    }
  }
}

// An archive on the in-memory file system, listed once; entries are extracted by position.
export class Archive {
  constructor(plugins, path, entries) {
    this.plugins = plugins;
    this.path = path;
    this.entries = entries;  // [{name, size, position}], in slot order
  }
  // GetFile with file input and memory output: the entry's bytes.
  extract(position) {
    const a = this.plugins.archive;
    const name = a.cString(this.path);
    const slot = a.alloc(4);
    try {
      const code = a.m._GetFile(name, position, slot, INPUT_FILE | OUTPUT_MEMORY, 0, 0);
      if (code !== 0) throw new PluginError('GetFile', code);
      return a.takeBlock(a.readU32(slot));
    } finally {
      a.free(slot);
      a.free(name);
    }
  }
  // Whether the archive holds all of the entry's bytes: GetFile gives a cut-off entry at its
  // full size, zeros for what is missing, so the host checks the entry's end itself.
  isComplete(entry) {
    const a = this.plugins.archive;
    const name = a.cString(this.path);
    try {
      return a.m._EntryIsComplete(name, entry.position, entry.size) === 1;
    } finally {
      a.free(name);
    }
  }
  close() {
    this.plugins.archive.m.FS.unlink(this.path);
  }
}

export class Plugins {
  constructor(archive, picture) {
    this.archive = new Module(archive);
    this.picture = new Module(picture);
    this.nextFile = 1;
    // One progress callback in the table for the life of the module; it calls whatever
    // function the decode in hand has set.
    this.onProgress = null;
    this.progressFn = picture.addFunction((num, denom) => {
      const stop = this.onProgress ? this.onProgress(num, denom) : false;
      return stop ? 1 : 0;
    }, 'iiii');
  }

  // 'archive', 'picture' or null, asking archplug first, as the viewer does.
  identify(bytes) {
    if (this.archive.supports(bytes)) return 'archive';
    if (this.picture.supports(bytes)) return 'picture';
    return null;
  }

  isPicture(bytes) {
    return this.picture.supports(bytes);
  }

  // Writes the archive to the in-memory file system and lists it with GetArchiveInfo.
  openArchive(bytes) {
    const a = this.archive;
    const path = `/archive-${this.nextFile++}`;
    a.m.FS.writeFile(path, bytes);
    const name = a.cString(path);
    const slot = a.alloc(4);
    try {
      const code = a.m._GetArchiveInfo(name, 0, INPUT_FILE, slot);
      if (code !== 0) throw new PluginError('GetArchiveInfo', code);
      const block = a.takeBlock(a.readU32(slot));
      const view = new DataView(block.buffer);
      const entries = [];
      // Records up to the end mark, whose method begins with a NUL byte.
      for (let at = 0; at + FILE_INFO_BYTES <= block.length && block[at] !== 0; at += FILE_INFO_BYTES) {
        const field = block.subarray(at + 224, at + 424);
        const end = field.indexOf(0);
        entries.push({
          name: latin1(field.subarray(0, end < 0 ? field.length : end)),
          size: view.getUint32(at + 16, true),
          position: view.getUint32(at + 8, true),
        });
      }
      return new Archive(this, path, entries);
    } catch (e) {
      a.m.FS.unlink(path);
      throw e;
    } finally {
      a.free(slot);
      a.free(name);
    }
  }

  // GetPictureInfo: {width, height, depth} with the stored depth (8, 16 or 24).
  describePicture(bytes) {
    const p = this.picture;
    const image = p.copyIn(bytes, HEAD_BYTES);
    const info = p.alloc(PICTURE_INFO_BYTES);
    try {
      const code = p.m._GetPictureInfo(image, bytes.length, INPUT_MEMORY, info);
      if (code !== 0) throw new PluginError('GetPictureInfo', code);
      const view = new DataView(p.heap.buffer, info, PICTURE_INFO_BYTES);
      return { width: view.getInt32(8, true), height: view.getInt32(12, true), depth: view.getInt16(20, true) };
    } finally {
      p.free(info);
      p.free(image);
    }
  }

  // GetPicture with memory input; `use({info, bits})` gets views of the two blocks, which are
  // freed when it returns. `onProgress(rows done, rows in all)` is the plug-in's progress
  // callback; returning true stops the decoding.
  withDib(bytes, onProgress, use) {
    const p = this.picture;
    const image = p.copyIn(bytes, HEAD_BYTES);  // recognition reads a 2048-byte head
    const slots = p.alloc(8);
    this.onProgress = onProgress;
    let infoHandle = 0;
    let bitsHandle = 0;
    try {
      const code = p.m._GetPicture(image, bytes.length, INPUT_MEMORY, slots, slots + 4, this.progressFn, 0);
      if (code !== 0) throw new PluginError('GetPicture', code);
      infoHandle = p.readU32(slots);
      bitsHandle = p.readU32(slots + 4);
    } finally {
      this.onProgress = null;
      p.free(slots);
      p.free(image);
    }
    let bitsTaken = false;  // the bits block is freed even when the info block cannot be locked
    try {
      return p.withBlock(infoHandle, (info) => {
        bitsTaken = true;
        return p.withBlock(bitsHandle, (bits) => use({ info, bits }));
      });
    } finally {
      if (!bitsTaken) p.m._LocalFree(bitsHandle);
    }
  }

  // The DIB's two blocks, copied out.
  decodeDib(bytes, onProgress = null) {
    return this.withDib(bytes, onProgress, ({ info, bits }) => ({ info: info.slice(), bits: bits.slice() }));
  }

  // A picture as the page shows it: {width, height, depth, bitCount, rgba}, rgba top-down,
  // converted straight from the bits block.
  decodePicture(bytes, onProgress = null) {
    const { depth } = this.describePicture(bytes.subarray(0, HEAD_BYTES));  // reads the header only
    return { depth, ...this.withDib(bytes, onProgress, dibToRgba) };
  }
}

// A bottom-up DIB of 8 bits (colour table of blue, green, red, reserved) or 24 bits (blue,
// green, red) as top-down RGBA rows.
export function dibToRgba({ info, bits }) {
  const header = new DataView(info.buffer, info.byteOffset, info.byteLength);
  const width = header.getInt32(4, true);
  const height = header.getInt32(8, true);
  const bitCount = header.getUint16(14, true);
  const bytesPerPixel = bitCount / 8;
  const stride = (width * bytesPerPixel + 3) & ~3;
  if (!(bitCount === 8 || bitCount === 24) || width <= 0 || height <= 0 || bits.length < stride * height) {
    throw new Error('the plug-in handed over a bitmap that does not hold its rows');
  }
  const rgba = new Uint8ClampedArray(width * height * 4);
  const out = new Uint32Array(rgba.buffer);  // little-endian: R | G << 8 | B << 16 | A << 24
  if (bitCount === 8) {
    const palette = new Uint32Array(256);
    const entries = Math.min(256, (info.length - 40) >> 2);
    for (let i = 0; i < entries; i++) {
      const at = 40 + 4 * i;
      palette[i] = (info[at + 2] | (info[at + 1] << 8) | (info[at] << 16) | 0xff000000) >>> 0;
    }
    for (let i = entries; i < 256; i++) palette[i] = 0xff000000;
    for (let y = 0; y < height; y++) {
      let src = (height - 1 - y) * stride;
      let dst = y * width;
      for (let x = 0; x < width; x++) out[dst++] = palette[bits[src++]];
    }
  } else {
    for (let y = 0; y < height; y++) {
      let src = (height - 1 - y) * stride;
      let dst = y * width;
      for (let x = 0; x < width; x++, src += 3) {
        out[dst++] = (bits[src + 2] | (bits[src + 1] << 8) | (bits[src] << 16) | 0xff000000) >>> 0;
      }
    }
  }
  return { width, height, bitCount, rgba };
}

// Loads both modules (their .wasm files next to their .js files).
export async function loadPlugins() {
  const [archive, picture] = await Promise.all([archplugFactory(), pictplugFactory()]);
  return new Plugins(archive, picture);
}

// What a file is, for display, from its first bytes: the magic of each kind, and for an SZDD
// container the magic of what it holds (its first stream bytes are always literals).
export function formatName(bytes) {
  const starts = (at, text) => text.split('').every((c, i) => bytes[at + i] === c.charCodeAt(0));
  const plain = (at) => {
    if (starts(at, 'CLA\0')) return 'CLA archive';
    if (starts(at, 'CPA\0')) return 'CPA archive';
    if (starts(at, 'CMP\0')) return 'CMP picture';
    if (starts(at, 'CP2\0')) return 'CP2 picture';
    if (starts(at, 'AM')) return 'AMP picture';
    return '';
  };
  if (starts(0, 'SZDD\x88\xf0\x27\x33')) {
    const inner = bytes.length >= 19 && (bytes[14] & 0x0f) === 0x0f ? plain(15) : '';
    if (inner === 'CMP picture') return 'GMP picture (CMP in an SZDD container)';
    return inner ? `${inner} in an SZDD container` : 'SZDD container';
  }
  return plain(0);
}
