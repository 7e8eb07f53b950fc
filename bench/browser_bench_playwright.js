// The Playwright side of the browser benchmark. Started once by browser_bench; for every
// "round" line on standard input it runs one round of the same operations on the same pages
// and answers one JSON line of milliseconds per operation.
'use strict';
const { chromium } = require('playwright-core');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');

const [base, chrome, mode] = process.argv.slice(2);
const headless = mode !== 'headful';
const P = '#ctl00_ContentPlaceHolder1_';
const DRAW = fs.readFileSync(path.join(__dirname, 'browser_bench_draw.js'), 'utf8');
const now = () => Number(process.hrtime.bigint()) / 1e6;

function strokes(n) {
  const out = [];
  for (let i = 0; i < n; i++)
    out.push({ color: '#3b82f6', width: 3, points: [{ x: 0.01 * (i % 90), y: 0.1 }, { x: 0.02, y: 0.5 }, { x: 0.5, y: 0.9 }] });
  return out;
}

async function postback(page, selector) {
  await Promise.all([page.waitForNavigation({ waitUntil: 'domcontentloaded' }), page.click(selector)]);
}

async function wizard(page) {
  await page.goto(base + '/admin/WorkShop/TabletReception/IndexReception.aspx');
  await page.waitForSelector("input[id*='txtShomareShasi']", { state: 'visible' });
  await page.fill("input[id*='txtShomareShasi']", 'NAAP41FE9KJ123456');
  await postback(page, "input[id*='Button2']");
  await page.waitForSelector("input[id*='GrdChassis'][value='انتخاب']", { state: 'visible' });
  await postback(page, "input[id*='GrdChassis'][value='انتخاب']");
  await page.waitForSelector(P + 'txtAvarande', { state: 'visible' });
  await page.fill(P + 'txtAvarande', 'علی رضایی');
  await page.fill(P + 'txtMobile', '912345678');
  await page.fill(P + 'txtHeram', '12');
  await page.click(P + 'txtKiloometr');
  await page.press(P + 'txtKiloometr', 'Control+A');
  await page.press(P + 'txtKiloometr', 'Backspace');
  await page.locator(P + 'txtKiloometr').pressSequentially('12000');
  await page.click(P + 'ckAvalie');
  await page.click(P + 'ckTasadofi');
  await page.selectOption(P + 'DDL_VaziatSookht', '2');
  await page.selectOption(P + 'DDL_VaziatCharkhha', '3');
  await postback(page, P + 'Button1');
  await page.waitForSelector('#myCanvas', { state: 'visible' });
  await page.evaluate(DRAW, strokes(5));
  await postback(page, '#btnErsal');
  await page.waitForSelector(P + 'btnSabtAvalie', { state: 'visible' });
  for (const l of ['ckKamarband', 'ckABS', 'ckGearbox']) await page.check(P + l, { force: true });
  await postback(page, P + 'btnSabtAvalie');
  await page.waitForSelector('#btnAddEz', { state: 'visible' });
  for (const n of [1, 2]) {
    await page.click('#btnAddEz', { force: true });
    await page.fill('#txtEz' + n, 'صدای موتور');
    await page.fill('#txtKarshenas' + n, 'تایید شد');
  }
  await postback(page, '#btnSendEzhar');
  await page.waitForSelector('#btnErsal', { state: 'visible' });
  await postback(page, '#btnErsal');
  await page.waitForSelector(P + 'txtHour', { state: 'visible' });
  await page.fill('#datepicker0', '1403/05/01');
  await page.fill(P + 'txtHour', '14:30');
  await page.fill(P + 'txtMablagh', '2500000');
  await page.fill(P + 'txtTozihat', 'توضیحات');
  for (const [id, v] of [['DDL_KindOfRep', '41631'], ['DDL_TurnType', '54'], ['DDL_Sex', '40'],
                         ['DDL_Education', '49'], ['DDL_Age', '43']])
    await page.selectOption(P + id, v);
  await postback(page, P + 'btnFinish');
  await page.waitForSelector('.sweet-alert', { state: 'visible' });
  return (await page.innerText('.sweet-alert p')).trim();
}

async function round() {
  const t = {};
  let s = now();
  const browser = await chromium.launch({ executablePath: chrome, headless,
    args: ['--no-default-browser-check', ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [])] });
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.evaluate('1');
  t.launch = now() - s;
  const time = async (name, fn) => { const a = now(); await fn(); t[name] = now() - a; };
  await time('goto', () => page.goto(base + '/bench/form'));
  await time('fill', () => page.fill('#name', 'Ahmad Rezaei'));
  await time('type17', () => page.locator('#km').pressSequentially('12345678901234567'));
  await time('check', () => page.check('#belt'));
  await time('check_forced', () => page.check('#abs', { force: true }));
  await time('select', () => page.selectOption('#fuel', '2'));
  await time('evaluate', () => page.evaluate('1'));
  const list = strokes(50);
  await time('draw50', () => page.evaluate(DRAW, list));
  await time('postback', () => postback(page, '#send'));
  await page.waitForLoadState('load');
  await page.evaluate('new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))');
  await time('screenshot', () => page.screenshot({ fullPage: true }));
  await page.evaluate("localStorage.setItem('bench', 'x')");
  let code = '';
  await time('wizard', async () => { code = await wizard(page); });
  if (!code) throw new Error('wizard gave no tracking code');
  const state = path.join(os.tmpdir(), 'velmaran-bench-pw-' + process.pid + '.json');
  await time('save_state', () => context.storageState({ path: state }));
  await time('load_state', async () => { const c = await browser.newContext({ storageState: state }); await c.newPage(); });
  await time('close', () => browser.close());
  fs.rmSync(state, { force: true });
  return t;
}

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', async (line) => {
  if (line.trim() === 'quit') { process.exit(0); }
  try {
    process.stdout.write(JSON.stringify(await round()) + '\n');
  } catch (e) {
    process.stdout.write(JSON.stringify({ error: String(e && e.message || e) }) + '\n');
  }
});
process.stdout.write('ready\n');
