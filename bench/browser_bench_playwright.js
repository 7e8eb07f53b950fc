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

// A visible Chrome as the robots start it, with their paced steps: `paused` adds up the
// prescribed pauses (postback 800 ms, radio and list 300 ms).
async function robot_browser(job) {
  const r = { paused: 0 };
  r.browser = await chromium.launch({ executablePath: chrome, headless, args: job.args });
  r.context = await r.browser.newContext({ viewport: null });
  const page = r.page = await r.context.newPage();
  r.pause = async (ms) => { r.paused += ms; await page.waitForTimeout(ms); };
  r.click_postback = async (selector) => {
    await Promise.all([page.waitForNavigation({ waitUntil: 'domcontentloaded', timeout: 30000 }),
                       page.click(selector, { force: true })]);
    await r.pause(800);
  };
  r.radio = async (selector) => { await page.click(selector, { force: true }); await r.pause(300); };
  r.list = async (selector, value) => { await page.selectOption(selector, value); await r.pause(300); };
  return r;
}

// The basic-data stage as both robots fill it, up to its submit.
async function basic_fields(r, job) {
  const page = r.page;
  await page.fill(P + 'txtAvarande', job.name);
  await page.fill(P + 'txtMobile', job.mobile);
  await page.fill(P + 'txtHeram', job.heram);
  await page.click(P + 'txtKiloometr');
  await page.press(P + 'txtKiloometr', 'Control+A');
  await page.press(P + 'txtKiloometr', 'Backspace');
  await page.locator(P + 'txtKiloometr').pressSequentially(job.km);
  await r.radio(P + 'ckAvalie');
  await r.radio(P + 'ckTasadofi');
  await r.list(P + 'DDL_VaziatSookht', '3');
  await r.list(P + 'DDL_VaziatCharkhha', '4');
}

// From the statements stage to the final submit, as both robots do it (statement row 500 ms).
async function statements_to_finish(r, job) {
  const page = r.page;
  await page.waitForSelector('#btnAddEz', { state: 'visible', timeout: 20000 });
  for (let n = 1; n <= job.statements.length; n++) {
    await page.click('#btnAddEz', { force: true });
    await r.pause(500);
    await page.fill('#txtEz' + n, job.statements[n - 1][0]);
    await page.fill('#txtKarshenas' + n, job.statements[n - 1][1]);
  }
  await page.waitForSelector('#btnSendEzhar', { state: 'visible', timeout: 15000 });
  await r.click_postback('#btnSendEzhar');
  await page.waitForSelector('#btnErsal', { state: 'visible', timeout: 15000 });
  await r.click_postback('#btnErsal');
  await page.waitForSelector(P + 'txtHour', { state: 'visible', timeout: 15000 });
  await page.fill('#datepicker0', '1403/05/01');
  await page.fill(P + 'txtHour', '14');
  await page.fill(P + 'txtMablagh', '2500000');
  await page.fill(P + 'txtTozihat', 'موتور صدا دارد');
  for (const [id, v] of [['DDL_KindOfRep', '41632'], ['DDL_TurnType', '53'], ['DDL_Sex', '41'],
                         ['DDL_Education', '49'], ['DDL_Age', '42']])
    await r.list(P + id, v);
  await r.click_postback(P + 'btnFinish');
}

// The robot's registration of one reception as a Playwright script would do it: the same
// Chrome switches, pages, values and prescribed pauses (light 100 ms, canvas 800 + 500 ms,
// lights page 500 ms besides the shared ones), the same two full-page screenshots. Answers
// the wall time and the part of it that was pauses.
async function submission(job) {
  const s = now();
  const r = await robot_browser(job);
  const page = r.page;
  await page.goto(base + '/admin/WorkShop/TabletReception/IndexReception.aspx', { waitUntil: 'load' });
  const login = page.locator(P + 'Login1_txtUserID');
  if (await login.count() > 0 && await login.first().isVisible()) throw new Error('the replica asks a log-in');
  await page.waitForSelector("input[id*='txtShomareShasi']", { state: 'visible' });
  await page.fill("input[id*='txtShomareShasi']", job.vin);
  await r.click_postback("input[id*='Button2']");
  await page.waitForSelector("input[id*='GrdChassis'][value='انتخاب']", { state: 'visible' });
  await r.click_postback("input[id*='GrdChassis'][value='انتخاب']");
  await page.waitForSelector(P + 'txtAvarande', { state: 'visible' });
  await basic_fields(r, job);
  await page.waitForSelector(P + 'Button1', { state: 'visible' });
  await r.click_postback(P + 'Button1');
  await page.waitForSelector('#myCanvas', { state: 'visible' });
  await r.pause(800);
  await page.evaluate(DRAW, strokes(job.strokes));
  await page.screenshot({ path: path.join(os.tmpdir(), 'velmaran-bench-pw-defects.png'), fullPage: true });
  await r.pause(500);
  await r.click_postback('#btnErsal');
  await page.waitForSelector(P + 'btnSabtAvalie', { state: 'visible' });
  await r.pause(500);
  for (const l of job.lights) { await page.check(P + l, { force: true }); await r.pause(100); }
  await r.click_postback(P + 'btnSabtAvalie');
  await statements_to_finish(r, job);
  await page.waitForSelector('.sweet-alert', { state: 'visible', timeout: 20000 });
  const text = (await page.innerText('.sweet-alert p')).trim();
  await page.screenshot({ path: path.join(os.tmpdir(), 'velmaran-bench-pw-alert.png'), fullPage: true });
  const code = (await page.innerText('.sweet-alert h2')).trim();
  if (!text.includes('پذیرش با موفقیت ثبت گردید') || !code) throw new Error('no confirmed registration');
  await r.context.close();
  await r.browser.close();
  return { wall: now() - s, paused: r.paused };
}

// The free-customer registration as a Playwright script would do it: the same steps with its
// own pauses (VIN 300, grid 500, form 600, lights 400 + 200, statements page 600, alert
// confirm 500, the last page 3000 before closing), the VIN typed key by key 30 ms apart, the
// same retries of the chassis search (a missed grid waits 7000 ms, then 1200 ms) and the same
// result screenshot. Answers the wall time, the pauses, the typing delays and how many grid
// waits ran out.
async function free_customer(job) {
  let typing = 0, missed = 0;
  const s = now();
  const r = await robot_browser(job);
  const page = r.page;
  const chassis = page.locator("#ctl00_ContentPlaceHolder1_txtShomareShasi, input[id*='txtShomareShasi']").first();
  const search = page.locator("#ctl00_ContentPlaceHolder1_Button2, input[id$='_Button2']").first();
  const select = page.locator("input[id*='GrdChassis'][value='انتخاب']").first();
  await page.goto(base + '/admin/WorkShop/TabletReception/IndexReception.aspx', { waitUntil: 'load', timeout: 90000 });
  await chassis.waitFor({ state: 'visible', timeout: 6000 });
  await chassis.click();
  await chassis.fill('');
  await chassis.pressSequentially(job.vin, { delay: 30 });
  typing += job.vin.length * 30;
  await r.pause(300);
  await search.waitFor({ state: 'visible', timeout: 15000 });
  let reached = false;
  for (let n = 1; n <= 3 && !reached; n++) {
    await search.click({ timeout: 5000 });
    try {
      await select.waitFor({ state: 'visible', timeout: 7000 });
      await r.pause(500);
      await select.click({ timeout: 4000 });
      await page.waitForSelector(P + 'txtAvarande', { state: 'visible', timeout: 8000 });
      reached = true;
    } catch (e) {
      missed++;
      await r.pause(1200);
    }
  }
  if (!reached) throw new Error('the chassis grid never came');
  await r.pause(600);
  await basic_fields(r, job);
  await r.click_postback(P + 'Button1');
  await page.waitForSelector('#myCanvas', { state: 'visible', timeout: 15000 });
  await page.evaluate(DRAW, strokes(job.strokes));
  await page.click('#btnErsal', { force: true });
  const lights_submit = P + 'btnSabtAvalie';
  await page.waitForSelector(lights_submit, { state: 'visible', timeout: 35000 });
  for (const l of job.lights) await page.check(P + l, { force: true });
  await r.pause(400);
  await page.locator(lights_submit).scrollIntoViewIfNeeded();
  await r.pause(200);
  await page.click(lights_submit, { timeout: 5000 });
  await page.waitForSelector('#btnAddEz', { state: 'visible', timeout: 6000 });
  await r.pause(600);
  await statements_to_finish(r, job);
  await page.waitForSelector('.sweet-alert, .swal2-popup', { state: 'visible', timeout: 25000 });
  let text = '';
  for (const part of ['.sweet-alert p', '.sweet-alert h2', '.swal2-html-container', '.swal2-title']) {
    const l = page.locator(part);
    if (await l.count() > 0 && await l.first().isVisible()) text += ' ' + (await l.first().innerText()).trim();
  }
  await page.screenshot({ path: path.join(os.tmpdir(), 'velmaran-bench-pw-fc-alert.png'), fullPage: true });
  if (!text.includes('با موفقیت')) throw new Error('no confirmed registration: ' + text);
  await page.click('.sweet-alert button.confirm, .swal2-confirm', { force: true });
  await r.pause(500);
  await r.pause(3000);
  await r.context.close();
  await r.browser.close();
  return { wall: now() - s, paused: r.paused, typing, missed };
}

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', async (line) => {
  if (line.trim() === 'quit') { process.exit(0); }
  try {
    if (line.trim().startsWith('{')) {
      const job = JSON.parse(line);
      process.stdout.write(JSON.stringify(await (job.flow === 'free_customer' ? free_customer(job) : submission(job))) + '\n');
      return;
    }
    process.stdout.write(JSON.stringify(await round()) + '\n');
  } catch (e) {
    process.stdout.write(JSON.stringify({ error: String(e && e.message || e) }) + '\n');
  }
});
process.stdout.write('ready\n');
