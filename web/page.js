// The page: reads the form, runs the worker and offers the plaintext. No code here touches the network.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);
  const file = $('file'), passphrase = $('passphrase'), option = $('option'), cbc = $('cbc');
  const identifyButton = $('identify'), decryptButton = $('decrypt'), cancelButton = $('cancel');
  const progress = $('progress'), status = $('status'), rate = $('rate'), askBox = $('ask');
  // Above this the plaintext is streamed to a file the user picks, where the browser can.
  const streamAbove = 64 * 1024 * 1024;
  const modeName = (isCbc) => '/rc4' + (isCbc ? ' /cbc' : '');

  const source = document.getElementById('worker-source').textContent;
  const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
  let sink = null;
  let pending = null;
  let sinkName = '';
  let written = 0;
  let answered = null;
  // The decryption under way: how its mode was settled, and whether the user cancelled it.
  let run = null;

  function ask(request) {
    return new Promise((resolve) => { answered = resolve; worker.postMessage(request); });
  }

  function say(state, text) {
    status.dataset.state = state;
    status.textContent = text;
  }

  function setBusy(busy, cancellable) {
    identifyButton.disabled = busy;
    decryptButton.disabled = busy;
    cancelButton.hidden = !(busy && cancellable);
    cancelButton.disabled = false;
    if (!busy) askBox.hidden = true;
  }

  // The passphrase as UTF-8 bytes, which the worker zeroes after copying them. A decryption takes it out
  // of the field at once; Identify leaves it there for the Decrypt that follows.
  function readPassphrase(clear) {
    const bytes = new TextEncoder().encode(passphrase.value);
    if (clear) passphrase.value = '';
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
      where: 'as ' + name + ' in the browser\'s downloads',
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
      where: 'to ' + (handle.name || name) + ', the file you chose',
      write: (bytes) => writable.write(bytes),
      close: () => writable.close(),
      abort: () => writable.abort(),
    };
  }

  identifyButton.addEventListener('click', () => {
    const f = chosenFile();
    if (!f) return;
    const bytes = readPassphrase(false);
    setBusy(true);
    say('working', 'Identifying…');
    worker.postMessage({ type: 'identify', file: f, passphrase: bytes }, [bytes.buffer]);
  });

  $('form').addEventListener('submit', async (event) => {
    event.preventDefault();
    if (decryptButton.disabled) return;
    const f = chosenFile();
    if (!f) return;
    if (option.value === '') {
      say('error', 'Choose an option, or press Identify');
      option.focus();
      return;
    }
    const bytes = readPassphrase(true);
    setBusy(true, true);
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
    run = { askedCbc: cbc.checked, rc4: 'one', usedCbc: cbc.checked, cancelled: false };
    say('working', 'Decrypting…');
    worker.postMessage({ type: 'decrypt', file: f, option: option.value, cbc: cbc.checked, passphrase: bytes },
                       [bytes.buffer]);
  });

  cancelButton.addEventListener('click', () => {
    if (!run || run.cancelled) return;
    run.cancelled = true;
    cancelButton.disabled = true;
    askBox.hidden = true;
    say('working', 'Cancelling…');
    worker.postMessage({ type: 'cancel' });
  });

  for (const [id, isCbc] of [['ask-cfb', false], ['ask-cbc', true]]) {
    $(id).addEventListener('click', () => {
      askBox.hidden = true;
      run.usedCbc = isCbc;
      cbc.checked = isCbc;
      say('working', 'Decrypting with ' + modeName(isCbc) + '…');
      worker.postMessage({ type: 'rc4-mode', cbc: isCbc });
    });
  }

  // A file dropped anywhere on the page is the file to decrypt; the browser must not open it instead.
  let dragDepth = 0;
  document.addEventListener('dragenter', (e) => { e.preventDefault(); ++dragDepth; document.body.classList.add('dragging'); });
  document.addEventListener('dragleave', () => { if (--dragDepth <= 0) { dragDepth = 0; document.body.classList.remove('dragging'); } });
  document.addEventListener('dragover', (e) => { e.preventDefault(); });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    dragDepth = 0;
    document.body.classList.remove('dragging');
    const files = e.dataTransfer && e.dataTransfer.files;
    if (!files || files.length === 0) return;
    if (decryptButton.disabled) { say('error', 'Wait until this run ends, or cancel it, before dropping another file.'); return; }
    if (files.length > 1) { say('error', 'Drop one file at a time.'); return; }
    file.files = files;
    say('idle', 'File ' + files[0].name + ' chosen. Type its passphrase, then Identify or Decrypt.');
    passphrase.focus();
  });

  // The mode RC4 took when the passphrase opens the file in both, and why.
  function rc4Reason(rc4, usedCbc, askedCbc) {
    if (rc4 === 'same') return ' RC4 opens this file in both modes, and both give the same bytes.';
    if (rc4 !== 'cfb' && rc4 !== 'cbc') return '';
    return ' RC4 opens this file in both modes; its content shows ' + modeName(usedCbc) +
      ' (in the other mode the output is noise), so it was used' +
      (usedCbc !== askedCbc ? ' instead of ' + modeName(askedCbc) + ', which the form said' : '') + '.';
  }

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
      say('idle', 'Ready. Choose the encrypted file (or drop it on the page), type its passphrase, then Identify or Decrypt.');
    } else if (d.type === 'identified') {
      setBusy(false);
      if (d.matches.length === 0) { say('error', d.message); passphrase.focus(); passphrase.select(); return; }
      const lines = d.matches.map((m) => m.option + (m.cbc ? ' /cbc' : '')).join(' and ');
      let chosen = d.matches[0];
      let text = 'The passphrase opens this file with ' + lines + '.';
      if (d.rc4 === 'cfb' || d.rc4 === 'cbc') {
        chosen = { option: '/rc4', cbc: d.rc4 === 'cbc' };
        text += ' Its content shows ' + modeName(chosen.cbc) + ' (in the other mode the output is noise): the ' +
          'form is set to it.';
      } else if (d.rc4 === 'same') {
        text += ' Both modes give the same bytes for this file: the form is set to /rc4.';
      } else if (d.rc4 === 'undecided') {
        text += ' Its content does not show which mode is right (it looks like compressed or encrypted ' +
          'data): Decrypt will ask.';
      } else {
        text += d.matches.length > 1 ? ' The form is set to the first.' : ' The form is set to it.';
      }
      option.value = chosen.option;
      cbc.checked = chosen.cbc;
      say('done', text + ' Press Decrypt.');
      decryptButton.focus();
    } else if (d.type === 'ask-rc4') {
      askBox.hidden = false;
      say('working', 'Which RC4 mode? See the question above.');
      $(run.askedCbc ? 'ask-cbc' : 'ask-cfb').focus();
    } else if (d.type === 'verified') {
      run.rc4 = d.rc4;
      run.usedCbc = d.cbc;
      cbc.checked = d.cbc;
      if (run.cancelled) { worker.postMessage({ type: 'go', ok: false }); return; }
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
      if (run && run.cancelled) { worker.postMessage({ type: 'ack', buffer: d.bytes.buffer }, [d.bytes.buffer]); return; }
      await sink.write(d.bytes);
      written += d.bytes.length;
      progress.value = d.done;
      rate.textContent = d.percent + '% · ' + megabytesPerSecond(d.rate);
      say('working', 'Decrypting: ' + d.percent + '%');
      worker.postMessage({ type: 'ack', buffer: d.bytes.buffer }, [d.bytes.buffer]);
    } else if (d.type === 'done' && run && run.cancelled) {
      await cancelled();
    } else if (d.type === 'done') {
      const where = sink.where;
      await sink.close();
      sink = null;
      progress.value = progress.max;
      const speed = d.seconds > 0 ? megabytesPerSecond(d.total / d.seconds) : '';
      rate.textContent = d.seconds >= 0.05 ? '100% · ' + speed : '100%';
      const time = ' in ' + d.seconds.toFixed(2) + ' s' + (d.seconds >= 0.05 ? ' (' + speed + ')' : '');
      const r = run;
      run = null;
      setBusy(false);
      if (r.rc4 === 'undecided') {
        // Both modes remain possible: the user's choice, not a result.
        say('done', 'Saved ' + written + ' bytes ' + where + ', using ' + modeName(r.usedCbc) + ' as you chose. ' +
            'The content does not show which RC4 mode is right: if this is not the plaintext, decrypt again ' +
            'and choose the other mode.');
      } else {
        say('done', 'Decrypted' + time + ': ' + written + ' bytes saved ' + where + '.' +
            rc4Reason(r.rc4, r.usedCbc, r.askedCbc));
      }
    } else if (d.type === 'cancelled') {
      await cancelled();
    } else if (d.type === 'failed') {
      if (sink) { await sink.abort(); sink = null; }
      progress.value = 0;
      const wasCancelled = run && run.cancelled;
      run = null;
      setBusy(false);
      if (wasCancelled) say('cancelled', 'Cancelled: nothing was saved, and the key is wiped.');
      else say('error', d.message);
    }
  }

  async function cancelled() {
    if (sink) { await sink.abort(); sink = null; }
    run = null;
    progress.value = 0;
    rate.textContent = '';
    setBusy(false);
    say('cancelled', 'Cancelled: nothing was saved, and the key is wiped.');
  }
})();
