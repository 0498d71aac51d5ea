// The WebAssembly module against the independent sample files: every sample in chunks of random sizes,
// identify on each, the command's failures for a wrong passphrase and a short file, and RC4's mode taken
// from the content when both modes open a file (files made with the native vorrel-encrypt).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';

const require = createRequire(import.meta.url);
const modulePath = process.env.VORREL_WEB_MODULE;
const samples = process.env.VORREL_SAMPLES;
const nativeBin = process.env.VORREL_NATIVE_BIN;
assert.ok(modulePath && samples && nativeBin, 'set VORREL_WEB_MODULE, VORREL_SAMPLES and VORREL_NATIVE_BIN');
const createVorrelModule = require(modulePath);

// The manifest, not the module, says what each sample is.
const manifest = readFileSync(join(samples, 'MANIFEST.txt'), 'utf8').split('\n');
const passphrase = Buffer.from(manifest.find((l) => l.startsWith('# passphrase')).split(': ')[1].trim(), 'hex');
const entries = manifest.filter((l) => l && !l.startsWith('#')).map((l) => {
  const [file, option, mode, , plain] = l.split(/\s+/);
  return { file, option, cbc: mode === 'cbc', plain };
});

// A fixed seed keeps a failure reproducible; the sizes still cover 1 byte up to past a slice.
let seed = 0x2545f491;
function random(limit) {
  seed ^= seed << 13; seed >>>= 0; seed ^= seed >>> 17; seed ^= seed << 5; seed >>>= 0;
  return seed % limit;
}

function withBytes(m, bytes, use) {
  const p = m._vorrel_alloc(Math.max(bytes.length, 1));
  m.HEAPU8.set(bytes, p);
  try { return use(p); } finally { m._vorrel_free(p, bytes.length); }
}

function withString(m, text, use) {
  return withBytes(m, Buffer.from(text + '\0', 'utf8'), use);
}

// Returns { code, message, plain }: plaintext only when every call succeeded, as the page offers it.
function decrypt(m, cipher, option, cbc, pass, chunkSize) {
  const code0 = withString(m, option, (o) => withBytes(m, pass, (p) =>
    m._vorrel_start(o, cbc ? 1 : 0, p, pass.length, cipher.length)));
  const result = (code) => ({ code, message: m.UTF8ToString(m._vorrel_message(code)) });
  if (code0 !== 0) return result(code0);
  const parts = [];
  const take = () => parts.push(Buffer.from(m.HEAPU8.subarray(m._vorrel_output(), m._vorrel_output() + m._vorrel_output_size())));
  for (let at = 0; at < cipher.length;) {
    const n = Math.min(chunkSize(), cipher.length - at);
    m.HEAPU8.set(cipher.subarray(at, at + n), m._vorrel_input_space());
    const code = m._vorrel_feed(n);
    if (code !== 0) { m._vorrel_wipe(); return result(code); }
    take();
    at += n;
  }
  const code = m._vorrel_finish();
  if (code !== 0) { m._vorrel_wipe(); return result(code); }
  take();
  m._vorrel_wipe();
  return { ...result(0), plain: Buffer.concat(parts) };
}

// The matches as "option[ /cbc]" strings; with rc4, also how RC4's mode was settled (0 one mode, 1 block
// CFB, 2 CBC, 3 the same bytes, 4 undecided).
function identify(m, pass, head, whole = false, rc4 = null) {
  const pairs = m._vorrel_alloc(64 * 8);
  const mode = m._vorrel_alloc(4);
  try {
    const count = withBytes(m, pass, (p) => withBytes(m, head, (h) =>
      m._vorrel_identify(p, pass.length, h, head.length, whole ? 1 : 0, pairs, 64, mode)));
    const found = [];
    for (let i = 0; i < count; ++i) {
      const option = m.UTF8ToString(m._vorrel_option_name(m.HEAP32[(pairs >> 2) + 2 * i]));
      found.push(option + (m.HEAP32[(pairs >> 2) + 2 * i + 1] === 0 ? ' /cbc' : ''));
    }
    if (rc4) rc4.mode = m.HEAP32[mode >> 2];
    return found;
  } finally { m._vorrel_free(pairs, 64 * 8); m._vorrel_free(mode, 4); }
}

const m = await createVorrelModule();
const maxChunk = m._vorrel_max_chunk();

test('every sample decrypts to its plaintext whatever the chunk sizes', () => {
  assert.ok(entries.length >= 60);
  const sizes = [() => 1 + random(7), () => 1 + random(70000), () => maxChunk, () => 1 + random(maxChunk)];
  for (const e of entries) {
    const cipher = readFileSync(join(samples, e.file));
    const plain = readFileSync(join(samples, e.plain));
    for (const size of sizes) {
      const r = decrypt(m, cipher, e.option, e.cbc, passphrase, size);
      assert.equal(r.code, 0, `${e.file}: ${r.message}`);
      assert.ok(r.plain.equals(plain), `${e.file} differs from ${e.plain}`);
    }
  }
});

test('identify names each sample\'s option and mode', () => {
  for (const e of entries) {
    const head = readFileSync(join(samples, e.file)).subarray(0, 16);
    const found = identify(m, passphrase, head);
    const expected = e.option + (e.cbc ? ' /cbc' : '');
    // RC4's mode value may not reach the verifier, so the other mode can match as well.
    if (e.option === '/rc4') assert.ok(found.includes(expected) && found.every((f) => f.startsWith('/rc4')), e.file);
    else assert.deepEqual(found, [expected], e.file);
  }
  assert.deepEqual(identify(m, Buffer.from('not the passphrase'), readFileSync(join(samples, entries[0].file))), []);
});

test('the command\'s failures: wrong passphrase, short file, unknown option, and nothing decrypted after', () => {
  const e = entries.find((x) => x.file.startsWith('twofish-cbc-text'));
  const cipher = readFileSync(join(samples, e.file));
  const cases = [
    { name: 'wrong passphrase', cipher, option: e.option, pass: Buffer.from('wrong'), code: 4, message: 'Incorrect passphrase' },
    { name: 'passphrase one byte short', cipher, option: e.option, pass: passphrase.subarray(1), code: 4, message: 'Incorrect passphrase' },
    { name: 'right passphrase, other mode', cipher, option: e.option, cbc: false, pass: passphrase, code: 4, message: 'Incorrect passphrase' },
    { name: 'file shorter than the verifier', cipher: cipher.subarray(0, 15), option: e.option, pass: passphrase, code: 4, message: 'Incorrect passphrase' },
    { name: 'empty file', cipher: cipher.subarray(0, 0), option: e.option, pass: passphrase, code: 4, message: 'Incorrect passphrase' },
    { name: 'no option', cipher, option: '', pass: passphrase, code: 3, message: 'Unknown cipher. Please check it' },
    { name: 'option without a class', cipher, option: '/idea', pass: passphrase, code: 3, message: 'Unknown cipher. Please check it' },
    { name: 'option in another case', cipher, option: '/TWOFISH', pass: passphrase, code: 3, message: 'Unknown cipher. Please check it' },
  ];
  for (const c of cases) {
    const r = decrypt(m, c.cipher, c.option, c.cbc ?? true, c.pass, () => 1 + random(100));
    assert.equal(r.code, c.code, c.name);
    assert.equal(r.message, c.message, c.name);
    assert.equal(r.plain, undefined, c.name);
  }
  // A file of exactly the verifier decrypts to nothing.
  const r = decrypt(m, cipher.subarray(0, 16), e.option, true, passphrase, () => 16);
  assert.equal(r.code, 0);
  assert.equal(r.plain.length, 0);
});

test('output name and option list are the command\'s', () => {
  const name = (s) => withString(m, s, (p) => m.UTF8ToString(m._vorrel_output_name(p)));
  assert.equal(name('report.pdf.enc'), 'report.pdf');
  assert.equal(name('REPORT.PDF.ENC'), 'REPORT.PDF');
  assert.equal(name('report.pdf'), '');
  const usable = [];
  for (let i = 0; m._vorrel_option_name(i) !== 0; ++i) if (m._vorrel_option_usable(i)) usable.push(m.UTF8ToString(m._vorrel_option_name(i)));
  assert.deepEqual(usable, ['/blowfish', '/cast128', '/cast256', '/des', '/gost', '/ice', '/mars', '/misty1', '/rc2',
    '/rc4', '/rc5', '/rijndael', '/twofish', '/ice2', '/thinice', '/3des']);
});

test('no trace of the passphrase, its key or the plaintext stays in the module\'s memory', () => {
  const digest = createHash('sha1').update(passphrase).digest();
  // The key as the hash keeps it, in 32-bit words of this machine's order, as well as in bytes.
  const words = Buffer.alloc(digest.length);
  for (let i = 0; i < digest.length; i += 4) words.writeUInt32LE(digest.readUInt32BE(i), i);
  const plain = readFileSync(join(samples, 'plain/text-40000.txt'));
  const fragments = [plain.subarray(100, 132), plain.subarray(33000, 33032), plain.subarray(plain.length - 32)];
  const heap = () => Buffer.from(m.HEAPU8.buffer, m.HEAPU8.byteOffset, m.HEAPU8.length);
  const traces = () => [['passphrase', passphrase], ['key', digest], ['key words', words],
                        ...fragments.map((f, i) => [`plaintext ${i}`, f])]
    .filter(([, bytes]) => heap().indexOf(bytes) >= 0).map(([name]) => name);

  // The caller's copy is zero as soon as the call returns, before anything frees it.
  const callerCopy = (call) => {
    const p = m._vorrel_alloc(passphrase.length);
    m.HEAPU8.set(passphrase, p);
    call(p);
    const left = Buffer.from(m.HEAPU8.subarray(p, p + passphrase.length));
    m._vorrel_free(p, passphrase.length);
    return left;
  };
  const zero = Buffer.alloc(passphrase.length);
  const e = entries.find((x) => x.file.startsWith('twofish-cbc-text'));
  const head = readFileSync(join(samples, e.file)).subarray(0, 16);
  const pairs = m._vorrel_alloc(64 * 8 + 4);
  assert.deepEqual(callerCopy((p) => withBytes(m, head, (h) => m._vorrel_identify(p, passphrase.length, h, 16, 0, pairs, 64, pairs + 64 * 8))), zero);
  m._vorrel_free(pairs, 64 * 8 + 4);
  assert.deepEqual(callerCopy((p) => withString(m, e.option, (o) => m._vorrel_start(o, 1, p, passphrase.length, 100))), zero);
  m._vorrel_wipe();
  assert.deepEqual(traces(), [], 'after identify and a start');

  for (const x of entries.filter((y) => y.plain === 'plain/text-40000.txt')) {
    const r = decrypt(m, readFileSync(join(samples, x.file)), x.option, x.cbc, passphrase, () => 1 + random(maxChunk));
    assert.equal(r.code, 0, x.file);
    assert.deepEqual(traces(), [], `after ${x.file}`);
  }
  // Stopped at the verifier, and stopped half-way through the body.
  assert.equal(decrypt(m, readFileSync(join(samples, e.file)), e.option, false, passphrase, () => 4096).code, 4);
  assert.deepEqual(traces(), [], 'after a wrong mode');
  withString(m, e.option, (o) => withBytes(m, passphrase, (p) => m._vorrel_start(o, 1, p, passphrase.length, 40016)));
  const cipher = readFileSync(join(samples, e.file));
  m.HEAPU8.set(cipher.subarray(0, 36000), m._vorrel_input_space());
  assert.equal(m._vorrel_feed(36000), 0);
  m._vorrel_wipe();
  assert.deepEqual(traces(), [], 'after a decryption given up half-way');
});

// "vorrel sample" opens RC4 files in both modes (its first 16 keystream bytes never reach the entry the mode
// value sets), so only the content can tell the mode; the plaintexts, not the module, say what is right.
test('RC4 opened in both modes: identify and the session take the mode the content shows, or leave it open', () => {
  const work = mkdtempSync(join(tmpdir(), 'vorrel-module-'));
  try {
    const text = readFileSync(join(samples, 'plain/text-40000.txt'));
    // Hash output stands for compressed or encrypted content.
    const random = Buffer.concat(Array.from({ length: 700 }, (_, i) => createHash('sha512').update(String(i)).digest()));
    const cases = [
      { name: 'text in CBC', plain: text, mode: '/cbc', settled: 2 },
      { name: 'text in block CFB', plain: text, mode: null, settled: 1 },
      { name: 'random bytes in CBC', plain: random, mode: '/cbc', settled: 4 },
      { name: 'text too short for the modes to part', plain: text.subarray(0, 150), mode: '/cbc', settled: 3 },
    ];
    const headBytes = m._vorrel_head_bytes();
    const pass = Buffer.from('vorrel sample');
    for (const c of cases) {
      const plainPath = join(work, 'f.bin');
      writeFileSync(plainPath, c.plain);
      rmSync(plainPath + '.enc', { force: true });
      execFileSync(join(nativeBin, 'vorrel-encrypt'), [plainPath, '/rc4', ...(c.mode ? [c.mode] : [])],
                   { input: 'vorrel sample\n', stdio: ['pipe', 'ignore', 'inherit'] });
      const cipher = readFileSync(plainPath + '.enc');
      const head = cipher.subarray(0, headBytes);
      const rc4 = {};
      assert.deepEqual(identify(m, pass, head, cipher.length <= headBytes, rc4), ['/rc4', '/rc4 /cbc'], c.name);
      assert.equal(rc4.mode, c.settled, c.name);

      // The session started in the other mode: settled, it decrypts in the content's mode; left open, the
      // mode asked for stays until set.
      const asked = c.mode === null;
      const start = withString(m, '/rc4', (o) => withBytes(m, pass, (p) => m._vorrel_start(o, asked ? 1 : 0, p, pass.length, cipher.length)));
      assert.equal(start, 0);
      assert.equal(withBytes(m, head, (h) => m._vorrel_settle_rc4(h, head.length, cipher.length <= headBytes ? 1 : 0)), c.settled, c.name);
      if (c.settled === 4) {
        assert.equal(m._vorrel_cbc(), asked ? 1 : 0, c.name);
        assert.equal(m._vorrel_set_cbc(asked ? 0 : 1), 0);
      }
      if (c.settled !== 3) assert.equal(m._vorrel_cbc(), asked ? 0 : 1, c.name);
      const parts = [];
      for (let at = 0; at < cipher.length; at += maxChunk) {
        const n = Math.min(maxChunk, cipher.length - at);
        m.HEAPU8.set(cipher.subarray(at, at + n), m._vorrel_input_space());
        assert.equal(m._vorrel_feed(n), 0);
        parts.push(Buffer.from(m.HEAPU8.subarray(m._vorrel_output(), m._vorrel_output() + m._vorrel_output_size())));
      }
      assert.equal(m._vorrel_finish(), 0);
      parts.push(Buffer.from(m.HEAPU8.subarray(m._vorrel_output(), m._vorrel_output() + m._vorrel_output_size())));
      m._vorrel_wipe();
      assert.ok(Buffer.concat(parts).equals(c.plain), `${c.name}: the plaintext differs`);
    }
    // The samples' passphrase opens their RC4 files in one mode only: nothing to settle.
    const one = {};
    assert.deepEqual(identify(m, passphrase, readFileSync(join(samples, 'rc4-cbc-text-40000.txt.enc')), true, one), ['/rc4 /cbc']);
    assert.equal(one.mode, 0);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
