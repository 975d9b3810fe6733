// A zip archive of stored entries (the bytes as they are, method 0), written whole into a
// Blob: local headers, the central directory and its end record. Names go out as UTF-8 with
// the flag that says so (an entry name's bytes are Latin-1 characters on the page). No zip64:
// at most 65535 entries and 4 GiB in all, refused in words past that.
const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

// A refusal in words (the page shows its message as it stands).
class ZipLimit extends Error {
  constructor(message) {
    super(message);
    this.status = 'limit';
  }
}

export function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const UTF8_NAMES = 0x0800;  // general purpose flag bit 11
const DOS_DATE = (1 << 5) | 1;  // 1980-01-01, the earliest a zip can say: entries carry no time
// Made on Unix (3), zip 2.0: readers take the names as they are, not as a DOS code page.
const MADE_BY = (3 << 8) | 20;
const FILE_MODE = (0o100644 << 16) >>> 0;  // a regular file, rw-r--r--, in the external attributes

function record(size, fields) {
  const bytes = new Uint8Array(size);
  const view = new DataView(bytes.buffer);
  for (const [at, width, value] of fields) {
    if (width === 2) view.setUint16(at, value, true);
    else view.setUint32(at, value, true);
  }
  return bytes;
}

// `entries`: [{name, bytes}] in the order they go in.
export function zipBlob(entries) {
  if (entries.length > 0xffff) throw new ZipLimit(`${entries.length} entries are more than a zip without zip64 holds (65535)`);
  const parts = [];
  const central = [];
  let offset = 0;
  for (const { name, bytes } of entries) {
    const nameBytes = new TextEncoder().encode(name);
    const crc = crc32(bytes);
    const local = record(30, [[0, 4, 0x04034b50], [4, 2, 20], [6, 2, UTF8_NAMES], [8, 2, 0], [10, 2, 0],
      [12, 2, DOS_DATE], [14, 4, crc], [18, 4, bytes.length], [22, 4, bytes.length], [26, 2, nameBytes.length], [28, 2, 0]]);
    central.push(record(46, [[0, 4, 0x02014b50], [4, 2, MADE_BY], [6, 2, 20], [8, 2, UTF8_NAMES], [10, 2, 0], [12, 2, 0],
      [14, 2, DOS_DATE], [16, 4, crc], [20, 4, bytes.length], [24, 4, bytes.length], [28, 2, nameBytes.length],
      [30, 2, 0], [32, 2, 0], [34, 2, 0], [36, 2, 0], [38, 4, FILE_MODE], [42, 4, offset]]), nameBytes);
    parts.push(local, nameBytes, bytes);
    offset += 30 + nameBytes.length + bytes.length;
    if (offset > 0xffffffff) throw new ZipLimit('the entries are more than the 4 GiB a zip without zip64 holds');
  }
  const directorySize = central.reduce((sum, p) => sum + p.length, 0);
  if (offset + directorySize > 0xffffffff) throw new ZipLimit('the entries are more than the 4 GiB a zip without zip64 holds');
  const end = record(22, [[0, 4, 0x06054b50], [4, 2, 0], [6, 2, 0], [8, 2, entries.length], [10, 2, entries.length],
    [12, 4, directorySize], [16, 4, offset], [20, 2, 0]]);
  return new Blob([...parts, ...central, end], { type: 'application/zip' });
}
