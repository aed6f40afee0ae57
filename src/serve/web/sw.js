// Keeps the page's shell so that the installed app opens without a connection; the
// pictures are drawn by the service and always go to it, and the page says when
// they cannot.
'use strict';

const shellCache = 'quillfen-shell';
const shell = ['/', '/app.js', '/picture-worker.js', '/style.css', '/manifest.webmanifest',
               '/icons/quillfen-32.png', '/icons/quillfen-256.png'];

self.addEventListener('install', (event) => {
    event.waitUntil(caches.open(shellCache).then((cache) => cache.addAll(shell)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

// The network first, so a new version shows at once; the kept copy only without it.
// Any page address opens the kept "/", whose script reads the state from the address.
self.addEventListener('fetch', (event) => {
    const url = new URL(event.request.url);
    if (event.request.method !== 'GET' || url.origin !== location.origin) return;
    const navigation = event.request.mode === 'navigate' && url.pathname === '/';
    if (!navigation && !shell.includes(url.pathname)) return;
    const key = navigation ? '/' : url.pathname;
    event.respondWith(fetch(event.request).then((response) => {
        if (response.ok && (!navigation || !url.search)) {
            const copy = response.clone();
            event.waitUntil(caches.open(shellCache).then((cache) => cache.put(key, copy)));
        }
        return response;
    }, () => caches.match(key).then((kept) => kept || Response.error())));
});
