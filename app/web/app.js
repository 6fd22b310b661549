// A minimal page of the desktop program until the real web UI arrives: a
// record button held down to record, the recorder's phase and the version; in
// "main" a button that opens the mini window, in the mini window one back to "main".
const shell = window.__TONWICK_SHELL__;
const recordButton = document.getElementById('record');
const phaseText = document.getElementById('phase');
const versionText = document.getElementById('version');
const errorText = document.getElementById('error');
const switchButton = document.getElementById('switch-window');

const showError = (error) => {
  errorText.textContent = String(error);
  errorText.hidden = false;
};

const recordAction = (action) =>
  shell.invoke('record_action', { action }).then(() => {
    errorText.hidden = true;
  }, showError);

const pollPhase = () => {
  shell.invoke('live_snapshot').then(
    (live) => {
      phaseText.textContent = live?.snapshot?.phase ?? '';
    },
    () => {},
  ).finally(() => setTimeout(pollPhase, 100));
};

if (shell) {
  recordButton.disabled = false;
  recordButton.addEventListener('pointerdown', (event) => {
    recordAction('press');
    // The release counts even when the pointer leaves the button while held.
    try {
      recordButton.setPointerCapture(event.pointerId);
    } catch {
      // a pointer that is already gone has nothing to capture
    }
  });
  recordButton.addEventListener('pointerup', () => recordAction('release'));
  const inMini = shell.label === 'mini';
  switchButton.textContent = inMini ? 'Back to Tonwick' : 'Mini window';
  switchButton.hidden = false;
  switchButton.addEventListener('click', () => {
    shell.invoke('floating_window', { action: inMini ? 'restore' : 'show' }).then(() => {
      errorText.hidden = true;
    }, showError);
  });
  shell.invoke('overview').then((overview) => {
    versionText.textContent = overview.app_version ?? '';
  }, showError);
  pollPhase();
} else {
  phaseText.textContent = 'outside the desktop program';
}
