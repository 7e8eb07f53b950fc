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

// The robot's registration of one reception as a Playwright script would do it: the same
// Chrome switches, pages, values and prescribed pauses (postback 800 ms, radio and list
// 300 ms, light 100 ms, statement row 500 ms, canvas 800 + 500 ms, lights page 500 ms), the
// same two full-page screenshots. Answers the wall time and the part of it that was pauses.
async function submission(job) {
  let paused = 0;
  const pause = async (page, ms) => { paused += ms; await page.waitForTimeout(ms); };
  const s = now();
  const browser = await chromium.launch({ executablePath: chrome, headless, args: job.args });
  const context = await browser.newContext({ viewport: null });
  const page = await context.newPage();
  const click_postback = async (selector) => {
    await Promise.all([page.waitForNavigation({ waitUntil: 'domcontentloaded', timeout: 30000 }),
                       page.click(selector, { force: true })]);
    await pause(page, 800);
  };
  const radio = async (selector) => { await page.click(selector, { force: true }); await pause(page, 300); };
  const list = async (selector, value) => { await page.selectOption(selector, value); await pause(page, 300); };
  await page.goto(base + '/admin/WorkShop/TabletReception/IndexReception.aspx', { waitUntil: 'load' });
  const login = page.locator(P + 'Login1_txtUserID');
  if (await login.count() > 0 && await login.first().isVisible()) throw new Error('the replica asks a log-in');
  await page.waitForSelector("input[id*='txtShomareShasi']", { state: 'visible' });
  await page.fill("input[id*='txtShomareShasi']", job.vin);
  await click_postback("input[id*='Button2']");
  await page.waitForSelector("input[id*='GrdChassis'][value='انتخاب']", { state: 'visible' });
  await click_postback("input[id*='GrdChassis'][value='انتخاب']");
  await page.waitForSelector(P + 'txtAvarande', { state: 'visible' });
  await page.fill(P + 'txtAvarande', job.name);
  await page.fill(P + 'txtMobile', job.mobile);
  await page.fill(P + 'txtHeram', job.heram);
  await page.click(P + 'txtKiloometr');
  await page.press(P + 'txtKiloometr', 'Control+A');
  await page.press(P + 'txtKiloometr', 'Backspace');
  await page.locator(P + 'txtKiloometr').pressSequentially(job.km);
  await radio(P + 'ckAvalie');
  await radio(P + 'ckTasadofi');
  await list(P + 'DDL_VaziatSookht', '3');
  await list(P + 'DDL_VaziatCharkhha', '4');
  await page.waitForSelector(P + 'Button1', { state: 'visible' });
  await click_postback(P + 'Button1');
  await page.waitForSelector('#myCanvas', { state: 'visible' });
  await pause(page, 800);
  await page.evaluate(DRAW, strokes(job.strokes));
  await page.screenshot({ path: path.join(os.tmpdir(), 'velmaran-bench-pw-defects.png'), fullPage: true });
  await pause(page, 500);
  await click_postback('#btnErsal');
  await page.waitForSelector(P + 'btnSabtAvalie', { state: 'visible' });
  await pause(page, 500);
  for (const l of job.lights) { await page.check(P + l, { force: true }); await pause(page, 100); }
  await click_postback(P + 'btnSabtAvalie');
  await page.waitForSelector('#btnAddEz', { state: 'visible' });
  for (let n = 1; n <= job.statements.length; n++) {
    await page.click('#btnAddEz', { force: true });
    await pause(page, 500);
    await page.fill('#txtEz' + n, job.statements[n - 1][0]);
    await page.fill('#txtKarshenas' + n, job.statements[n - 1][1]);
  }
  await page.waitForSelector('#btnSendEzhar', { state: 'visible' });
  await click_postback('#btnSendEzhar');
  await page.waitForSelector('#btnErsal', { state: 'visible' });
  await click_postback('#btnErsal');
  await page.waitForSelector(P + 'txtHour', { state: 'visible' });
  await page.fill('#datepicker0', '1403/05/01');
  await page.fill(P + 'txtHour', '14');
  await page.fill(P + 'txtMablagh', '2500000');
  await page.fill(P + 'txtTozihat', 'موتور صدا دارد');
  for (const [id, v] of [['DDL_KindOfRep', '41632'], ['DDL_TurnType', '53'], ['DDL_Sex', '41'],
                         ['DDL_Education', '49'], ['DDL_Age', '42']])
    await list(P + id, v);
  await click_postback(P + 'btnFinish');
  await page.waitForSelector('.sweet-alert', { state: 'visible', timeout: 20000 });
  const text = (await page.innerText('.sweet-alert p')).trim();
  await page.screenshot({ path: path.join(os.tmpdir(), 'velmaran-bench-pw-alert.png'), fullPage: true });
  const code = (await page.innerText('.sweet-alert h2')).trim();
  if (!text.includes('پذیرش با موفقیت ثبت گردید') || !code) throw new Error('no confirmed registration');
  await context.close();
  await browser.close();
  return { wall: now() - s, paused };
}

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', async (line) => {
  if (line.trim() === 'quit') { process.exit(0); }
  try {
    if (line.trim().startsWith('{')) {
      process.stdout.write(JSON.stringify(await submission(JSON.parse(line))) + '\n');
      return;
    }
    process.stdout.write(JSON.stringify(await round()) + '\n');
  } catch (e) {
    process.stdout.write(JSON.stringify({ error: String(e && e.message || e) }) + '\n');
  }
});
process.stdout.write('ready\n');
