'use strict';
// A static server on the loopback address for the game page: the page itself
// and the web component's bundled script, nothing else.

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const FILES = {
    '/': { file: path.join(__dirname, 'index.html'), type: 'text/html; charset=utf-8' },
    '/custom-element.js': {
        file: require.resolve('2048-webcomponent/custom-element'),
        type: 'text/javascript; charset=utf-8',
    },
};

// Starts the server on an ephemeral port of 127.0.0.1 and resolves with its
// address and a function that closes it.
function startServer() {
    const server = http.createServer((req, res) => {
        const route = FILES[new URL(req.url, 'http://127.0.0.1').pathname];
        if (req.method !== 'GET' || !route) {
            res.writeHead(404, { 'content-type': 'text/plain' });
            res.end('not found\n');
            return;
        }
        fs.readFile(route.file, (err, body) => {
            if (err) {
                res.writeHead(500, { 'content-type': 'text/plain' });
                res.end(`${err.message}\n`);
                return;
            }
            res.writeHead(200, { 'content-type': route.type, 'cache-control': 'no-store' });
            res.end(body);
        });
    });
    return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            resolve({
                url: `http://127.0.0.1:${port}/`,
                close: () => new Promise((done) => server.close(() => done())),
            });
        });
    });
}

// `node server.js` serves the page until interrupted, to play it by hand.
if (require.main === module) {
    startServer().then(({ url }) => console.log(`serving the game at ${url}`));
}

module.exports = { startServer };
