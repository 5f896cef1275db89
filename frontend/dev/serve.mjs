// Preview server (development only): serves ../dist on 127.0.0.1 with the in-memory core
// installed as the bridge. `node dev/serve.mjs [--port N]`; port 0 (the default) picks one.

import { build } from "esbuild";
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { dirname, extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(here, "..", "..", "dist");
const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8", ".svg": "image/svg+xml", ".json": "application/json" };

export async function startPreview(port = 0) {
  const mock = await build({
    entryPoints: [join(here, "mock-bridge.ts")],
    bundle: true,
    write: false,
    format: "iife",
    target: "es2020",
    logLevel: "warning",
  });
  const mockScript = mock.outputFiles[0].contents;
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://127.0.0.1").pathname);
    try {
      if (path === "/__dev/mock-bridge.js") return send(res, 200, types[".js"], mockScript);
      const file = path === "/" ? "/index.html" : path;
      const full = normalize(join(dist, file));
      if (!full.startsWith(dist + sep)) return send(res, 404, "text/plain", "not found");
      let body = await readFile(full);
      if (file === "/index.html") {
        // The desktop web view injects the bridge before any page script; so does this.
        body = Buffer.from(body.toString("utf8").replace("<script defer", '<script src="/__dev/mock-bridge.js"></script>\n<script defer'));
      }
      send(res, 200, types[extname(full)] ?? "application/octet-stream", body);
    } catch {
      send(res, 404, "text/plain", "not found");
    }
  });
  await new Promise((ok) => server.listen(port, "127.0.0.1", ok));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

function send(res, status, type, body) {
  res.writeHead(status, { "Content-Type": type, "Cache-Control": "no-store" });
  res.end(body);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const i = process.argv.indexOf("--port");
  const { url } = await startPreview(i > 0 ? Number(process.argv[i + 1]) : 0);
  console.log(`preview at ${url} (try ?lang=zh, ?signedIn=0, ?configured=0, ?offline=1, ?theme=dark)`);
}
