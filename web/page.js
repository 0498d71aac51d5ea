// The page: reads the form, runs the worker and offers the plaintext. No code here touches the network.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const file = $('file'), passphrase = $('passphrase'), option = $('option'), cbc = $('cbc');
  const identifyButton = $('identify'), decryptButton = $('decrypt'), progress = $('progress');
  const status = $('status'), rate = $('rate');
  // Above this the plaintext is streamed to a file the user picks, where the browser can.
  const streamAbove = 64 * 1024 * 1024;
  const rc4Explanation = 'For RC4 both modes often match: the mode value only replaces the first entry of ' +
    'RC4\'s state, which the 16 verifier bytes rarely reach. Beyond its first few hundred bytes the body ' +
    'decrypts differently in the two modes: try one, and if the output is not the plaintext, the other.';

  const source = document.getElementById('worker-source').textContent;
  const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
  let sink = null;
  let pending = null;
  let sinkName = '';
  let written = 0;
  let answered = null;

  function ask(request) {
    return new Promise((resolve) => { answered = resolve; worker.postMessage(request); });
  }

  function say(state, text) {
    status.dataset.state = state;
    status.textContent = text;
  }

  function setBusy(busy) {
    identifyButton.disabled = busy;
    decryptButton.disabled = busy;
  }

  // The passphrase leaves the field at once, as UTF-8 bytes the worker zeroes after copying them.
  function takePassphrase() {
    const bytes = new TextEncoder().encode(passphrase.value);
    passphrase.value = '';
    return bytes;
  }

  function chosenFile() {
    const f = file.files && file.files[0];
    if (!f) say('error', 'Infile file doesn\'t exist');
    return f;
  }

  function megabytesPerSecond(bytesPerSecond) { return (bytesPerSecond / 1e6).toFixed(1) + ' MB/s'; }

  // Collects the plaintext as Blob parts: the browser keeps large blobs out of the page's memory.
  function blobSink(name) {
    let parts = [];
    return {
      write: async (bytes) => { parts.push(new Blob([bytes])); },
      close: async () => {
        const blob = new Blob(parts, { type: 'application/octet-stream' });
        parts = [];
        const a = document.createElement('a');
        a.href = URL.createObjectURL(blob);
        a.download = name;
        a.hidden = true;
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(a.href), 60000);
      },
      abort: async () => { parts = []; },
    };
  }

  async function streamSink(name) {
    const handle = await window.showSaveFilePicker({ suggestedName: name });
    const writable = await handle.createWritable();
    return {
      write: (bytes) => writable.write(bytes),
      close: () => writable.close(),
      abort: () => writable.abort(),
    };
  }

  identifyButton.addEventListener('click', () => {
    const f = chosenFile();
    const bytes = takePassphrase();
    if (!f) { bytes.fill(0); return; }
    setBusy(true);
    say('working', 'Identifying…');
    worker.postMessage({ type: 'identify', file: f, passphrase: bytes }, [bytes.buffer]);
  });

  $('form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const f = chosenFile();
    const bytes = takePassphrase();
    if (!f) { bytes.fill(0); return; }
    setBusy(true);
    const name = await ask({ type: 'name', name: f.name });
    if (name === '') {
      bytes.fill(0);
      setBusy(false);
      say('error', 'Cannot create file: the name of the input does not end in .enc');
      return;
    }
    progress.value = 0;
    progress.max = Math.max(f.size, 1);
    rate.textContent = '';
    pending = { name, large: f.size > streamAbove };
    sinkName = name;
    written = 0;
    say('working', 'Decrypting…');
    worker.postMessage({ type: 'decrypt', file: f, option: option.value, cbc: cbc.checked, passphrase: bytes },
                       [bytes.buffer]);
  });

  // One message at a time: a chunk is stored before the next one or the end is handled.
  let handled = Promise.resolve();
  worker.onmessage = (event) => { handled = handled.then(() => handle(event.data)); };

  async function handle(d) {
    if (d.type === 'named') {
      const answer = answered;
      answered = null;
      if (answer) answer(d.name);
    } else if (d.type === 'ready') {
      for (const name of d.options) option.add(new Option(name, name));
      setBusy(false);
      say('idle', 'Ready. Choose the encrypted file, type its passphrase, then Identify or Decrypt.');
    } else if (d.type === 'identified') {
      setBusy(false);
      if (d.matches.length === 0) { say('error', d.message); return; }
      option.value = d.matches[0].option;
      cbc.checked = d.matches[0].cbc;
      const lines = d.matches.map((m) => m.option + (m.cbc ? ' /cbc' : '')).join(' and ');
      const rc4Both = d.matches.length > 1 && d.matches.every((m) => m.option === '/rc4');
      say('done', 'The passphrase opens this file with ' + lines + '. The form is set to the first.' +
          (rc4Both ? ' ' + rc4Explanation : ''));
    } else if (d.type === 'verified') {
      // The passphrase is right: now ask where to save, while the click still counts as the user's.
      try {
        sink = pending.large && typeof window.showSaveFilePicker === 'function'
          ? await streamSink(pending.name) : blobSink(pending.name);
      } catch (e) {
        sink = null;
      }
      worker.postMessage({ type: 'go', ok: sink !== null });
      if (!sink) {
        setBusy(false);
        say('error', 'No file to save to was chosen: nothing was decrypted.');
      }
    } else if (d.type === 'chunk') {
      await sink.write(d.bytes);
      written += d.bytes.length;
      progress.value = d.done;
      rate.textContent = d.percent + '% · ' + megabytesPerSecond(d.rate);
      say('working', 'Decrypting: ' + d.percent + '%');
      worker.postMessage({ type: 'ack', buffer: d.bytes.buffer }, [d.bytes.buffer]);
    } else if (d.type === 'done') {
      await sink.close();
      sink = null;
      progress.value = progress.max;
      const speed = d.seconds > 0 ? megabytesPerSecond(d.total / d.seconds) : '';
      rate.textContent = d.seconds >= 0.05 ? '100% · ' + speed : '100%';
      setBusy(false);
      say('done', 'Decrypted to ' + sinkName + ': ' + written + ' bytes in ' + d.seconds.toFixed(2) + ' s' +
          (d.seconds >= 0.05 ? ' (' + speed + ')' : '') + '.');
    } else if (d.type === 'failed') {
      if (sink) { await sink.abort(); sink = null; }
      progress.value = 0;
      setBusy(false);
      say('error', d.message);
    }
  }
})();
