// Opens pages of the built website in headless Chromium over the DevTools
// protocol and fails on any resource that did not load (a failed request or
// an HTTP error), a script error, a page without its main content, or an
// example that errored; saves a screenshot of each page.
//
// Usage: node tests/site/check-site.mjs <site> <shots>
// Needs Node 18 or later (Debian 12's) and Debian's chromium; no npm
// packages, and not Node's own WebSocket (behind a flag before Node 22): a
// small client below speaks the protocol over a plain socket. The site
// is served from a local HTTP server on a free port, so that pages load as
// they would from a host (search.json included), and nothing else is
// reachable: any request to another host is a failure.

import { createServer, request as httpRequest } from "node:http";
import { randomBytes } from "node:crypto";
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";

const [siteArg, shotsArg] = process.argv.slice(2);
if (!siteArg || !shotsArg) {
  console.error("usage: check-site.mjs <site directory> <screenshot directory>");
  process.exit(2);
}
const site = resolve(siteArg);
const shots = resolve(shotsArg);
mkdirSync(shots, { recursive: true });

// What each page must show: a selector for its main content, and the least
// text it holds; `examples` asks that its examples ran without an error, and
// `topic` that a reference page is titled by its function, whose usage
// comes first. Every page is opened at two widths, a desktop's and a
// phone's: neither may scroll sideways, and a search typed into the navbar
// must list its hits inside the window, user pages first.
const widths = [1280, 390];
const search = { words: "BED", expect: "as_population", top: 5 };
const pages = [
  { path: "index.html", shot: "home", main: "main", text: 400 },
  { path: "reference/index.html", shot: "reference-index", main: "main", text: 400,
    needs: ["#populations", "#scans"] },
  { path: "reference/pair_scan.html", shot: "pair_scan", main: "main", text: 2000,
    needs: ["#ref-examples"], examples: true, topic: "pair_scan" },
  { path: "reference/pair_test.html", shot: "pair_test", main: "main", text: 2000,
    needs: ["#ref-examples"], examples: true, topic: "pair_test" },
  { path: "articles/gene-families.html", shot: "article", main: "main", text: 3000,
    needs: ["main img"] },
];

const types = {
  ".html": "text/html; charset=utf-8", ".css": "text/css", ".js": "text/javascript",
  ".json": "application/json", ".png": "image/png", ".svg": "image/svg+xml",
  ".xml": "application/xml", ".woff": "font/woff", ".woff2": "font/woff2",
  ".ttf": "font/ttf", ".ico": "image/x-icon", ".txt": "text/plain",
};

function serve() {
  const server = createServer((request, response) => {
    const url = new URL(request.url, "http://localhost");
    let file = normalize(join(site, decodeURIComponent(url.pathname)));
    if (!file.startsWith(site)) {
      response.writeHead(403).end();
      return;
    }
    try {
      if (statSync(file).isDirectory()) file = join(file, "index.html");
      const body = readFileSync(file);
      response.writeHead(200, { "content-type": types[extname(file)] || "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404).end("not found");
    }
  });
  return new Promise((ready) => server.listen(0, "127.0.0.1", () => ready(server)));
}

function launchChromium() {
  const profile = mkdtempSync(join(tmpdir(), "quorvel-chromium-"));
  const flags = [
    "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`,
    "--remote-debugging-port=0", "--window-size=1280,900",
    // Containers often give /dev/shm a few megabytes, too few for a renderer.
    "--disable-dev-shm-usage", "about:blank",
  ];
  if (process.getuid && process.getuid() === 0) flags.unshift("--no-sandbox");
  const browser = spawn(process.env.CHROMIUM || "chromium", flags,
                        { stdio: ["ignore", "ignore", "pipe"] });
  const endpoint = new Promise((found, failed) => {
    let seen = "";
    const timer = setTimeout(() => failed(new Error("chromium gave no DevTools endpoint:\n" + seen)), 30000);
    browser.stderr.on("data", (chunk) => {
      seen += chunk;
      const match = seen.match(/DevTools listening on (ws:\/\/\S+)/);
      if (match) {
        clearTimeout(timer);
        found(match[1]);
      }
    });
    browser.on("exit", (code) => failed(new Error(`chromium exited (${code}):\n${seen}`)));
  });
  return { browser, profile, endpoint };
}

// A WebSocket client, enough for DevTools: text frames, masked as a client
// must mask them, read back whole (with continuation frames) from the
// unmasked frames the browser sends.
function openSocket(url, onText) {
  const { hostname, port, pathname } = new URL(url);
  return new Promise((opened, failed) => {
    const request = httpRequest({
      hostname, port, path: pathname,
      headers: { Connection: "Upgrade", Upgrade: "websocket", "Sec-WebSocket-Version": "13",
                 "Sec-WebSocket-Key": randomBytes(16).toString("base64") },
    });
    request.on("error", failed);
    request.on("response", (r) => failed(new Error(`no WebSocket upgrade (HTTP ${r.statusCode})`)));
    request.on("upgrade", (response, socket) => {
      let buffer = Buffer.alloc(0);
      let parts = [];
      socket.on("data", (chunk) => {
        buffer = Buffer.concat([buffer, chunk]);
        for (;;) {
          if (buffer.length < 2) return;
          const fin = (buffer[0] & 0x80) !== 0;
          const opcode = buffer[0] & 0x0f;
          let length = buffer[1] & 0x7f;
          let at = 2;
          if (length === 126) {
            if (buffer.length < 4) return;
            length = buffer.readUInt16BE(2);
            at = 4;
          } else if (length === 127) {
            if (buffer.length < 10) return;
            length = Number(buffer.readBigUInt64BE(2));
            at = 10;
          }
          if (buffer.length < at + length) return;
          const payload = buffer.subarray(at, at + length);
          buffer = buffer.subarray(at + length);
          if (opcode === 0x8) { socket.end(); return; }
          if (opcode === 0x1 || opcode === 0x0) {
            parts.push(payload);
            if (fin) {
              onText(Buffer.concat(parts).toString("utf8"));
              parts = [];
            }
          }
        }
      });
      const send = (text) => {
        const data = Buffer.from(text, "utf8");
        const mask = randomBytes(4);
        let head;
        if (data.length < 126) {
          head = Buffer.from([0x81, 0x80 | data.length]);
        } else if (data.length < 65536) {
          head = Buffer.alloc(4);
          head[0] = 0x81; head[1] = 0x80 | 126; head.writeUInt16BE(data.length, 2);
        } else {
          head = Buffer.alloc(10);
          head[0] = 0x81; head[1] = 0x80 | 127; head.writeBigUInt64BE(BigInt(data.length), 2);
        }
        for (let i = 0; i < data.length; i++) data[i] ^= mask[i & 3];
        socket.write(Buffer.concat([head, mask, data]));
      };
      opened({ send, close: () => socket.destroy() });
    });
    request.end();
  });
}

// A minimal DevTools client: commands with ids, events to listeners, one
// flat session per page.
async function connect(url) {
  let next = 1;
  const waiting = new Map();
  const listeners = new Set();
  const socket = await openSocket(url, (text) => {
    const data = JSON.parse(text);
    if (data.id && waiting.has(data.id)) {
      const { ok, fail } = waiting.get(data.id);
      waiting.delete(data.id);
      if (data.error) fail(new Error(`${data.error.message} (${data.error.code})`));
      else ok(data.result);
    } else if (data.method) {
      for (const listener of listeners) listener(data);
    }
  });
  const send = (method, params = {}, sessionId) => new Promise((ok, fail) => {
    const id = next++;
    waiting.set(id, { ok, fail });
    socket.send(JSON.stringify({ id, method, params, sessionId }));
  });
  return { send, listeners, close: socket.close };
}

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Types the search words into the navbar's box (opening the collapsed
// navbar first on a narrow window) and checks the dropdown of hits: inside
// the window, the expected topic among the first few, and no section of the
// developers' document among them.
async function checkSearch(send, width) {
  const type = `(() => {
    const toggler = document.querySelector(".navbar-toggler");
    if (toggler && getComputedStyle(toggler).display !== "none") toggler.click();
    const input = document.querySelector("input[type=search], #search-input");
    if (!input) return "none";
    input.focus();
    input.value = ${JSON.stringify(search.words)};
    input.dispatchEvent(new Event("input", { bubbles: true }));
    return "typed";
  })()`;
  const typed = await send("Runtime.evaluate", { expression: type, returnByValue: true });
  if (typed.result.value !== "typed") return ["no search box"];
  await sleep(1500);
  const look = `(() => {
    const list = document.querySelector(".quorvel-search.show");
    if (!list) return JSON.stringify(null);
    const box = list.getBoundingClientRect();
    const hits = [...list.querySelectorAll("a")].map((a) => a.getAttribute("href"));
    return JSON.stringify({ left: box.left, right: box.right, width: window.innerWidth, hits });
  })()`;
  const { result } = await send("Runtime.evaluate", { expression: look, returnByValue: true });
  const seen = JSON.parse(result.value);
  if (!seen) return [`search for "${search.words}" showed no list at ${width} px`];
  const problems = [];
  if (seen.left < 0 || seen.right > Math.min(seen.width, width)) {
    problems.push(`search list spans ${Math.round(seen.left)}..${Math.round(seen.right)} px of a ${width} px window`);
  }
  const first = seen.hits.slice(0, search.top);
  if (!first.some((href) => href.includes(`${search.expect}.html`))) {
    problems.push(`${search.expect} is not among the first ${search.top} hits for "${search.words}": ${first.join(" ")}`);
  }
  const developer = seen.hits.filter((href) => /DEVELOPMENT/i.test(href));
  if (developer.length) problems.push(`search lists the developers' document: ${developer.join(" ")}`);
  return problems;
}

async function checkPage(client, base, page, width) {
  const problems = [];
  const { targetId } = await client.send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await client.send("Target.attachToTarget", { targetId, flatten: true });
  const send = (method, params) => client.send(method, params, sessionId);
  const requests = new Map();
  let loaded = false;
  const listener = (event) => {
    if (event.sessionId !== sessionId) return;
    const p = event.params;
    switch (event.method) {
      case "Network.requestWillBeSent":
        requests.set(p.requestId, p.request.url);
        break;
      case "Network.responseReceived":
        // The browser asks for /favicon.ico on its own; pages don't name it.
        if (p.response.status >= 400 && !p.response.url.endsWith("/favicon.ico")) {
          problems.push(`HTTP ${p.response.status}: ${p.response.url}`);
        }
        break;
      case "Network.loadingFailed":
        if (!p.canceled || p.blockedReason) {
          problems.push(`not loaded (${p.errorText}): ${requests.get(p.requestId)}`);
        }
        break;
      case "Runtime.exceptionThrown":
        problems.push(`script error: ${p.exceptionDetails.exception?.description || p.exceptionDetails.text}`);
        break;
      case "Page.loadEventFired":
        loaded = true;
        break;
    }
  };
  client.listeners.add(listener);
  await send("Network.enable");
  await send("Page.enable");
  await send("Runtime.enable");
  await send("Emulation.setDeviceMetricsOverride",
             { width, height: 900, deviceScaleFactor: 1, mobile: width < 600 });
  await send("Page.navigate", { url: `${base}/${page.path}` });
  for (let waited = 0; !loaded && waited < 30000; waited += 100) await sleep(100);
  if (!loaded) problems.push("the page did not finish loading within 30 s");
  await sleep(1000); // late requests: fonts, images, search index

  // Measured against the width asked for: a phone's layout viewport grows
  // to fit content that is too wide, so window.innerWidth would hide it.
  const probe = `(() => {
    const asked = ${width};
    const main = document.querySelector(${JSON.stringify(page.main)});
    const needs = ${JSON.stringify(page.needs || [])};
    const missing = needs.filter((s) => !document.querySelector(s));
    const broken = [...document.images].filter((i) => i.complete && i.naturalWidth === 0)
      .map((i) => i.src);
    const styled = getComputedStyle(document.body).fontFamily;
    const heading = document.querySelector("#ref-examples");
    const examples = heading ? heading.closest("div.section, section") : null;
    // pkgdown marks an example's error as .r-err, with an .error span.
    const errors = examples ? [...examples.querySelectorAll(".r-err")]
      .map((n) => n.textContent.trim())
      .filter((text) => /Error|Execution halted/.test(text)) : [];
    const plots = examples ? examples.querySelectorAll("img").length : 0;
    const links = [...document.querySelectorAll("a[href]")].map((a) => a.href)
      .filter((href) => href.startsWith(location.origin + "/"));
    // Wider than the window: the elements that stick out on the right.
    const overflow = document.documentElement.scrollWidth - asked;
    const wide = overflow > 0 ? [...document.querySelectorAll("body *")]
      .filter((n) => n.getBoundingClientRect().right > asked + 0.5)
      .slice(0, 3).map((n) => n.tagName.toLowerCase() + (n.className ? "." + n.className : "")) : [];
    const h1 = document.querySelector("main h1, h1");
    const usage = document.querySelector("#ref-usage ~ div pre, #ref-usage + div pre, .ref-usage, #ref-usage ~ pre");
    return JSON.stringify({ text: main ? main.innerText.length : -1, missing, broken,
                            styled, errors, plots, links, title: document.title,
                            overflow, wide, h1: h1 ? h1.textContent.trim() : "",
                            usage: usage ? usage.textContent.trim() : "" });
  })()`;
  const { result } = await send("Runtime.evaluate", { expression: probe, returnByValue: true });
  const seen = JSON.parse(result.value);
  if (seen.text < 0) problems.push(`no ${page.main} element`);
  else if (seen.text < page.text) problems.push(`main content has ${seen.text} characters, expected at least ${page.text}`);
  for (const selector of seen.missing) problems.push(`missing ${selector}`);
  for (const src of seen.broken) problems.push(`image did not render: ${src}`);
  // Links within the site must lead to a file of it.
  for (const link of new Set(seen.links)) {
    const path = decodeURIComponent(new URL(link).pathname);
    let file = join(site, path);
    try {
      if (statSync(file).isDirectory()) file = join(file, "index.html");
      statSync(file);
    } catch {
      problems.push(`broken link: ${path}`);
    }
  }
  if (page.examples) {
    for (const line of seen.errors) problems.push(`example errored: ${line}`);
    if (seen.plots === 0) problems.push("the examples drew no plot");
  }
  if (seen.overflow > 0) {
    problems.push(`scrolls ${seen.overflow} px sideways at ${width} px: ${seen.wide.join(", ")}`);
  }
  if (page.topic) {
    if (!seen.title.includes(`— ${page.topic}`) || seen.title.includes(`.${page.topic}`)) {
      problems.push(`titled "${seen.title}", not by ${page.topic}`);
    }
    if (!seen.usage.startsWith(`${page.topic}(`)) {
      problems.push(`usage starts "${seen.usage.slice(0, 30)}", not with ${page.topic}()`);
    }
  }
  problems.push(...await checkSearch(send, width));

  const { contentSize } = await send("Page.getLayoutMetrics");
  const height = Math.min(Math.ceil(contentSize.height), 6000);
  const shot = await send("Page.captureScreenshot", {
    format: "png", captureBeyondViewport: true,
    clip: { x: 0, y: 0, width, height, scale: 1 },
  });
  const file = join(shots, `${page.shot}-${width}.png`);
  writeFileSync(file, Buffer.from(shot.data, "base64"));
  client.listeners.delete(listener);
  await client.send("Target.closeTarget", { targetId });
  return { problems, file, title: seen.title, font: seen.styled };
}

const server = await serve();
const base = `http://127.0.0.1:${server.address().port}`;
const { browser, profile, endpoint } = launchChromium();
let failed = 0;
try {
  const client = await connect(await endpoint);
  for (const page of pages) {
    for (const width of widths) {
      const { problems, file, title } = await checkPage(client, base, page, width);
      if (problems.length) {
        failed += 1;
        console.log(`FAIL ${page.path} at ${width} px (${title})`);
        for (const problem of problems) console.log(`  ${problem}`);
      } else {
        console.log(`ok   ${page.path} at ${width} px (${title}), screenshot ${file}`);
      }
    }
  }
  client.close();
} catch (error) {
  console.log(`FAIL ${error.message}`);
  failed += 1;
} finally {
  browser.kill();
  server.close();
  await sleep(200);
  rmSync(profile, { recursive: true, force: true });
}
const views = pages.length * widths.length;
console.log(failed ? `${failed} of ${views} page views failed` : `${views} page views passed`);
process.exit(failed ? 1 : 0);
