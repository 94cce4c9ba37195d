// The parameter screen in a real browser: Debian's headless chromium,
// driven through the DevTools protocol by puppeteer-core, against a
// nrw-report serve of its own on 127.0.0.1 and a free port (stopped at the
// end, also when a test fails). Loads the page, sees the print's message
// for a wrong value next to its field, turns and zooms the preview, picks a
// contract by the employee's name, downloads the PDF (checked with
// pdftotext) and takes a screenshot of the screen.
//
//   NRW_REPORT_BIN        the program
//   NRW_BROWSER_MODULES   node_modules holding puppeteer-core
//                         (else NRW_BROWSER_MODULES_DEFAULT; make serve-browser-deps)
//   NRW_SCREENSHOT        where the screenshot goes (else NRW_BROWSER_WORK/serve.png)
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const bin = process.env.NRW_REPORT_BIN;
const modules = process.env.NRW_BROWSER_MODULES || process.env.NRW_BROWSER_MODULES_DEFAULT || '';
const chromium = process.env.NRW_CHROMIUM || '/usr/bin/chromium';
const screenshot = process.env.NRW_SCREENSHOT ||
    path.join(process.env.NRW_BROWSER_WORK || os.tmpdir(), 'serve.png');

let puppeteer;
try {
  puppeteer = require(path.join(modules, 'puppeteer-core'));
} catch (e) {
  throw new Error('puppeteer-core is not installed in "' + modules +
      '": run make serve-browser-deps (' + e.message + ')');
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'nrw-browser-'));
const downloads = path.join(work, 'downloads');
let server = null;
let serverErr = '';
let browser = null;
let page = null;
let url = '';

// The server goes with this process, however it ends.
process.on('exit', () => {
  if (server && server.exitCode === null) server.kill('SIGKILL');
});

function startServer(db) {
  return new Promise((resolve, reject) => {
    server = spawn(bin, ['serve', '--db', db], {
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, TMPDIR: work },
    });
    let out = '';
    const timer = setTimeout(() => reject(new Error('no URL from the server: ' + serverErr)), 60000);
    server.stderr.on('data', (d) => { serverErr += d; });
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^(http:\/\/127\.0\.0\.1:\d+\/)\n/m);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    server.on('exit', (code) => reject(new Error('the server ended (' + code + '): ' + serverErr)));
  });
}

function stopServer() {
  return new Promise((resolve) => {
    if (!server || server.exitCode !== null) return resolve(server ? server.exitCode : null);
    server.once('exit', (code) => resolve(code));
    server.kill('SIGTERM');
  });
}

const text = (selector) => page.$eval(selector, (e) => e.textContent);

async function setField(name, value) {
  const selector = '#campo-' + name;
  await page.click(selector, { clickCount: 3 });
  await page.keyboard.press('Backspace');
  if (value) await page.type(selector, value);
}

// The preview's image once it shows page n of a job other than `not`;
// returns its job id.
async function previewShows(n, not) {
  const handle = await page.waitForFunction((n, not) => {
    const image = document.getElementById('imagem');
    const m = image.src.match(/\/api\/jobs\/([0-9a-f]{32})\/pages\/(\d+)\?/);
    return !image.hidden && m && Number(m[2]) === n && m[1] !== not && image.complete &&
        image.naturalWidth > 0 && m[1];
  }, { timeout: 60000 }, n, not || '');
  return handle.jsonValue();
}

before(async () => {
  assert.ok(bin, 'NRW_REPORT_BIN names the program');
  fs.mkdirSync(downloads);
  const db = path.join(work, 'demo.db');
  execFileSync(bin, ['demo-db', db]);
  url = await startServer(db);
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    env: { ...process.env, LANGUAGE: 'pt_BR', LANG: 'pt_BR.UTF-8' },
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--lang=pt-BR'],
  });
  page = await browser.newPage();
  await page.setViewport({ width: 1440, height: 1100 });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await cdp.send('Emulation.setLocaleOverride', { locale: 'pt-BR' });
  page.on('pageerror', (e) => { serverErr += '\npage error: ' + e.message; });
});

after(async () => {
  if (browser) await browser.close();
  const status = await stopServer();
  fs.rmSync(work, { recursive: true, force: true });
  assert.equal(status, 0, 'the server stops cleanly on SIGTERM: ' + serverErr);
});

let allPagesJob = '';
let allPages = 0;

test('the page shows the form of the definition and previews the first page', async () => {
  await page.goto(url, { waitUntil: 'domcontentloaded' });
  assert.equal(await page.title(), 'Recibo de Férias — parâmetros');
  const legends = await page.$$eval('legend', (l) => l.map((e) => e.textContent));
  assert.deepEqual(legends, ['Seleção dos recibos', 'Opções do recibo']);
  const choices = await page.$$eval('#campo-pImpLocalData option', (o) => o.map((e) => e.textContent));
  assert.deepEqual(choices, ['0 — em branco', '1 — ambos', '2 — só o local']);
  assert.equal(await page.$eval('#campo-pDataInicialFerias', (e) => e.type), 'date');
  allPagesJob = await previewShows(1);
  await page.waitForFunction(() => /^Página 1 de [\d.]+ \(/.test(document.getElementById('pagina').textContent),
      { timeout: 60000 });
  allPages = Number((await text('#pagina')).match(/de ([\d.]+)/)[1].replace('.', ''));
  assert.ok(allPages > 20, 'the whole demo database prints more than the preview draws: ' + allPages);
  assert.equal(await page.$eval('#anterior', (b) => b.disabled), true);
});

test('a wrong value gets the print\'s message next to its field', async () => {
  await setField('pQuantCopia', 'abc');
  await page.waitForSelector('#erro-pQuantCopia:not([hidden])', { timeout: 30000 });
  assert.equal(await text('#erro-pQuantCopia'),
      "--set pQuantCopia='abc': expected a whole number from 1 to 10");
  assert.equal(await page.$eval('#campo-pQuantCopia', (e) => e.getAttribute('aria-invalid')), 'true');
  assert.equal(await page.$eval('#baixar-pdf', (b) => b.disabled), true);
  await setField('pQuantCopia', '1');
  await page.waitForSelector('#erro-pQuantCopia[hidden]', { timeout: 30000 });
  await page.waitForFunction(() => !document.getElementById('baixar-pdf').disabled, { timeout: 30000 });
});

test('the preview turns to page 2 and zooms', async () => {
  const job = await previewShows(1, allPagesJob);  // the preview started again after the fix
  await page.waitForFunction(() => !document.getElementById('proxima').disabled, { timeout: 60000 });
  await page.click('#proxima');
  assert.equal(await previewShows(2), job);
  assert.match(await text('#pagina'), /^Página 2 de /);
  assert.equal(await page.$eval('#imagem', (i) => i.naturalWidth), 1240);  // A4 at 150 dpi
  const before = await page.$eval('#imagem', (i) => i.getBoundingClientRect().width);
  await page.click('#mais');
  assert.equal(await text('#zoom'), '125%');
  const after = await page.$eval('#imagem', (i) => i.getBoundingClientRect().width);
  assert.ok(Math.abs(after / before - 1.25) < 0.01, before + ' -> ' + after);
  await page.click('#anterior');
  await previewShows(1);
});

let employee = '';

test('a contract found by the employee\'s name narrows the preview', async () => {
  await page.type('[data-picker="contratos"] .busca', 'joao');
  await page.waitForSelector('[data-picker="contratos"] .lista button', { timeout: 30000 });
  const found = await page.$eval('[data-picker="contratos"] .lista button',
      (b) => ({ text: b.textContent, contract: b.dataset.contract }));
  assert.match(found.text, /^João /);
  employee = found.text.split(' — ')[0];
  const current = (await page.$eval('#imagem', (i) => i.src)).match(/jobs\/([0-9a-f]{32})/)[1];
  await page.click('[data-picker="contratos"] .lista button');
  assert.equal(await page.$eval('#campo-pCodigoFuncContr', (e) => e.value), found.contract);
  await previewShows(1, current);
  await page.waitForFunction(() => /^Página 1 de \d+$/.test(document.getElementById('pagina').textContent),
      { timeout: 60000 });
  const pages = Number((await text('#pagina')).match(/de (\d+)$/)[1]);
  assert.ok(pages >= 1 && pages < allPages, pages + ' of ' + allPages);
});

test('the PDF downloads with what the preview shows', async () => {
  await page.click('#baixar-pdf');
  await page.waitForSelector('#impressao-aviso:not([hidden])', { timeout: 60000 });
  assert.match(await text('#impressao-aviso'), /^PDF pronto: \d+ páginas/);
  const file = path.join(downloads, 'recibos-ferias.pdf');
  const until = Date.now() + 60000;
  while (!fs.existsSync(file) && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
  assert.ok(fs.existsSync(file), 'downloaded ' + fs.readdirSync(downloads).join(', '));
  const pdfText = execFileSync('pdftotext', [file, '-']).toString();
  assert.match(pdfText, /RECIBO DE FÉRIAS/);
  assert.ok(pdfText.includes(employee), employee + ' is in the PDF');
  // The screen as a user sees it: from the top, the preview at 100 %.
  await page.click('#menos');
  await page.evaluate(() => window.scrollTo(0, 0));
  fs.mkdirSync(path.dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot });
  assert.ok(fs.statSync(screenshot).size > 10000);
});
