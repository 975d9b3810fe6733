// The page: files picked or dropped go to the worker, which runs the host core and the
// plug-ins; pictures come back as RGBA rows and are drawn on a canvas, archives as their
// entries and a gallery. Every message about a file is the core's, after the file's name.
const $ = (selector) => document.querySelector(selector);

// ---- the worker, as promises
class Decoder {
  constructor() {
    this.pending = new Map();
    this.nextId = 1;
    this.start();
  }
  start() {
    this.worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
    this.worker.onmessage = ({ data }) => {
      const call = this.pending.get(data.id);
      if (!call) return;
      if (data.progress) {
        call.onProgress?.(...data.progress);
        return;
      }
      this.pending.delete(data.id);
      busy(-1);
      if (data.ok) call.resolve(data);
      else {
        if (data.error.lost) forgetHandles();  // the worker's module started again
        call.reject(Object.assign(new Error(data.error.text), data.error));
      }
    };
    // A worker that dies (out of memory, say) fails what it had in hand, and a new one starts.
    this.worker.onerror = (event) => {
      event.preventDefault();
      for (const call of this.pending.values()) {
        busy(-1);
        call.reject(new Error('the page stopped working on this file'));
      }
      this.pending.clear();
      this.worker.terminate();
      this.start();
      forgetHandles();
    };
  }
  call(op, data = {}, transfer = [], onProgress = null) {
    const id = this.nextId++;
    busy(+1);
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, onProgress });
      this.worker.postMessage({ id, op, ...data }, transfer);
    });
  }
}

// How many requests are in hand: body[data-busy], which the tests wait on too.
let busyCount = 0;
function busy(delta) {
  busyCount += delta;
  document.body.dataset.busy = String(busyCount);
  if (busyCount === 0) $('#status').hidden = true;
}

function showProgress(label) {
  const bar = $('#progress');
  $('#status-text').textContent = label;
  bar.removeAttribute('value');  // indeterminate until the first rows are reported
  $('#status').hidden = false;
  return (num, denom) => {
    bar.max = Math.max(denom, 1);
    bar.value = num;
    $('#status-text').textContent = `${label} rows ${num} of ${denom}`;
  };
}

function showMessage(text) {
  const box = $('#message');
  box.textContent = text;
  box.hidden = !text;
}

// What went wrong, for a file (and entry) name: the core's words, or the worker's.
function describeFailure(name, err) {
  return `${name}: ${err.message}`;
}

function download(blob, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

// The one worker (exported for the tests, which ask it about its memory).
export const decoder = new Decoder();
busy(0);

// ---- opened files
const openFiles = [];  // {name, bytes, handle: the worker's handle of an open archive (or its promise)}
let shown = null;
let openedCount = 0;

function listFiles() {
  const nav = $('#files');
  nav.replaceChildren(...openFiles.map((f) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = f.name;
    b.setAttribute('aria-current', String(f === shown));
    b.onclick = () => show(f);
    return b;
  }));
}

// Handles the worker held before it started again are gone: archives open again when used.
function forgetHandles() {
  openFiles.forEach((f) => { f.handle = undefined; });
}

// The worker's handle of an archive, opening it again (once) if the worker lost it.
function handleOf(file) {
  if (file.handle === undefined) {
    const copy = file.bytes.slice();
    file.handle = decoder.call('open', { bytes: copy, name: file.name }, [copy.buffer]).then((a) => a.file);
    file.handle.catch(() => { file.handle = undefined; });
  }
  return Promise.resolve(file.handle);
}

async function openFile(file) {
  const entry = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
  openFiles.push(entry);
  await show(entry);
}

async function show(file) {
  shown = file;
  listFiles();
  showMessage('');
  $('#welcome').hidden = true;
  $('#picture-view').hidden = true;
  $('#archive-view').hidden = true;
  const copy = file.bytes.slice();
  try {
    const answer = await decoder.call('open', { bytes: copy, name: file.name }, [copy.buffer],
      showProgress(`Opening ${file.name}:`));
    if (shown !== file) {
      if (answer.kind === 'archive') decoder.call('close', { file: answer.file }).catch(() => {});
      return;
    }
    if (answer.kind === 'picture') showPicture(file.name, answer);
    else showArchive(file, answer);
  } catch (err) {
    if (shown === file) showMessage(describeFailure(file.name, err));
  } finally {
    document.body.dataset.opened = String(++openedCount);  // how many opens have ended
  }
}

// ---- a picture
let fitted = true;
let pictureName = '';

function showPicture(name, picture) {
  pictureName = name;
  const canvas = $('#picture-canvas');
  canvas.width = picture.width;
  canvas.height = picture.height;
  canvas.getContext('2d').putImageData(new ImageData(picture.rgba, picture.width, picture.height), 0, 0);
  $('#picture-name').textContent = name;
  $('#picture-facts').textContent = `${picture.format}, ${picture.width} × ${picture.height}, ${picture.depth}-bit`;
  // A picture whose data ends early decodes with the rest as zeros: say so, as the CLI does.
  if (picture.shortfall) showMessage(`${name}: ${picture.shortfall}; the rest of the picture is left blank`);
  canvas.dataset.width = picture.width;
  fitted = true;
  $('#picture-view').hidden = false;
  layoutPicture();
}

// Fitted: as large as the window allows, never enlarged; 1:1: one canvas pixel a screen pixel.
function layoutPicture() {
  const canvas = $('#picture-canvas');
  const frame = $('#picture-frame');
  frame.classList.toggle('actual', !fitted);
  $('#zoom').textContent = fitted ? '1:1' : 'Fit to window';
  if (!fitted) {
    canvas.style.width = `${canvas.width / devicePixelRatio}px`;
    canvas.style.height = `${canvas.height / devicePixelRatio}px`;
    return;
  }
  const room = Math.max(100, window.innerHeight * 0.75 - 2);
  const scale = Math.min(1, frame.clientWidth / canvas.width, room / canvas.height);
  canvas.style.width = `${Math.floor(canvas.width * scale)}px`;
  canvas.style.height = `${Math.floor(canvas.height * scale)}px`;
}

$('#zoom').onclick = () => { fitted = !fitted; layoutPicture(); };
$('#picture-canvas').onclick = () => { fitted = !fitted; layoutPicture(); };
window.addEventListener('resize', () => { if (!$('#picture-view').hidden) layoutPicture(); });

// The browser's own PNG encoder, from the canvas.
$('#save-png').onclick = () => {
  $('#picture-canvas').toBlob((blob) => download(blob, `${pictureName.replace(/\.[^.]*$/, '')}.png`), 'image/png');
};

// ---- an archive
function showArchive(file, answer) {
  if (file.handle !== undefined) {
    Promise.resolve(file.handle).then((old) => decoder.call('close', { file: old })).catch(() => {});
  }
  file.handle = answer.file;
  const { entries } = answer;
  const total = entries.reduce((sum, e) => sum + e.size, 0);
  $('#archive-name').textContent = file.name;
  $('#archive-facts').textContent = `${answer.format}, ${entries.length} entries, ${total.toLocaleString('en')} bytes`;
  const cut = entries.filter((e) => !e.whole).map((e) => e.name);
  if (cut.length) {
    const which = cut.length === 1 ? `${cut[0]} does` : `these ${cut.length} entries do (${cut.join(', ')})`;
    showMessage(`${file.name}: the archive ends before ${which}; the missing bytes read as zeros`);
  }

  $('#entries tbody').replaceChildren(...entries.map((e, index) => {
    const row = document.createElement('tr');
    const cells = [e.name, e.size.toLocaleString('en'), String(e.position)].map((text, i) => {
      const td = document.createElement('td');
      td.textContent = text;
      if (i > 0) td.className = 'number';
      return td;
    });
    const action = document.createElement('td');
    const get = document.createElement('button');
    get.type = 'button';
    get.textContent = 'Download';
    get.onclick = async () => {
      try {
        const { bytes } = await decoder.call('extract', { file: await handleOf(file), entry: index });
        download(new Blob([bytes]), e.name);
      } catch (err) {
        showMessage(describeFailure(`${file.name}: ${e.name}`, err));
      }
    };
    action.append(get);
    row.append(...cells, action);
    if (!e.whole) {
      row.className = 'incomplete';
      row.title = 'the archive ends before this entry does';
    }
    return row;
  }));
  $('#gallery').replaceChildren();
  $('#gallery').hidden = true;
  $('#gallery-note').hidden = true;
  $('#archive-view').hidden = false;
  showGallery(file, entries);
}

// The pictures among the first entries, each told by its head; then one thumbnail after the
// other, each at most 128 x 96.
async function showGallery(file, entries) {
  const gallery = $('#gallery');
  gallery.dataset.complete = 'false';
  let found;
  try {
    found = await decoder.call('gallery', { file: await handleOf(file) });
  } catch (err) {
    if (shown === file) showMessage(describeFailure(file.name, err));
    gallery.dataset.complete = 'true';
    return;
  }
  if (shown !== file) return;
  if (found.examined < found.entries) {
    $('#gallery-note').textContent = `The gallery shows the pictures among the first ${found.examined} of the ${found.entries} entries.`;
    $('#gallery-note').hidden = false;
  }
  const tiles = found.pictures.map((p) => {
    const entry = entries[p.index];
    const tile = document.createElement('button');
    tile.type = 'button';
    tile.title = `Open ${p.name}`;
    const caption = document.createElement('span');
    caption.textContent = p.name;
    tile.append(caption);
    tile.onclick = () => openEntry(file, p.index, p.name);
    return { index: p.index, name: p.name, whole: entry.whole, tile, caption };
  });
  gallery.replaceChildren(...tiles.map((t) => t.tile));
  gallery.hidden = tiles.length === 0;
  for (const { index, name, whole, tile, caption } of tiles) {
    if (shown !== file) return;
    try {
      const p = await decoder.call('decodeEntry', { file: await handleOf(file), entry: index });
      const scale = Math.min(1, 128 / p.width, 96 / p.height);
      const bitmap = await createImageBitmap(new ImageData(p.rgba, p.width, p.height), {
        resizeWidth: Math.max(1, Math.round(p.width * scale)),
        resizeHeight: Math.max(1, Math.round(p.height * scale)),
        resizeQuality: 'medium',
      });
      const thumb = document.createElement('canvas');
      thumb.width = bitmap.width;
      thumb.height = bitmap.height;
      thumb.getContext('bitmaprenderer').transferFromImageBitmap(bitmap);
      tile.prepend(thumb);
      const facts = document.createElement('small');
      facts.textContent = `${p.width} × ${p.height}, ${p.depth}-bit${whole ? '' : ' (cut off)'}`;
      tile.append(facts);
    } catch (err) {
      caption.classList.add('failed');
      caption.textContent = `${name}: ${err.message}`;
    }
  }
  gallery.dataset.complete = 'true';
}

async function openEntry(file, index, name) {
  showMessage('');
  try {
    const p = await decoder.call('decodeEntry', { file: await handleOf(file), entry: index }, [],
      showProgress(`Decoding ${name}:`));
    showPicture(name, p);
    $('#picture-view').scrollIntoView({ block: 'start' });
  } catch (err) {
    showMessage(describeFailure(`${file.name}: ${name}`, err));
  }
}

// ---- picking and dropping
$('#pick').onchange = async (event) => {
  for (const f of [...event.target.files]) await openFile(f);
  event.target.value = '';
};
let dragDepth = 0;
window.addEventListener('dragenter', (e) => { e.preventDefault(); dragDepth++; $('#drop-mark').hidden = false; });
window.addEventListener('dragleave', () => { if (--dragDepth <= 0) { dragDepth = 0; $('#drop-mark').hidden = true; } });
window.addEventListener('dragover', (e) => e.preventDefault());
window.addEventListener('drop', async (e) => {
  e.preventDefault();
  dragDepth = 0;
  $('#drop-mark').hidden = true;
  for (const f of [...e.dataTransfer.files]) await openFile(f);
});
