'use strict';
// The JavaScript side of the engine's one exported call, shared by the page's
// worker (engine-worker.js) and Node programs: a request line in, the reply
// line out, exactly as `tessmarin2048 --serve --use-p2` writes it (line feed
// included).

(function (root, factory) {
    if (typeof module === 'object' && module.exports) {
        module.exports = factory();
    } else {
        root.TessmarinEngineLine = factory();
    }
})(typeof self !== 'undefined' ? self : this, () => {
    // A function that answers one line with `engine`, a module made by
    // createTessmarinEngine. The line goes in as UTF-8 (a lone surrogate becomes
    // U+FFFD, so the engine always gets valid UTF-8), with its length, so that
    // every byte of it reaches the engine.
    function lineReplier(engine) {
        const encoder = new TextEncoder();
        return (line) => {
            const bytes = encoder.encode(line);
            const address = engine._malloc(bytes.length + 1);
            if (address === 0) throw new Error('the engine has no memory for the request');
            try {
                engine.HEAPU8.set(bytes, address);
                return engine.UTF8ToString(engine._tessmarin_reply(address, bytes.length));
            } finally {
                engine._free(address);
            }
        };
    }

    return { lineReplier };
});
