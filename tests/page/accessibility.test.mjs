// What assistive technology gets of the page: headings named by their words, the status bar's
// three texts each named for what it tells, a progress bar whose value follows the fill, and a
// log line read out as it changes. None of it changes a pixel of what the player sees.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { HOLD, emit, openPage, settled, useBrowser } from './harness.mjs';

useBrowser();

const role = (page, name, accessibleName) =>
  page.getByRole(name, { name: accessibleName, exact: true });

describe('accessibility tree', () => {
  test('headings are named by their words, without the pictograph', async () => {
    const { page, close } = await openPage();
    try {
      for (const name of ['Versão Web', 'Versão Desktop']) {
        assert.equal(await role(page, 'heading', name).count(), 1, name);
      }
      const snapshot = await page.locator('body').ariaSnapshot();
      assert.doesNotMatch(snapshot, /heading "[^A-Za-z]/);
    } finally {
      await close();
    }
  });

  const statusCases = [
    { what: 'a healthy server', replies: {}, texts: ['conectado', '42 online', 'launcher v3.0.0'] },
    {
      what: 'a server that fails',
      replies: {
        fetch_launcher_info: { ok: { ok: false, error: 'x' } },
        check_status: { ok: { ok: false, players_online: null } },
      },
      texts: ['falha', '— online', '—'],
    },
  ];
  for (const c of statusCases) {
    test(`status bar with ${c.what}: connection, players online and version, each named`, async () => {
      const { page, close } = await openPage({ replies: c.replies });
      try {
        const names = ['conexão com o servidor', 'jogadores online', 'versão do launcher'];
        for (const [i, name] of names.entries()) {
          const item = role(page, 'status', name);
          assert.equal(await item.count(), 1, name);
          assert.equal((await item.textContent()).trim(), c.texts[i], name);
        }
      } finally {
        await close();
      }
    });
  }

  test('the progress bar reports the percentage the fill shows', async () => {
    const { page, close } = await openPage({ replies: { desktop_play: HOLD } });
    try {
      const bar = role(page, 'progressbar', 'progresso do cliente desktop');
      assert.equal(await bar.count(), 0, 'hidden before a desktop run');
      await page.click('#playDesk');
      assert.equal(await bar.count(), 1);
      assert.equal(await bar.getAttribute('aria-valuemin'), '0');
      assert.equal(await bar.getAttribute('aria-valuemax'), '100');
      assert.equal(await bar.getAttribute('aria-valuenow'), '0');
      const steps = [
        { downloaded: 3 * 1048576, pct: 37, speed: '2.4 MB/s', total: 8 * 1048576 },
        { downloaded: 5, pct: 62, speed: 'arquivo 5/8', total: 8 },
        { downloaded: 0, total: 0 },
      ];
      for (const p of steps) {
        await emit(page, 'download-progress', p);
        const pct = String(p.pct || 0);
        assert.equal(await bar.getAttribute('aria-valuenow'), pct);
        assert.equal(await page.locator('#fill').evaluate((e) => e.style.width), pct + '%');
      }
      // A new run starts from zero again, for the fill and for the bar's value alike.
      await page.evaluate(() => window.__fake.settle('desktop_play', { ok: 'cliente desktop iniciado' }));
      await page.clock.runFor(2500);
      await settled(page);
      await page.click('#playDesk');
      assert.equal(await bar.getAttribute('aria-valuenow'), '0');
    } finally {
      await close();
    }
  });

  test('the log line is a polite live region, and the line the page writes', async () => {
    const { page, close } = await openPage({ replies: { launch_web: HOLD } });
    try {
      const live = page.locator('[aria-live="polite"]');
      assert.equal(await live.count(), 1);
      await page.click('#playWeb');
      assert.equal(await live.textContent(), 'abrindo a versão web…');
      await emit(page, 'launch-status', { stage: 'verificando arquivos…' });
      assert.equal(await live.textContent(), 'verificando arquivos…');
    } finally {
      await close();
    }
  });
});

describe('the accessibility markup draws nothing', () => {
  // The page as it would be without any of it: roles, aria attributes and the spans that hide
  // the pictographs taken away, the pictographs left in place.
  const withoutMarkup = () => {
    for (const e of document.querySelectorAll('[aria-hidden]')) e.replaceWith(...e.childNodes);
    for (const e of document.querySelectorAll('*')) {
      for (const a of [...e.attributes]) {
        if (a.name === 'role' || a.name.startsWith('aria-')) e.removeAttribute(a.name);
      }
    }
  };
  const states = [
    { name: 'at start', act: async () => {} },
    {
      name: 'during a download',
      act: async (page) => {
        await page.click('#playDesk');
        await emit(page, 'download-progress', { downloaded: 3 * 1048576, pct: 37, speed: '2.4 MB/s', total: 8 * 1048576 });
      },
    },
  ];
  for (const s of states) {
    test(`${s.name}: the same pixels with and without it`, async () => {
      const { page, close } = await openPage({ replies: { desktop_play: HOLD } });
      try {
        await s.act(page);
        await settled(page);
        const shot = () => page.screenshot({ animations: 'disabled' });
        const before = await shot();
        await page.evaluate(withoutMarkup);
        assert.equal(await page.locator('[role], [aria-hidden], [aria-live]').count(), 0);
        const after = await shot();
        assert.ok(before.equals(after), 'the page looks different without its accessibility markup');
      } finally {
        await close();
      }
    });
  }
});
