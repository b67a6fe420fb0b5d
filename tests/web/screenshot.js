'use strict';
// Takes the README's picture of the page (docs/web-page.png): a seeded
// standard game autoplayed for 400 moves in headless Chromium, then
// paused with a hint shown. `node tests/web/screenshot.js [FILE]`.

const path = require('node:path');

const { ROOT, startServer, launchChromium } = require('./support');

const MOVES = 400;

async function main() {
    const file = path.resolve(process.argv[2] || path.join(ROOT, 'docs/web-page.png'));
    const server = await startServer();
    const browser = await launchChromium();
    try {
        const page = await browser.newPage({ viewport: { width: 900, height: 700 } });
        await page.addInitScript(() => {
            window.movesSeen = [];
            document.addEventListener('tessmarin:move', (e) => window.movesSeen.push(e.detail));
        });
        await page.goto(`${server.url}?rules=standard&seed=2048`);
        await page.waitForSelector('body[data-engine="ready"]', { timeout: 120000 });
        await page.$eval('#budget', (input) => {
            input.value = '20';
            input.dispatchEvent(new Event('input'));
        });
        await page.click('#autoplay');
        await page.waitForFunction(
            (moves) => window.movesSeen.length >= moves ||
                !document.getElementById('game-over').hidden,
            MOVES,
            { timeout: 600000, polling: 100 },
        );
        await page.click('#autoplay');
        await page.waitForSelector('#hint:not([disabled])');
        await page.click('#hint');
        await page.waitForSelector('#hint-box:not([hidden])');
        // The new tile's short animation ends first.
        await page.waitForTimeout(500);
        await page.screenshot({ path: file, fullPage: true });
        console.log(`wrote ${path.relative(process.cwd(), file)}`);
    } finally {
        await browser.close();
        await server.close();
    }
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
