// The tone: the PC speaker's square wave.

// Every tone of the run: its frequency and its length on the PC (delay units of 0.4 ms).
const tones = [];
let audio = null;
let oscillator = null;
let toneFrequency = 0;

function startTone(frequencyHz) {
  toneFrequency = frequencyHz;
  stopSound();
  if (!audio || element('mute').checked) return;
  const gain = audio.createGain();
  gain.gain.value = 0.05;
  gain.connect(audio.destination);
  oscillator = audio.createOscillator();
  oscillator.type = 'square';
  oscillator.frequency.value = frequencyHz;
  oscillator.connect(gain);
  oscillator.start();
}

function stopSound(atSeconds) {
  if (oscillator) oscillator.stop(atSeconds);
  oscillator = null;
}

// The speaker went off after sounding for as long as the program's waits took.
function stopTone(milliseconds) {
  tones.push({frequencyHz: toneFrequency, milliseconds});
  stopSound();
}

// A tone whose length passed without a wait: it sounds for its length from now.
function beep(frequencyHz, milliseconds) {
  startTone(frequencyHz);
  if (oscillator) stopSound(audio.currentTime + milliseconds / 1000);
  tones.push({frequencyHz, milliseconds});
}
