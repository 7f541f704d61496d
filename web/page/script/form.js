// The settings form: the dialog's questions as controls, checked and written by the programs' own code.

const settingsForm = (() => {
  const form = element('settings-form');
  // The settings, from the module's table: each question's key, words, control, choices and path.
  let table = [];
  // vel.exe could be read and the form holds its settings.
  let filled = false;
  // The bytes of vel.exe that the form was last filled from: answers being given are kept until they change.
  let filledFrom;
  // The questions that the person changed since the form was filled: the others are not given, so that the
  // file keeps its own value there, as setup --set keeps a key not named.
  let touched = new Set();

  function controls(key) {
    return [...form.querySelectorAll(`[name="${key}"]`)];
  }

  function valueOf(key) {
    const found = controls(key);
    if (!found.length) return '';
    if (found[0].type !== 'radio') return found[0].value;
    const checked = found.find((control) => control.checked);
    return checked ? checked.value : '';
  }

  function setValue(key, value) {
    const found = controls(key);
    if (found[0].type === 'radio') for (const control of found) control.checked = control.value === value;
    else found[0].value = value;
  }

  const capitalised = (text) => text.charAt(0).toUpperCase() + text.slice(1);

  // One question: a group of buttons, a list or a text field, with its hint and the line for its refusal.
  function question(setting) {
    const box = document.createElement(setting.control === 'choice' ? 'fieldset' : 'div');
    box.className = 'question';
    box.id = `q-${setting.key}`;
    const title = setting.explanation ? `${setting.title}: ${setting.explanation}` : setting.title;
    const errorId = `error-${setting.key}`;
    const hintId = `hint-${setting.key}`;
    if (setting.control === 'choice') {
      const legend = document.createElement('legend');
      legend.textContent = title;
      box.appendChild(legend);
      for (const choice of setting.choices) {
        const label = document.createElement('label');
        const radio = document.createElement('input');
        radio.type = 'radio';
        radio.name = setting.key;
        radio.value = choice.value;
        radio.setAttribute('aria-describedby', errorId);
        label.append(radio, ` ${choice.label}`);
        box.appendChild(label);
      }
    } else {
      const label = document.createElement('label');
      label.htmlFor = setting.key;
      label.textContent = title;
      const control = document.createElement(setting.control === 'list' ? 'select' : 'input');
      control.id = setting.key;
      control.name = setting.key;
      if (setting.control === 'list') {
        for (const choice of setting.choices) control.add(new Option(choice.label, choice.value));
      } else {
        control.type = 'text';
        control.inputMode = setting.keyboard;
        control.autocomplete = 'off';
        control.spellcheck = false;
        control.setAttribute('autocapitalize', setting.capitals ? 'characters' : 'off');
        if (setting.wide) control.classList.add('wide');
      }
      control.setAttribute('aria-describedby', setting.control === 'text' ? `${hintId} ${errorId}` : errorId);
      box.append(label, control);
    }
    if (setting.control === 'text') {
      const hint = document.createElement('p');
      hint.className = 'hint';
      hint.id = hintId;
      box.appendChild(hint);
    }
    const error = document.createElement('p');
    error.className = 'field-error';
    error.id = errorId;
    box.appendChild(error);
    return box;
  }

  function build() {
    if (table.length || !module) return;
    table = JSON.parse(module.ccall('velmora_settings_table', 'string', [], []));
    const place = element('form-questions');
    for (const setting of table) place.appendChild(question(setting));
  }

  // A question is shown while the answers before it take the path that asks it.
  function asked(setting) {
    return setting.when.every(([key, value]) => valueOf(key) === value);
  }

  // What a text field takes, under it; for one bounded by another (the margins by the page length), the range
  // for that one's value, only while the value is one its own question takes.
  function hintOf(setting) {
    let allowed = setting.allowed;
    if (setting.boundBy) {
      const range = module.ccall('velmora_bounded_range', 'string', ['string', 'string'],
                                 [setting.key, valueOf(setting.boundBy)]);
      if (range) allowed = range;
    }
    if (setting.hint && setting.control === 'text' && setting.keyboard !== 'numeric') return setting.hint;
    return `${capitalised(allowed)}.${setting.hint ? ` ${setting.hint}` : ''}`;
  }

  function showQuestions() {
    for (const setting of table) {
      element(`q-${setting.key}`).hidden = !asked(setting);
      const hint = element(`hint-${setting.key}`);
      if (hint) hint.textContent = hintOf(setting);
    }
  }

  function clearErrors() {
    for (const error of form.querySelectorAll('.field-error')) error.textContent = '';
    for (const control of form.querySelectorAll('[aria-invalid]')) control.removeAttribute('aria-invalid');
  }

  // The folder of the disk image that the form was last filled from ('' for the files chosen).
  let filledFolder = '';
  // Filled from vel.exe as it is now on the page's disk (the chosen file, or as the last run left it).
  function fill() {
    if (!module || running) return;
    build();
    const vel = files.sorted().find(([key]) => key === 'vel.exe');
    // vel.exe of the disk image in the drive, in its folder, when there is one.
    const image = images.inDrive();
    const bytes = image ? image.bytes : vel ? vel[1].bytes : null;
    const folder = image ? image.folder : '';
    if (bytes === filledFrom && folder === filledFolder) return;
    filledFrom = bytes;
    filledFolder = folder;
    files.fillDisk();
    const settings = JSON.parse(module.ccall('velmora_settings', 'string', ['number'],
                                             [element('drive').value.charCodeAt(0)]));
    clearErrors();
    filled = !settings.error;
    touched = new Set();
    if (filled) {
      // A value that no button of a choice is (a port word of 2) leaves none on.
      for (const setting of table) setValue(setting.key, settings.values[setting.key]);
      element('form-source').textContent =
        `Filled from ${settings.file} as it is now: change what you want, then write.`;
    } else {
      element('form-source').textContent = files.sorted().length || image
        ? `Nothing to fill the form from (${settings.error}).`
        : 'Choose vel.exe (or the samples) above: the form starts from its settings.';
    }
    showQuestions();
    updateControls();
  }

  // The answers of the questions shown that the person changed, as setup --set takes them: one "key=value" a
  // line.
  function answerLines() {
    const lines = [];
    for (const setting of table)
      if (asked(setting) && touched.has(setting.key))
        lines.push(`${setting.key}=${valueOf(setting.key).replace(/\n/g, ' ')}`);
    return lines.join('\n');
  }

  // Each refusal beside its question's controls, in the words of the form's titles; a refusal of no question
  // (a file that cannot be read or opened) in the summary, which says itself that nothing was written.
  function showErrors(errors) {
    let first = null;
    const unplaced = [];
    for (const refusal of errors) {
      const place = refusal.key ? element(`error-${refusal.key}`) : null;
      if (!place) {
        unplaced.push(refusal.text);
        continue;
      }
      place.textContent = place.textContent ? `${place.textContent} ${refusal.text}` : refusal.text;
      for (const control of controls(refusal.key)) control.setAttribute('aria-invalid', 'true');
      if (!first) first = controls(refusal.key).find((control) => control.checked) || controls(refusal.key)[0];
    }
    const placed = errors.length - unplaced.length;
    const summary = placed === 0 ? []
      : [`${placed === 1 ? 'A value was' : `${placed} values were`} not taken, so nothing was written.`];
    element('form-errors').textContent = summary.concat(unplaced).join(' ');
    (first || element('form-write')).focus();
  }

  async function write(event) {
    event.preventDefault();
    if (running || !module || !filled) return;
    running = 'settings form';
    updateControls();
    await files.whenRead();
    clearErrors();
    let report = null;
    const thisRun = runCount + 1;
    try {
      files.fillDisk();
      report = JSON.parse(module.ccall('velmora_apply', 'string', ['string', 'number'],
                                       [answerLines(), element('drive').value.charCodeAt(0)]));
      if (!report.errors.length)
        files.readBack(thisRun, report.program, new Set(report.configured.map((name) => name.toLowerCase())));
    } catch (error) {
      report = {program: 'settings form', errors: [], configured: [],
                words: [`The form failed in the page: ${error.message || error}`]};
    } finally {
      running = null;
    }
    window.velmoraLastReport = report;
    if (report.errors.length) {
      updateControls();
      document.body.dataset.formErrors = String(Number(document.body.dataset.formErrors || 0) + 1);
      showErrors(report.errors);
      return;
    }
    // Written: a run like the dialog's, in the Result with its downloads.
    runCount = thisRun;
    showFiles();
    result.show(report, thisRun);
    document.body.dataset.runs = String(thisRun);
    setStatus('The settings form has written the files.');
  }

  function changed(event) {
    if (event.target.name) touched.add(event.target.name);
    showQuestions();
  }

  form.addEventListener('submit', write);
  form.addEventListener('change', changed);
  form.addEventListener('input', changed);

  return {fill, get ready() { return filled; }};
})();
