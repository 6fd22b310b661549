// A W3C WebDriver client over node's fetch for WebKitWebDriver (scripts/setup
// installs it), attached to a running Tonwick: the program is started with
// TONWICK_ALLOW_AUTOMATION=1 and WEBKIT_INSPECTOR_SERVER at the address that
// `automationEnv` gives, and the driver is pointed at that address (--target).
// A session drives the program's own windows: their pages, scripts and DOM.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { eventually } from './support.js';

// A TCP port of the loopback interface that nothing listens on right now.
async function freePort() {
  const server = createServer();
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// The address the program's web engine is to listen on for the driver.
export async function automationAddress() {
  return `127.0.0.1:${await freePort()}`;
}

// What the program's environment needs so that the driver can attach at `address`.
export const automationEnv = (address) => ({ TONWICK_ALLOW_AUTOMATION: '1', WEBKIT_INSPECTOR_SERVER: address });

// The element reference's key in W3C WebDriver answers.
const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

class WebDriverError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
}

// The page rebuilt the element between its lookup and the call on it.
const isStale = (error) => error instanceof WebDriverError && error.code === 'stale element reference';

// A driver that stopped answering (its program gone or stuck) fails the call
// after `timeoutMs` instead of holding the test: a script runs 30 s at most.
async function request(base, method, path, body, timeoutMs = 120000) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const answer = await response.json();
  if (!response.ok) throw new WebDriverError(`${method} ${path}: ${answer.value?.error}: ${answer.value?.message}`, answer.value?.error);
  return answer.value;
}

export class Driver {
  // Starts WebKitWebDriver for the program listening at `address` and opens a session.
  static async attach(address) {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`, `--target=${address}`], { stdio: ['ignore', 'ignore', 'inherit'] });
    const exited = new Promise((resolve) => child.once('exit', resolve));
    const driver = new Driver(`http://127.0.0.1:${port}`, child, exited);
    try {
      await eventually(() => driver.#tryOpenSession(), 'the driver to attach to the program');
    } catch (error) {
      await driver.stop();
      throw error;
    }
    return driver;
  }

  constructor(base, child, exited) {
    this.base = base;
    this.child = child;
    this.exited = exited;
    this.session = undefined;
  }

  // The driver's port and the program's listener come up on their own time: a refused attempt is retried.
  async #tryOpenSession() {
    try {
      const opened = await request(this.base, 'POST', '/session', { capabilities: { alwaysMatch: {} } });
      this.session = opened.sessionId;
      return true;
    } catch {
      return false;
    }
  }

  #call(method, path, body, timeoutMs) {
    return request(this.base, method, `/session/${this.session}${path}`, body, timeoutMs);
  }

  // Runs `script` (a function body) in the current window's page; a returned promise is awaited.
  execute(script, ...args) {
    return this.#call('POST', '/execute/sync', { script, args });
  }

  // The program's pages (one per window) as WebDriver names them.
  windowHandles() {
    return this.#call('GET', '/window/handles');
  }

  switchTo(handle) {
    return this.#call('POST', '/window', { handle });
  }

  // Switches to the page that answers `predicate` (a script returning true), waiting until one does.
  async switchToPage(predicate, what) {
    await eventually(async () => {
      for (const handle of await this.windowHandles()) {
        await this.switchTo(handle);
        if ((await this.execute(predicate).catch(() => false)) === true) return true;
      }
      return false;
    }, what);
  }

  async findElement(css) {
    const found = await this.#call('POST', '/element', { using: 'css selector', value: css });
    return found[elementKey];
  }

  // An element rebuilt since it was found is not enabled yet: a poll asks again.
  async isEnabled(css) {
    const element = await this.findElement(css).catch(() => undefined);
    if (element === undefined) return false;
    const enabled = await this.#call('GET', `/element/${element}/enabled`).catch((error) => {
      if (isStale(error)) return false;
      throw error;
    });
    return enabled === true;
  }

  // Clicks the element as a person would (the driver aims the pointer at it).
  async click(css) {
    const element = await this.findElement(css);
    await this.#call('POST', `/element/${element}/click`, {});
  }

  async stop() {
    if (this.session) await this.#call('DELETE', '', undefined, 10000).catch(() => {});
    this.session = undefined;
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGTERM');
    await this.exited;
  }
}
