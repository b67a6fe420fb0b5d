'use strict';
// The page's engines, on a thread of their own so that a search never freezes
// the page. The worker's address may ask for threads (`?threads=N`): where the
// page is cross-origin isolated and N is 2 or more, it loads the threaded
// build and starts the strong engine on N threads; elsewhere the
// single-threaded build, on one.
//
// Messages in: { id, line, engine }, a serve request line for the engine
// 'strong' or 'contract' (the default); and, for tests and tools,
// { id, start: { threads, nodes, depth } }, which starts the strong engine
// anew (on no more threads than the address asked for) with a budget in work.
// Messages out: once { ready } when the engines have loaded, with the build
// ('threads' or 'single') and the strong engine's threads (0 when it could not
// start: the contract's engine still answers), or { failed: text }; then
// { id, reply } for each line and { id, threads } for each start, in order, or
// { id, failed: text } when the engine stopped (it then answers nothing more).

// The most threads an address may ask for: each is a worker of its own.
const MOST_THREADS = 16;
const asked = Math.floor(Number(new URLSearchParams(location.search).get('threads'))) || 1;
const wanted = Math.max(1, Math.min(asked, MOST_THREADS));
let build = self.crossOriginIsolated && wanted > 1 ? 'threads' : 'single';
let threads = build === 'threads' ? wanted : 1;

importScripts('engine-line.js');
const { BUILDS, moduleOptions, lineReplier, startStrong } = TessmarinEngineLine;

// Loads the engine of the current build: its script, then its module.
async function loadEngine() {
    const script = new URL(`${BUILDS[build]}.js`, location.href).href;
    importScripts(script);
    return createTessmarinEngine(moduleOptions(build, { threads, scriptUrl: script }));
}

// A browser that isolates the page but cannot run the threaded build (no
// shared WebAssembly memory) gets the single-threaded one.
async function loadEngines() {
    return loadEngine().catch((error) => {
        if (build === 'single') throw error;
        build = 'single';
        threads = 1;
        return loadEngine();
    });
}

const repliers = {};
let engineModule = null;
let broken = null;
const waiting = [];

function answer({ id, line, engine = 'contract', start }) {
    if (broken !== null) {
        postMessage({ id, failed: broken });
        return;
    }
    try {
        if (start !== undefined) {
            const asked = { ...start, threads: Math.min(start.threads ?? 1, threads) };
            postMessage({ id, threads: startStrong(engineModule, asked) });
        } else {
            postMessage({ id, reply: repliers[engine](line) });
        }
    } catch (error) {
        // An abort inside the module (memory it could not have) leaves it unusable.
        broken = String(error);
        postMessage({ id, failed: broken });
    }
}

onmessage = ({ data }) => {
    if (Object.keys(repliers).length === 0 && broken === null) {
        waiting.push(data);
    } else {
        answer(data);
    }
};

// A network for the standard game ships (nets/), but the strong search plays
// better without it at equal time, so the page does not fetch it. One that
// wins would be fetched here, from beside the engine's files, once the engines
// are ready, and handed to the strong engine; until it has arrived (or if it
// cannot be had) the page would play with the built-in evaluation.
loadEngines().then(
    (engine) => {
        engineModule = engine;
        const strongThreads = startStrong(engine, { threads });
        repliers.contract = lineReplier(engine, 'contract');
        repliers.strong = lineReplier(engine, 'strong');
        if (repliers.contract('PING') !== 'PONG|Tessmarin-P1\n') {
            broken = 'the engine does not answer PING';
            postMessage({ failed: broken });
        } else {
            postMessage({ ready: { build, threads: strongThreads } });
        }
        for (const data of waiting.splice(0)) answer(data);
    },
    (error) => {
        broken = `the engine did not load: ${error}`;
        postMessage({ failed: broken });
        for (const data of waiting.splice(0)) answer(data);
    },
);
