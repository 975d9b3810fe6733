// Decoding off the page's thread: the host core runs here, so the page stays responsive on a
// large picture. Requests {id, op, ...}; answers {id, ok, ...} or {id, ok: false, error:
// {status, text}}; {id, progress: [rows done, rows in all]} while a picture decodes.
import { loadCore, CoreError, CoreLost } from './velmorin.js';

let ready = loadCore();

// About a hundred progress messages per picture, and always the last one.
function progressReporter(id) {
  let last = -1;
  return (num, denom) => {
    const step = Math.max(1, Math.floor(denom / 100));
    if (num === denom || num - last >= step) {
      last = num;
      postMessage({ id, progress: [num, denom] });
    }
    return false;
  };
}

function pictureAnswer(core, id, file, entry) {
  const picture = core.decode(file, entry, progressReporter(id));
  return [picture, [picture.rgba.buffer]];
}

const operations = {
  // A file the user opened: an archive is listed (and kept open until `close`), a picture
  // decoded (and closed).
  open(core, id, { bytes, name }) {
    const opened = core.open(bytes, name);
    if (opened.kind === 'archive') return [opened, []];
    try {
      const [picture, transfer] = pictureAnswer(core, id, opened.file, -1);
      return [{ ...picture, kind: 'picture' }, transfer];
    } finally {
      core.release(opened.file);
    }
  },
  gallery(core, id, { file }) {
    return [core.gallery(file), []];
  },
  extract(core, id, { file, entry }) {
    const bytes = core.readEntry(file, entry);
    return [{ bytes }, [bytes.buffer]];
  },
  decodeEntry(core, id, { file, entry }) {
    return pictureAnswer(core, id, file, entry);
  },
  close(core, id, { file }) {
    core.release(file);
    return [{}, []];
  },
  // The bytes of the module's memory, which only grows: what the tests see a refusal spare.
  memory(core) {
    return [{ bytes: core.heap.length }, []];
  },
};

onmessage = async ({ data }) => {
  const { id, op } = data;
  try {
    const core = await ready;
    const [answer, transfer] = operations[op](core, id, data);
    postMessage({ id, ok: true, ...answer }, transfer);
  } catch (err) {
    // The page shows only words of the core's, or of ours: never an exception's own text.
    let error = { status: 'page', text: 'the page failed on this file' };
    if (err instanceof CoreError) error = { status: err.status, text: err.message };
    if (err instanceof CoreLost) {
      // Everything the module held is gone with it: the page opens its archives again.
      ready = loadCore();
      error = { status: err.status, text: err.message, lost: true };
    }
    if (!(err instanceof CoreError || err instanceof CoreLost)) console.warn(err);
    postMessage({ id, ok: false, error });
  }
};
