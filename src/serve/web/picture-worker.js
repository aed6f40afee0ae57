// Fetches the still pictures the page asks for and draws each into the page's canvas
// from this thread. After a key, Chromium runs nothing else on the page's own thread
// until it has drawn the frame with the typed letter, so a picture that came back in
// time waited there for one or two frames more; this thread's frames are not held.
'use strict';

let canvas = null;
let context = null;
let newest = 0; // the newest request's ticket: nothing older is drawn after it
let drawn = 0; // the ticket of the picture on the canvas, 0 for none
let pending = null;

// The moment this thread's next frame begins (not the frame's own time stamp, which
// may be a vsync from before the picture was drawn).
const nextFrame = () => new Promise((done) => (self.requestAnimationFrame
    ? requestAnimationFrame(() => done(performance.now())) : done(performance.now())));

function requestError(response, message) {
    return {status: response.status, message, retryAfter: response.headers.get('Retry-After')};
}

async function draw({ticket, address, state}) {
    const controller = pending = new AbortController();
    const signal = AbortSignal.any ? AbortSignal.any([controller.signal, AbortSignal.timeout(20000)]) : controller.signal;
    try {
        const response = await fetch(address, {signal});
        if (!response.ok) {
            const message = await response.json().then((body) => body.error, () => '');
            throw requestError(response, message || `HTTP ${response.status}`);
        }
        const blob = await response.blob();
        const bitmap = await createImageBitmap(blob).catch(() => {
            throw {message: 'undecodable picture'};
        });
        if (ticket !== newest) {
            bitmap.close();
            return;
        }
        if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
            canvas.width = bitmap.width;
            canvas.height = bitmap.height;
        }
        context.drawImage(bitmap, 0, 0);
        bitmap.close();
        drawn = ticket;
        // The page brings its <img> up to the same picture, for menus and screen readers.
        const shownAt = performance.timeOrigin + await nextFrame();
        postMessage({ticket, state, address: response.url, blob, shownAt});
    } catch (error) {
        if (controller.signal.aborted) return;
        postMessage({ticket, state, error: {name: error.name, status: error.status, message: String(error.message),
                                            retryAfter: error.retryAfter}});
    }
}

// {canvas}: the page's canvas, once. {ticket, address, state}: the picture of a state;
// without an address, only stops the one under way (the page shows an animation).
// {clear: ticket}: the page's <img> shows the picture of that ticket or a newer one,
// so the canvas steps aside unless it holds something newer still.
onmessage = ({data}) => {
    if (data.canvas) {
        canvas = data.canvas;
        context = canvas.getContext('2d', {alpha: true});
    } else if ('clear' in data) {
        if (drawn && drawn <= data.clear) {
            context.clearRect(0, 0, canvas.width, canvas.height);
            drawn = 0;
        }
    } else {
        newest = data.ticket;
        if (pending) pending.abort();
        pending = null;
        if (data.address) draw(data);
    }
};
