// The page's content policy in the real program: scripts only from the page itself (no inline
// script, no eval), no frames; images from the page, data and blob URLs and any web server, as
// replies may show; connections to any server, where the user's model server may be.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { imageChunks, pngFile } from "../../../page/library/testing/png-fixture";
import { removeFolders, startProgram, waitForValue, type Program } from "../kit";

const pixel = pngFile(imageChunks(3, 2));

interface Probe {
  violations: string[];
  inlineRan: boolean;
  evalOutcome: string;
  functionOutcome: string;
  images: Record<string, number>;
  fetched: string;
}

// Runs in the page; the results gather in window.policyProbe.
const probeScript = `
const server = arguments[0];
const probe = { violations: [], inlineRan: false, evalOutcome: "", functionOutcome: "", images: {}, fetched: "" };
window.policyProbe = probe;
document.addEventListener("securitypolicyviolation", (event) => probe.violations.push(event.effectiveDirective));
const inline = document.createElement("script");
inline.textContent = "window.policyProbe.inlineRan = true";
document.body.append(inline);
try { (0, eval)("1"); probe.evalOutcome = "ran"; } catch (failure) { probe.evalOutcome = failure.name; }
try { new Function("return 1")(); probe.functionOutcome = "ran"; } catch (failure) { probe.functionOutcome = failure.name; }
const frame = document.createElement("iframe");
frame.src = server + "/frame";
document.body.append(frame);
const images = {
  web: server + "/pixel.png",
  data: "data:image/png;base64,${Buffer.from(pixel).toString("base64")}",
  blob: URL.createObjectURL(new Blob([Uint8Array.from(atob("${Buffer.from(pixel).toString("base64")}"), (c) => c.charCodeAt(0))], { type: "image/png" })),
};
for (const [name, src] of Object.entries(images)) {
  const image = new Image();
  image.onload = () => (probe.images[name] = image.naturalWidth);
  image.onerror = () => (probe.images[name] = -1);
  image.src = src;
}
fetch(server + "/ping").then((response) => response.text()).then((text) => (probe.fetched = text), (failure) => (probe.fetched = String(failure)));
`;

describe("the page's content policy", () => {
  let program: Program;
  let server: Server;
  let origin: string;
  beforeAll(async () => {
    server = createServer((request, response) => {
      if (request.url === "/pixel.png") response.writeHead(200, { "Content-Type": "image/png" }).end(pixel);
      else if (request.url === "/ping") response.writeHead(200, { "Content-Type": "text/plain" }).end("pong");
      else response.writeHead(200, { "Content-Type": "text/html" }).end("<p>framed</p>");
    });
    await new Promise<void>((ready) => server.listen(0, "127.0.0.1", ready));
    origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
    program = await startProgram();
  });
  afterAll(async () => {
    await program?.stop();
    if (program) removeFolders(program.folders);
    await new Promise((closed) => server?.close(closed));
  });

  it("runs no inline script, eval or frame, and loads images and connections from any web server", async () => {
    const { driver } = program;
    await driver.executeScript(probeScript, origin);
    const probe = await waitForValue(
      () => driver.executeScript<Probe>("return window.policyProbe"),
      (seen) => Object.keys(seen.images).length === 3 && seen.fetched !== "" && seen.violations.includes("frame-src"),
      { what: "the probe's images, connection and refused frame" },
    );
    expect(probe).toMatchObject({
      inlineRan: false,
      evalOutcome: "EvalError",
      functionOutcome: "EvalError",
      images: { web: 3, data: 3, blob: 3 },
      fetched: "pong",
    });
    expect(probe.violations).toEqual(expect.arrayContaining(["frame-src"]));
  });
});
