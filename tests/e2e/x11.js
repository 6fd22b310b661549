// The X display as a person's desktop shows it, through xdotool, xprop,
// xwininfo, xwd and wmctrl (scripts/setup installs them): the windows of a
// process by title, whether they are mapped, where they are, which one is
// active, the colour of their pixels, keys typed into it, the pointer moved,
// clicks and a button held down, and close requests sent through the window
// manager as its close button would.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

// xdotool reads every window it lists; one that goes away meanwhile makes it
// fail with an X error on standard error and status 1, the status it also ends
// with when nothing matches.
const isXError = (error) => error.code === 1 && /X Error of failed request/.test(error.stderr ?? '');

// The windows titled exactly `title`, of process `pid` when given; with `visible`, only mapped ones.
// A search that met a window going away is asked again: its answer may lack windows that are there.
export async function windowsOf(pid, title, { visible = false } = {}) {
  const args = ['search', '--all'];
  if (visible) args.push('--onlyvisible');
  if (pid !== undefined) args.push('--pid', String(pid));
  args.push('--name', `^${title}$`); // the pattern comes last
  for (let attempt = 1; ; attempt++) {
    try {
      const { stdout } = await run('xdotool', args);
      return stdout.split('\n').filter(Boolean);
    } catch (error) {
      if (!isXError(error)) {
        if (error.code === 1) return []; // xdotool's answer when nothing matches
        throw error;
      }
      if (attempt === 50) throw new Error(`xdotool ${args.join(' ')} met X errors 50 times: ${error.stderr}`);
    }
  }
}

// The one mapped window of `pid` titled `title`, or undefined.
export async function visibleWindow(pid, title) {
  const found = await windowsOf(pid, title, { visible: true });
  return found.length === 1 ? found[0] : undefined;
}

// The id of the window the window manager holds active, as xdotool prints ids.
export async function activeWindow() {
  try {
    const { stdout } = await run('xdotool', ['getactivewindow']);
    return stdout.trim();
  } catch {
    return undefined; // no window is active
  }
}

// The process id that the window's client gave (_NET_WM_PID); undefined when
// it gave none or the window has gone.
export async function windowPid(window) {
  try {
    const { stdout } = await run('xdotool', ['getwindowpid', window]);
    return Number(stdout.trim());
  } catch (error) {
    if (error.code === 1) return undefined;
    throw error;
  }
}

export async function minimize(window) {
  await run('xdotool', ['windowminimize', window]);
}

// Asks the window manager to close the window (_NET_CLOSE_WINDOW), which asks the program.
export async function requestClose(window) {
  await run('wmctrl', ['-i', '-c', `0x${Number(window).toString(16)}`]);
}

// Closes the window as a person does from the keyboard: made active, then Alt+F4 to the window manager.
export async function closeWithAltF4(window) {
  await activate(window);
  await keyDown('alt');
  await keyDown('F4');
  await keyUp('F4');
  await keyUp('alt');
}

// Asks the window manager to make the window active (also from minimized) and waits until it is.
export async function activate(window) {
  await run('xdotool', ['windowactivate', '--sync', window]);
}

// Makes the window active and types `keys` (xdotool's key names) into it, as a person at the keyboard.
export async function typeInto(window, ...keys) {
  await activate(window);
  await run('xdotool', ['key', '--clearmodifiers', ...keys]);
}

// Types `text` into whichever window has the keyboard focus, `delayMs` between keys, as a fast typist.
export async function typeText(text, delayMs) {
  await run('xdotool', ['type', '--delay', String(delayMs), text]);
}

// Moves the pointer to (x, y) of the window's own area.
export async function pointAt(window, x, y) {
  await run('xdotool', ['mousemove', '--window', window, String(x), String(y)]);
}

// Clicks the first button where the pointer is.
export async function click() {
  await run('xdotool', ['click', '1']);
}

// Presses the first button down, or lets it go, where the pointer is.
export async function buttonDown() {
  await run('xdotool', ['mousedown', '1']);
}

export async function buttonUp() {
  await run('xdotool', ['mouseup', '1']);
}

// Presses the first button where the pointer is, moves the pointer to (x, y)
// of the screen and lets the button go, all in one go: a drag over before
// anything the press started can come back.
export async function dragAtOnce(x, y) {
  await run('xdotool', ['mousedown', '1', 'mousemove', String(x), String(y), 'mouseup', '1']);
}

// Where the pointer is on the screen.
export async function pointerPosition() {
  const { stdout } = await run('xdotool', ['getmouselocation', '--shell']);
  const value = (name) => Number(new RegExp(`^${name}=(-?\\d+)$`, 'm').exec(stdout)[1]);
  return { x: value('X'), y: value('Y') };
}

// Moves the pointer to (x, y) of the screen.
export async function pointAtScreen(x, y) {
  await run('xdotool', ['mousemove', String(x), String(y)]);
}

// The size of the window's own area.
export async function windowSize(window) {
  const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', window]);
  const value = (name) => Number(new RegExp(`^${name}=(\\d+)$`, 'm').exec(stdout)[1]);
  return { width: value('WIDTH'), height: value('HEIGHT') };
}

// Presses a key down, or lets it go, in whichever window has the keyboard focus.
export async function keyDown(key) {
  await run('xdotool', ['keydown', key]);
}

export async function keyUp(key) {
  await run('xdotool', ['keyup', key]);
}

// The atoms of the window's _NET_WM_STATE.
export async function windowStates(window) {
  const { stdout } = await run('xprop', ['-id', window, '_NET_WM_STATE']);
  return stdout.includes('=') ? stdout.split('=')[1].split(',').map((atom) => atom.trim()) : [];
}

// The window's outer rectangle on the screen (with its frame, if the window manager gave it one).
export async function outerRect(window) {
  const { stdout: info } = await run('xwininfo', ['-id', window]);
  const value = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  const { stdout: extents } = await run('xprop', ['-id', window, '_NET_FRAME_EXTENTS']);
  const [left, right, top, bottom] = extents.includes('=') ? extents.split('=')[1].split(',').map(Number) : [0, 0, 0, 0];
  return {
    x: value('Absolute upper-left X') - left,
    y: value('Absolute upper-left Y') - top,
    width: value('Width') + left + right,
    height: value('Height') + top + bottom,
  };
}

// The work area of the first desktop (_NET_WORKAREA).
export async function workArea() {
  const { stdout } = await run('xprop', ['-root', '_NET_WORKAREA']);
  const [x, y, width, height] = stdout.split('=')[1].split(',').map(Number);
  return { x, y, width, height };
}

// The sizes of the icons the window carries (_NET_WM_ICON), as [width, height], smallest first.
export async function windowIconSizes(window) {
  const { stdout } = await run('xprop', ['-id', window, '_NET_WM_ICON'], { maxBuffer: 64 * 1024 * 1024 });
  return [...stdout.matchAll(/Icon \((\d+) x (\d+)\):/g)]
    .map(([, width, height]) => [Number(width), Number(height)])
    .sort((a, b) => a[0] - b[0]);
}

// The window's own area as one xwd dump: its size and the colour ("#rrggbb") of the pixel at (x, y).
export async function windowImage(window) {
  const { stdout: dump } = await run('xwd', ['-silent', '-id', window], { encoding: 'buffer', maxBuffer: 1 << 28 });
  const field = (index) => dump.readUInt32BE(index * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine, colourCount] = [
    field(0), field(4), field(5), field(7), field(11), field(12), field(19),
  ];
  if (bitsPerPixel !== 24 && bitsPerPixel !== 32) throw new Error(`xwd wrote ${bitsPerPixel} bits per pixel`);
  const bytes = bitsPerPixel / 8;
  const pixel = (x, y) => {
    const offset = headerSize + colourCount * 12 + y * bytesPerLine + x * bytes;
    const value = byteOrder === 0 ? dump.readUIntLE(offset, bytes) : dump.readUIntBE(offset, bytes);
    const channel = (mask) => {
      const shift = Math.log2(mask & -mask);
      return ((value & mask) >>> shift).toString(16).padStart(2, '0');
    };
    return `#${channel(field(14))}${channel(field(15))}${channel(field(16))}`;
  };
  return { width, height, pixel };
}

// The colour ("#rrggbb") of the pixel at (x, y) of the window's own area.
export async function windowPixel(window, x, y) {
  return (await windowImage(window)).pixel(x, y);
}
