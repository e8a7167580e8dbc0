// Validates every bundle named on the command line with the Khronos glTF validator and
// fails when any reports an error. Usage: node validate.mjs FILE...
import { readFile } from "node:fs/promises";
import path from "node:path";
import validator from "gltf-validator";

let failed = 0;
const files = process.argv.slice(2);
if (files.length === 0) {
  console.error("no bundles given");
  process.exit(2);
}
for (const file of files) {
  const bytes = new Uint8Array(await readFile(file));
  let report;
  try {
    report = await validator.validateBytes(bytes, {
      uri: path.basename(file),
      maxIssues: 0,
      externalResourceFunction: () => Promise.reject(new Error("bundles carry no external files")),
    });
  } catch (e) {
    console.error(`${file}: validator could not read it: ${e}`);
    failed++;
    continue;
  }
  const { numErrors, numWarnings, numInfos, messages } = report.issues;
  console.log(`${file}: ${numErrors} errors, ${numWarnings} warnings, ${numInfos} infos`);
  for (const m of messages) {
    if (m.severity <= 1) {
      const kind = m.severity === 0 ? "error" : "warning";
      console.log(`  ${kind} ${m.code} at ${m.pointer ?? ""}: ${m.message}`);
    }
  }
  if (numErrors > 0) failed++;
}
console.log(`${files.length - failed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
