// The page inside the fixed 900x560 window: nothing scrolls, the footer sits on
// the bottom edge, the cards sit side by side above the status bar. A screenshot
// of each state is left in tests/page/out/ for a person to look at.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { emit, openPage, settled, useBrowser } from './harness.mjs';

useBrowser();

const outDir = path.join(path.dirname(fileURLToPath(import.meta.url)), 'out');

async function geometry(page) {
  return page.evaluate(() => {
    const box = (sel) => {
      const r = document.querySelector(sel).getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width };
    };
    const se = document.scrollingElement;
    return {
      scrollable: se.scrollHeight > se.clientHeight || se.scrollWidth > se.clientWidth,
      cards: [...document.querySelectorAll('.opt')].map((e) => {
        const r = e.getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width };
      }),
      wrap: box('.wrap'),
      status: box('.statusbar'),
      log: box('#log'),
      foot: box('.foot'),
      footSpans: [...document.querySelectorAll('.foot span')].map((e) => e.getBoundingClientRect().toJSON()),
      bg: getComputedStyle(document.body).backgroundImage,
    };
  });
}

describe('window layout at 900x560', () => {
  const longError = 'erro no desktop: ' + 'baixar arquivo bin/data/things/1098/items.dat: '.repeat(8);
  const states = [
    { name: 'idle', act: async () => {} },
    {
      name: 'desktop run with a long error',
      act: async (page) => {
        await page.click('#playDesk');
        await emit(page, 'download-progress', { downloaded: 3 * 1048576, pct: 37, speed: '2.4 MB/s', total: 8 * 1048576 });
        await page.evaluate((t) => { document.getElementById('log').textContent = t; }, longError);
      },
    },
  ];

  for (const s of states) {
    test(`${s.name}: never scrolls, footer on the bottom edge, cards above the status bar`, async () => {
      const { page, close } = await openPage();
      try {
        await s.act(page);
        await settled(page);
        const g = await geometry(page);

        assert.equal(g.scrollable, false);
        await page.mouse.move(450, 300);
        await page.mouse.wheel(0, 800);
        await page.keyboard.press('End');
        assert.equal(await page.evaluate(() => window.scrollY), 0);

        // Footer 4px above the bottom edge, its two texts at the two ends.
        assert.ok(Math.abs(g.foot.bottom - 556) < 1, `footer bottom ${g.foot.bottom}`);
        assert.ok(g.footSpans[0].left < 40 && g.footSpans[1].right > 860);
        // Content pushed down to the bottom margin, above the footer.
        assert.ok(Math.abs(g.wrap.bottom - 542) < 1, `container bottom ${g.wrap.bottom}`);
        assert.ok(g.log.bottom <= g.foot.top + 1);
        assert.ok(g.wrap.top > 150, 'the upper part stays free for the artwork');
        // Two equal cards side by side, 16px apart, 20px from the sides.
        const [a, b] = g.cards;
        assert.equal(a.top, b.top);
        assert.ok(Math.abs(a.width - b.width) < 1);
        assert.ok(Math.abs(b.left - a.right - 16) < 1);
        assert.ok(Math.abs(a.left - 20) < 1 && Math.abs(b.right - 880) < 1);
        assert.ok(a.bottom < g.status.top);
        // The log stays on one line whatever its length.
        assert.ok(g.log.bottom - g.log.top < 20, `log height ${g.log.bottom - g.log.top}`);
        assert.match(g.bg, /background\.png/);

        fs.mkdirSync(outDir, { recursive: true });
        await page.screenshot({ path: path.join(outDir, `launcher-${s.name.split(' ')[0]}.png`) });
      } finally {
        await close();
      }
    });
  }

  test('a long failure stays on one line and shows its whole text as a tooltip', async () => {
    const failure = 'baixar arquivo bin/data/things/1098/items.dat: '.repeat(6) + 'No space left on device';
    const { page, close } = await openPage({ replies: { desktop_play: { err: failure } } });
    try {
      await page.click('#playDesk');
      await settled(page);
      const log = page.locator('#log');
      assert.equal(await log.textContent(), 'erro no desktop: ' + failure);
      assert.equal(await log.getAttribute('title'), 'erro no desktop: ' + failure);
      const box = await log.boundingBox();
      assert.ok(box.height < 20, `log height ${box.height}`);
      // The end of the text is cut off on screen, which is why the tooltip carries it.
      assert.ok(await log.evaluate((e) => e.scrollWidth > e.clientWidth));
    } finally {
      await close();
    }
  });

  test('the background picture loads from beside the page', async () => {
    const { page, close } = await openPage();
    try {
      const size = await page.evaluate(() => new Promise((resolve, reject) => {
        const img = new Image();
        img.onload = () => resolve([img.naturalWidth, img.naturalHeight]);
        img.onerror = () => reject(new Error('background.png did not load'));
        img.src = 'background.png';
      }));
      assert.deepEqual(size, [1519, 855]);
    } finally {
      await close();
    }
  });
});
