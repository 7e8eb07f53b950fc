// The Playwright side of bench_history_grid: opens the parts tab of the history page and
// reads the grid cell by cell (a count and a text per cell), printing one line of ms a round.
'use strict';
const { chromium } = require('playwright-core');

const [url, chrome, mode, roundsText, vin] = process.argv.slice(2);
const P = '#ctl00_ContentPlaceHolder1_';
const CELLS = ["[id*='_lbl_PartNoReceptionCode']", "[id*='_lbl_PartNoReceptionCodeKiloo']", "[id*='_lbl_RecDate']",
               "[id*='_lbl_LogisticCode']", "[id*='_lblSuplierName']", "[id*='_lblPartFarsiName']",
               "[id*='_lblPricePart']", "[id*='_lblTedadPArt']", "[id*='_lblPartGaranty']"];
const now = () => Number(process.hrtime.bigint()) / 1e6;

async function cellByCell(page) {
  const rows = page.locator(P + 'grdParts tr');
  const n = await rows.count();
  const out = [];
  for (let i = 1; i < n; i++) {
    const row = rows.nth(i);
    const texts = [];
    for (const cell of CELLS) {
      const e = row.locator(cell);
      texts.push((await e.count()) > 0 ? (await e.first().innerText()).trim() : '');
    }
    out.push(texts);
  }
  return out;
}

(async () => {
  const browser = await chromium.launch({ executablePath: chrome, headless: mode !== 'headful',
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [] });
  const page = await browser.newPage();
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  await page.fill(P + 'txtChassis', vin);
  await page.click(P + 'Button1');
  await page.waitForSelector(P + 'lblGaranty', { state: 'visible' });
  await page.click(P + 'btnPart');
  await page.waitForSelector(P + 'grdParts', { state: 'visible' });
  for (let r = 0; r < Number(roundsText); r++) {
    const s = now();
    await cellByCell(page);
    process.stdout.write((now() - s).toFixed(3) + '\n');
  }
  await browser.close();
})().catch((e) => { process.stderr.write(String(e && e.stack || e) + '\n'); process.exit(1); });
