"""The table of bench/peers.sh: every measurement's best round, ours beside the peers, and the
issue's goals checked against it.
  table.py LINES ROUNDS
LINES holds: round tool op size median_us p10_us p90_us reps cpu_us [note]."""
import sys


def main(path, rounds):
    rows = [line.rstrip("\n").split("\t") for line in open(path) if line.strip()]
    base = {}  # (round, op) -> start-up of netpbm's programs
    for r in rows:
        if r[1] == "netpbm-base" and r[4] != "FAILED":
            base[(r[0], r[2])] = (float(r[4]), float(r[8]))
    best = {}  # (op, size, tool) -> (wall, cpu, note)
    for r in rows:
        rnd, tool, op, size, median = r[:5]
        if tool == "netpbm-base" or median == "FAILED":
            continue
        wall, cpu = float(median), float(r[8]) if r[8] != "-" else float("nan")
        note = r[9] if len(r) > 9 else ""
        if op == "pipeline" and tool.startswith(("libvips", "sharp")):
            note = "no PCX reader: the shrink alone, from pixels in memory"
        if tool == "netpbm":
            b = base.get((rnd, op), (0.0, 0.0))
            wall, cpu = wall - b[0], cpu - b[1]
            note = "whole process less start-up (%.0f us)" % b[0]
        key = (op, size, tool)
        if key not in best or wall < best[key][0]:
            best[key] = (wall, cpu, note)

    order = ["decode", "shrink", "pipeline", "preview-process", "thumbnail-folder", "start", "first-call",
             "window-start"]
    groups = sorted({(op, size) for op, size, _ in best}, key=lambda g: (order.index(g[0]) if g[0] in order else 9, g))
    print("Best of %s rounds; medians in microseconds; 'x' = the tool's time / ours (above 1: ours is faster)." % rounds)
    print("Goals are judged on CPU time: on a shared machine wall time also counts the waits for a core.")
    ratios = {}  # (op, size) -> the fastest peer's (wall, cpu) over ours
    ratios_avx2 = {}  # the same over ours on the AVX2 kernels alone
    for op, size in groups:
        tools = sorted((t for o, s, t in best if (o, s) == (op, size)), key=lambda t: best[(op, size, t)][0])
        ours = best.get((op, size, "vantorel"))
        print("\n%s %s" % (op, size))
        print("  %-20s %12s %12s %8s %8s  %s" % ("tool", "wall", "cpu", "x wall", "x cpu", ""))
        for t in tools:
            wall, cpu, note = best[(op, size, t)]
            xw = "%.1f" % (wall / ours[0]) if ours and ours[0] > 0 else "-"
            xc = "%.1f" % (cpu / ours[1]) if ours and ours[1] > 0 and cpu == cpu else "-"
            print("  %-20s %12.1f %12.1f %8s %8s  %s" % (t, wall, cpu, xw, xc, note))
        peers = [best[(op, size, t)] for t in tools if not t.startswith("vantorel")]
        for mine, into in [(ours, ratios), (best.get((op, size, "vantorel-avx2")), ratios_avx2)]:
            if mine and peers:
                fastest = min(peers, key=lambda p: p[0])
                into[(op, size)] = (fastest[0] / mine[0], min(p[1] for p in peers) / mine[1])

    print("\nGoals")
    def goal(text, met):
        print("  [%s] %s" % ("met" if met else "NOT met", text))
    for kernels, table in [("every kernel set", ratios), ("AVX2 kernels alone", ratios_avx2)]:
        for key in [("shrink", "640x480->320x240"), ("shrink", "640x400->300x200"),
                    ("pipeline", "640x480-8bit->320x240"), ("pipeline", "640x400-8bit->300x200")]:
            if key in table:
                w, c = table[key]
                goal("%s %s, %s: the fastest peer takes %.1fx our CPU time, %.1fx our wall time (goal 8x)"
                     % (key + (kernels, c, w)), c >= 8)
    folder = ("thumbnail-folder", "500x640x480->256")
    theirs = best.get(folder + ("convert",))
    mine = best.get(folder + ("vantorel",))
    if theirs and not mine:
        print("  [skipped] 500 cockpits thumbnailed at 256 px one process each: no thumbnail command"
              " (convert takes %.0f us CPU, %.0f us wall)" % (theirs[1], theirs[0]))
    elif theirs and mine:
        goal("500 cockpits thumbnailed at 256 px one process each: convert takes %.1fx our CPU time, %.1fx our"
             " wall time (%.0f us against %.0f us CPU; goal 8x)"
             % (theirs[1] / mine[1], theirs[0] / mine[0], mine[1], theirs[1]), theirs[1] / mine[1] >= 8)
    for op in ["shrink", "pipeline"]:
        large = (op, ("5120x3840" if op == "shrink" else "5120x3840-8bit") + "->320x240")
        sharp2, mine = best.get(large + ("sharp-2t",)), best.get(large + ("vantorel",))
        if sharp2 and mine:
            text = "%s %s: sharp with two threads takes %.1fx our wall time (%.0f us against %.0f us)" % (
                large + (sharp2[0] / mine[0], mine[0], sharp2[0]))
            if op == "shrink":
                goal(text + " (goal 2x)", sharp2[0] / mine[0] >= 2)
            else:
                print("  [info] " + text)
    true, start = best.get(("start", "process", "true")), best.get(("start", "process", "vantorel"))
    preview = best.get(("preview-process", "640x480", "vantorel"))
    if true and start:
        print("  [reported] a fresh process: /bin/true %.0f us CPU, %.0f us wall, %s; vantorel-cli --version"
              " %.0f us CPU, %.0f us wall, %s%s" % (true[1], true[0], true[2], start[1], start[0], start[2],
                                                   "; vantorel-cli preview %.0f us CPU, %.0f us wall, %s"
                                                   % (preview[1], preview[0], preview[2]) if preview else ""))
    if ("preview-process", "640x480") in ratios:
        w, c = ratios[("preview-process", "640x480")]
        goal("vantorel-cli preview, whole process: convert takes %.1fx our CPU time, %.1fx our wall time (goal 6x)"
             % (c, w), c >= 6)
    first = best.get(("first-call", "640x480-8bit->320x240", "vantorel"))
    if first:
        goal("first preview in a fresh process, 640x480: %.0f us CPU (goal under 1500; %s)" % (first[1], first[2]),
             first[1] < 1500)
    large = best.get(("first-call", "5120x3840-8bit->320x240", "vantorel"))
    if large:
        peak = float(large[2].split("peak ")[1].split(" MB")[0])
        goal("5120x3840 -> 320x240 in a fresh process: peak %.1f MB (goal under 30), %.0f us CPU" % (peak, large[1]),
             peak < 30)
    window = best.get(("window-start", "offscreen-svga-sample", "vantorel"))
    if window:
        goal("window start to first frame, offscreen: %.0f us CPU (goal under 60000)" % window[1], window[1] < 60000)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
