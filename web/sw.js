// The page offline: every file of it is kept in a cache when it installs, and each request
// goes to the network first (so a new build shows at once) and to the cache when there is no
// network. Nothing the user opens passes through here: files are read in the page.
const CACHE = 'velmorin-page-1';
const FILES = ['./', 'index.html', 'style.css', 'app.js', 'zip.js', 'worker.js', 'velmorin.js', 'libvelmorin.js',
  'libvelmorin.wasm', 'manifest.webmanifest', 'icon.svg'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const key of await caches.keys()) if (key !== CACHE) await caches.delete(key);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    try {
      const answer = await fetch(request);
      if (answer.ok) (await caches.open(CACHE)).put(request, answer.clone());
      return answer;
    } catch {
      return (await caches.match(request, { ignoreSearch: true })) ?? Response.error();
    }
  })());
});
