// The page: files picked, dropped or handed over by the system go to the worker, which runs the
// host core and the plug-ins; pictures come back as RGBA rows and are drawn on a canvas,
// archives as their entries and a gallery. Every message about a file is the core's, after the
// file's name. Keys: Left and Right for the previous and next picture, + and - to zoom, 0 to
// fit, 1 for 1:1, Escape to cancel.
import { zipBlob } from './zip.js';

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
      this.restart('the page stopped working on this file', 'page');
    };
  }
  // Ends the worker and whatever it is doing (its memory goes with it), failing every call in
  // hand with `text`, and starts a new one.
  restart(text, status) {
    this.worker.terminate();
    for (const call of this.pending.values()) {
      busy(-1);
      call.reject(Object.assign(new Error(text), { status }));
    }
    this.pending.clear();
    this.start();
    forgetHandles();
  }
  cancel() {
    if (this.pending.size > 0) this.restart('cancelled', 'cancelled');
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

function announce(text) {
  $('#announce').textContent = text;
}

function showProgress(label) {
  const bar = $('#progress');
  $('#status-text').textContent = label;
  bar.removeAttribute('value');  // indeterminate until the first rows are reported
  $('#status').hidden = false;
  announce(label);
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

// What went wrong in words: the core's or the worker's (they come with a status), or, for
// anything else (the browser refusing a canvas of that size, say), the page's own; never an
// exception's text, which goes to the console.
function wordsOf(err) {
  if (err?.status) return err.message;
  console.warn(err);
  return 'the page cannot show it';
}

// The same after a file (and entry) name.
function describeFailure(name, err) {
  return `${name}: ${wordsOf(err)}`;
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

const stem = (name) => name.replace(/\.[^.]*$/, '');

// The one worker (exported for the tests, which ask it about its memory).
export const decoder = new Decoder();

// The module is built with WebAssembly SIMD, which every current browser has: one without it
// cannot compile the module, and is told so once, rather than failing on every file. The probe
// is a function returning i8x16.splat(0).
const simdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
  10, 8, 1, 6, 0, 65, 0, 253, 15, 11]);
if (!WebAssembly.validate(simdProbe)) {
  showMessage('This browser cannot run the page: it lacks WebAssembly SIMD, which every current browser has.');
}
busy(0);

// ---- opened files
const openFiles = [];  // {name, bytes, kind, handle: the worker's handle of an open archive (or its promise)}
let shown = null;
let openedCount = 0;

function listFiles() {
  $('#files').replaceChildren(...openFiles.map((f) => {
    const group = document.createElement('span');
    group.className = 'file';
    const pick = document.createElement('button');
    pick.type = 'button';
    pick.textContent = f.name;
    pick.setAttribute('aria-current', String(f === shown));
    pick.onclick = () => show(f);
    const close = document.createElement('button');
    close.type = 'button';
    close.textContent = '×';
    close.setAttribute('aria-label', `Close ${f.name}`);
    close.title = `Close ${f.name}`;
    close.onclick = () => closeFile(f);
    group.append(pick, close);
    return group;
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

function release(file) {
  if (file.handle === undefined) return;
  Promise.resolve(file.handle).then((old) => decoder.call('close', { file: old })).catch(() => {});
  file.handle = undefined;
}

async function openFile(file) {
  const entry = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
  openFiles.push(entry);
  await show(entry);
}

function closeFile(file) {
  const at = openFiles.indexOf(file);
  if (at < 0) return;
  openFiles.splice(at, 1);
  release(file);
  if (shown !== file) {
    listFiles();
    return;
  }
  const next = openFiles[Math.min(at, openFiles.length - 1)];
  if (next) {
    show(next);
    return;
  }
  showNothing(null);
  $('#welcome').hidden = false;
  announce(`${file.name} closed`);
  $('#open').focus();
}

// Clears the views for `file` (null: none).
function showNothing(file) {
  shown = file;
  listFiles();
  showMessage('');
  $('#welcome').hidden = true;
  $('#picture-view').hidden = true;
  $('#archive-view').hidden = true;
}

async function show(file) {
  showNothing(file);
  const copy = file.bytes.slice();
  try {
    const answer = await decoder.call('open', { bytes: copy, name: file.name }, [copy.buffer],
      showProgress(`Opening ${file.name}:`));
    file.kind = answer.kind;
    if (shown !== file) {
      if (answer.kind === 'archive') decoder.call('close', { file: answer.file }).catch(() => {});
      return;
    }
    if (answer.kind === 'picture') showPicture(file.name, answer, filesCollection(file));
    else showArchive(file, answer);
  } catch (err) {
    if (shown === file) showMessage(describeFailure(file.name, err));
  } finally {
    document.body.dataset.opened = String(++openedCount);  // how many opens have ended
  }
}

// ---- a picture
// The pictures next and previous go through: the opened picture files, or an archive's gallery.
let collection = { items: [], at: -1 };
let pictureName = '';

function filesCollection(file) {
  const items = openFiles.filter((f) => f === file || f.kind === 'picture').map((f) => ({ show: () => show(f) }));
  return { items, at: openFiles.filter((f) => f === file || f.kind === 'picture').indexOf(file) };
}

function step(delta) {
  const at = collection.at + delta;
  if (at < 0 || at >= collection.items.length) return;
  collection.items[at].show();
}

function showPicture(name, picture, inCollection) {
  pictureName = name;
  collection = inCollection;
  const canvas = $('#picture-canvas');
  canvas.width = picture.width;
  canvas.height = picture.height;
  canvas.getContext('2d').putImageData(new ImageData(picture.rgba, picture.width, picture.height), 0, 0);
  const facts = `${picture.format}, ${picture.width} × ${picture.height}, ${picture.depth}-bit`;
  $('#picture-name').textContent = name;
  $('#picture-facts').textContent = facts;
  canvas.setAttribute('aria-label', `${name}: ${facts}`);
  canvas.dataset.width = picture.width;
  // A picture whose data ends early decodes with the rest as zeros: say so, as the CLI does.
  if (picture.shortfall) showMessage(`${name}: ${picture.shortfall}; the rest of the picture is left blank`);
  $('#previous').disabled = collection.at <= 0;
  $('#next').disabled = collection.at < 0 || collection.at >= collection.items.length - 1;
  zoom = null;
  $('#picture-view').hidden = false;
  layoutPicture();
  announce(`${name} opened: ${facts}`);
}

// ---- zoom: fitted (as large as the window allows, never enlarged) or a factor of picture
// pixels to screen pixels, from 1/64 to 32; beyond the frame the picture pans.
let zoom = null;
const MIN_ZOOM = 1 / 64;
const MAX_ZOOM = 32;

function fittedScale() {
  const canvas = $('#picture-canvas');
  const frame = $('#picture-frame');
  // The whole picture inside the visible area: the frame's width, the window's height.
  const room = Math.max(60, window.innerHeight - 16);
  return Math.min(1, frame.clientWidth / canvas.width, room / canvas.height) * devicePixelRatio;
}

function currentScale() {
  return zoom ?? fittedScale();
}

function layoutPicture() {
  const canvas = $('#picture-canvas');
  const frame = $('#picture-frame');
  frame.classList.toggle('zoomed', zoom !== null);
  $('#zoom').textContent = zoom === null ? '1:1' : 'Fit to window';
  const scale = currentScale();
  canvas.style.width = `${Math.max(1, Math.floor(canvas.width * scale / devicePixelRatio))}px`;
  canvas.style.height = `${Math.max(1, Math.floor(canvas.height * scale / devicePixelRatio))}px`;
  $('#zoom-level').textContent = `${zoom === null ? 'fitted, ' : ''}${Math.round(scale * 100)}%`;
  $('#zoom-in').disabled = scale >= MAX_ZOOM;
  $('#zoom-out').disabled = scale <= MIN_ZOOM;
}

// Zooms to `scale`, keeping the picture's point under (x, y) of the frame (its middle by default) in place.
function zoomTo(scale, x, y) {
  const frame = $('#picture-frame');
  const before = currentScale();
  const next = scale === null ? null : Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, scale));
  const px = x ?? frame.clientWidth / 2;
  const py = y ?? frame.clientHeight / 2;
  const fx = (frame.scrollLeft + px) / before;
  const fy = (frame.scrollTop + py) / before;
  zoom = next;
  layoutPicture();
  const after = currentScale();
  frame.scrollLeft = fx * after - px;
  frame.scrollTop = fy * after - py;
}

const zoomIn = () => zoomTo(currentScale() * 1.25);
const zoomOut = () => zoomTo(currentScale() / 1.25);
const toggleZoom = () => zoomTo(zoom === null ? 1 : null);

$('#zoom').onclick = toggleZoom;
$('#zoom-in').onclick = zoomIn;
$('#zoom-out').onclick = zoomOut;
$('#previous').onclick = () => step(-1);
$('#next').onclick = () => step(+1);
window.addEventListener('resize', () => { if (!$('#picture-view').hidden) layoutPicture(); });

// Ctrl + wheel (a pinch on a touchpad) zooms about the pointer; the wheel alone scrolls.
$('#picture-frame').addEventListener('wheel', (e) => {
  if (!e.ctrlKey && !e.metaKey) return;
  e.preventDefault();
  const box = $('#picture-frame').getBoundingClientRect();
  zoomTo(currentScale() * (e.deltaY < 0 ? 1.25 : 0.8), e.clientX - box.left, e.clientY - box.top);
}, { passive: false });

// Pointers: one drags a zoomed picture about or, on a fitted one, swipes to the next or
// previous picture; two pinch to zoom; a tap switches between fitted and 1:1.
const pointers = new Map();
let gesture = null;
$('#picture-frame').addEventListener('pointerdown', (e) => {
  const frame = $('#picture-frame');
  pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
  frame.setPointerCapture(e.pointerId);
  if (pointers.size === 1) {
    gesture = { x: e.clientX, y: e.clientY, left: frame.scrollLeft, top: frame.scrollTop, moved: 0, pinch: null,
      onCanvas: e.target === $('#picture-canvas') };
  } else if (pointers.size === 2 && gesture) {
    const [a, b] = [...pointers.values()];
    gesture.pinch = { distance: Math.hypot(a.x - b.x, a.y - b.y), scale: currentScale() };
  }
});
$('#picture-frame').addEventListener('pointermove', (e) => {
  if (!gesture || !pointers.has(e.pointerId)) return;
  const frame = $('#picture-frame');
  pointers.set(e.pointerId, { x: e.clientX, y: e.clientY });
  if (gesture.pinch && pointers.size === 2) {
    const [a, b] = [...pointers.values()];
    const box = frame.getBoundingClientRect();
    zoomTo(gesture.pinch.scale * Math.hypot(a.x - b.x, a.y - b.y) / Math.max(1, gesture.pinch.distance),
      (a.x + b.x) / 2 - box.left, (a.y + b.y) / 2 - box.top);
    gesture.moved = Infinity;
    return;
  }
  const dx = e.clientX - gesture.x;
  const dy = e.clientY - gesture.y;
  gesture.moved = Math.max(gesture.moved, Math.hypot(dx, dy));
  if (zoom !== null) {
    frame.classList.add('dragging');
    frame.scrollLeft = gesture.left - dx;
    frame.scrollTop = gesture.top - dy;
  }
});
const endPointer = (e) => {
  if (!pointers.delete(e.pointerId) || pointers.size > 0 || !gesture) return;
  $('#picture-frame').classList.remove('dragging');
  const dx = e.clientX - gesture.x;
  const dy = e.clientY - gesture.y;
  if (e.type === 'pointerup' && gesture.moved < 6 && gesture.onCanvas) toggleZoom();
  else if (zoom === null && gesture.moved !== Infinity && Math.abs(dx) > 60 && Math.abs(dy) < Math.abs(dx) / 2) {
    step(dx < 0 ? +1 : -1);
  }
  gesture = null;
};
$('#picture-frame').addEventListener('pointerup', endPointer);
$('#picture-frame').addEventListener('pointercancel', endPointer);

// The browser's own PNG encoder, from the canvas.
$('#save-png').onclick = () => {
  $('#picture-canvas').toBlob((blob) => download(blob, `${stem(pictureName)}.png`), 'image/png');
};

// ---- an archive
function showArchive(file, answer) {
  release(file);
  file.handle = answer.file;
  const { entries } = answer;
  const total = entries.reduce((sum, e) => sum + e.size, 0);
  $('#archive-name').textContent = file.name;
  $('#archive-facts').textContent = `${answer.format}, ${entries.length} entries, ${total.toLocaleString('en')} bytes`;
  $('#download-all').disabled = entries.length === 0;
  $('#download-all').onclick = () => downloadAll(file, entries);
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
    get.setAttribute('aria-label', `Download ${e.name}`);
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
  announce(`${file.name} opened: ${$('#archive-facts').textContent}`);
  showGallery(file, entries);
}

// Every entry into one zip, as `velmorin extract --partial` writes them into a folder: an entry
// whose name is unsafe as a file name, and a second entry of a name, are left out and named.
async function downloadAll(file, entries) {
  showMessage('');
  const taken = [];
  const left = [];
  const names = new Set();
  const progress = showProgress(`Zipping ${file.name}:`);
  busy(+1);  // keeps the bar up from one entry to the next
  try {
    for (const [index, e] of entries.entries()) {
      if (e.unsafe || names.has(e.name)) {
        left.push(`${e.name} (${e.unsafe || 'a second entry of this name'})`);
        continue;
      }
      names.add(e.name);
      const { bytes } = await decoder.call('extract', { file: await handleOf(file), entry: index });
      taken.push({ name: e.name, bytes });
      progress(index + 1, entries.length);
    }
    download(zipBlob(taken), `${stem(file.name)}.zip`);
    if (left.length) showMessage(`${file.name}: left out of the zip: ${left.join(', ')}`);
  } catch (err) {
    showMessage(describeFailure(file.name, err));
  } finally {
    busy(-1);
  }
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
  const pictures = found.pictures;
  const tiles = pictures.map((p, at) => {
    const entry = entries[p.index];
    const item = document.createElement('div');
    item.setAttribute('role', 'listitem');
    const tile = document.createElement('button');
    tile.type = 'button';
    tile.title = `Open ${p.name}`;
    const caption = document.createElement('span');
    caption.textContent = p.name;
    tile.append(caption);
    tile.onclick = () => openEntry(file, pictures, at);
    item.append(tile);
    return { index: p.index, name: p.name, whole: entry.whole, item, tile, caption };
  });
  gallery.replaceChildren(...tiles.map((t) => t.item));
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
      thumb.setAttribute('aria-hidden', 'true');
      thumb.getContext('bitmaprenderer').transferFromImageBitmap(bitmap);
      tile.prepend(thumb);
      // Name, kind and size: what the tile shows is what a screen reader says of it.
      const facts = document.createElement('small');
      facts.textContent = `${p.format}, ${p.width} × ${p.height}, ${p.depth}-bit${whole ? '' : ' (cut off)'}`;
      tile.append(facts);
    } catch (err) {
      caption.classList.add('failed');
      caption.textContent = `${name}: ${wordsOf(err)}`;
    }
  }
  gallery.dataset.complete = 'true';
}

// Opens picture `at` of an archive's gallery `pictures`; of several asked for in a row (a key
// held down), the last one asked for is the one shown.
let entryAsked = 0;
async function openEntry(file, pictures, at) {
  const { index, name } = pictures[at];
  const asked = ++entryAsked;
  showMessage('');
  try {
    const p = await decoder.call('decodeEntry', { file: await handleOf(file), entry: index }, [],
      showProgress(`Decoding ${name}:`));
    if (shown !== file || asked !== entryAsked) return;
    showPicture(name, p, { items: pictures.map((_, k) => ({ show: () => openEntry(file, pictures, k) })), at });
    $('#picture-view').scrollIntoView({ block: 'start' });
  } catch (err) {
    if (asked === entryAsked) showMessage(describeFailure(`${file.name}: ${name}`, err));
  }
}

// ---- keys
document.addEventListener('keydown', (e) => {
  if (e.target instanceof HTMLInputElement || e.altKey || e.ctrlKey || e.metaKey) return;
  if (e.key === 'Escape' && busyCount > 0) {
    e.preventDefault();
    decoder.cancel();
    return;
  }
  if ($('#picture-view').hidden) return;
  // Arrows scroll a zoomed picture that has the focus; elsewhere they step through the pictures.
  const panning = zoom !== null && document.activeElement === $('#picture-frame');
  const actions = {
    ArrowLeft: () => !panning && step(-1),
    ArrowRight: () => !panning && step(+1),
    '+': zoomIn, '=': zoomIn, '-': zoomOut, 0: () => zoomTo(null), 1: () => zoomTo(1),
  };
  if (!(e.key in actions) || (panning && e.key.startsWith('Arrow'))) return;
  e.preventDefault();
  actions[e.key]();
});
$('#cancel').onclick = () => decoder.cancel();

// ---- picking, dropping and files the system hands over
$('#open').onclick = () => $('#pick').click();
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
// An installed page opens our files from the desktop ("open with"), where the browser can.
if ('launchQueue' in window) {
  window.launchQueue.setConsumer(async ({ files }) => {
    for (const handle of files ?? []) await openFile(await handle.getFile());
  });
}
// Offline: the page and its module from the service worker's cache when there is no network.
if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
