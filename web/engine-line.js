'use strict';
// The JavaScript side of the engine's exported calls, shared by the page's
// worker (engine-worker.js) and Node programs: a request line in, the reply
// line out (line feed included), exactly as the serve mode writes it. Two
// engines answer: the contract's, as `tessmarin2048 --serve --use-p2`, and the
// strong one, as the same with `--strong --hash 32`, whose threads (and
// budget in work, for tests and tools) are set when it starts.

(function (root, factory) {
    if (typeof module === 'object' && module.exports) {
        module.exports = factory();
    } else {
        root.TessmarinEngineLine = factory();
    }
})(typeof self !== 'undefined' ? self : this, () => {
    // The two builds of the engine: the file names (each with its .wasm, and
    // the threaded one with its .worker.js), both made by the wasm preset.
    const BUILDS = {
        single: 'tessmarin-engine',
        threads: 'tessmarin-engine-threads',
    };

    // The module options of a build, for createTessmarinEngine: the threaded
    // build starts the workers of `threads - 1` helper threads with the module
    // (at least one), and those workers load the build's script from
    // `scriptUrl`, which a module loaded by importScripts cannot know.
    function moduleOptions(build, { threads = 1, scriptUrl } = {}) {
        if (build !== 'threads') return {};
        return { tessmarinHelpers: Math.max(1, threads - 1), mainScriptUrlOrBlob: scriptUrl };
    }

    // The exported call of each engine.
    const CALLS = { contract: '_tessmarin_reply', strong: '_tessmarin_strong_reply' };

    // A function that answers one line with `engine`'s engine `name`
    // ('contract' or 'strong'), on a module made by createTessmarinEngine.
    // The line goes in as UTF-8 (a lone surrogate becomes U+FFFD, so the engine
    // always gets valid UTF-8), with its length, so that every byte of it
    // reaches the engine.
    function lineReplier(engine, name = 'contract') {
        const call = engine[CALLS[name]];
        if (typeof call !== 'function') throw new Error(`no engine called ${name}`);
        const encoder = new TextEncoder();
        return (line) => {
            const bytes = encoder.encode(line);
            const address = engine._malloc(bytes.length + 1);
            if (address === 0) throw new Error('the engine has no memory for the request');
            try {
                // Through the runtime, which sees a memory that another
                // thread grew.
                engine.writeArrayToMemory(bytes, address);
                return engine.UTF8ToString(call(address, bytes.length));
            } finally {
                engine._free(address);
            }
        };
    }

    // Starts the strong engine of `engine` anew: on `threads` threads (in the
    // threaded build, no more than its module was made for), and with a
    // budget in work of `nodes` chance nodes (up to 4294967295) and `depth`
    // (3 to 10) a request in place of its time budget where given. Returns the
    // threads it runs on, or 0 when it could not start.
    function startStrong(engine, { threads = 1, nodes = 0, depth = 0 } = {}) {
        for (const [what, value, most] of [
            ['threads', threads, 256],
            ['nodes', nodes, 4294967295],
            ['depth', depth, 10],
        ]) {
            if (!Number.isInteger(value) || value < 0 || value > most) {
                throw new Error(`${what} must be a whole number from 0 to ${most}`);
            }
        }
        return engine._tessmarin_strong_start(threads, nodes, depth) >>> 0;
    }

    return { BUILDS, moduleOptions, lineReplier, startStrong };
});
