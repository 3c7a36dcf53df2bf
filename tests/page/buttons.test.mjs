// The two play buttons: what they send, what they log, and how long they stay
// disabled after the reply (on the fake clock, so nothing here waits).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { HOLD, calls, emit, openPage, settle, settled, text, useBrowser } from './harness.mjs';

useBrowser();

const disabled = (page, sel) => page.locator(sel).isDisabled();
const count = async (page, name) => (await calls(page)).filter((n) => n === name).length;

// A click that ignores the disabled state, as an impatient player would try.
async function forceClick(page, sel) {
  await page.locator(sel).click({ force: true, timeout: 1000 });
  await settled(page);
}

describe('web button', () => {
  const cases = [
    { name: 'opened', outcome: { ok: 'versão web aberta' }, log: 'versão web aberta' },
    { name: 'failed', outcome: { err: 'criar janela: sem tela' }, log: 'erro ao abrir web: criar janela: sem tela' },
  ];

  for (const c of cases) {
    test(`${c.name}: logs the reply and comes back 1500 ms after it`, async () => {
      const { page, close } = await openPage({ replies: { launch_web: HOLD } });
      try {
        await page.click('#playWeb');
        assert.equal(await disabled(page, '#playWeb'), true);
        assert.equal(await text(page, '#log'), 'abrindo a versão web…');

        // The pause counts from the reply, not from the press.
        await page.clock.runFor(5000);
        assert.equal(await disabled(page, '#playWeb'), true);
        await forceClick(page, '#playWeb');
        assert.equal(await count(page, 'launch_web'), 1);

        await settle(page, 'launch_web', c.outcome);
        assert.equal(await text(page, '#log'), c.log);
        await page.clock.runFor(1499);
        assert.equal(await disabled(page, '#playWeb'), true);
        await page.clock.runFor(1);
        assert.equal(await disabled(page, '#playWeb'), false);
        // The desktop card is not involved.
        assert.equal(await page.locator('#bar').isVisible(), false);
        assert.equal(await count(page, 'desktop_status'), 1);
      } finally {
        await close();
      }
    });
  }
});

describe('desktop button', () => {
  const afterRun = {
    ok: { installed: true, local_version: '2.0', published_version: '2.0', update_available: false },
  };
  const beforeRun = {
    ok: { installed: false, local_version: null, published_version: '2.0', update_available: false },
  };

  const cases = [
    { name: 'run succeeds', outcome: { ok: 'cliente desktop iniciado' }, log: 'cliente desktop iniciado' },
    {
      name: 'run fails',
      outcome: { err: 'manifest GET: Timeout was reached' },
      log: 'erro no desktop: manifest GET: Timeout was reached',
    },
  ];

  for (const c of cases) {
    test(`${c.name}: bar, log, 2500 ms pause, then a fresh desktop state`, async () => {
      const { page, errors, close } = await openPage({
        replies: { desktop_play: HOLD, desktop_status: [beforeRun, afterRun] },
      });
      try {
        assert.equal(await text(page, '#playDesk'), 'BAIXAR E INSTALAR');
        // A stray event before the run leaves the fill somewhere; the press resets it.
        await emit(page, 'download-progress', { downloaded: 1, pct: 40, speed: 'arquivo 2/5', total: 5 });

        await page.click('#playDesk');
        assert.equal(await disabled(page, '#playDesk'), true);
        assert.equal(await page.locator('#bar').isVisible(), true);
        assert.equal(await page.evaluate(() => document.getElementById('fill').style.width), '0%');
        assert.equal(await text(page, '#log'), 'preparando o cliente desktop…');

        await emit(page, 'launch-status', { stage: 'baixando pacote inicial…' });
        await emit(page, 'download-progress', { downloaded: 2 * 1048576, pct: 50, speed: '4.0 MB/s', total: 4 * 1048576 });
        assert.equal(await text(page, '#log'), 'baixando… 2.0 MB / 4.0 MB (50%) · 4.0 MB/s');

        await settle(page, 'desktop_play', c.outcome);
        // The reply overwrites the last progress line.
        assert.equal(await text(page, '#log'), c.log);

        await page.clock.runFor(2499);
        assert.equal(await disabled(page, '#playDesk'), true);
        assert.equal(await page.locator('#bar').isVisible(), true);
        await forceClick(page, '#playDesk');
        assert.equal(await count(page, 'desktop_play'), 1, 'a second run must not start during the pause');
        assert.equal(await count(page, 'desktop_status'), 1);

        await page.clock.runFor(1);
        await settled(page);
        assert.equal(await disabled(page, '#playDesk'), false);
        assert.equal(await page.locator('#bar').isVisible(), false);
        assert.equal(await count(page, 'desktop_status'), 2);
        assert.equal(await text(page, '#deskDesc'), 'Instalado (v2.0). Pronto pra jogar.');
        assert.equal(await text(page, '#playDesk'), 'JOGAR DESKTOP');
        assert.equal(await text(page, '#log'), c.log);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  test('a refresh that fails after a run only rewrites the description', async () => {
    const { page, close } = await openPage({
      replies: { desktop_status: [{ ok: afterRun.ok }, { err: 'json: bad' }] },
    });
    try {
      await page.click('#playDesk');
      await settled(page);
      await page.clock.runFor(2500);
      await settled(page);
      assert.equal(await text(page, '#deskDesc'), 'não foi possível verificar a instalação.');
      assert.equal(await text(page, '#playDesk'), 'JOGAR DESKTOP');
    } finally {
      await close();
    }
  });

  test('a second run can start once the pause is over', async () => {
    const { page, close } = await openPage();
    try {
      await page.click('#playDesk');
      await settled(page);
      await page.clock.runFor(2500);
      await settled(page);
      await page.click('#playDesk');
      await settled(page);
      assert.equal(await count(page, 'desktop_play'), 2);
    } finally {
      await close();
    }
  });
});
