// The page is a client of the picture API: every change asks for the picture of
// the current state and shows it once it has loaded, never an older one. The
// server already filled in the form and the first picture from the address.
'use strict';

const form = document.getElementById('controls');
const queryBox = document.getElementById('q');
const suggestionBox = document.getElementById('s');
const suggestionRow = document.getElementById('suggestion-row');
const frame = document.getElementById('frame');
const problem = document.getElementById('problem');
const feedback = document.getElementById('feedback');
const retryButton = document.getElementById('retry');
const animateSwitch = document.getElementById('animate');
const animateHint = document.getElementById('animate-hint');
const saveFormat = document.getElementById('save-format');

const choices = {e: ['baidu', 'google'], k: ['did-you-mean', 'no-results']};
// Tries for one picture before the page stops and offers 重试.
const maxTries = 5;

// Cuts only between graphemes: never half an emoji, a flag or an accented letter.
const graphemes = window.Intl && Intl.Segmenter ? new Intl.Segmenter(undefined, {granularity: 'grapheme'}) : null;
function cutText(text, longest) {
    if (text.length <= longest) return text;
    let end = 0;
    if (graphemes) {
        for (const {index, segment} of graphemes.segment(text)) {
            if (index + segment.length > longest) break;
            end = index + segment.length;
        }
    } else {
        end = /[\udc00-\udfff]/.test(text[longest]) ? longest - 1 : longest;
    }
    return text.slice(0, end);
}

// Sharp and no larger than needed: as many of the screen's pixels as the picture
// spans where it is laid out (narrower than 659 on a phone), up to the service's
// largest, 4. Worked out again only after a resize: reading the layout on every key
// would make the browser lay out the page before the request leaves.
let scale = 0;
function wantedScale() {
    if (!scale) {
        const shown = Math.min(659, frame.getBoundingClientRect().width || 659);
        scale = Math.min(4, Math.max(1, Math.ceil(shown * (window.devicePixelRatio || 1) / 659 - 1e-6)));
    }
    return scale;
}
addEventListener('resize', () => {
    const before = wantedScale();
    scale = 0;
    if (wantedScale() !== before) showPicture();
});

// An animation at scale 4 is about 180 kB, 2.4 times one at scale 2, and slower to
// draw, so it is asked for at scale 2 at most: a little soft only on the sharpest screens.
const animationScale = () => Math.min(2, wantedScale());

function currentState() {
    return {e: form.elements.e.value, k: form.elements.k.value, q: queryBox.value, s: suggestionBox.value,
            a: animateSwitch.checked};
}
// What the picture is drawn from; the switch only chooses how it is shown.
const stateKey = ({e, k, q, s}) => JSON.stringify([e, k, q, s]);

// Written exactly as the server writes the first picture's address, so that the
// first request finds it in the browser's cache.
function pictureAddress(state, scale, format = 'png', animated = false) {
    const address = `/${state.e}/${state.k}.${format}?q=${encodeURIComponent(state.q)}&s=${encodeURIComponent(state.s)}`;
    return `${address}${scale > 1 ? `&scale=${scale}` : ''}${animated ? '&animate=1' : ''}`;
}

function pageQuery(state) {
    const query = `?e=${state.e}&k=${state.k}&q=${encodeURIComponent(state.q)}&s=${encodeURIComponent(state.s)}`;
    return state.a ? `${query}&a=1` : query;
}

// The page link: whoever opens it can change the joke, and chats preview it.
const pageLink = (state) => new URL(`/${pageQuery(state)}`, location.href).href;

function jokeText(state) {
    return state.k === 'no-results' ? `没有找到你搜索的“${state.q}”` : `“${state.q}”：你要找的是不是 ${state.s}`;
}

// The address holds the state. The server filled the form from it already; this
// is for the page kept for offline use, which opens any address with its own form.
function readAddress() {
    const query = new URLSearchParams(location.search);
    const older = {e: 'engine', k: 'style'}; // the names of older links
    for (const name of ['e', 'k']) {
        const value = query.get(name) ?? query.get(older[name]);
        if (choices[name].includes(value)) form.elements[name].value = value;
    }
    // A shared address may carry more than a box holds; the box's own limit only
    // stops typing, so the text is cut to it here.
    if (query.has('q')) queryBox.value = cutText(query.get('q'), queryBox.maxLength);
    if (query.has('s')) suggestionBox.value = cutText(query.get('s'), suggestionBox.maxLength);
    if (query.has('a')) animateSwitch.checked = query.get('a') === '1';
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
    history.replaceState(null, '', pageQuery(currentState()));
}
function writeAddressSoon() {
    clearTimeout(addressDue);
    addressDue = null;
    if (performance.now() - addressWritten > 1000) writeAddress();
    else addressDue = setTimeout(writeAddress, 300);
}

// Two parts of one status line: a problem stands until it is solved; feedback on
// an action shows beside it for a while and never replaces it.
let feedbackTimer = null;
// Touched only on a change: a DOM write on every key would lay the page out again.
function sayProblem(text) {
    if (problem.textContent !== text) problem.textContent = text;
}
function sayFeedback(text, seconds = 5) {
    clearTimeout(feedbackTimer);
    feedback.textContent = text;
    feedbackTimer = setTimeout(() => { feedback.textContent = ''; }, seconds * 1000);
}

function requestError(response, message) {
    return Object.assign(new Error(message), {status: response.status, retryAfter: response.headers.get('Retry-After')});
}

async function fetchPicture(state, scale, signal, format = 'png', animated = false) {
    const response = await fetch(pictureAddress(state, scale, format, animated), {signal});
    if (!response.ok) {
        const message = await response.json().then((body) => body.error, () => '');
        throw requestError(response, message || `HTTP ${response.status}`);
    }
    return {blob: await response.blob(), address: response.url};
}

// Milliseconds until the next try, or null where trying again cannot help (the
// request itself is refused). The service's Retry-After first, else a doubling wait
// from one second up to four (a restarted service is found within seconds), spread
// a little so that many pages do not return at one instant.
function retryDelay(error, tries) {
    if (error.status >= 400 && error.status < 500 && error.status !== 408 && error.status !== 429) return null;
    if (error.retryAfter) {
        const seconds = /^\d+$/.test(error.retryAfter) ? Number(error.retryAfter)
            : (Date.parse(error.retryAfter) - Date.now()) / 1000;
        if (seconds >= 0) return Math.min(seconds, 60) * 1000;
    }
    return Math.min(4000, 1000 * 2 ** (tries - 1)) * (0.9 + 0.2 * Math.random());
}

function problemText(error, animated) {
    if (error.name === 'TimeoutError') return '服务器没有及时回答。';
    if (error.status === 503) return '服务器正忙。';
    if (error.status >= 400 && error.status < 500) return `${animated ? '动画' : '图片'}无法生成：${error.message}`;
    if (error.status) return '服务器出错了。';
    return navigator.onLine ? '连不上服务器，图片要联网才能生成。' : '没有网络连接，图片要联网才能生成。';
}

let latest = 0;
let pending = null;
let tries = 0;
let retryTimer = null;
let slowTimer = null;
let shownKey = null; // the state the picture on the page was drawn for
let shownTicket = 0; // and the request it came from
let failure = null;
// With the switch on, the still picture shows while typing and the animation once
// typing has paused this long: drawing one on every key would keep the frame blank.
const typingPause = 500;
let typedAt = -Infinity;
let animationDue = null;

function markStale(stale) {
    if (frame.classList.contains('stale') !== stale) frame.classList.toggle('stale', stale);
}

// Still pictures are fetched and drawn by a worker into a canvas laid over the <img>,
// so that they reach the screen without waiting for this thread (picture-worker.js).
// The <img> is then brought up to the same picture: it is what menus, saving by hand
// and screen readers see, and it shows alone once the canvas has stepped aside.
// Without a canvas that a worker may draw into, or where the worker fails, this
// thread fetches the stills too.
let painter = (() => {
    const canvas = document.createElement('canvas');
    if (!canvas.transferControlToOffscreen || !window.Worker) return null;
    try {
        const worker = new Worker('/picture-worker.js');
        canvas.id = 'painted';
        canvas.setAttribute('aria-hidden', 'true');
        const offscreen = canvas.transferControlToOffscreen();
        worker.postMessage({canvas: offscreen}, [offscreen]);
        frame.append(canvas);
        worker.onmessage = ({data}) => {
            if (data.error) pictureFailed(data, data.error);
            else pictureArrived(data, data.blob, data.address, data.shownAt - performance.timeOrigin)
                .catch((error) => pictureFailed(data, error));
        };
        worker.onerror = (event) => {
            event.preventDefault();
            worker.terminate();
            canvas.remove();
            painter = null;
            showPicture();
        };
        return worker;
    } catch {
        return null;
    }
})();

// The still picture of the current state, or its animation. Either one replaces a
// request still under way, so the frame always ends on the newest state.
async function showPicture(again = false, animated = false) {
    const state = currentState();
    const hideSuggestions = state.k === 'no-results';
    if (suggestionRow.hidden !== hideSuggestions) suggestionRow.hidden = hideSuggestions;

    clearTimeout(retryTimer);
    clearTimeout(animationDue);
    clearTimeout(slowTimer);
    tries = again ? tries + 1 : 1;
    const ticket = ++latest;
    failure = null;
    if (pending) pending.abort();
    pending = null;
    // A slow answer: the picture shown is the old one, and the page says so.
    slowTimer = setTimeout(() => {
        if (stateKey(state) === shownKey) return;
        markStale(true);
        if (!problem.textContent) sayProblem('新图片还在生成，上面的还是旧的。');
    }, 1500);
    const request = {ticket, state, animated};
    if (painter) {
        // Absolute: the worker's own address may not be the page's.
        painter.postMessage(animated ? {ticket} : {ticket, state, address: new URL(
            pictureAddress(state, wantedScale()), location.href).href});
        if (!animated) return;
    }
    const controller = pending = new AbortController();
    const signal = AbortSignal.any ? AbortSignal.any([controller.signal, AbortSignal.timeout(20000)]) : controller.signal;
    try {
        const {blob, address} = animated ? await fetchPicture(state, animationScale(), signal, 'webp', true)
            : await fetchPicture(state, wantedScale(), signal);
        await pictureArrived(request, blob, address);
    } catch (error) {
        if (!controller.signal.aborted) pictureFailed(request, error);
    }
}

// Shows a picture that came back, unless a newer one is shown already; an animation
// only while it is still the newest request.
async function pictureArrived({ticket, state, animated}, blob, address, shownAt) {
    const wanted = () => (animated ? ticket === latest : ticket > shownTicket);
    if (!wanted()) return;
    // For the browser's performance tools: when the picture reached the screen, which
    // this thread learns only a frame or two later. The last one only, kept for the
    // page's life.
    if (shownAt !== undefined) {
        performance.clearMarks('picture-shown');
        performance.mark('picture-shown', {startTime: shownAt, detail: address});
    }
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
    if (!wanted()) {
        URL.revokeObjectURL(url);
        return;
    }
    const shown = document.getElementById('picture');
    next.id = 'picture';
    next.dataset.address = address;
    next.alt = jokeText(state);
    shown.replaceWith(next);
    if (shown.src.startsWith('blob:')) URL.revokeObjectURL(shown.src);
    shownKey = stateKey(state);
    shownTicket = ticket;
    // Once a frame with the new <img> has been drawn, the canvas over it steps aside.
    const worker = painter;
    if (worker) requestAnimationFrame(() => requestAnimationFrame(() => worker.postMessage({clear: ticket})));
    if (ticket !== latest) {
        // The newest request ends the rest, unless it has failed already.
        if (failure && failure.ticket === latest) sayFailure();
        return;
    }
    clearTimeout(slowTimer);
    markStale(false);
    if (!retryButton.hidden) retryButton.hidden = true;
    sayProblem('');
    if (!animated && state.a) {
        const wait = Math.max(0, typedAt + typingPause - performance.now());
        animationDue = setTimeout(() => showPicture(false, true), wait);
    }
}

function pictureFailed({ticket, state, animated}, error) {
    if (ticket !== latest) return;
    clearTimeout(slowTimer);
    const delay = retryDelay(error, tries);
    const retrying = delay !== null && tries < maxTries;
    failure = {ticket, state, problem: problemText(error, animated),
               next: retrying ? '正在重试…' : delay === null ? '' : '请稍后再试。'};
    sayFailure();
    if (retrying) retryTimer = setTimeout(() => ticket === latest && showPicture(true, animated), delay);
    else retryButton.hidden = delay === null;
}

// The newest request's failure, and whether the picture shown is another text's;
// said again when an older picture comes in after it.
function sayFailure() {
    const stale = stateKey(failure.state) !== shownKey;
    markStale(stale);
    sayProblem(`${failure.problem}${stale ? '上面的图片还是旧的，与文字不符。' : ''}${failure.next}`);
}

// Back online, or back to the tab: a picture still owed is asked for at once.
function catchUp() {
    if (document.visibilityState === 'visible' && (stateKey(currentState()) !== shownKey || problem.textContent)) {
        showPicture();
    }
}
addEventListener('online', catchUp);
document.addEventListener('visibilitychange', catchUp);
retryButton.addEventListener('click', () => showPicture());

// The picture for saving, copying and sharing: scale 2, sharp on most screens it goes to.
async function pictureFile(format = 'png', animated = false) {
    const {blob} = await fetchPicture(currentState(), 2, undefined, format, animated);
    return blob;
}

// The save menu offers what the frame shows: the still's formats, or the animation's
// with GIF first, which every chat plays (not all of them play an animated WebP).
// Each keeps its last choice.
const saveFormats = {still: [['png', 'PNG'], ['jpg', 'JPG']], animated: [['gif', 'GIF'], ['webp', 'WebP']]};
const chosenFormat = {still: 'png', animated: 'gif'};
const formatsNow = () => (animateSwitch.checked ? 'animated' : 'still');
function offerFormats() {
    const kind = formatsNow();
    if (saveFormat.options[0].value === saveFormats[kind][0][0]) return;
    saveFormat.replaceChildren(...saveFormats[kind].map(
        ([value, text]) => new Option(text, value, false, value === chosenFormat[kind])));
}
saveFormat.addEventListener('change', () => { chosenFormat[formatsNow()] = saveFormat.value; });

function fileName(query, extension) {
    const name = cutText(query.replace(/[\u0000-\u001f\u007f\\/:*?"<>|]+/g, '_').trim(), 64);
    return `${name || 'quillfen'}.${extension}`;
}

async function savePicture() {
    const format = saveFormat.value;
    try {
        const url = URL.createObjectURL(await pictureFile(format, animateSwitch.checked));
        const link = document.createElement('a');
        link.href = url;
        link.download = fileName(queryBox.value, format);
        link.click();
        setTimeout(() => URL.revokeObjectURL(url), 60000);
    } catch {
        sayFeedback('图片保存失败，请稍后再试。');
    }
}

async function copyPicture() {
    if (!window.ClipboardItem || !navigator.clipboard || !navigator.clipboard.write) {
        sayFeedback('此浏览器不允许网页复制图片，请用“保存图片”。');
        return;
    }
    try {
        // The item takes a promise, so the copy stays inside the click for browsers that insist.
        await navigator.clipboard.write([new ClipboardItem({'image/png': pictureFile()})]);
        sayFeedback(animateSwitch.checked ? '已复制静止的图片：剪贴板放不下动画，动画请用“保存图片”。'
            : '图片已复制。');
    } catch {
        sayFeedback('此浏览器不允许网页复制图片，请用“保存图片”。');
    }
}

async function copyText(text, done) {
    try {
        await navigator.clipboard.writeText(text);
        sayFeedback(done);
    } catch {
        sayFeedback(`请手动复制：${text}`, 30);
    }
}

// Shares the picture itself with the page link, where the system's share sheet takes files.
const sampleFile = () => new File([new Uint8Array(8)], 'quillfen.png', {type: 'image/png'});
const canShareFiles = () => Boolean(navigator.share && navigator.canShare && navigator.canShare({files: [sampleFile()]}));
async function sharePicture() {
    const state = currentState();
    // With the switch on, the animation in the format the save menu names.
    const format = state.a ? saveFormat.value : 'png';
    try {
        const file = new File([await pictureFile(format, state.a)], fileName(state.q, format),
                              {type: `image/${format}`});
        await navigator.share({files: [file], title: jokeText(state), url: pageLink(state)});
    } catch (error) {
        if (error.name !== 'AbortError') sayFeedback('分享没有成功，可以用“复制链接”。');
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
    if (event.target.type === 'radio' || event.target.tagName === 'SELECT' || event.isComposing) return;
    typedAt = performance.now();
    showPicture();
    writeAddressSoon();
});
form.addEventListener('compositionend', () => {
    typedAt = performance.now();
    showPicture();
    writeAddressSoon();
});
animateSwitch.addEventListener('change', () => {
    animateHint.hidden = true;
    animateSwitch.removeAttribute('aria-describedby');
    offerFormats();
    writeAddress();
    // On: the animation at once where the still of these texts is already shown.
    const stillShown = stateKey(currentState()) === shownKey && !problem.textContent;
    showPicture(false, animateSwitch.checked && stillShown);
});
document.getElementById('save').addEventListener('click', savePicture);
document.getElementById('copy-picture').addEventListener('click', copyPicture);
document.getElementById('copy-link').addEventListener('click',
    () => copyText(pageLink(currentState()), '链接已复制：打开它的人能看到这张图，还能改字。'));
// With the switch on, the animation's address in the format the save menu names.
document.getElementById('copy-address').addEventListener('click', () => {
    const animated = animateSwitch.checked;
    const address = pictureAddress(currentState(), 2, animated ? saveFormat.value : 'png', animated);
    copyText(new URL(address, location.href).href, '图片地址已复制。');
});
const shareButton = document.getElementById('share');
shareButton.hidden = !canShareFiles();
shareButton.addEventListener('click', sharePicture);

// A new pixel ratio (zoom, another screen) asks for a picture of the new scale.
function watchPixelRatio() {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
        scale = 0;
        watchPixelRatio();
        showPicture();
    }, {once: true});
}

// The server's first picture, unless it failed (the page kept for offline use).
const first = document.getElementById('picture');
const firstFailed = () => {
    first.classList.add('missing');
    if (document.getElementById('picture') === first) shownKey = null;
};
first.addEventListener('error', firstFailed);
// The picture shows the state the server wrote the form for; the page kept for
// offline use was written for another.
if (!first.complete || first.naturalWidth) shownKey = stateKey(currentState());
else firstFailed();
readAddress();
// Where the system asks for less motion, a link's switch does not start an animation
// by itself, and says so; turning it on again is asking for it.
if (animateSwitch.checked && matchMedia('(prefers-reduced-motion: reduce)').matches) {
    animateSwitch.checked = false;
    animateHint.hidden = false;
    animateSwitch.setAttribute('aria-describedby', animateHint.id);
}
offerFormats();
showPicture();
writeAddress();
watchPixelRatio();
if ('serviceWorker' in navigator) navigator.serviceWorker.register('/sw.js').catch(() => {});
