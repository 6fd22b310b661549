// The web UI in Chromium against the real back end: the test host serves the
// embedded UI bundle and the command table on a loopback port, and each page
// gets the desktop shell's own page bridge (`window.__TONWICK_SHELL__`,
// page_bridge.js) injected before its scripts run, its messages carried to
// that port instead of to the shell's message handler.
//
//   const host = await startUiHost();                 // or { audio: 'pulse' }
//   const browser = await launchBrowser();
//   const ui = await openPage(browser, host, '/');    // { bridge: false }: the preview
//   ... ui.page (Playwright), ui.problems, ui.foreignRequests, commandCalls(ui.page) ...
//   host.command(name, args), host.emit(event, payload, label), host.answerNextDialog(path),
//   host.channel (window events and state, see tests/test_host/command_channel.h),
//   host.requests() (the request log, for polling rates), host.commandRequests()
//   await browser.close(); await host.stop();
//
// Tests that need Chromium skip with `chromiumSkip` as the reason; in CI a
// missing Chromium is a failure instead.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { CommandChannel, eventually, pulseEnv, writeLibrary } from './support.js';

export const chromiumPath = process.env.TONWICK_CHROMIUM ?? '/usr/bin/chromium';

// The reason to skip the browser tests, or false. CI installs Chromium (scripts/setup), so it never skips.
export const chromiumSkip =
  !existsSync(chromiumPath) && !process.env.CI && `no Chromium at ${chromiumPath} (scripts/setup installs it)`;

// Flags for a headless Chromium as root on a machine without network.
const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const hostProgram = () => {
  const program = process.env.TONWICK_TEST_HOST;
  if (!program) throw new Error('TONWICK_TEST_HOST must name the test host program');
  return program;
};

// Resolves with the origin the host prints once its web port listens; passes its other lines on.
function webPortOrigin(child) {
  return new Promise((resolve, reject) => {
    createInterface({ input: child.stderr }).on('line', (line) => {
      const found = /^tonwick_test_host: web port (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
      if (found) resolve(found[1]);
      else process.stderr.write(`${line}\n`);
    });
    child.once('exit', (code, signal) => reject(new Error(`the test host ended (${code ?? signal}) before its web port listened`)));
  });
}

/**
 * Starts the test host with its web port in a fresh data folder.
 * `audio`: 'fake' (default) or 'pulse' (the sound server of scripts/pulse-daemon);
 * `env`: more environment, such as { TONWICK_TEST_MCP_ENABLED: '1' };
 * `prepare(folder)`: runs before the start, to lay down files in LOCALAPPDATA.
 */
export async function startUiHost({ audio = 'fake', env = {}, prepare } = {}) {
  const folder = await mkdtemp(join(tmpdir(), 'tonwick-ui-'));
  await prepare?.(folder);
  const child = spawn(hostProgram(), [`--audio=${audio}`, '--http-port=0'], {
    env: { ...process.env, ...pulseEnv, ...env, LOCALAPPDATA: folder },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve(code ?? signal)));
  let origin;
  try {
    origin = await webPortOrigin(child);
  } catch (error) {
    await rm(folder, { recursive: true, force: true });
    throw error;
  }
  return new UiHost(child, exited, folder, origin);
}

// Hosts a test left running end with the test process.
const runningHosts = new Set();
process.once('exit', () => {
  for (const child of runningHosts) child.kill('SIGTERM');
});

export class UiHost {
  constructor(child, exited, folder, origin) {
    runningHosts.add(child);
    this.process = child;
    this.exited = exited;
    this.folder = folder; // LOCALAPPDATA; the library is in folder/Tonwick
    this.origin = origin; // "http://127.0.0.1:<port>"
    // The command channel on standard input and output: window events, window state, commands.
    this.channel = new CommandChannel(child);
  }

  url(route = '/') {
    return new URL(route, this.origin).href;
  }

  // Every request to the web port so far: [{ method, path, status, at_ms }], at_ms since the host started.
  async requests() {
    const response = await fetch(`${this.origin}/log`);
    if (!response.ok) throw new Error(`the request log answered ${response.status}`);
    return response.json();
  }

  // The command calls among them (their path is "/command/<name>").
  async commandRequests() {
    return (await this.requests()).filter((entry) => entry.path.startsWith('/command/'));
  }

  // A command as a page of window `label` calls it: its result, or a thrown Error with the command's text.
  async command(name, args = {}, label = 'main') {
    const response = await fetch(`${this.origin}/command/${encodeURIComponent(name)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Tonwick-Window': label },
      body: JSON.stringify(args),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(text);
    return JSON.parse(text);
  }

  // Sends the event `event` with the payload text to the page(s) of window `label`, as the application does.
  async emit(event, payload = '', label = 'main') {
    const answer = await this.channel.request({ emit: event, window: label, payload });
    if ('error' in answer) throw new Error(answer.error);
  }

  // The answer of the next file dialog the application shows: that path, or the user's cancel for null.
  async answerNextDialog(path) {
    const answer = await this.channel.request({ dialog_answer: path });
    if ('error' in answer) throw new Error(answer.error);
  }

  // Scripts the host's updater (tests/test_host/scripted_updater.h): { check, install }.
  async scriptUpdater(script) {
    const answer = await this.channel.request({ updater: script });
    if ('error' in answer) throw new Error(answer.error);
  }

  // Lets the install that the scripted updater holds go on.
  async releaseUpdate() {
    await this.channel.request({ updater_release: true });
  }

  // What the scripted updater did: { checks, installs, restarts, holding }.
  async updaterState() {
    return (await this.channel.request({ updater_state: true })).result;
  }

  // Ends the host with SIGTERM and resolves with its exit status; removes its data folder.
  async stop() {
    if (this.process.exitCode === null && this.process.signalCode === null) this.process.kill('SIGTERM');
    const status = await this.exited;
    runningHosts.delete(this.process);
    await rm(this.folder, { recursive: true, force: true });
    return status;
  }
}

/**
 * Headless Chromium with a fresh profile. `scrollBars`: draw the page's scroll
 * bars as the desktop shell's web view does (headless Chromium hides them, and
 * a hidden bar takes no width).
 */
export async function launchBrowser({ scrollBars = false } = {}) {
  const profile = await mkdtemp(join(tmpdir(), 'tonwick-chromium-'));
  try {
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath,
      headless: true,
      args: chromiumArgs,
      ignoreDefaultArgs: scrollBars ? ['--hide-scrollbars'] : [],
    });
    return {
      context,
      async close() {
        await context.close();
        await rm(profile, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await rm(profile, { recursive: true, force: true });
    throw error;
  }
}

// The desktop shell's own page bridge, run in the page as the shell runs it.
const pageBridgeSource = readFileSync(new URL('../../app/src/platform/shell/page_bridge.js', import.meta.url), 'utf8');

// Stands in for the desktop shell's script message handler, which page_bridge.js
// posts its command messages to: each message goes to the host's web port, which
// sends the values the page keeps as the shell does (window.__tonwickKeptReplies
// lists how each came: whole or as a change, and its length). While
// the page listens to events, it long-polls the host for them and delivers them
// as the shell does, through window.__TONWICK_SHELL_DELIVER__.
function installMessageHandler({ origin, label }) {
  let listening = 0;
  let polling = false;
  let next = 0; // how many events of the host this page has seen
  const events = (after) => fetch(`${origin}/events?window=${encodeURIComponent(label)}${after}`).then((r) => r.json());

  const pollEvents = async () => {
    if (polling) return;
    polling = true;
    try {
      while (listening > 0) {
        const answer = await events(`&after=${next}`);
        next = answer.next;
        for (const delivery of answer.events) {
          if ('channel' in delivery) window.__TONWICK_SHELL_DELIVER__.message(delivery.channel, delivery.message);
          else window.__TONWICK_SHELL_DELIVER__.event(delivery.event, delivery.payload);
        }
      }
    } catch {
      // The host went away; a page that stays has nothing more to hear.
    } finally {
      polling = false;
    }
  };

  // The page's own id, under which the host keeps the values this page holds.
  const page = crypto.randomUUID();
  // Every kept value's reply, for the tests: {command, kind, whole, length}.
  const replies = [];
  Object.defineProperty(window, '__tonwickKeptReplies', { value: replies });

  // The reply's text as the shell hands it to page_bridge.js, as the handler's
  // error message: the result's JSON text, or a kept value's (page_bridge.h).
  const replyOf = (command, response, text) => {
    const kind = response.headers.get('X-Tonwick-Reply-Kind');
    if (kind === null) return `=${text}`;
    const id = response.headers.get('X-Tonwick-Reply-Id');
    const base = response.headers.get('X-Tonwick-Reply-Base');
    replies.push({ command, kind, whole: base === null, length: text.length });
    return `~${kind}\n${id}\n${base ?? ''}\n${text}`;
  };

  // Calls of the commands that a test holds (holdRequests) wait here until it
  // lets them go: on to the host, or refused with its failure text.
  const holds = new Map(); // command -> the calls waiting: each one's go-on
  Object.defineProperty(window, '__tonwickHolds', {
    value: {
      hold: (command) => holds.set(command, []),
      waiting: (command) => holds.get(command)?.length ?? 0,
      release(command, failure) {
        const waiting = holds.get(command) ?? [];
        holds.delete(command);
        for (const goOn of waiting) goOn(failure);
      },
    },
  });

  const postMessage = async (message) => {
    const { command, args, held } = JSON.parse(message);
    const holding = holds.get(command);
    if (holding) {
      const failure = await new Promise((goOn) => holding.push(goOn));
      if (failure !== undefined) throw new Error(`!${failure}`);
    }
    // A command with a message channel streams into it while it runs: the
    // messages come with the events, so the events are polled meanwhile.
    const streams = typeof args?.onEvent === 'number';
    // The stream's starting point is taken before the first listen is answered,
    // so that an event sent right after that answer is not counted as seen.
    if ((command === 'plugin:event|listen' || streams) && !polling) ({ next } = await events(''));
    if (streams) {
      listening += 1;
      pollEvents();
    }
    const headers = { 'Content-Type': 'application/json', 'X-Tonwick-Window': label, 'X-Tonwick-Page': page };
    if (held !== undefined) headers['X-Tonwick-Held'] = JSON.stringify(held);
    const response = await fetch(`${origin}/command/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers,
      body: args === undefined ? '' : JSON.stringify(args),
    });
    const text = await response.text();
    if (streams) listening -= 1;
    if (!response.ok) throw new Error(`!${text}`);
    if (command === 'plugin:event|listen') {
      listening += 1;
      pollEvents();
    } else if (command === 'plugin:event|unlisten') {
      listening -= 1;
    }
    throw new Error(replyOf(command, response, text));
  };

  window.webkit = { messageHandlers: { tonwick: { postMessage } } };
}

function bridgeScript(origin, label) {
  return `(${installMessageHandler})(${JSON.stringify({ origin, label })});\n(${pageBridgeSource})(${JSON.stringify(label)});`;
}

// Reports every content security policy violation of the page to the test.
function watchPolicy() {
  document.addEventListener('securitypolicyviolation', (event) => {
    window.__tonwickPolicyViolation(`${event.violatedDirective} blocked ${event.blockedURI || 'inline'}`);
  });
}

// Chromium's own console line for a command that answered with its error text
// (a non-200 status on the bridge's request): the desktop shell's bridge has
// no such line, and the page sees the error through the promise as it should.
function isCommandErrorAnswer(message, origin) {
  return message.text().startsWith('Failed to load resource') && (message.location().url ?? '').startsWith(`${origin}/command/`);
}

/**
 * Opens `route` of the host in a new tab and waits for its load.
 * `bridge`: false opens it as a plain browser does (the preview, no bridge);
 * `label`: the window the page plays ("mini" for "/mini", else "main");
 * `colorScheme`: 'light' or 'dark' as the system's preference;
 * `initScript`: [function, argument] run in the page before its own scripts, on every load.
 * Returns { page, problems, requests, foreignRequests }: console errors, page
 * errors and policy violations; every URL the page requested; those that left the host.
 */
export async function openPage(browser, host, route = '/', { bridge = true, label, colorScheme, initScript } = {}) {
  const page = await browser.context.newPage();
  const problems = [];
  const requests = [];
  const foreignRequests = [];
  page.on('console', (message) => {
    if (message.type() !== 'error' || isCommandErrorAnswer(message, host.origin)) return;
    problems.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('request', (request) => {
    const url = request.url();
    requests.push(url);
    if (!url.startsWith(`${host.origin}/`) && !url.startsWith('data:')) foreignRequests.push(url);
  });
  await page.exposeFunction('__tonwickPolicyViolation', (text) => problems.push(`policy: ${text}`));
  await page.addInitScript(watchPolicy);
  if (bridge) {
    await page.addInitScript({ content: bridgeScript(host.origin, label ?? (route.startsWith('/mini') ? 'mini' : 'main')) });
  }
  if (initScript) await page.addInitScript(...initScript);
  if (colorScheme) await page.emulateMedia({ colorScheme });
  await page.goto(host.url(route));
  return { page, problems, requests, foreignRequests };
}

/** Every command call that `page` sends from now on, in order: [{ command, args }]. */
export function commandCalls(page) {
  const calls = [];
  page.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    if (!path.startsWith('/command/')) return;
    calls.push({ command: decodeURIComponent(path.slice('/command/'.length)), args: JSON.parse(request.postData() || '{}') });
  });
  return calls;
}

/** The arguments of every operation `name` that the page sends through "operate", in order, as `sent(name)`. */
export function operationsSent(page) {
  const calls = commandCalls(page);
  return (name) => calls.filter((call) => call.command === 'operate' && call.args.name === name).map((call) => call.args.args);
}

/**
 * Holds every call of `command` that `page` makes from now on, at the page's
 * bridge, until `release`(failure): then each goes on to the host, or, given a
 * failure text, is refused with that text as the host refuses. `first`() waits
 * until one has come. (Held in the page, not at the browser's network layer:
 * the browser's interception let a request pass unseen on a loaded machine.)
 */
export async function holdRequests(page, command = 'operate') {
  await page.evaluate((name) => window.__tonwickHolds.hold(name), command);
  return {
    first: () =>
      eventually(async () => (await page.evaluate((name) => window.__tonwickHolds.waiting(name), command)) > 0, `a request of "${command}"`),
    release: (failure) =>
      page.evaluate(([name, text]) => window.__tonwickHolds.release(name, text ?? undefined), [command, failure ?? null]),
  };
}

export const isFocused = (locator) => locator.evaluate((element) => element === document.activeElement);

/**
 * `control` reached by the keyboard and pressed with `key`, its request of
 * `command` answered (or refused with `failure`) only once the control shows
 * that it waits.
 */
export async function pressFromKeyboard(page, control, { key = 'Enter', command, failure } = {}) {
  await control.focus();
  const held = await holdRequests(page, command);
  await page.keyboard.press(key);
  await held.first();
  assert.equal(await control.isDisabled(), true, 'the control waits for its request');
  await held.release(failure);
}

/** Once its request's answer made `control` usable again, it has the focus. */
export async function focusBackOn(control) {
  await eventually(() => control.isEnabled(), 'the control to be usable again');
  assert.equal(await isFocused(control), true, 'the focus is back on the control');
}

/**
 * The main page on a fresh host with `library` written to its data folder, once
 * the take named `readyTitle` shows as the practice heading: the page, what it
 * sends (operationsSent) and its settings-style dialog. The host must end with status 0.
 */
export async function mainPageOnLibrary(t, browser, library, readyTitle) {
  const host = await startUiHost({ prepare: (folder) => writeLibrary(folder, library) });
  t.after(async () => assert.equal(await host.stop(), 0));
  const { page, problems } = await openPage(browser, host, '/');
  t.after(() => page.close());
  const sent = operationsSent(page);
  await page.locator('.practice-heading', { hasText: readyTitle }).waitFor();
  const dialog = page.locator('dialog.mac-dialog');
  return { host, page, problems, sent, dialog };
}

/**
 * For the tests of one `describe`: starts a test host and a browser before
 * them and ends both after them (the host must end with status 0).
 * Returns an object whose `host` and `browser` are set once they run.
 */
export function hostAndBrowserPerSuite(options) {
  const shared = {};
  before(async () => {
    shared.host = await startUiHost(options);
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    assert.equal(await shared.host?.stop(), 0);
  });
  return shared;
}
