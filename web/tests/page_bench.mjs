// Speed of the page in Chromium per option and mode: a file per option made with vorrel-encrypt, decrypted
// through the page's worker into a save-file stream that only counts, as a user with a large file gets it.
// Not a test: prints a Markdown table of the page's MB/s (the whole path: reading the File, the module,
// handing the plaintext to the page), the median of three runs. Usage:
//   VORREL_WEB_PAGE=build-wasm/web/vorrel.html VORREL_NATIVE_BIN=build node web/tests/page_bench.mjs [MiB]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const mib = Number(process.argv[2] || 128);
const runs = Number(process.env.VORREL_BENCH_RUNS || 3);  // the median of these, each in a fresh tab
const page_path = resolve(process.env.VORREL_WEB_PAGE);
const bin = resolve(process.env.VORREL_NATIVE_BIN);
const work = mkdtempSync(join(tmpdir(), 'vorrel-web-bench-'));
const options = ['/blowfish', '/cast128', '/cast256', '/des', '/gost', '/ice', '/mars', '/misty1', '/rc2', '/rc4',
                 '/rc5', '/rijndael', '/twofish', '/ice2', '/thinice', '/3des'];
const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
                                         args, userDataDir: join(work, 'profile') });
const plain = join(work, 'bench.bin');
writeFileSync(plain, Buffer.alloc(mib << 20, 0x5a));
console.log(`| option | CBC MB/s | block CFB MB/s |\n|---|---:|---:|`);
try {
  for (const option of options) {
    const row = [];
    for (const cbc of [true, false]) {
      execFileSync(join(bin, 'vorrel-encrypt'), [plain, option, ...(cbc ? ['/cbc'] : [])],
                   { input: 'bench\n', stdio: ['pipe', 'ignore', 'inherit'] });
      const rates = [];
      for (let run = 0; run < runs; ++run) {
        const page = await browser.newPage();
        await page.evaluateOnNewDocument(() => {
          window.showSaveFilePicker = async () => ({ createWritable: async () => ({
            write: async () => {}, close: async () => {}, abort: async () => {} }) });
        });
        await page.goto(pathToFileURL(page_path).href);
        await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Ready'));
        await (await page.$('#file')).uploadFile(plain + '.enc');
        await page.select('#option', option);
        await page.$eval('#cbc', (c, on) => { c.checked = on; }, cbc);
        await page.type('#passphrase', 'bench');
        await page.click('#decrypt');
        await page.waitForFunction(() => ['done', 'error'].includes(document.getElementById('status').dataset.state),
                                   { timeout: 600000 });
        const text = await page.$eval('#status', (s) => s.textContent);
        const rate = /\(([\d.]+) MB\/s\)/.exec(text);
        await page.close();
        if (!rate) throw new Error(`${option}: ${text}`);
        rates.push(Number(rate[1]));
      }
      rates.sort((a, b) => a - b);
      row.push(rates[(runs - 1) >> 1].toFixed(1));
      rmSync(plain + '.enc');
    }
    console.log(`| ${option} | ${row[0]} | ${row[1]} |`);
  }
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
