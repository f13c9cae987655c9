// sharp (npm) on the same work, for bench/peers.sh: the shrink of a 24-bit picture held in memory
// with kernel "mitchell" to exactly the size asked, the result as raw pixels in memory, with
// sharp's cache off and THREADS libvips threads. sharp has no PCX reader, so its pipeline row is
// the same shrink from the pixels in memory: no decode at all.
//   node sharp_bench.mjs MODULES THREADS (shrink PPM LABEL WxH | pipeline PPM LABEL WxH) ...
// MODULES is the node_modules folder that holds sharp. The timing rule is bench/peers/timing.h's,
// in this process: two warm-up runs (the second sizes the count), about PEERS_BUDGET seconds of
// repetitions, at least PEERS_MIN_REPS and at most 2001. CPU time is the whole process's, so the
// worker threads count.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

const [modules, threadsArg, ...jobs] = process.argv.slice(2);
const sharp = createRequire(path.join(path.resolve(modules), "index.js"))("sharp");
const threads = Number(threadsArg);
sharp.cache(false);
sharp.concurrency(threads);
const tool = `sharp-${threads}t`;

function env(name, fallback) {
  const s = process.env[name];
  return s ? Number(s) : fallback;
}

// A binary PPM (P6, maxval 255): its size and its pixels, red, green, blue.
function readPpm(file) {
  const data = readFileSync(file);
  const header = data.subarray(0, 64).toString("latin1").match(/^P6\s+(\d+)\s+(\d+)\s+(\d+)\s/);
  if (!header || header[3] !== "255") return null;
  const width = Number(header[1]);
  const height = Number(header[2]);
  const start = header[0].length;
  return { width, height, pixels: data.subarray(start, start + width * height * 3) };
}

function median(values) {
  const v = [...values].sort((a, b) => a - b);
  const n = v.length;
  return n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const nowUs = () => Number(process.hrtime.bigint()) / 1e3;
const cpuUs = () => {
  const u = process.cpuUsage();
  return u.user + u.system;
};

async function measure(op, size, fn) {
  const budget = env("PEERS_BUDGET", 1.0) * 1e6;
  const minReps = Math.trunc(env("PEERS_MIN_REPS", 11));
  if (!(await fn().catch(() => false))) {
    console.log(`${tool}\t${op}\t${size}\tFAILED\t-\t-\t0\t-`);
    return;
  }
  const t0 = nowUs();
  await fn();
  const estimate = nowUs() - t0;
  const reps = Math.min(Math.max(estimate > 0 ? Math.trunc(budget / estimate) : 2001, minReps), 2001);
  const wall = [];
  const cpu = [];
  for (let i = 0; i < reps; ++i) {
    const w = nowUs();
    const c = cpuUs();
    await fn();
    wall.push(nowUs() - w);
    cpu.push(cpuUs() - c);
  }
  const ordered = [...wall].sort((a, b) => a - b);
  const line = [tool, op, size, median(wall).toFixed(1), ordered[Math.trunc(reps / 10)].toFixed(1),
                ordered[Math.trunc((reps * 9) / 10)].toFixed(1), reps, median(cpu).toFixed(1)];
  console.log(line.join("\t"));
}

for (let i = 0; i + 3 < jobs.length; i += 4) {
  const [op, file, label, target] = jobs.slice(i, i + 4);
  const picture = readPpm(file);
  const [width, height] = target.split("x").map(Number);
  if (!picture || !width || !height) continue;
  const raw = { width: picture.width, height: picture.height, channels: 3 };
  const shrink = async () => {
    const { info } = await sharp(picture.pixels, { raw })
      .resize(width, height, { fit: "fill", kernel: "mitchell" })
      .raw()
      .toBuffer({ resolveWithObject: true });
    return info.width === width && info.height === height;
  };
  await measure(op, `${label}->${target}`, shrink);
}
