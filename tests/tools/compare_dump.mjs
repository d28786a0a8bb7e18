#!/usr/bin/env node
// Compares `jet dump FILE` with the oracle's dump of the same file, as parsed
// JSON. Usage:
//   node compare_dump.mjs JET_BIN ORACLE_DIR FILE [--password PW] [--exceptions FILE.json]
// Exit 0: equal (apart from listed exceptions); 1: different (the first
// differences are printed); 77: skipped (oracle or file missing).
//
// An exceptions file maps a corpus file name to a list of
// {"table", "row", "column", "ours", "oracle", "evidence"} entries: places
// where the oracle is wrong and our value is the one the file's bytes hold.
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { basename, join } from "node:path";

const [jetBin, oracleDir, file, ...rest] = process.argv.slice(2);
let password = null;
let exceptionsFile = null;
for (let i = 0; i < rest.length; i++) {
  if (rest[i] === "--password") password = rest[++i];
  else if (rest[i] === "--exceptions") exceptionsFile = rest[++i];
}
const oracle = join(oracleDir ?? "", "dump.mjs");
if (!file || !existsSync(file) || !existsSync(oracle) || !existsSync(join(oracleDir, "node_modules"))) {
  console.log(`SKIP: oracle (${oracle}) or file (${file}) missing`);
  process.exit(77);
}

function run(cmd, args) {
  const r = spawnSync(cmd, args, { encoding: "utf8", maxBuffer: 1 << 30, env: { ...process.env, TZ: "UTC" } });
  if (r.status !== 0) {
    console.log(`${cmd} ${args.join(" ")} failed (${r.status}): ${r.stderr}`);
    process.exit(1);
  }
  return JSON.parse(r.stdout);
}

const ours = run(jetBin, [...(password !== null ? ["--password", password] : []), "dump", file]);
const theirs = run(process.execPath, [oracle, file]);

const exceptions = exceptionsFile
  ? (JSON.parse(readFileSync(exceptionsFile, "utf8"))[basename(file)] ?? [])
  : [];
const canon = (v) => JSON.stringify(v);
const problems = [];
function note(msg) {
  if (problems.length < 20) problems.push(msg);
  else if (problems.length === 20) problems.push("...");
}

if (ours.format !== theirs.format) note(`format: ours ${ours.format}, oracle ${theirs.format}`);
const ourNames = ours.tables.map((t) => t.name);
const theirNames = theirs.tables.map((t) => t.name);
if (canon(ourNames) !== canon(theirNames)) note(`tables: ours ${canon(ourNames)}, oracle ${canon(theirNames)}`);
for (const t of theirs.tables) {
  const o = ours.tables.find((x) => x.name === t.name);
  if (!o) continue;
  if (canon(o.columns) !== canon(t.columns)) note(`${t.name}: columns ours ${canon(o.columns)}, oracle ${canon(t.columns)}`);
  if (o.rows.length !== t.rows.length) note(`${t.name}: ${o.rows.length} rows, oracle ${t.rows.length}`);
  const n = Math.min(o.rows.length, t.rows.length);
  for (let r = 0; r < n; r++) {
    for (let c = 0; c < t.columns.length; c++) {
      const a = o.rows[r][c], b = t.rows[r][c];
      if (canon(a) === canon(b)) continue;
      const col = t.columns[c].name;
      const ex = exceptions.find((e) => e.table === t.name && e.row === r && e.column === col
        && canon(e.ours) === canon(a) && canon(e.oracle) === canon(b));
      if (ex) continue;
      note(`${t.name} row ${r} column ${col}: ours ${canon(a)?.slice(0, 200)}, oracle ${canon(b)?.slice(0, 200)}`);
    }
  }
}
if (problems.length) {
  console.log(`${basename(file)}: dump differs from the oracle:\n  ` + problems.join("\n  "));
  process.exit(1);
}
console.log(`${basename(file)}: ${theirs.tables.length} tables equal to the oracle`);
