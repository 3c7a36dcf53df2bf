// What the page shows once the three start-up queries have answered.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { HOLD, calls, openPage, text, useBrowser } from './harness.mjs';

useBrowser();

async function snapshot(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      dot: $('conn-dot').className,
      conn: $('conn-t').textContent,
      ver: $('ver').textContent,
      online: $('online').textContent,
      web: $('playWeb').disabled ? 'disabled' : 'enabled',
      desc: $('deskDesc').textContent,
      desk: $('playDesk').textContent,
      deskState: $('playDesk').disabled ? 'disabled' : 'enabled',
    };
  });
}

const notInstalled = {
  installed: false, local_version: null, published_version: null, update_available: false,
};

describe('start-up', () => {
  const cases = [
    {
      name: 'everything answers',
      replies: {},
      want: {
        dot: 'dot ok', conn: 'conectado', ver: 'launcher v3.0.0', online: '42 online', web: 'enabled',
        desc: 'Instalado (v1.4). Pronto pra jogar.', desk: 'JOGAR DESKTOP', deskState: 'enabled',
      },
    },
    {
      name: 'server unreachable: failure inside the records',
      replies: {
        fetch_launcher_info: { ok: { ok: false, version: '?', size: 0, hash: '', server: '-', error: 'launcher GET: timeout' } },
        check_status: { ok: { ok: false, players_online: 0, error: 'status POST: timeout' } },
        desktop_status: { ok: notInstalled },
      },
      want: {
        dot: 'dot bad', conn: 'falha', ver: '—', online: '— online', web: 'disabled',
        desc: 'Cliente completo para Windows. Download automático na primeira vez.',
        desk: 'BAIXAR E INSTALAR', deskState: 'enabled',
      },
    },
    {
      name: 'every call rejected',
      replies: {
        fetch_launcher_info: { err: 'json: bad' },
        check_status: { err: 'json: bad' },
        desktop_status: { err: 'json: bad' },
      },
      want: {
        dot: 'dot bad', conn: 'erro', ver: '—', online: '— online', web: 'disabled',
        desc: 'não foi possível verificar a instalação.', desk: 'VERIFICANDO…', deskState: 'disabled',
      },
    },
    {
      name: 'no bridge object at all',
      bridge: false,
      want: {
        dot: 'dot bad', conn: 'erro', ver: '—', online: '— online', web: 'disabled',
        desc: 'não foi possível verificar a instalação.', desk: 'VERIFICANDO…', deskState: 'disabled',
      },
    },
    {
      name: 'installed, empty version, update waiting; nobody online',
      replies: {
        check_status: { ok: { ok: true, players_online: 0, error: null } },
        desktop_status: { ok: { installed: true, local_version: '', published_version: '2.0', update_available: true } },
      },
      want: {
        dot: 'dot ok', conn: 'conectado', ver: 'launcher v3.0.0', online: '0 online', web: 'enabled',
        desc: 'Instalado (v?). Atualização disponível.', desk: 'ATUALIZAR E JOGAR', deskState: 'enabled',
      },
    },
    {
      name: 'installed without a version file, no server answer for the manifest',
      replies: {
        desktop_status: { ok: { installed: true, local_version: null, published_version: null, update_available: false } },
      },
      want: {
        dot: 'dot ok', conn: 'conectado', ver: 'launcher v3.0.0', online: '42 online', web: 'enabled',
        desc: 'Instalado (v?). Pronto pra jogar.', desk: 'JOGAR DESKTOP', deskState: 'enabled',
      },
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const { page, errors, close } = await openPage({ replies: c.replies, bridge: c.bridge ?? true });
      try {
        assert.deepEqual(await snapshot(page), c.want);
        assert.equal(await text(page, '#log'), 'iniciando…');
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  test('shows the waiting state and sends all three queries before any answer', async () => {
    const { page, close } = await openPage({
      replies: { fetch_launcher_info: HOLD, check_status: HOLD, desktop_status: HOLD },
    });
    try {
      assert.deepEqual((await calls(page)).sort(), ['check_status', 'desktop_status', 'fetch_launcher_info']);
      // Commands are sent with their name alone.
      assert.deepEqual(await page.evaluate(() => window.__fake.callArgs()), [undefined, undefined, undefined]);
      assert.deepEqual(await snapshot(page), {
        dot: 'dot', conn: 'verificando…', ver: '—', online: '— online', web: 'disabled',
        desc: 'Cliente completo para Windows. Verificando instalação…', desk: 'VERIFICANDO…', deskState: 'disabled',
      });
      assert.equal(await page.locator('#bar').isVisible(), false);
    } finally {
      await close();
    }
  });
});

describe('event subscription', () => {
  test('subscribes to both events when the bridge can listen', async () => {
    const { page, close } = await openPage();
    try {
      assert.deepEqual(await page.evaluate(() => window.__fake.subscribed()), ['download-progress', 'launch-status']);
    } finally {
      await close();
    }
  });

  test('works without event subscription', async () => {
    const { page, errors, close } = await openPage({ listen: false });
    try {
      assert.deepEqual(errors, []);
      assert.equal(await text(page, '#conn-t'), 'conectado');
      await page.click('#playDesk');
      assert.equal(await text(page, '#log'), 'cliente desktop iniciado');
    } finally {
      await close();
    }
  });
});
