// The page in Debian's Chromium, loaded from file:// and from a local HTTP server: samples picked through
// #file or dropped on the page, identify then decrypt, the download compared byte for byte, a wrong
// passphrase, RC4 opened in both modes, Cancel, a 256 MiB file through the streaming path with the tab's
// memory watched, and no network request at any time.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, createReadStream, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync,
         writeFileSync, openSync, writeSync, closeSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createHash } from 'node:crypto';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const pagePath = process.env.VORREL_WEB_PAGE;
const samples = process.env.VORREL_SAMPLES;
const nativeBin = process.env.VORREL_NATIVE_BIN;
const artefacts = process.env.VORREL_WEB_ARTEFACTS;
const largeMiB = Number(process.env.VORREL_WEB_LARGE_MIB || 256);
assert.ok(pagePath && samples && nativeBin && artefacts, 'set VORREL_WEB_PAGE, VORREL_SAMPLES, VORREL_NATIVE_BIN, VORREL_WEB_ARTEFACTS');

const manifest = readFileSync(join(samples, 'MANIFEST.txt'), 'utf8').split('\n');
const passphrase = Buffer.from(manifest.find((l) => l.startsWith('# passphrase')).split(': ')[1].trim(), 'hex').toString('utf8');
const entries = manifest.filter((l) => l && !l.startsWith('#')).map((l) => {
  const [file, option, mode, , plain] = l.split(/\s+/);
  return { file, option, cbc: mode === 'cbc', plain };
});

const work = mkdtempSync(join(tmpdir(), 'vorrel-web-'));
const downloads = join(work, 'downloads');
mkdirSync(downloads);
mkdirSync(artefacts, { recursive: true });
const served = join(work, 'site');
mkdirSync(served);
copyFileSync(pagePath, join(served, 'vorrel.html'));

let browser, server, httpUrl, cdp;
const serverHits = [];
const requests = [];  // every request any page or worker made, outside the page document itself
const consoleErrors = [];
const probeMark = 'csp-probe';  // the policy test's own requests, refused by design

before(async () => {
  server = createServer((req, res) => {
    serverHits.push(req.url);
    if (req.url === '/vorrel.html') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(readFileSync(join(served, 'vorrel.html')));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  httpUrl = `http://127.0.0.1:${server.address().port}/vorrel.html`;
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args,
    userDataDir: join(work, 'profile'),
  });
  cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  // Workers' requests too: every target the browser creates is watched.
  browser.on('targetcreated', watchTarget);
  for (const t of browser.targets()) await watchTarget(t);
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  rmSync(work, { recursive: true, force: true });
});

async function watchTarget(target) {
  if (!['page', 'worker'].includes(target.type())) return;
  const session = await target.createCDPSession().catch(() => null);
  if (!session) return;
  session.on('Network.requestWillBeSent', (e) => requests.push(e.request.url));
  await session.send('Network.enable').catch(() => {});
}

function documentRequest(url) {
  return url.startsWith('file://') || url === httpUrl;
}

async function openPage(url) {
  const page = await browser.newPage();
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  // A policy violation (an inline script, style or worker the policy does not allow) is reported here.
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Ready'));
  return page;
}

// Runs an action and waits for the outcome it causes, not an earlier one still shown.
async function finished(page, action) {
  await page.$eval('#status', (s) => { s.dataset.state = 'idle'; });
  await action();
  await page.waitForFunction(() => ['done', 'error', 'cancelled'].includes(document.getElementById('status').dataset.state),
                             { timeout: 120000 });
  return page.evaluate(() => ({ state: document.getElementById('status').dataset.state,
                                text: document.getElementById('status').textContent,
                                field: document.getElementById('passphrase').value }));
}

function waitForDownload() {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no download (${name === null ? 'never began' : name})`)), 20000);
    let name = null;
    const begin = (e) => { name = e.suggestedFilename; };
    const progress = (e) => {
      if (e.state === 'canceled') {
        clearTimeout(timer);
        cdp.off('Browser.downloadWillBegin', begin);
        cdp.off('Browser.downloadProgress', progress);
        reject(new Error('download canceled'));
      } else if (e.state === 'completed') {
        clearTimeout(timer);
        cdp.off('Browser.downloadWillBegin', begin);
        cdp.off('Browser.downloadProgress', progress);
        resolve(name);
      }
    };
    cdp.on('Browser.downloadWillBegin', begin);
    cdp.on('Browser.downloadProgress', progress);
  });
}

async function pick(page, path) {
  const input = await page.$('#file');
  await input.uploadFile(path);
}

async function typePassphrase(page, text) {
  await page.$eval('#passphrase', (e) => { e.value = ''; });
  await page.type('#passphrase', text);
}

// Identify, then Decrypt from the keyboard as a user goes on: Identify keeps the passphrase and puts the
// focus on Decrypt, so Enter decrypts with what Identify found. pickFile puts the file in the form.
async function identifyAndDecrypt(page, dir, e, pickFile = pick) {
  await pickFile(page, join(dir, e.file));
  await typePassphrase(page, passphrase);
  const identified = await finished(page, () => page.click('#identify'));
  assert.equal(identified.state, 'done', `${e.file}: ${identified.text}`);
  assert.equal(identified.field, passphrase, 'Identify keeps the passphrase for the Decrypt that follows');
  const form = await page.evaluate(() => ({ option: document.getElementById('option').value,
                                            cbc: document.getElementById('cbc').checked,
                                            focus: document.activeElement.id }));
  assert.deepEqual(form, { option: e.option, cbc: e.cbc, focus: 'decrypt' }, e.file);
  const download = waitForDownload();
  const decrypted = await finished(page, () => page.keyboard.press('Enter'));
  assert.equal(decrypted.state, 'done', `${e.file}: ${decrypted.text}`);
  assert.equal(decrypted.field, '', 'a decryption clears the passphrase field');
  const name = await download;
  assert.equal(name, e.file.replace(/\.enc$/, ''));
  const got = readFileSync(join(downloads, name));
  rmSync(join(downloads, name));
  const plain = readFileSync(join(samples, e.plain));
  assert.ok(got.equals(plain), `${e.file}: the download differs from ${e.plain}`);
  // Where the file went: the download's name, in the browser's downloads.
  assert.match(decrypted.text, new RegExp(`^Decrypted in [0-9.]+ s( \\([0-9.]+ MB/s\\))?: ${plain.length} bytes saved as ` +
                                         `${name.replace(/\./g, '\\.')} in the browser's downloads\\.$`));
  const bar = await page.$eval('#progress', (p) => [p.value, p.max]);
  assert.equal(bar[0], bar[1], 'the progress bar reaches the end');
}

// Drops the file on the page as a desktop would: a drop event whose DataTransfer holds it.
async function dropFile(page, path) {
  const name = path.split('/').pop();
  await page.evaluate((name, base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], name));
    const target = document.querySelector('main');
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, name, readFileSync(path).toString('base64'));
  const chosen = await page.$eval('#file', (f) => (f.files.length === 1 ? f.files[0].name : null));
  assert.equal(chosen, name, 'the dropped file is the form\'s file');
}

test('from file://: every sample identifies and decrypts, and the download is the plaintext', async () => {
  // A tab of its own per file: a tab that downloads again without a fresh click may have to ask first.
  for (const e of entries) {
    const page = await openPage(pathToFileURL(join(served, 'vorrel.html')).href);
    await identifyAndDecrypt(page, samples, e);
    await page.close();
  }
});

test('a file dropped on the page identifies and decrypts; Decrypt is the one primary button', async () => {
  const page = await openPage(pathToFileURL(join(served, 'vorrel.html')).href);
  const look = await page.evaluate(() => ['identify', 'decrypt'].map((id) => {
    const style = getComputedStyle(document.getElementById(id));
    return style.backgroundColor + ' ' + style.color;
  }));
  assert.notEqual(look[0], look[1], 'Identify and Decrypt look the same');
  assert.deepEqual(await page.$$eval('button.primary', (b) => b.map((x) => x.id)), ['decrypt']);
  for (const e of entries.filter((x) => /^(twofish-cbc-text|rc4-cfb-binary)/.test(x.file))) {
    await identifyAndDecrypt(page, samples, e, dropFile);
  }
  await page.close();
});

test('from http://127.0.0.1: samples decrypt; the server sees the page and nothing else', async () => {
  for (const e of entries.filter((x, i) => i % 9 === 0)) {
    const page = await openPage(httpUrl);
    await identifyAndDecrypt(page, samples, e);
    await page.close();
  }
  assert.deepEqual([...new Set(serverHits)], ['/vorrel.html']);
});

test('a wrong passphrase shows the command\'s message and downloads nothing; so does a short file', async () => {
  const page = await openPage(pathToFileURL(join(served, 'vorrel.html')).href);
  const e = entries.find((x) => x.file.startsWith('cast256-cbc-text'));
  const short = join(work, 'short.txt.enc');
  writeFileSync(short, readFileSync(join(samples, e.file)).subarray(0, 10));
  let downloaded = false;
  const listen = () => { downloaded = true; };
  cdp.on('Browser.downloadWillBegin', listen);
  for (const [path, pass, message] of [[join(samples, e.file), 'not it', 'Incorrect passphrase'],
                                       [short, passphrase, 'Incorrect passphrase']]) {
    await pick(page, path);
    await page.select('#option', e.option);
    await page.$eval('#cbc', (c) => { c.checked = true; });
    await typePassphrase(page, pass);
    const r = await finished(page, () => page.click('#decrypt'));
    assert.deepEqual([r.state, r.text, r.field], ['error', message, '']);
  }
  // No option chosen: what to do, and nothing started (the passphrase stays, the option has the focus).
  await pick(page, join(samples, e.file));
  await page.select('#option', '');
  await typePassphrase(page, passphrase);
  const r = await finished(page, () => page.click('#decrypt'));
  assert.deepEqual([r.state, r.text, r.field], ['error', 'Choose an option, or press Identify', passphrase]);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'option');
  // A name without ".enc" has no output name, as for the command.
  const unnamed = join(work, 'renamed.bin');
  copyFileSync(join(samples, e.file), unnamed);
  await pick(page, unnamed);
  await page.select('#option', e.option);
  await typePassphrase(page, passphrase);
  const u = await finished(page, () => page.click('#decrypt'));
  assert.deepEqual([u.state, u.text], ['error', 'Cannot create file: the name of the input does not end in .enc']);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  cdp.off('Browser.downloadWillBegin', listen);
  assert.equal(downloaded, false);
  assert.deepEqual(readdirSync(downloads), []);
  await page.close();
});

// "vorrel sample" opens RC4 files in both modes, so only the content tells the mode, as vorrel-recover
// reads it. A file encrypted here with vorrel-encrypt: Identify and Decrypt must give its plaintext, and
// where the content cannot tell they must ask instead of saying "Decrypted".
function rc4File(name, content, cbc) {
  const plain = join(work, name);
  writeFileSync(plain, content);
  rmSync(plain + '.enc', { force: true });
  execFileSync(join(nativeBin, 'vorrel-encrypt'), [plain, '/rc4', ...(cbc ? ['/cbc'] : [])], { input: 'vorrel sample\n', stdio: ['pipe', 'ignore', 'inherit'] });
  const lines = execFileSync(join(nativeBin, 'vorrel-identify'), [plain + '.enc'], { input: 'vorrel sample\n' })
    .toString().split('\n').filter((l) => l.startsWith('vorrel '));
  assert.equal(lines.length, 2, 'the fixture must match in both modes');
  return plain;
}

async function downloaded(name) {
  const got = readFileSync(join(downloads, name));
  rmSync(join(downloads, name));
  return got;
}

test('RC4 opened in both modes: Identify and Decrypt take the mode the content shows', async () => {
  const text = readFileSync(join(samples, 'plain/text-40000.txt'));
  const plain = rc4File('cbc-note.txt', text, true);
  const page = await openPage(pathToFileURL(join(served, 'vorrel.html')).href);
  await pick(page, plain + '.enc');
  await typePassphrase(page, 'vorrel sample');
  const r = await finished(page, () => page.click('#identify'));
  assert.equal(r.state, 'done');
  assert.match(r.text, /\/rc4 and \/rc4 \/cbc\. Its content shows \/rc4 \/cbc/);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('option').value, document.getElementById('cbc').checked]),
                   ['/rc4', true]);
  let download = waitForDownload();
  const d = await finished(page, () => page.keyboard.press('Enter'));
  assert.equal(d.state, 'done', d.text);
  assert.ok((await downloaded(await download)).equals(text), 'the download is not the plaintext');
  await page.close();

  // Straight to Decrypt with the form at plain /rc4: the content's mode is used, and the message says so.
  const tab = await openPage(pathToFileURL(join(served, 'vorrel.html')).href);
  await pick(tab, plain + '.enc');
  await tab.select('#option', '/rc4');
  await typePassphrase(tab, 'vorrel sample');
  download = waitForDownload();
  const direct = await finished(tab, () => tab.click('#decrypt'));
  assert.equal(direct.state, 'done', direct.text);
  assert.ok((await downloaded(await download)).equals(text), 'the download is not the plaintext');
  assert.match(direct.text, /its content shows \/rc4 \/cbc .*instead of \/rc4, which the form said/);
  assert.equal(await tab.$eval('#cbc', (c) => c.checked), true);

  // A file of the verifier alone decrypts to an empty file; a second decryption in the same tab works.
  const verifierOnly = join(work, 'empty.txt.enc');
  writeFileSync(verifierOnly, readFileSync(plain + '.enc').subarray(0, 16));
  for (const [path, name, content] of [[verifierOnly, 'empty.txt', Buffer.alloc(0)], [plain + '.enc', 'cbc-note.txt', text]]) {
    await pick(tab, path);
    await tab.select('#option', '/rc4');
    await typePassphrase(tab, 'vorrel sample');
    download = waitForDownload();
    const again = await finished(tab, () => tab.click('#decrypt'));
    assert.equal(again.state, 'done', again.text);
    assert.equal(await download, name);
    assert.deepEqual(await downloaded(name), content);
  }
  await tab.close();
});

test('RC4 whose content cannot tell the modes: the page asks, saves nothing on Cancel, and never says "Decrypted"', async () => {
  // Hash output stands for compressed or encrypted content.
  const random = Buffer.concat(Array.from({ length: 700 }, (_, i) => createHash('sha512').update(String(i)).digest()));
  const plain = rc4File('packed.bin', random, true);
  const page = await openPage(pathToFileURL(join(served, 'vorrel.html')).href);
  await pick(page, plain + '.enc');
  await typePassphrase(page, 'vorrel sample');
  const r = await finished(page, () => page.click('#identify'));
  assert.match(r.text, /does not show which mode is right .*Decrypt will ask/);
  let downloads0 = 0;
  const listen = () => { ++downloads0; };
  cdp.on('Browser.downloadWillBegin', listen);
  for (const answer of ['#cancel', '#ask-cbc']) {
    await typePassphrase(page, 'vorrel sample');
    const download = answer === '#ask-cbc' ? waitForDownload() : null;
    const d = await finished(page, async () => {
      await page.click('#decrypt');
      await page.waitForSelector('#ask:not([hidden])');
      await page.$eval('#status', (s) => { s.dataset.state = 'idle'; });
      await page.click(answer);
    });
    assert.ok(!/decrypted/i.test(d.text.replace('decrypt again', '')), d.text);
    if (answer === '#cancel') {
      assert.deepEqual([d.state, d.text], ['cancelled', 'Cancelled: nothing was saved, and the key is wiped.']);
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(downloads0, 0, 'a download after Cancel');
    } else {
      assert.equal(d.state, 'done');
      assert.match(d.text, /^Saved 44800 bytes as packed\.bin in the browser's downloads, using \/rc4 \/cbc as you chose\./);
      assert.ok((await downloaded(await download)).equals(random));
    }
  }
  cdp.off('Browser.downloadWillBegin', listen);
  await page.close();
});

// CRC-32 (IEEE), computed here over the plaintext file and in the page over what it is given to save.
const crcSource = `(() => { const t = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) { let c = n; for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1; t[n] = c >>> 0; }
  return (crc, bytes) => { let c = ~crc >>> 0; for (let i = 0; i < bytes.length; ++i) c = t[(c ^ bytes[i]) & 255] ^ (c >>> 8); return ~c >>> 0; };
})()`;
const crc32 = (0, eval)(crcSource);

// The served page from file://, ready, with the file picked and the option chosen in CBC mode.
async function openWithFile(page, path, option) {
  await page.goto(pathToFileURL(join(served, 'vorrel.html')).href);
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Ready'));
  await pick(page, path);
  await page.select('#option', option);
  await page.$eval('#cbc', (c) => { c.checked = true; });
}

function rendererRssKiB(browserPid) {
  const children = new Map();
  for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(pid));
    } catch { /* gone */ }
  }
  let total = 0;
  const visit = (pid) => {
    for (const child of children.get(pid) || []) {
      try {
        if (readFileSync(`/proc/${child}/cmdline`, 'utf8').includes('--type=renderer')) {
          const rss = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${child}/status`, 'utf8'));
          if (rss) total = Math.max(total, Number(rss[1]));
        }
      } catch { /* gone */ }
      visit(child);
    }
  };
  visit(browserPid);
  return total;
}

test(`a ${largeMiB} MiB file streams to a picked file with the progress reaching the end in bounded memory`, async () => {
  const plain = join(work, 'large.bin');
  // Varied bytes, cheap to make: a counter through a multiplicative hash.
  const fd = openSync(plain, 'w');
  const block = Buffer.alloc(1 << 20);
  let expected = 0;
  for (let i = 0; i < largeMiB; ++i) {
    for (let j = 0; j < block.length; j += 4) block.writeUInt32LE(Math.imul((i << 18) + (j >> 2), 0x9E3779B1) >>> 0, j);
    expected = crc32(expected, block);
    writeSync(fd, block);
  }
  closeSync(fd);
  execFileSync(join(nativeBin, 'vorrel-encrypt'), [plain, '/twofish', '/cbc'], { input: 'large file\n', stdio: ['pipe', 'ignore', 'inherit'] });
  rmSync(plain);

  const page = await browser.newPage();
  page.on('request', (r) => requests.push(r.url()));
  // A save-file stream that checks what it is given instead of keeping it.
  await page.evaluateOnNewDocument((source) => {
    const crc = (0, eval)(source);
    window.savedStream = { name: '', size: 0, crc: 0, closed: false, progress: [] };
    window.showSaveFilePicker = async ({ suggestedName }) => {
      window.savedStream.name = suggestedName;
      return { createWritable: async () => ({
        write: async (bytes) => {
          window.savedStream.size += bytes.length;
          window.savedStream.crc = crc(window.savedStream.crc, bytes);
          window.savedStream.progress.push(document.getElementById('progress').value);
        },
        close: async () => { window.savedStream.closed = true; },
        abort: async () => {},
      }) };
    };
  }, crcSource);
  await openWithFile(page, plain + '.enc', '/twofish');
  // A wrong passphrase is refused before anything asks where to save.
  await typePassphrase(page, 'large fil');
  const wrong = await finished(page, () => page.click('#decrypt'));
  assert.deepEqual([wrong.state, wrong.text], ['error', 'Incorrect passphrase']);
  assert.equal(await page.evaluate(() => window.savedStream.name), '', 'no save-file picker after a wrong passphrase');
  await typePassphrase(page, 'large file');
  let peak = 0;
  const sampler = setInterval(() => { peak = Math.max(peak, rendererRssKiB(browser.process().pid)); }, 200);
  const r = await finished(page, () => page.click('#decrypt'));
  clearInterval(sampler);
  rmSync(plain + '.enc');
  assert.equal(r.state, 'done', r.text);
  const saved = await page.evaluate(() => window.savedStream);
  const bar = await page.$eval('#progress', (p) => [p.value, p.max]);
  assert.match(r.text, /^Decrypted in .*: \d+ bytes saved to large\.bin, the file you chose\.$/);
  await page.screenshot({ path: join(artefacts, 'vorrel-page.png'), fullPage: true });
  writeFileSync(join(artefacts, 'large-file.txt'), `${r.text}\npeak renderer RSS ${peak} KiB\n`);
  console.log(`# ${largeMiB} MiB: ${r.text}; peak renderer RSS ${(peak / 1024).toFixed(0)} MiB`);
  assert.equal(saved.name, 'large.bin');
  assert.equal(saved.size, largeMiB * 1048576);
  assert.equal(saved.crc, expected, 'the streamed plaintext differs');
  assert.ok(saved.closed);
  assert.equal(bar[0], bar[1]);
  assert.ok(saved.progress.length > 100 && saved.progress.every((v, i) => i === 0 || v >= saved.progress[i - 1]));
  // The whole plaintext never sits in the tab: an idle tab with the module takes about 150 MiB, and the
  // peak stays there (about 190 MiB for 256 MiB, 230 MiB for 2.5 GiB) instead of adding the file's size.
  assert.ok(peak > 0 && peak < 320 * 1024, `renderer peak RSS ${peak} KiB`);
  await page.close();
});

// Cancel during a long run: the picked file is abandoned, not closed, and neither the worker's module nor
// the plaintext buffers it keeps for reuse hold the passphrase or plaintext afterwards (they did hold
// plaintext while running).
test('Cancel stops a long decryption, saves nothing and wipes the module', async () => {
  const plain = join(work, 'cancelled.bin');
  const mib = 256;
  const block = Buffer.alloc(1 << 20);
  for (let j = 0; j < block.length; j += 4) block.writeUInt32LE(Math.imul(j + 12345, 0x9E3779B1) >>> 0, j);
  writeFileSync(plain, Buffer.concat(Array.from({ length: mib }, () => block)));
  execFileSync(join(nativeBin, 'vorrel-encrypt'), [plain, '/3des', '/cbc'], { input: 'cancel me\n', stdio: ['pipe', 'ignore', 'inherit'] });
  rmSync(plain);
  const page = await browser.newPage();
  page.on('request', (r) => requests.push(r.url()));
  await page.evaluateOnNewDocument(() => {
    window.savedStream = { size: 0, closed: false, aborted: false };
    window.showSaveFilePicker = async () => ({ name: 'cancelled.bin', createWritable: async () => ({
      write: async (bytes) => { window.savedStream.size += bytes.length; },
      close: async () => { window.savedStream.closed = true; },
      abort: async () => { window.savedStream.aborted = true; },
    }) });
  });
  await openWithFile(page, plain + '.enc', '/3des');
  await typePassphrase(page, 'cancel me');
  assert.equal(await page.$eval('#cancel', (b) => b.hidden), true, 'Cancel shows only during a run');
  // The module's heap and the worker's spare buffers, searched in the worker that holds them.
  const fragment = block.subarray(4096, 4128).toString('hex');
  const secret = Buffer.from('cancel me').toString('hex');
  const key = createHash('sha1').update('cancel me').digest('hex');
  const traces = async () => {
    for (const w of page.workers()) {
      const found = await w.evaluate(async (hexes) => {
        if (typeof vorrel === 'undefined') return null;
        const buffers = [(await vorrel).HEAPU8, ...spare.map((b) => new Uint8Array(b))];
        const has = (hex) => buffers.some((heap) => {
          const p = Uint8Array.from(hex.match(/../g), (h) => parseInt(h, 16));
          for (let i = heap.indexOf(p[0]); i >= 0 && i + p.length <= heap.length; i = heap.indexOf(p[0], i + 1)) {
            let k = 1;
            while (k < p.length && heap[i + k] === p[k]) ++k;
            if (k === p.length) return true;
          }
          return false;
        });
        return Object.entries(hexes).filter(([, hex]) => has(hex)).map(([name]) => name);
      }, { plaintext: fragment, passphrase: secret, key }).catch(() => null);
      if (found !== null) return found;
    }
    throw new Error('no worker holds the module');
  };
  let during = null;
  const r = await finished(page, async () => {
    await page.click('#decrypt');
    await page.waitForFunction(() => document.getElementById('progress').value > 5, { polling: 10 });
    during = await traces();
    await page.click('#cancel');
  });
  rmSync(plain + '.enc');
  assert.deepEqual([r.state, r.text], ['cancelled', 'Cancelled: nothing was saved, and the key is wiped.']);
  assert.ok(during.includes('plaintext'), `no plaintext in the module while running: ${during}`);
  assert.deepEqual(await traces(), [], 'traces left in the module after Cancel');
  const saved = await page.evaluate(() => window.savedStream);
  assert.ok(saved.size < mib << 20 && !saved.closed && saved.aborted, JSON.stringify(saved));
  assert.deepEqual(await page.evaluate(() => [document.getElementById('decrypt').disabled, document.getElementById('cancel').hidden]),
                   [false, true]);
  await page.close();
});

// As the command does, a file that changes while it is read fails instead of ending as a shorter plaintext,
// and the picked file is abandoned, not closed.
test('a file rewritten while it is decrypted fails with the command\'s reason and saves nothing', async () => {
  const plain = join(work, 'changing.bin');
  const mib = 256;  // above the streaming threshold; Triple DES takes about two seconds over it, time for the rewrite
  writeFileSync(plain, Buffer.alloc(mib << 20, 0x3c));
  execFileSync(join(nativeBin, 'vorrel-encrypt'), [plain, '/3des', '/cbc'], { input: 'changing\n', stdio: ['pipe', 'ignore', 'inherit'] });
  rmSync(plain);
  const page = await browser.newPage();
  page.on('request', (r) => requests.push(r.url()));
  await page.evaluateOnNewDocument(() => {
    window.savedStream = { size: 0, closed: false, aborted: false };
    window.showSaveFilePicker = async () => ({ createWritable: async () => ({
      write: async (bytes) => { window.savedStream.size += bytes.length; },
      close: async () => { window.savedStream.closed = true; },
      abort: async () => { window.savedStream.aborted = true; },
    }) });
  });
  await openWithFile(page, plain + '.enc', '/3des');
  await typePassphrase(page, 'changing');
  const r = await finished(page, async () => {
    await page.click('#decrypt');
    await page.waitForFunction(() => document.getElementById('progress').value > 5, { polling: 10 });
    writeFileSync(plain + '.enc', Buffer.alloc((mib << 20) + 16, 0x5a));
  });
  rmSync(plain + '.enc');
  const saved = await page.evaluate(() => window.savedStream);
  assert.equal(r.state, 'error', r.text);
  assert.ok(r.text.startsWith('cannot read \'changing.bin.enc\': '), r.text);
  assert.ok(saved.size < mib << 20 && !saved.closed && saved.aborted, JSON.stringify(saved));
  await page.close();
});

// The policy itself, from the origin a request would most likely reach: whatever code ran in the page or in
// a worker it starts, nothing gets to the server. The probes' own refusals are kept apart from the page's.
test('the page\'s policy refuses every kind of request, in the page and in a worker', async () => {
  const page = await browser.newPage();
  const violations = [];
  page.on('console', (m) => { if (m.type() === 'error' && !m.text().includes(probeMark)) consoleErrors.push(m.text()); });
  await page.goto(httpUrl);
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Ready'));
  const base = new URL(httpUrl).origin + '/' + probeMark;
  const outcome = await page.evaluate(async (base) => {
    const seen = [];
    document.addEventListener('securitypolicyviolation', (e) => seen.push(e.effectiveDirective));
    const result = {};
    result.fetch = await fetch(base + '-fetch').then(() => 'loaded', () => 'refused');
    result.xhr = await new Promise((resolve) => {
      const x = new XMLHttpRequest();
      x.onload = () => resolve('loaded');
      x.onerror = () => resolve('refused');
      try { x.open('GET', base + '-xhr'); x.send(); } catch { resolve('refused'); }
    });
    const load = (element, attribute, url) => new Promise((resolve) => {
      element.onload = () => resolve('loaded');
      element.onerror = () => resolve('refused');
      element[attribute] = url;
      document.body.appendChild(element);
      setTimeout(() => resolve('refused'), 2000);
    });
    result.img = await load(new Image(), 'src', base + '-img');
    result.script = await load(document.createElement('script'), 'src', base + '-script');
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    result.style = await load(link, 'href', base + '-style');
    // A refused frame still fires load (with the browser's error page): the server and the report tell.
    await load(document.createElement('iframe'), 'src', base + '-frame');
    // A beacon is queued before the policy is applied to it: the server tells.
    try { navigator.sendBeacon(base + '-beacon', 'x'); } catch { /* refused at once */ }
    result.socket = await new Promise((resolve) => {
      try {
        const s = new WebSocket(base.replace(/^http/, 'ws') + '-socket');
        s.onopen = () => resolve('loaded');
        s.onerror = () => resolve('refused');
      } catch { resolve('refused'); }
    });
    // A worker from a blob: URL runs under the page's policy.
    const source = `fetch(${JSON.stringify(base + '-worker')}).then(() => postMessage('loaded'), () => postMessage('refused'));`;
    const w = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    result.worker = await new Promise((resolve) => { w.onmessage = (e) => resolve(e.data); setTimeout(() => resolve('silent'), 5000); });
    w.terminate();
    await new Promise((resolve) => setTimeout(resolve, 500));
    return { result, seen };
  }, base);
  violations.push(...outcome.seen);
  await page.close();
  for (const [kind, value] of Object.entries(outcome.result)) assert.ok(value === 'refused', `${kind}: ${value}`);
  for (const directive of ['connect-src', 'img-src', 'script-src-elem', 'style-src-elem', 'frame-src']) {
    assert.ok(violations.includes(directive), `no refusal under ${directive}: ${violations}`);
  }
  assert.deepEqual(serverHits.filter((u) => u.includes(probeMark)), []);
});

test('no page or worker made a request other than loading the page, and nothing was refused', () => {
  // blob: and data: URLs are read in the browser (data: ones by the error page of the refused frame).
  const outside = requests.filter((u) => !documentRequest(u) && !/^(blob|data):/.test(u) && !u.includes(probeMark));
  assert.deepEqual(outside, []);
  assert.ok(requests.length > 0, 'requests were recorded');
  assert.deepEqual(consoleErrors, []);
});
