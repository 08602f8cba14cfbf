// The page's service worker: the game's files kept for playing offline.
//
// The build writes the cache's name with a digest of the files it lists
// (web/site_version.cmake), so a new build is a new worker with a new cache:
// it fetches the whole set at install, takes over at once, and drops the
// caches of older builds. Requests are answered from the cache first (the
// same set of files every time, also offline), anything else from the
// network.
'use strict';

const CACHE = 'brikfall-@SITE_DIGEST@';
const FILES = [@SITE_FILES@];

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    await cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith('brikfall-') && name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    // The page's address carries its options (?panel=1080): the same file.
    const hit = await cache.match(request, { ignoreSearch: true });
    return hit || fetch(request);
  })());
});
