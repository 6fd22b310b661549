// A minimal page of the desktop program until the real web UI arrives: a
// record button held down to record, the recorder's phase and the version; in
// "main" a button that opens the mini window, in the mini window one back to "main".
// In the mini window the takes are the mini window's own ("mini_record_action"),
// and in hold mode Space held anywhere in the window records like the button.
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

let live = {};

const pollPhase = () => {
  shell.invoke('live_snapshot').then(
    (reply) => {
      live = reply?.snapshot ?? {};
      phaseText.textContent = live.phase ?? '';
    },
    () => {},
  ).finally(() => setTimeout(pollPhase, 100));
};

const connectPage = (inMini) => {
  const recordCommand = inMini ? 'mini_record_action' : 'record_action';
  // Actions reach the program one after another, so a quick press and release stay in order.
  let actions = Promise.resolve();
  const recordAction = (action) => {
    actions = actions.then(() => shell.invoke(recordCommand, { action })).then(() => {
      errorText.hidden = true;
    }, showError);
  };

  let holding = false;
  const press = () => {
    if (holding) return;
    holding = true;
    recordAction('press');
  };
  const release = () => {
    if (!holding) return;
    holding = false;
    recordAction('release');
  };

  recordButton.disabled = false;
  recordButton.addEventListener('pointerdown', (event) => {
    press();
    // The release counts even when the pointer leaves the button while held.
    try {
      recordButton.setPointerCapture(event.pointerId);
    } catch {
      // a pointer that is already gone has nothing to capture
    }
  });
  recordButton.addEventListener('pointerup', release);
  recordButton.addEventListener('pointercancel', release);
  if (inMini) {
    recordButton.classList.add('mini-record');
    connectSpaceHold(press, release);
    // What went wrong with a mini take while no action of this page was waiting.
    shell.listen('mini-error', showError).catch(() => {});
  }

  switchButton.textContent = inMini ? 'Back to Tonwick' : 'Mini window';
  switchButton.hidden = false;
  switchButton.addEventListener('click', () => {
    shell.invoke('floating_window', { action: inMini ? 'restore' : 'show' }).then(() => {
      errorText.hidden = true;
    }, showError);
  });
};

// Space is taken anywhere but on inputs and on the other buttons, which Space activates.
const spaceIsOurs = (event) => {
  if (event.code !== 'Space' && event.key !== ' ') return false;
  const target = event.target;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return false;
  if (target instanceof HTMLSelectElement || target?.isContentEditable) return false;
  return !(target instanceof HTMLButtonElement) || target === recordButton;
};

const connectSpaceHold = (press, release) => {
  window.addEventListener('keydown', (event) => {
    if (!spaceIsOurs(event)) return;
    event.preventDefault();
    if (event.repeat || live.mode === 'continuous' || live.phase === 'recording') return;
    press();
  });
  window.addEventListener('keyup', (event) => {
    if (!spaceIsOurs(event)) return;
    event.preventDefault();
    release();
  });
  // A hold ends when the window loses the focus: its key-up would go elsewhere.
  window.addEventListener('blur', release);
};

if (shell) {
  connectPage(shell.label === 'mini');
  shell.invoke('overview').then((overview) => {
    versionText.textContent = overview.app_version ?? '';
  }, showError);
  pollPhase();
} else {
  phaseText.textContent = 'outside the desktop program';
}
