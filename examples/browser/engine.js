'use strict';
// Client side of the engine's serve mode: starts `tessmarin2048 --serve`, waits
// for its READY line and exchanges one request line for one reply line.

const { spawn } = require('node:child_process');
const readline = require('node:readline');

const IDENTITY = 'Tessmarin-P1';
const MOVES = ['UP', 'DOWN', 'LEFT', 'RIGHT', 'NONE'];
// The page's rule: a new tile is a 2 nine times in ten, a 4 otherwise.
const PAGE_P2 = 0.9;
const START_TIMEOUT_MS = 10000;
// A reply may take the budget plus the time to finish the current iteration;
// this margin only catches an engine that hangs.
const REPLY_MARGIN_MS = 20000;

class ProtocolError extends Error {}

// Parses an R reply into its fields, or throws ProtocolError when the line is
// not one. Scores absent in the reply ("X") come back as null.
function parseSolveReply(line) {
    const fields = line.split('|');
    if (fields.length !== 7 || fields[0] !== 'R') throw new ProtocolError(`bad reply: ${line}`);
    const [, move, depth, nodes, ttHits, elapsedUs, scoreField] = fields;
    if (!MOVES.includes(move)) throw new ProtocolError(`bad move in reply: ${line}`);
    const numbers = [depth, nodes, ttHits, elapsedUs];
    if (!numbers.every((n) => /^[0-9]+$/.test(n))) {
        throw new ProtocolError(`bad counter in reply: ${line}`);
    }
    const items = scoreField.split(',');
    const scores = {};
    ['UP', 'DOWN', 'LEFT', 'RIGHT'].forEach((name, i) => {
        const m = /^([A-Z]+):(X|-?[0-9]+\.[0-9]{6})$/.exec(items[i] || '');
        if (!m || m[1] !== name) throw new ProtocolError(`bad scores in reply: ${line}`);
        scores[name] = m[2] === 'X' ? null : Number(m[2]);
    });
    if (items.length !== 4) throw new ProtocolError(`bad scores in reply: ${line}`);
    return {
        move,
        depth: Number(depth),
        nodes: Number(nodes),
        ttHits: Number(ttHits),
        elapsedUs: Number(elapsedUs),
        scores,
    };
}

class Engine {
    constructor(child) {
        this.child = child;
        this.lines = [];
        this.waiter = null;
        this.exited = null;
        this.stderr = '';
        readline.createInterface({ input: child.stdout }).on('line', (line) => {
            this.lines.push(line);
            this.wake();
        });
        child.stderr.on('data', (chunk) => {
            this.stderr += chunk;
        });
        child.on('exit', (code, signal) => {
            this.exited = signal ? `signal ${signal}` : `status ${code}`;
            this.wake();
        });
        child.on('error', (err) => {
            this.exited = err.message;
            this.wake();
        });
        // A write to an engine that has gone shows up as its exit; keep the
        // pipe error from ending the bot.
        child.stdin.on('error', () => {});
    }

    wake() {
        if (this.waiter) {
            const w = this.waiter;
            this.waiter = null;
            w();
        }
    }

    // Resolves with the next line from the engine; rejects with ProtocolError
    // when the engine ends or says nothing within the time limit.
    async nextLine(timeoutMs) {
        const deadline = Date.now() + timeoutMs;
        while (this.lines.length === 0) {
            if (this.exited !== null) {
                const err = this.stderr.trim();
                throw new ProtocolError(`engine ended (${this.exited})${err ? `: ${err}` : ''}`);
            }
            const left = deadline - Date.now();
            if (left <= 0) throw new ProtocolError(`engine did not answer within ${timeoutMs} ms`);
            await new Promise((resolve) => {
                const timer = setTimeout(resolve, left);
                this.waiter = () => {
                    clearTimeout(timer);
                    resolve();
                };
            });
        }
        return this.lines.shift();
    }

    async request(line, timeoutMs) {
        if (this.exited !== null) throw new ProtocolError(`engine ended (${this.exited})`);
        this.child.stdin.write(`${line}\n`);
        return this.nextLine(timeoutMs);
    }

    // Asks for the move on a board of sixteen tile values. Returns the parsed R
    // reply, or { error } with the text of an E reply.
    async solve(board, budgetMs) {
        const reply = await this.request(
            `S|${PAGE_P2}|${budgetMs}|${board.join(',')}`,
            budgetMs + REPLY_MARGIN_MS,
        );
        if (reply.startsWith('E|')) return { error: reply.slice(2) };
        return parseSolveReply(reply);
    }

    // Sends QUIT and waits for BYE and the end of the process.
    async quit() {
        if (this.exited === null) {
            const reply = await this.request('QUIT', START_TIMEOUT_MS);
            if (reply !== 'BYE') throw new ProtocolError(`expected BYE, got: ${reply}`);
        }
        await new Promise((resolve) => {
            if (this.exited !== null) resolve();
            else this.child.once('exit', () => resolve());
        });
    }

    kill() {
        if (this.exited === null) this.child.kill('SIGKILL');
    }
}

// Starts the engine. With `useP2` it plans with the p2 each request carries
// (the page's rule); without, it plans for 2s only. `threads`, when not null,
// is given as --threads: each search runs on that many threads.
async function startEngine(
    program,
    {
        useP2 = true,
        threads = null,
        strong = false,
        evalFile = null,
        netFile = null,
        nodes = null,
    } = {},
) {
    const args = useP2 ? ['--serve', '--use-p2'] : ['--serve'];
    if (threads !== null) args.push('--threads', String(threads));
    if (strong) args.push('--strong');
    if (evalFile !== null) args.push('--eval', evalFile);
    if (netFile !== null) args.push('--net', netFile);
    if (nodes !== null) args.push('--nodes', String(nodes));
    const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    const engine = new Engine(child);
    const first = await engine.nextLine(START_TIMEOUT_MS).catch((err) => {
        engine.kill();
        throw err;
    });
    if (first !== `READY|${IDENTITY}`) {
        engine.kill();
        throw new ProtocolError(`expected READY|${IDENTITY}, got: ${first}`);
    }
    return engine;
}

module.exports = { startEngine, parseSolveReply, ProtocolError };
