// The page: files picked or dropped go to the worker, which runs the plug-ins; pictures come
// back as RGBA rows and are drawn on a canvas, archives as their entries and a gallery.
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
      else call.reject(Object.assign(new Error(data.error.text), data.error));
    };
    // A worker that dies (out of memory, say) fails what it had in hand, and a new one starts.
    this.worker.onerror = (event) => {
      event.preventDefault();
      const text = event.message || 'the decoder stopped';
      for (const call of this.pending.values()) {
        busy(-1);
        call.reject(new Error(text));
      }
      this.pending.clear();
      this.worker.terminate();
      this.start();
      openFiles.forEach((f) => { f.archiveId = undefined; });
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

// What went wrong, in words, for a file (and entry) name.
function describeFailure(name, err) {
  const what = {
    GetArchiveInfo: 'the archive cannot be listed',
    GetFile: 'the entry cannot be extracted',
    GetPicture: 'the picture cannot be decoded',
    GetPictureInfo: 'the picture cannot be read',
  }[err.plugin];
  if (what) {
    const damaged = err.code === 2 ? ': it is damaged, or of a kind the plug-in does not read' : '';
    return `${name}: ${what}${damaged} (${err.message})`;
  }
  return `${name}: cannot be opened: ${err.message}`;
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

const decoder = new Decoder();
busy(0);

// ---- opened files
const openFiles = [];  // {name, bytes, view: 'picture'|'archive'|'error', ...}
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
    const answer = await decoder.call('open', { bytes: copy }, [copy.buffer], showProgress(`Opening ${file.name}:`));
    if (shown !== file) return;
    if (answer.kind === 'picture') showPicture(file.name, answer);
    else if (answer.kind === 'archive') showArchive(file, answer);
    else showMessage(`${file.name}: not an archive or a picture that these plug-ins read`);
  } catch (err) {
    if (shown === file) showMessage(describeFailure(file.name, err));
  } finally {
    document.body.dataset.opened = String(++openedCount);  // how many opens have ended
  }
}

// ---- a picture
let fitted = true;
let pictureName = '';

function depthText(p) {
  return p.depth === p.bitCount ? `${p.depth}-bit` : `${p.depth}-bit (shown as ${p.bitCount}-bit)`;
}

function showPicture(name, picture) {
  pictureName = name;
  const canvas = $('#picture-canvas');
  canvas.width = picture.width;
  canvas.height = picture.height;
  canvas.getContext('2d').putImageData(new ImageData(picture.rgba, picture.width, picture.height), 0, 0);
  $('#picture-name').textContent = name;
  // GMP and FMP are one format under two names: the file's name tells which this one carries.
  let format = picture.format || 'picture';
  if (/\.fmp$/i.test(name) && format.startsWith('GMP picture')) format = `FMP${format.slice(3)}`;
  $('#picture-facts').textContent = `${format}, ${picture.width} × ${picture.height}, ${depthText(picture)}`;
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
  if (file.archiveId !== undefined) decoder.call('close', { archiveId: file.archiveId }).catch(() => {});
  file.archiveId = answer.archiveId;
  const { archiveId, entries } = answer;
  const total = entries.reduce((sum, e) => sum + e.size, 0);
  $('#archive-name').textContent = file.name;
  $('#archive-facts').textContent = `${answer.format}, ${entries.length} entries, ${total.toLocaleString('en')} bytes`;
  const cut = entries.filter((e) => !e.complete).map((e) => e.name);
  if (cut.length) {
    const which = cut.length === 1 ? `${cut[0]} does` : `these ${cut.length} entries do (${cut.join(', ')})`;
    showMessage(`${file.name}: the archive ends before ${which}; the missing bytes read as zeros`);
  }

  $('#entries tbody').replaceChildren(...entries.map((e) => {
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
        const { bytes } = await decoder.call('extract', { archiveId, position: e.position });
        download(new Blob([bytes]), e.name);
      } catch (err) {
        showMessage(describeFailure(`${file.name}: ${e.name}`, err));
      }
    };
    action.append(get);
    row.append(...cells, action);
    if (!e.complete) {
      row.className = 'incomplete';
      row.title = 'the archive ends before this entry does';
    }
    return row;
  }));

  const pictures = entries.filter((e) => e.picture);
  const tiles = pictures.map((e) => {
    const tile = document.createElement('button');
    tile.type = 'button';
    tile.title = `Open ${e.name}`;
    const caption = document.createElement('span');
    caption.textContent = e.name;
    tile.append(caption);
    tile.onclick = () => openEntry(file, e);
    return { entry: e, tile, caption };
  });
  $('#gallery').replaceChildren(...tiles.map((t) => t.tile));
  $('#gallery').hidden = tiles.length === 0;
  $('#archive-view').hidden = false;
  drawThumbnails(file, archiveId, tiles);
}

// One thumbnail after the other, each at most 128 x 96.
async function drawThumbnails(file, archiveId, tiles) {
  const gallery = $('#gallery');
  gallery.dataset.complete = 'false';
  for (const { entry, tile, caption } of tiles) {
    if (shown !== file) return;
    try {
      const p = await decoder.call('decodeEntry', { archiveId, position: entry.position });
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
      facts.textContent = `${p.width} × ${p.height}, ${p.depth}-bit${entry.complete ? '' : ' (cut off)'}`;
      tile.append(facts);
    } catch (err) {
      caption.classList.add('failed');
      caption.textContent = `${entry.name}: ${err.message}`;
    }
  }
  gallery.dataset.complete = 'true';
}

async function openEntry(file, entry) {
  showMessage('');
  try {
    const p = await decoder.call('decodeEntry', { archiveId: file.archiveId, position: entry.position }, [],
      showProgress(`Decoding ${entry.name}:`));
    showPicture(entry.name, p);
    $('#picture-view').scrollIntoView({ block: 'start' });
  } catch (err) {
    showMessage(describeFailure(`${file.name}: ${entry.name}`, err));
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
