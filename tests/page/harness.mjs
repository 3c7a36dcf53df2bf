// Shared set-up for the page tests: one headless Chromium per test file, a fresh
// context per test, the real dist/index.html, and a fake bridge whose answers and
// events the test controls. Timers run on Playwright's fake clock.
import { after, before } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import path from 'node:path';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const distDir = path.resolve(here, '../../dist');
export const pageUrl = pathToFileURL(path.join(distDir, 'index.html')).href;

const CHROMIUM = process.env.CHROMIUM_BIN || '/usr/bin/chromium';

// Playwright gives every launch a fresh temporary user-data-dir of its own.
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

let browser;

export function useBrowser() {
  before(async () => {
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_ARGS,
    });
  });
  after(async () => {
    await browser?.close();
  });
}

// Runs in the page before its own script. `cfg.replies` maps a command name to
// an outcome, or to a list of outcomes used one per call (the last one repeats).
// An outcome is {ok: value}, {err: text} or {hold: true}; a held call stays
// pending until the test settles it through window.__fake.settle.
function installFakeBridge(cfg) {
  const calls = [];
  const listeners = {};
  const held = {};
  const used = {};

  const nextOutcome = (name) => {
    const r = cfg.replies[name];
    if (!Array.isArray(r)) return r;
    const i = Math.min(used[name] = (used[name] ?? -1) + 1, r.length - 1);
    return r[i];
  };

  const bridge = {
    invoke(name, args) {
      calls.push({ name, args });
      const r = nextOutcome(name);
      if (r === undefined) return Promise.reject(`Command ${name} not found`);
      if (r.hold) {
        return new Promise((resolve, reject) => {
          (held[name] ??= []).push({ resolve, reject });
        });
      }
      return 'err' in r ? Promise.reject(r.err) : Promise.resolve(r.ok);
    },
  };
  if (cfg.listen) {
    bridge.listen = (name, handler) => {
      (listeners[name] ??= []).push(handler);
      return Promise.resolve(() => {});
    };
  }
  if (cfg.bridge) window.__VELMOR__ = bridge;

  window.__fake = {
    calls: () => calls.map((c) => c.name),
    callArgs: () => calls.map((c) => c.args),
    subscribed: () => Object.keys(listeners).sort(),
    emit(name, payload) {
      for (const h of listeners[name] ?? []) h({ event: name, id: 1, payload });
    },
    settle(name, outcome) {
      const p = held[name]?.shift();
      if (!p) throw new Error(`no pending ${name} call`);
      if ('err' in outcome) p.reject(outcome.err);
      else p.resolve(outcome.ok);
    },
  };
}

export const HOLD = { hold: true };

export const healthy = {
  fetch_launcher_info: { ok: { ok: true, version: '3.0.0', size: 1, hash: 'abc', server: 'nginx' } },
  check_status: { ok: { ok: true, players_online: 42, error: null } },
  desktop_status: {
    ok: { installed: true, local_version: '1.4', published_version: '1.4', update_available: false },
  },
  launch_web: { ok: 'versão web aberta' },
  desktop_play: { ok: 'cliente desktop iniciado' },
};

// Opens the page with the given replies (merged over the healthy ones) and
// returns the page plus any script errors it raised.
export async function openPage({ replies = {}, listen = true, bridge = true } = {}) {
  const context = await browser.newContext({ viewport: { width: 900, height: 560 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // Installed and paused before the page exists: time moves only by runFor.
  const t0 = Date.parse('2024-05-01T12:00:00Z');
  await page.clock.install({ time: t0 });
  await page.clock.pauseAt(t0 + 60_000);
  await page.addInitScript(installFakeBridge, {
    replies: { ...healthy, ...replies },
    listen,
    bridge,
  });
  await page.goto(pageUrl);
  await settled(page);
  return { page, errors, close: () => context.close() };
}

// Lets pending promise callbacks of the page run.
export async function settled(page) {
  await page.evaluate(() => new Promise((r) => queueMicrotask(() => queueMicrotask(r))));
}

export async function emit(page, name, payload) {
  await page.evaluate(([n, p]) => window.__fake.emit(n, p), [name, payload]);
}

export async function settle(page, name, outcome) {
  await page.evaluate(([n, o]) => window.__fake.settle(n, o), [name, outcome]);
  await settled(page);
}

export async function calls(page) {
  return page.evaluate(() => window.__fake.calls());
}

export async function text(page, selector) {
  return page.locator(selector).textContent();
}
