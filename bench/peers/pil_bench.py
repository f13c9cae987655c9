"""Pillow on the same work, for bench/peers.sh. Pillow has no Mitchell filter: its BICUBIC (the
support-2 cubic with a = -0.5) is the nearest.
  pil_bench.py (decode PCX LABEL - | shrink PPM LABEL WxH | pipeline PCX LABEL WxH) ...
Prints: tool op size median_us p10_us p90_us reps cpu_median_us."""
import io
import os
import sys
import time

from PIL import Image


def measure(op, size, fn):
    budget = float(os.environ.get("PEERS_BUDGET") or 1.0) * 1e6
    min_reps = int(float(os.environ.get("PEERS_MIN_REPS") or 11))
    fn()
    t0 = time.perf_counter()
    fn()
    estimate = (time.perf_counter() - t0) * 1e6
    reps = min(max(int(budget / estimate) if estimate > 0 else 2001, min_reps), 2001)
    wall, cpu = [], []
    for _ in range(reps):
        w, c = time.perf_counter(), time.process_time()
        fn()
        wall.append((time.perf_counter() - w) * 1e6)
        cpu.append((time.process_time() - c) * 1e6)

    def median(v):
        v = sorted(v)
        n = len(v)
        return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2

    ordered = sorted(wall)
    print("pillow-bicubic\t%s\t%s\t%.1f\t%.1f\t%.1f\t%d\t%.1f"
          % (op, size, median(wall), ordered[reps // 10], ordered[reps * 9 // 10], reps, median(cpu)), flush=True)


def main(args):
    for i in range(0, len(args) - 3, 4):
        op, path, label, target = args[i:i + 4]
        data = open(path, "rb").read()
        if op == "decode":
            def decode():
                image = Image.open(io.BytesIO(data))
                image.load()
            measure(op, label, decode)
            continue
        w, h = (int(v) for v in target.split("x"))
        if op == "shrink":
            picture = Image.open(io.BytesIO(data))
            picture.load()
            measure(op, label + "->" + target, lambda: picture.resize((w, h), Image.BICUBIC))
        elif op == "pipeline":
            measure(op, label + "->" + target,
                    lambda: Image.open(io.BytesIO(data)).convert("RGB").resize((w, h), Image.BICUBIC))


if __name__ == "__main__":
    main(sys.argv[1:])
