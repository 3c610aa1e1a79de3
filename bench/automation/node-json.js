// Node's reference for the automation file benchmark, on the same file: the time and peak memory
// of JSON.stringify and a write of a parsed project, or of a read and JSON.parse of it. Prints
// {"ms": <time>, "peak_mb": <most resident memory above what the process held before>}.
//   node node-json.js stringify <project file> <file to write>
//   node node-json.js parse <project file>
"use strict";
const fs = require ("fs");

const residentMb = (field) =>
{
    const line = fs.readFileSync ("/proc/self/status", "utf8").split ("\n").find (l => l.startsWith (field));
    return parseInt (line.slice (field.length), 10) / 1024;
};

const measure = (work) =>
{
    const before = residentMb ("VmRSS:");
    fs.writeFileSync ("/proc/self/clear_refs", "5"); // the peak from here on
    const start = process.hrtime.bigint();
    work();
    const ms = Number (process.hrtime.bigint() - start) / 1e6;
    return { ms, peak_mb: residentMb ("VmHWM:") - before };
};

const [mode, file, target] = process.argv.slice (2);
let result;

if (mode === "stringify")
{
    const project = JSON.parse (fs.readFileSync (file, "utf8"));
    result = measure (() => fs.writeFileSync (target, JSON.stringify (project)));
    fs.unlinkSync (target);
}
else
{
    result = measure (() => JSON.parse (fs.readFileSync (file, "utf8")));
}

console.log (JSON.stringify (result));
