// Decoding off the page's thread: the plug-ins run here, so the page stays responsive on a
// large picture. Requests {id, op, ...}; answers {id, ok, ...} or {id, ok: false, error};
// {id, progress: [rows done, rows in all]} while a picture decodes.
import { loadPlugins, formatName, PluginError } from './velmorin.js';

const ready = loadPlugins();
const archives = new Map();  // archive id -> Archive, while the page shows it
let nextArchive = 1;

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

function pictureAnswer(plugins, id, bytes) {
  const picture = plugins.decodePicture(bytes, progressReporter(id));
  return [{ ...picture, format: formatName(bytes) }, [picture.rgba.buffer]];
}

const operations = {
  // A file the user opened: an archive is listed (and kept open), a picture decoded.
  async open(plugins, id, { bytes }) {
    const kind = plugins.identify(bytes);
    if (kind === 'archive') {
      const archive = plugins.openArchive(bytes);
      const archiveId = nextArchive++;
      archives.set(archiveId, archive);
      // Which entries are pictures: pictplug's own test on each entry's first bytes.
      const entries = archive.entries.map((e) => {
        let picture = false;
        try {
          picture = plugins.isPicture(archive.extract(e.position).subarray(0, 2048));
        } catch (err) {
          if (!(err instanceof PluginError)) throw err;
        }
        return { ...e, picture, complete: archive.isComplete(e) };
      });
      return [{ kind, archiveId, format: formatName(bytes), entries }, []];
    }
    if (kind === 'picture') {
      const [picture, transfer] = pictureAnswer(plugins, id, bytes);
      return [{ kind, ...picture }, transfer];
    }
    return [{ kind: null }, []];
  },
  async extract(plugins, id, { archiveId, position }) {
    const bytes = archives.get(archiveId).extract(position);
    return [{ bytes }, [bytes.buffer]];
  },
  async decodeEntry(plugins, id, { archiveId, position }) {
    return pictureAnswer(plugins, id, archives.get(archiveId).extract(position));
  },
  async close(plugins, id, { archiveId }) {
    archives.get(archiveId)?.close();
    archives.delete(archiveId);
    return [{}, []];
  },
};

onmessage = async ({ data }) => {
  const { id, op } = data;
  try {
    const plugins = await ready;
    const [answer, transfer] = await operations[op](plugins, id, data);
    postMessage({ id, ok: true, ...answer }, transfer);
  } catch (err) {
    const error = err instanceof PluginError
      ? { plugin: err.exportName, code: err.code, text: err.message }
      : { text: String(err && err.message ? err.message : err) };
    postMessage({ id, ok: false, error });
  }
};
