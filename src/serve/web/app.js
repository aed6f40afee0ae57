// The page is a client of the picture API: every change asks for the picture of
// the current state and shows it once it has loaded, never an older one.
'use strict';

const form = document.getElementById('controls');
const queryBox = document.getElementById('q');
const suggestionBox = document.getElementById('s');
const suggestionRow = document.getElementById('suggestion-row');
const note = document.getElementById('note');

const choices = {engine: ['baidu', 'google'], style: ['did-you-mean', 'no-results']};

// Sharp and no larger than needed: as many of the screen's pixels as the picture
// spans where it is laid out (narrower than 659 on a phone), up to the service's
// largest, 4. Worked out again only after a resize: reading the layout on every key
// would make the browser lay out the page before the request leaves.
let scale = 0;
function wantedScale() {
    if (!scale) {
        const shown = Math.min(659, document.getElementById('frame').getBoundingClientRect().width || 659);
        scale = Math.min(4, Math.max(1, Math.ceil(shown * (window.devicePixelRatio || 1) / 659 - 1e-6)));
    }
    return scale;
}
addEventListener('resize', () => {
    const before = wantedScale();
    scale = 0;
    if (wantedScale() !== before) showPicture();
});

function currentState() {
    return {
        engine: form.elements.engine.value,
        style: form.elements.style.value,
        q: queryBox.value,
        s: suggestionBox.value,
    };
}

function pictureAddress(state, scale) {
    const query = new URLSearchParams({q: state.q, s: state.s});
    if (scale > 1) query.set('scale', String(scale));
    return `/${state.engine}/${state.style}.png?${query}`;
}

// Reload and shared links: the state lives in the page's own address.
function readAddress() {
    const query = new URLSearchParams(location.search);
    for (const name of ['engine', 'style']) {
        if (choices[name].includes(query.get(name))) form.elements[name].value = query.get(name);
    }
    // A shared address may carry more than a box holds; the box's own limit only
    // stops typing, so the text is cut to it here.
    if (query.has('q')) queryBox.value = query.get('q').slice(0, queryBox.maxLength);
    if (query.has('s')) suggestionBox.value = query.get('s').slice(0, suggestionBox.maxLength);
}

// A choice writes the address at once; typing writes it after a pause, or once
// typing stops for a third of a second, and a leaving page writes what is still due.
// Rewriting the address makes Chromium store the page's history, about 5 ms of work
// that held up the next key's picture when it was done on every key (and it ignores
// a page that rewrites its address more than 200 times in 10 s, crbug.com/1038223).
let addressWritten = -Infinity;
let addressDue = null;
function writeAddress() {
    clearTimeout(addressDue);
    addressDue = null;
    addressWritten = performance.now();
    history.replaceState(null, '', `?${new URLSearchParams(currentState())}`);
}
function writeAddressSoon() {
    clearTimeout(addressDue);
    addressDue = null;
    if (performance.now() - addressWritten > 1000) writeAddress();
    else addressDue = setTimeout(writeAddress, 300);
}

function say(text) {
    note.textContent = text;
}

async function fetchPicture(state, scale, signal) {
    const response = await fetch(pictureAddress(state, scale), {signal});
    if (!response.ok) throw Object.assign(new Error(`HTTP ${response.status}`), {status: response.status});
    return {blob: await response.blob(), address: response.url};
}

let latest = 0;
let pending = null;

async function showPicture() {
    const state = currentState();
    const hideSuggestions = state.style === 'no-results';
    if (suggestionRow.hidden !== hideSuggestions) suggestionRow.hidden = hideSuggestions;

    const ticket = ++latest;
    if (pending) pending.abort();
    pending = new AbortController();
    try {
        const {blob, address} = await fetchPicture(state, wantedScale(), pending.signal);
        const url = URL.createObjectURL(blob);
        // Loaded off to the side and then put in the old one's place, so the old
        // picture stays until the new one is there. Decoded with the frame that
        // shows it: waiting for decode() would cost a frame of its own on every key.
        const next = new Image(659, 127);
        next.decoding = 'sync';
        await new Promise((loaded, failed) => {
            next.onload = loaded;
            next.onerror = () => failed(new Error('undecodable picture'));
            next.src = url;
        });
        if (ticket !== latest) {
            URL.revokeObjectURL(url);
            return;
        }
        const shown = document.getElementById('picture');
        next.id = 'picture';
        next.dataset.address = address;
        next.alt = state.style === 'no-results' ? `没有找到“${state.q}”的图片` : `“${state.q}”：你要找的是不是 ${state.s}`;
        shown.replaceWith(next);
        if (shown.src) URL.revokeObjectURL(shown.src);
        if (note.dataset.error) {
            delete note.dataset.error;
            say('');
        }
    } catch (error) {
        if (error.name === 'AbortError' || ticket !== latest) return;
        note.dataset.error = '1';
        say('图片暂时无法生成，请稍后再试。');
        // A busy service asks for a second try shortly; unless the user typed since.
        if (error.status === 503) setTimeout(() => ticket === latest && showPicture(), 1000);
    }
}

// The picture for saving and copying: scale 2, sharp on most screens it is pasted to.
async function picturePng() {
    const {blob} = await fetchPicture(currentState(), 2);
    return blob;
}

function fileName(query) {
    const name = query.replace(/[\u0000-\u001f\u007f\\/:*?"<>|]+/g, '_').trim().slice(0, 64);
    return `${name || 'quillfen'}.png`;
}

async function savePicture() {
    try {
        const url = URL.createObjectURL(await picturePng());
        const link = document.createElement('a');
        link.href = url;
        link.download = fileName(queryBox.value);
        link.click();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
    } catch {
        say('图片保存失败，请稍后再试。');
    }
}

async function copyPicture() {
    if (!window.ClipboardItem || !navigator.clipboard || !navigator.clipboard.write) {
        say('此浏览器不允许网页复制图片，请用“保存图片”。');
        return;
    }
    try {
        // The item takes a promise, so the copy stays inside the click for browsers that insist.
        await navigator.clipboard.write([new ClipboardItem({'image/png': picturePng()})]);
        say('图片已复制。');
    } catch {
        say('此浏览器不允许网页复制图片，请用“保存图片”。');
    }
}

async function copyLink() {
    const address = new URL(pictureAddress(currentState(), 1), location.href).href;
    try {
        await navigator.clipboard.writeText(address);
        say('链接已复制。');
    } catch {
        say(`请手动复制链接：${address}`);
    }
}

addEventListener('pagehide', () => {
    if (addressDue !== null) writeAddress();
});
form.addEventListener('submit', (event) => event.preventDefault());
form.addEventListener('change', (event) => {
    if (event.target.type !== 'radio') return;
    showPicture();
    writeAddress();
});
form.addEventListener('input', (event) => {
    // Half-typed pinyin is not the user's text yet; compositionend brings the word.
    if (event.target.type === 'radio' || event.isComposing) return;
    showPicture();
    writeAddressSoon();
});
form.addEventListener('compositionend', () => {
    showPicture();
    writeAddressSoon();
});
document.getElementById('save').addEventListener('click', savePicture);
document.getElementById('copy-picture').addEventListener('click', copyPicture);
document.getElementById('copy-link').addEventListener('click', copyLink);

// A new pixel ratio (zoom, another screen) asks for a picture of the new scale.
function watchPixelRatio() {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
        scale = 0;
        watchPixelRatio();
        showPicture();
    }, {once: true});
}

readAddress();
showPicture();
writeAddress();
watchPixelRatio();
