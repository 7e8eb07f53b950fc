// The Playwright side of the WebForms reception benchmark: the same reception as the robot's,
// on the same portal, written as a careful Playwright user writes it for a WebForms site:
// every postback (a button, an AutoPostBack list or box) is awaited by its POST's answer and,
// for a full postback, the new document; the next stage by its first element. The portal
// asks no log-in (the robot's side starts logged in too). Runs `rounds` receptions, each in a
// browser of its own, and prints one JSON line: {"ms": [...]}, each reception's wall time with
// its browser's start and end (it makes no pauses).
'use strict';
const { chromium } = require('playwright-core');
const fs = require('fs');
const path = require('path');

const [base, chrome, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg || 1);
const P = '#ctl00_ContentPlaceHolder1_';
const PAGE = base + '/admin/WorkShop/TabletReception/IndexReception.aspx';
const now = () => Number(process.hrtime.bigint()) / 1e6;
const DRAW = fs.readFileSync(path.join(__dirname, 'browser_bench_draw.js'), 'utf8');

// The robot's record: 20 strokes (bench/robot_bench.h), two statements, three lights.
function strokes(n) {
  const out = [];
  for (let i = 0; i < n; i++)
    out.push({ color: '#3b82f6', width: 3, points: [{ x: 0.01 * (i % 90), y: 0.1 }, { x: 0.02, y: 0.5 }, { x: 0.5, y: 0.9 }] });
  return out;
}

// Runs `action` and waits for the postback it starts: its POST answered, then (a full
// postback) the new document's DOM.
async function postback(page, action) {
  const answered = page.waitForResponse(r => r.request().method() === 'POST' && r.url().startsWith(PAGE));
  await action();
  await answered;
  await page.waitForLoadState('domcontentloaded');
  // A partial postback's panel is applied after its answer: wait for the manager to be idle.
  await page.waitForFunction(() => !(window.Sys && Sys.WebForms && Sys.WebForms.PageRequestManager &&
                                     Sys.WebForms.PageRequestManager.getInstance().get_isInAsyncPostBack()));
}

async function reception(page) {
  await page.goto(PAGE);
  const chassis = page.locator("input[id*='txtShomareShasi']");
  await chassis.fill('NAAP41FE9KJ123456');
  await postback(page, () => chassis.blur());  // the box's AutoPostBack
  await postback(page, () => page.click("input[id*='Button2']"));
  await postback(page, () => page.click("input[id*='GrdChassis'][value='انتخاب']"));
  await page.fill(P + 'txtAvarande', 'علی رضایی');
  await page.fill(P + 'txtMobile', '123456789');
  await page.fill(P + 'txtHeram', '5501');
  await page.locator(P + 'txtKiloometr').pressSequentially('12500');
  await page.check(P + 'ckAvalie');
  await page.check(P + 'ckTasadofi');
  await page.selectOption(P + 'DDL_VaziatSookht', '3');
  await page.selectOption(P + 'DDL_VaziatCharkhha', '4');
  await postback(page, () => page.click(P + 'Button1'));
  await page.evaluate(DRAW, strokes(20));
  await postback(page, () => page.click('#btnErsal'));
  for (const l of ['ckKamarband', 'ckABS', 'ckGearbox']) await page.check(P + l);
  await postback(page, () => page.click(P + 'btnSabtAvalie'));
  for (const [n, said, comment] of [[1, 'صدای موتور', 'بررسی شود'], [2, 'لرزش فرمان', 'تایید شد']]) {
    await page.click('#btnAddEz');
    await page.fill('#txtEz' + n, said);
    await page.fill('#txtKarshenas' + n, comment);
  }
  await postback(page, () => page.click('#btnSendEzhar'));
  await postback(page, () => page.click('#btnErsal'));
  await page.fill(P + 'txtHour', '14');
  await page.fill(P + 'txtMablagh', '2500000');
  await page.fill(P + 'txtTozihat', 'موتور صدا دارد');
  await postback(page, () => page.selectOption(P + 'DDL_KindOfRep', '41632'));  // AutoPostBack
  await page.selectOption(P + 'DDL_TurnType', '53');
  await page.selectOption(P + 'DDL_Sex', '41');
  await page.selectOption(P + 'DDL_Education', '49');
  await page.selectOption(P + 'DDL_Age', '42');
  await page.fill('#datepicker0', '1403/05/01');  // a plain input: after the lists
  await postback(page, () => page.click(P + 'btnFinish'));
  await page.waitForSelector('.sweet-alert', { state: 'visible' });
  return (await page.textContent('.sweet-alert p')).trim();
}

(async () => {
  const ms = [];
  for (let i = 0; i < rounds; i++) {
    // As the robot's single registration does: the browser's start and end count.
    const t = now();
    const browser = await chromium.launch({ executablePath: chrome, headless: process.env.HEADFUL !== '1',
                                            args: ['--disable-background-networking', '--disable-component-update'] });
    const page = await browser.newPage();
    const text = await reception(page);
    await browser.close();
    ms.push(Math.round(now() - t));
    if (!text.includes('پذیرش با موفقیت ثبت گردید')) throw new Error('no success: ' + text);
  }
  console.log(JSON.stringify({ ms }));
})().catch(e => { console.error(e.message); process.exit(1); });
