// Builds the front end into ../dist: index.html, one hashed script and one hashed style sheet
// under assets/, the app mark, and build-report.json describing every file.

import { build } from "esbuild";
import { createHash } from "node:crypto";
import { mkdir, readFile, readdir, rm, stat, writeFile, copyFile } from "node:fs/promises";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(here, "..", "dist");

// WebKitGTK 2.40+ (the desktop web view) and current Chromium (the end-to-end tests).
const target = ["es2020", "safari15", "chrome100"];

async function main() {
  await rm(out, { recursive: true, force: true });
  await mkdir(join(out, "assets"), { recursive: true });

  const result = await build({
    entryPoints: { app: join(here, "src/main.ts"), style: join(here, "src/styles.css") },
    outdir: join(out, "assets"),
    entryNames: "[name]-[hash]",
    bundle: true,
    minify: true,
    format: "iife",
    target,
    legalComments: "none",
    metafile: true,
    logLevel: "warning",
  });

  const outputs = Object.keys(result.metafile.outputs).map((p) => resolve(p));
  const script = outputs.find((p) => p.endsWith(".js"));
  const style = outputs.find((p) => p.endsWith(".css"));
  if (!script || !style || outputs.length !== 2) {
    throw new Error(`expected one script and one style sheet, got: ${outputs.join(", ")}`);
  }
  const url = (p) => "/" + relative(out, p).split(sep).join("/");

  const html = `<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'">
<title>Ardun</title>
<link rel="icon" href="/app-mark.svg" type="image/svg+xml">
<link rel="stylesheet" href="${url(style)}">
<script defer src="${url(script)}"></script>
</head>
<body>
<div id="app"></div>
</body>
</html>
`;
  await writeFile(join(out, "index.html"), html);
  await copyFile(join(here, "public/app-mark.svg"), join(out, "app-mark.svg"));

  const files = [];
  for (const path of await listFiles(out)) {
    const bytes = await readFile(path);
    files.push({
      path: url(path),
      bytes: bytes.length,
      sha256: createHash("sha256").update(bytes).digest("hex"),
    });
  }
  files.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  const report = {
    entry: "/index.html",
    script: url(script),
    style: url(style),
    image: "/app-mark.svg",
    total_bytes: files.reduce((n, f) => n + f.bytes, 0),
    files,
  };
  await writeFile(join(out, "build-report.json"), JSON.stringify(report, null, 2) + "\n");
  if (!process.env.npm_config_loglevel || process.env.npm_config_loglevel !== "silent") {
    for (const f of files) console.log(`${String(f.bytes).padStart(8)}  ${f.path}`);
  }
}

async function listFiles(dir) {
  const found = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) found.push(...(await listFiles(path)));
    else if ((await stat(path)).isFile()) found.push(path);
  }
  return found;
}

main().catch((err) => {
  console.error(`frontend build failed: ${err.message ?? err}`);
  process.exit(1);
});
