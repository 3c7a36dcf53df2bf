// How stage and progress events reach the log line and the progress fill.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { emit, openPage, text, useBrowser } from './harness.mjs';

useBrowser();

const MiB = 1048576;

describe('download-progress', () => {
  const cases = [
    {
      name: 'byte download with speed',
      payload: { downloaded: 12.5 * MiB, pct: 31, speed: '2.1 MB/s', total: 40 * MiB },
      log: 'baixando… 12.5 MB / 40.0 MB (31%) · 2.1 MB/s',
      width: '31%',
    },
    {
      name: 'file-by-file update',
      payload: { downloaded: 2, pct: 16, speed: 'arquivo 3/12', total: 12 },
      log: 'atualizando… arquivo 3/12 (16%)',
      width: '16%',
    },
    {
      name: 'no speed and zero sizes',
      payload: { downloaded: 0, pct: 0, total: 0 },
      log: 'baixando… — / — (0%)',
      width: '0%',
    },
    {
      name: 'closing event of a file-by-file update (counts shown as megabytes)',
      payload: { downloaded: 12, pct: 100, total: 12 },
      log: 'baixando… 0.0 MB / 0.0 MB (100%)',
      width: '100%',
    },
    {
      name: 'server declared no length',
      payload: { downloaded: 4 * MiB, pct: 0, speed: '3.1 MB/s', total: 0 },
      log: 'baixando… 4.0 MB / — (0%) · 3.1 MB/s',
      width: '0%',
    },
    {
      name: 'missing pct, empty speed',
      payload: { downloaded: 1572864, speed: '', total: 3 * MiB },
      log: 'baixando… 1.5 MB / 3.0 MB (0%)',
      width: '0%',
    },
    {
      name: 'megabytes rounded to one decimal',
      payload: { downloaded: 1153434, pct: 3, speed: '0.0 MB/s', total: 33554432 },
      log: 'baixando… 1.1 MB / 32.0 MB (3%) · 0.0 MB/s',
      width: '3%',
    },
  ];

  test('writes the log line and moves the fill', async () => {
    const { page, errors, close } = await openPage();
    try {
      for (const c of cases) {
        await emit(page, 'download-progress', c.payload);
        assert.equal(await text(page, '#log'), c.log, c.name);
        assert.equal(await page.evaluate(() => document.getElementById('fill').style.width), c.width, c.name);
      }
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('still moves the fill and rewrites the log while the bar is hidden', async () => {
    const { page, close } = await openPage();
    try {
      assert.equal(await page.locator('#bar').isVisible(), false);
      await emit(page, 'download-progress', { downloaded: 1, pct: 50, speed: 'arquivo 2/2', total: 2 });
      assert.equal(await text(page, '#log'), 'atualizando… arquivo 2/2 (50%)');
      assert.equal(await page.evaluate(() => document.getElementById('fill').style.width), '50%');
    } finally {
      await close();
    }
  });
});

describe('launch-status', () => {
  test('each stage replaces the log line whole', async () => {
    const { page, close } = await openPage();
    try {
      for (const stage of ['baixando pacote inicial…', 'extraindo pacote…', 'já atualizado.', 'iniciando o jogo…']) {
        await emit(page, 'launch-status', { stage });
        assert.equal(await text(page, '#log'), stage);
      }
    } finally {
      await close();
    }
  });
});
