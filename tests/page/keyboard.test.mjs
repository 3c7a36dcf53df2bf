// The two buttons from the keyboard: Tab reaches them, a ring shows where the keyboard focus is
// (never after a click), Enter and Space press them, and the focus comes back to a button when
// its pause is over.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { calls, openPage, settled, useBrowser } from './harness.mjs';

useBrowser();

const focusedId = (page) => page.evaluate(() => document.activeElement?.id ?? '');
// A button disabled while it has the focus loses it in a task of the browser's own, which the
// page's paused clock does not hold back and cannot make run: waited for in real time, as any
// real pause waits for it.
async function focusLeaves(page, id) {
  for (let i = 0; i < 200 && (await focusedId(page)) === id; i++) {
    await new Promise((r) => setTimeout(r, 25));
  }
  assert.notEqual(await focusedId(page), id, `the disabled #${id} kept the focus`);
}
const ring = (page, sel) =>
  page.evaluate((s) => {
    const style = getComputedStyle(document.querySelector(s));
    return style.outlineStyle === 'none' ? 'none' : `${style.outlineStyle} ${style.outlineWidth}`;
  }, sel);

describe('keyboard', () => {
  test('Tab goes to the web button, then to the desktop button, each with a ring', async () => {
    const { page, close } = await openPage();
    try {
      await page.keyboard.press('Tab');
      assert.equal(await focusedId(page), 'playWeb');
      assert.equal(await ring(page, '#playWeb'), 'solid 2px');
      await page.keyboard.press('Tab');
      assert.equal(await focusedId(page), 'playDesk');
      assert.equal(await ring(page, '#playDesk'), 'solid 2px');
      assert.equal(await ring(page, '#playWeb'), 'none');
    } finally {
      await close();
    }
  });

  test('a click shows no ring', async () => {
    const { page, close } = await openPage({ replies: { launch_web: { hold: true } } });
    try {
      for (const sel of ['#playDesk', '#playWeb']) {
        await page.locator(sel).hover();
        await page.mouse.down();
        assert.equal(await ring(page, sel), 'none');
        await page.mouse.up();
        assert.equal(await ring(page, sel), 'none');
      }
    } finally {
      await close();
    }
  });

  const presses = [
    { key: 'Enter', tabs: 1, button: '#playWeb', command: 'launch_web', pause: 1500 },
    { key: 'Space', tabs: 1, button: '#playWeb', command: 'launch_web', pause: 1500 },
    { key: 'Enter', tabs: 2, button: '#playDesk', command: 'desktop_play', pause: 2500 },
    { key: 'Space', tabs: 2, button: '#playDesk', command: 'desktop_play', pause: 2500 },
  ];
  for (const p of presses) {
    test(`${p.key} presses ${p.button}, whose focus and ring come back after its pause`, async () => {
      const { page, close } = await openPage();
      try {
        for (let i = 0; i < p.tabs; i++) await page.keyboard.press('Tab');
        await page.keyboard.press(p.key);
        await settled(page);
        assert.deepEqual((await calls(page)).filter((n) => n === p.command), [p.command]);
        assert.equal(await page.locator(p.button).isDisabled(), true);

        await page.clock.runFor(p.pause);
        await settled(page);
        assert.equal(await page.locator(p.button).isDisabled(), false);
        assert.equal(await focusedId(page), p.button.slice(1));
        assert.equal(await ring(page, p.button), 'solid 2px');
      } finally {
        await close();
      }
    });
  }

  test('a button pressed with the mouse gets neither focus nor ring when it comes back', async () => {
    const { page, close } = await openPage();
    try {
      await page.click('#playWeb');
      await settled(page);
      await focusLeaves(page, 'playWeb');
      await page.clock.runFor(1500);
      await settled(page);
      assert.equal(await page.locator('#playWeb').isDisabled(), false);
      assert.notEqual(await focusedId(page), 'playWeb');
      assert.equal(await ring(page, '#playWeb'), 'none');
    } finally {
      await close();
    }
  });
});
