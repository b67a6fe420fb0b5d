'use strict';
// The page's engine, on a thread of its own so that a search never freezes the
// page. Messages in: { id, line }, a serve request line. Messages out: once
// { ready: 'PONG|…' } when the engine has loaded (or { failed: text }), then
// { id, reply } for each line, in order, or { id, failed: text } when the
// engine stopped (it then answers nothing more).

importScripts('tessmarin-engine.js', 'engine-line.js');

let reply = null;
let broken = null;
const waiting = [];

function answer({ id, line }) {
    if (broken !== null) {
        postMessage({ id, failed: broken });
        return;
    }
    try {
        postMessage({ id, reply: reply(line) });
    } catch (error) {
        // An abort inside the module (memory it could not have) leaves it unusable.
        broken = String(error);
        postMessage({ id, failed: broken });
    }
}

onmessage = ({ data }) => {
    if (reply === null && broken === null) {
        waiting.push(data);
    } else {
        answer(data);
    }
};

createTessmarinEngine().then(
    (engine) => {
        reply = TessmarinEngineLine.lineReplier(engine);
        postMessage({ ready: reply('PING').trim() });
        for (const data of waiting.splice(0)) answer(data);
    },
    (error) => {
        broken = `the engine did not load: ${error}`;
        postMessage({ failed: broken });
        for (const data of waiting.splice(0)) answer(data);
    },
);
