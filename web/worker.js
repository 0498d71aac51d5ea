// The page's worker: the module's code precedes this text in the same script. Messages in:
//   { type: 'identify', file, passphrase }   passphrase as UTF-8 bytes, zeroed here once copied
//   { type: 'decrypt', file, option, cbc, passphrase }
//   { type: 'ack', buffer }                   the page has stored the last plaintext chunk; its buffer
//   { type: 'name', name }                    asks for the command's output name
//   { type: 'go', ok }                        after 'verified': the page has a place for the plaintext
//   { type: 'rc4-mode', cbc }                 after 'ask-rc4': the mode the user chose
//   { type: 'cancel' }                        stops the decryption: the session and its buffers are wiped
// Messages out: 'ready' (with the options), 'named', 'identified', 'ask-rc4', 'verified', 'chunk', 'done',
// 'failed', 'cancelled'.
'use strict';

// Nothing here needs the network: without these the module's glue decodes its embedded WebAssembly in
// place instead of fetching it from a data: URL, and no later code can request anything either.
for (const name of ['fetch', 'XMLHttpRequest', 'WebSocket', 'EventSource', 'importScripts']) {
  try { self[name] = undefined; } catch (e) { /* not present in this browser */ }
}

// DES and Triple DES run on WebAssembly SIMD, so a browser without it cannot compile the module: this probe
// (a function returning i32x4.splat of 0) says so plainly instead of a compile error.
const simdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
                                  10, 8, 1, 6, 0, 65, 0, 253, 17, 11]);
const noSimd = 'This browser lacks WebAssembly SIMD, which the page needs: use a current Chrome, Edge, ' +
               'Firefox or Safari (16.4 or later)';
const vorrel = WebAssembly.validate(simdProbe) ? createVorrelModule() : Promise.reject(noSimd);
let acknowledged = null;
const spare = [];
let inFlight = 0;
let proceed = null;
let answerRc4 = null;
let wakeReaders = null;
let cancelled = false;
let running = false;
// The module's Rc4Mode values: how RC4's mode was settled when the passphrase opens both.
const rc4Modes = ['one', 'cfb', 'cbc', 'same', 'undecided'];

// The file is read by two readers of their own, each streaming every other 8 MiB segment in pieces that it
// hands over and gets back once copied: in Chromium one stream delivers about 800 MB/s and only while its
// thread is free, two in threads of their own about twice that, while this one decrypts. Each holds at most
// a segment's pieces, so memory stays bounded.
const readerSource = `'use strict';
for (const name of ['fetch', 'XMLHttpRequest', 'WebSocket', 'EventSource', 'importScripts']) {
  try { self[name] = undefined; } catch (e) { /* not present */ }
}
const buffers = [];
let returned = null;
onmessage = async (event) => {
  const d = event.data;
  if (d.type === 'buffer') {
    buffers.push(d.buffer);
    if (returned) { const r = returned; returned = null; r(); }
    return;
  }
  const { file, start, size, chunk, segment, first, stride } = d;
  for (let i = 0; i < segment / chunk; ++i) buffers.push(new ArrayBuffer(chunk));
  try {
    for (let s = first; s * segment < size; s += stride) {
      const end = Math.min(size, (s + 1) * segment);
      const reader = file.slice(start + s * segment, start + end).stream().getReader({ mode: 'byob' });
      for (let offset = s * segment; offset < end;) {
        while (buffers.length === 0) await new Promise((r) => { returned = r; });
        let buffer = buffers.pop(), filled = 0, ended = false;
        const want = Math.min(chunk, end - offset);
        while (filled < want) {
          const r = await reader.read(new Uint8Array(buffer, filled, want - filled));
          if (r.value) buffer = r.value.buffer;  // a read returns the buffer under a new identity
          if (r.done) { ended = true; break; }
          filled += r.value.byteLength;
        }
        postMessage({ type: 'piece', offset, buffer, filled, ended }, [buffer]);
        if (ended) return;
        offset += filled;
      }
      reader.cancel().catch(() => {});  // its slice is read: the browser may let the stream go now
    }
  } catch (e) {
    postMessage({ type: 'error', message: String(e && e.message ? e.message : e) });
  }
};`;
const readerSegment = 8 << 20;

// A worker takes ~10 ms to start, 3 % of a 128 MiB decryption at 400 MB/s: the next two readers are started
// ahead, idle until they are given a file.
const readerUrl = URL.createObjectURL(new Blob([readerSource], { type: 'text/javascript' }));
let idleReaders = null;
function spawnReaders() { idleReaders = [new Worker(readerUrl), new Worker(readerUrl)]; }

// Starts the two readers on the body (from start, size bytes); next(offset) gives the piece at offset, in
// order, and give(piece) hands its buffer back once copied. A piece with a failure says why the file could
// not be read: a read error, or an end before the size it had when chosen (the command's wording for that).
function startReaders(file, start, size, chunk) {
  if (!idleReaders) spawnReaders();
  const workers = idleReaders;
  idleReaders = null;
  const arrived = new Map();
  let wake = null, failure = null;
  wakeReaders = () => { if (wake) { const r = wake; wake = null; r(); } };
  workers.forEach((w, first) => {
    w.onmessage = (e) => {
      if (e.data.type === 'error') failure = e.data.message;
      else arrived.set(e.data.offset, { ...e.data, from: w });
      if (wake) { const r = wake; wake = null; r(); }
    };
    w.postMessage({ type: 'read', file, start, size, chunk, segment: readerSegment, first, stride: 2 });
  });
  return {
    next: async (offset) => {
      while (!arrived.has(offset)) {
        if (failure) return { failure };
        if (cancelled) return { cancelled: true };
        await new Promise((r) => { wake = r; });
      }
      const piece = arrived.get(offset);
      arrived.delete(offset);
      if (offset + piece.filled < size && (piece.ended || piece.filled === 0)) {
        return { failure: 'the file changed while it was read' };
      }
      return { ...piece, last: offset + piece.filled >= size };
    },
    give: (piece) => piece.from.postMessage({ type: 'buffer', buffer: piece.buffer }, [piece.buffer]),
    stop: () => {
      wakeReaders = null;
      for (const w of workers) w.terminate();
      arrived.clear();
      spawnReaders();
    },
  };
}

function copyIn(m, bytes) {
  const p = m._vorrel_alloc(Math.max(bytes.length, 1));
  m.HEAPU8.set(bytes, p);
  bytes.fill(0);
  return p;
}

function withString(m, text, use) {
  const size = m.lengthBytesUTF8(text) + 1;
  const p = m._vorrel_alloc(size);
  m.stringToUTF8(text, p, size);
  try { return use(p); } finally { m._vorrel_free(p, size); }
}

function message(m, code) { return m.UTF8ToString(m._vorrel_message(code)); }

// The file's first bytes: the verifier, and the body's head that settles RC4's mode.
async function readHead(m, file) {
  const size = m._vorrel_head_bytes();
  return { head: new Uint8Array(await file.slice(0, size).arrayBuffer()), whole: file.size <= size ? 1 : 0 };
}

async function identify(m, file, passphrase) {
  const { head, whole } = await readHead(m, file);
  const pass = copyIn(m, passphrase);
  const h = copyIn(m, head);
  const pairs = m._vorrel_alloc(64 * 8);
  const rc4 = m._vorrel_alloc(4);
  try {
    const count = m._vorrel_identify(pass, passphrase.length, h, head.length, whole, pairs, 64, rc4);
    const matches = [];
    for (let i = 0; i < count; ++i) {
      const index = m.HEAP32[(pairs >> 2) + 2 * i];
      matches.push({ option: m.UTF8ToString(m._vorrel_option_name(index)), cbc: m.HEAP32[(pairs >> 2) + 2 * i + 1] === 0 });
    }
    postMessage({ type: 'identified', matches, rc4: rc4Modes[m.HEAP32[rc4 >> 2]], message: count === 0 ? message(m, 5) : '' });
  } finally {
    m._vorrel_free(pass, passphrase.length);
    m._vorrel_free(h, head.length);
    m._vorrel_free(pairs, 64 * 8);
    m._vorrel_free(rc4, 4);
  }
}

// Appends the session's last plaintext to out at offset; returns the new length.
function copyOutput(m, out, offset) {
  const size = m._vorrel_output_size();
  new Uint8Array(out, offset, size).set(m.HEAPU8.subarray(m._vorrel_output(), m._vorrel_output() + size));
  return offset + size;
}

function waitForAck() { return new Promise((resolve) => { acknowledged = resolve; }); }

async function decrypt(m, file, option, cbc, passphrase) {
  cancelled = false;
  running = true;
  const pass = copyIn(m, passphrase);
  let code;
  try {
    code = withString(m, option, (o) => m._vorrel_start(o, cbc ? 1 : 0, pass, passphrase.length, file.size));
  } finally {
    m._vorrel_free(pass, passphrase.length);
  }
  if (code !== 0) { fail(m, message(m, code)); return; }
  const started = performance.now();
  // RC4 opened in both modes takes the mode its content shows, as vorrel-recover does; where the content
  // cannot tell, the user says which.
  const { head: first, whole: short } = await readHead(m, file);
  const h = copyIn(m, first.slice());
  const rc4 = rc4Modes[m._vorrel_settle_rc4(h, first.length, short)];
  m._vorrel_free(h, first.length);
  if (cancelled) { stopped(m); return; }
  if (rc4 === 'undecided') {
    const answer = new Promise((resolve) => { answerRc4 = resolve; });
    postMessage({ type: 'ask-rc4' });
    const chosen = await answer;
    if (chosen === null || cancelled) { stopped(m); return; }
    m._vorrel_set_cbc(chosen ? 1 : 0);
  }
  const usedCbc = m._vorrel_cbc() === 1;
  // The verifier first: only a passphrase that opens the file gets a place to save to.
  const head = first.subarray(0, 16);
  m.HEAPU8.set(head, m._vorrel_input_space());
  code = m._vorrel_feed(head.length);
  const whole = file.size <= head.length;
  if (code === 0 && whole) code = m._vorrel_finish();
  if (code !== 0) { fail(m, message(m, code)); return; }
  const go = new Promise((resolve) => { proceed = resolve; });
  postMessage({ type: 'verified', rc4, cbc: usedCbc });
  if (!(await go)) { if (cancelled) stopped(m); else wipe(m); return; }
  if (whole) {
    ++inFlight;
    postMessage({ type: 'chunk', bytes: new Uint8Array(0), done: file.size, total: file.size, percent: m._vorrel_percent(), rate: 0 });
    await finishStream(m, started, file.size);
    return;
  }
  const chunk = m._vorrel_max_chunk();
  // The readers' pieces and at most two plaintext buffers with the page, which hands each back: memory
  // stays flat whatever the file size.
  const readers = startReaders(file, head.length, file.size - head.length, chunk);
  try {
    await decryptPieces(m, readers, chunk, started, head.length, file);
  } finally {
    readers.stop();
  }
}

async function decryptPieces(m, readers, chunk, started, headLength, file) {
  const total = file.size;
  let code = 0;
  let done = 0;
  for (;;) {
    const piece = await readers.next(done);
    if (cancelled || piece.cancelled) { stopped(m); return; }
    if (piece.failure) { fail(m, `cannot read '${file.name}': ${piece.failure}`); return; }
    m.HEAPU8.set(new Uint8Array(piece.buffer, 0, piece.filled), m._vorrel_input_space());
    readers.give(piece);
    code = m._vorrel_feed(piece.filled);
    while (spare.length === 0 && inFlight >= 2 && !cancelled) await waitForAck();
    if (cancelled) { stopped(m); return; }
    const out = spare.pop() || new ArrayBuffer(chunk + 65536);
    let length = copyOutput(m, out, 0);
    if (code === 0 && piece.last) {
      code = m._vorrel_finish();
      length = copyOutput(m, out, length);
    }
    if (code !== 0) {
      new Uint8Array(out).fill(0);
      fail(m, message(m, code));
      return;
    }
    done += piece.filled;
    const seconds = (performance.now() - started) / 1000;
    ++inFlight;
    postMessage({ type: 'chunk', bytes: new Uint8Array(out, 0, length), done: headLength + done, total,
                  percent: m._vorrel_percent(), rate: seconds > 0 ? done / seconds : 0 }, [out]);
    if (piece.last) break;
  }
  await finishStream(m, started, total);
}

// Wipes the session and the plaintext buffers kept for the next chunk.
function wipe(m) {
  running = false;
  m._vorrel_wipe();
  for (const buffer of spare.splice(0)) new Uint8Array(buffer).fill(0);
}

function fail(m, text) {
  wipe(m);
  postMessage({ type: 'failed', message: text });
}

function stopped(m) {
  wipe(m);
  postMessage({ type: 'cancelled' });
}

// Waits until the page has stored every chunk, then wipes.
async function finishStream(m, started, total) {
  while (inFlight > 0 && !cancelled) await waitForAck();
  if (cancelled) { stopped(m); return; }
  wipe(m);
  const seconds = (performance.now() - started) / 1000;
  postMessage({ type: 'done', total, seconds });
}

vorrel.then((m) => {
  const options = [];
  for (let i = 0; m._vorrel_option_name(i) !== 0; ++i) {
    if (m._vorrel_option_usable(i)) options.push(m.UTF8ToString(m._vorrel_option_name(i)));
  }
  spawnReaders();
  postMessage({ type: 'ready', options });
}, (e) => postMessage({ type: 'failed', message: e === noSimd ? noSimd : 'Exception: ' + e }));

let busy = Promise.resolve();
onmessage = (event) => {
  const d = event.data;
  if (d.type === 'name') {
    vorrel.then((m) => postMessage({ type: 'named', name: withString(m, d.name, (p) => m.UTF8ToString(m._vorrel_output_name(p))) }));
    return;
  }
  if (d.type === 'go') {
    if (proceed) { const p = proceed; proceed = null; p(d.ok); }
    return;
  }
  if (d.type === 'rc4-mode') {
    if (answerRc4) { const a = answerRc4; answerRc4 = null; a(d.cbc); }
    return;
  }
  if (d.type === 'cancel') {
    // Whatever the decryption waits for, it wakes and finds itself cancelled.
    cancelled = true;
    if (answerRc4) { const a = answerRc4; answerRc4 = null; a(null); }
    if (proceed) { const p = proceed; proceed = null; p(false); }
    if (acknowledged) { const a = acknowledged; acknowledged = null; a(); }
    if (wakeReaders) wakeReaders();
    return;
  }
  if (d.type === 'ack') {
    // A chunk handed back after a failure or Cancel wiped the rest is wiped here.
    if (d.buffer) {
      if (!running) new Uint8Array(d.buffer).fill(0);
      spare.push(d.buffer);
    }
    --inFlight;
    if (acknowledged) { const a = acknowledged; acknowledged = null; a(); } return; }
  busy = busy.then(() => vorrel).then((m) => {
    if (d.type === 'identify') return identify(m, d.file, d.passphrase);
    if (d.type === 'decrypt') return decrypt(m, d.file, d.option, d.cbc, d.passphrase);
    return undefined;
  }).catch((e) => {
    const text = 'Exception: ' + (e && e.message ? e.message : e);
    vorrel.then((m) => fail(m, text), () => postMessage({ type: 'failed', message: text }));
  });
};
