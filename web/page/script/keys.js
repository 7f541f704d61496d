// Keys: typed keys wait here until the program takes them.

const typedKeys = [];
let keyWaiter = null;
let keyWaits = 0;

function typeKey(word) {
  if (!running) return;
  if (keyWaiter) {
    const resolve = keyWaiter;
    keyWaiter = null;
    setState('running');
    leaveDiskPrompt();
    // A file being put in at a disk prompt is on the disk before the program looks again.
    files.whenRead().then(() => resolve(word));
  } else {
    typedKeys.push(word);
  }
}

// The BIOS key word of a browser key name with its modifiers, or -1.
function biosKey(name, ctrl, alt, shift) {
  module.stringToUTF8(name, module._velmora_key_name(), 64);
  return module._velmora_browser_key(ctrl ? 1 : 0, alt ? 1 : 0, shift ? 1 : 0);
}

function typeText(text) {
  for (const character of text) {
    const word = character === '\n' || character === '\r' ? enterKey : biosKey(character, false, false, false);
    if (word >= 0) typeKey(word);
  }
}

// The key field keeps one character, so that a soft keyboard's Backspace always has something to delete
// (it sends nothing in an empty field); what the keyboard types never stays in it.
const keyFieldFiller = ' ';
function resetKeyField() {
  if (keyInput.value !== keyFieldFiller) keyInput.value = keyFieldFiller;
  keyInput.setSelectionRange(keyFieldFiller.length, keyFieldFiller.length);
}
let composing = false;

// A physical keyboard: every key the PC has goes to it as it is pressed; Tab is left to the browser, so
// that focus can leave the screen (the programs take no Tab).
function physicalKey(event) {
  if (event.isComposing || event.keyCode === 229 || event.metaKey || event.key === 'Tab') return;
  if (!module) return;
  const word = biosKey(event.key, event.ctrlKey, event.altKey, event.shiftKey);
  if (word < 0) return;
  event.preventDefault();
  typeKey(word);
}
keyInput.addEventListener('keydown', physicalKey);
// With nothing focused (a click on the page's background) keys still go to a running program; a focused
// control keeps its own keys.
document.addEventListener('keydown', (event) => {
  if (running && event.target === document.body) physicalKey(event);
});
// A soft keyboard: text, line breaks and deletions as input events, the key itself often unknown (229). Text
// and line breaks are taken before they reach the field; a deletion (which a keyboard's composition may make
// whatever the page says) is read from the field afterwards, as is anything else that reached it.
let takenBeforeInput = false;
keyInput.addEventListener('beforeinput', (event) => {
  takenBeforeInput = false;
  if (!event.cancelable) return;
  switch (event.inputType) {
    case 'insertText':
    case 'insertReplacementText':
      typeText(event.data || (event.dataTransfer && event.dataTransfer.getData('text/plain')) || '');
      break;
    case 'insertLineBreak':
    case 'insertParagraph':
      typeKey(enterKey);
      break;
    default:
      // Deletions and compositions: the input event sees what they did.
      return;
  }
  takenBeforeInput = true;
  event.preventDefault();
});
keyInput.addEventListener('compositionstart', () => { composing = true; });
keyInput.addEventListener('compositionend', (event) => {
  composing = false;
  typeText(event.data || '');
  resetKeyField();
});
keyInput.addEventListener('input', () => {
  if (composing) return;
  if (!takenBeforeInput) {
    const value = keyInput.value;
    if (value.length < keyFieldFiller.length) typeKey(backspaceKey);
    else if (value.startsWith(keyFieldFiller)) typeText(value.slice(keyFieldFiller.length));
  }
  takenBeforeInput = false;
  resetKeyField();
});
keyInput.addEventListener('focus', resetKeyField);

// The touch keys: the keys that a soft keyboard does not have. They keep the focus where it is, so that the
// soft keyboard stays up.
const touchKeyWords = {'enter': enterKey, 'backspace': backspaceKey, 'ctrl-c': ctrlCKey, 'ctrl-break': ctrlBreak};
for (const button of document.querySelectorAll('#touch-keys button')) {
  button.addEventListener('mousedown', (event) => {
    if (document.activeElement === keyInput) event.preventDefault();
  });
}
for (const button of document.querySelectorAll('.touch-key')) {
  button.addEventListener('click', () => {
    typeKey(touchKeyWords[button.dataset.key]);
    if (running) keyInput.focus({preventScroll: true});
  });
}
element('show-keyboard').addEventListener('click', () => keyInput.focus());
// At a disk prompt, beside the screen: the file chooser for the file asked for, without scrolling to it.
element('put-in').addEventListener('click', () => element('file-input').click());
