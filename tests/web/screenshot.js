'use strict';
// Takes the pictures of the page in the docs: docs/web-page.png, the whole
// page in a desktop window, and docs/web-page-phone.png, the first screen of
// a phone (390 by 844). Each is a seeded standard game autoplayed by the
// strong engine for 400 moves in headless Chromium, then paused with a hint
// shown. `node tests/web/screenshot.js [FOLDER]` writes them to FOLDER
// (docs/ unless given).

const path = require('node:path');

const { ROOT, startServer, launchChromium } = require('./support');

const MOVES = 400;

const SHOTS = [
    ['web-page.png', { viewport: { width: 900, height: 800 } }, true],
    [
        'web-page-phone.png',
        { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
        false,
    ],
];

async function shoot(browser, url, file, options, fullPage) {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    await page.addInitScript(() => {
        window.movesSeen = [];
        document.addEventListener('tessmarin:move', (e) => window.movesSeen.push(e.detail));
    });
    await page.goto(`${url}?rules=standard&seed=2048`);
    await page.waitForSelector('body[data-engine="ready"]', { timeout: 120000 });
    await page.$eval('#budget', (input) => {
        input.value = '20';
        input.dispatchEvent(new Event('input'));
    });
    await page.click('#autoplay');
    await page.waitForFunction(
        (moves) =>
            window.movesSeen.length >= moves || !document.getElementById('game-over').hidden,
        MOVES,
        { timeout: 600000, polling: 100 },
    );
    await page.click('#autoplay');
    await page.waitForSelector('#hint:not([disabled])');
    await page.click('#hint');
    await page.waitForSelector('#hint-box[data-state="shown"]');
    // The new tile's short animation ends first.
    await page.waitForTimeout(500);
    await page.screenshot({ path: file, fullPage });
    await context.close();
    console.log(`wrote ${path.relative(process.cwd(), file)}`);
}

async function main() {
    const folder = path.resolve(process.argv[2] || path.join(ROOT, 'docs'));
    const server = await startServer();
    const browser = await launchChromium();
    try {
        for (const [name, options, fullPage] of SHOTS) {
            await shoot(browser, server.url, path.join(folder, name), options, fullPage);
        }
    } finally {
        await browser.close();
        await server.close();
    }
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
