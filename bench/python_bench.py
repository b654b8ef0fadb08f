#!/usr/bin/env python3
# thinlab.thin beside scikit-image's skeletonize and thin on one 4000 x 4000 line drawing,
# in one process, figures as ratios to skeletonize. Run: make bench-python.
import argparse
import time

import numpy as np
import skimage.morphology

import thinlab


def line_drawing(side, seed=7):
    """Dark strokes 2-12 px wide (lines and rings) on light, noisy paper: a uint8 gray image."""
    rng = np.random.default_rng(seed)
    ink = np.zeros((side, side), bool)
    for _ in range(side // 8):
        r0, c0 = rng.uniform(0, side, 2)
        angle, length = rng.uniform(0, np.pi), rng.uniform(side / 40, side / 6)
        r1, c1 = r0 + length * np.sin(angle), c0 + length * np.cos(angle)
        half = rng.uniform(1, 6)
        top, bottom = int(max(min(r0, r1) - half, 0)), int(min(max(r0, r1) + half + 1, side))
        left, right = int(max(min(c0, c1) - half, 0)), int(min(max(c0, c1) + half + 1, side))
        if top >= bottom or left >= right:
            continue
        rows, columns = np.mgrid[top:bottom, left:right]
        t = np.clip(((rows - r0) * (r1 - r0) + (columns - c0) * (c1 - c0)) / length**2, 0, 1)
        near = np.hypot(rows - r0 - t * (r1 - r0), columns - c0 - t * (c1 - c0)) <= half
        ink[top:bottom, left:right] |= near
    for _ in range(side // 100):
        r, c, radius = *rng.uniform(0, side, 2), rng.uniform(10, side / 20)
        half = rng.uniform(1, 6)
        top, left = int(max(r - radius - half, 0)), int(max(c - radius - half, 0))
        bottom, right = int(min(r + radius + half + 1, side)), int(min(c + radius + half + 1, side))
        rows, columns = np.mgrid[top:bottom, left:right]
        ink[top:bottom, left:right] |= np.abs(np.hypot(rows - r, columns - c) - radius) <= half
    paper = rng.normal(225, 14, (side, side))
    return np.clip(np.where(ink, 40 + rng.normal(0, 14, (side, side)), paper), 0, 255).astype(np.uint8)


def best_time(call, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--side", type=int, default=4000)
    parser.add_argument("--repeats", type=int, default=3)
    arguments = parser.parse_args()

    gray = line_drawing(arguments.side)
    ink = gray < 128
    print(f"{arguments.side} x {arguments.side} drawing, {ink.mean():.1%} ink; best of "
          f"{arguments.repeats}; ratio: time / skimage skeletonize's time, speed-up: its inverse")

    baseline = best_time(lambda: skimage.morphology.skeletonize(ink), arguments.repeats)
    rows = [("skimage.morphology.skeletonize", baseline),
            ("skimage.morphology.thin", best_time(lambda: skimage.morphology.thin(ink), arguments.repeats)),
            ("ink.copy() (memory speed)", best_time(ink.copy, arguments.repeats))]
    wanted = ["zhang-suen"] + [name for name in thinlab.schemes() if name != "zhang-suen"]
    for name in wanted:
        if name not in thinlab.schemes():
            print(f"  ({name} is not among thinlab's schemes in this build)")
            continue
        for threads in (1, 0):
            label = f'thinlab.thin(ink, "{name}", threads={threads})'
            try:
                seconds = best_time(lambda: thinlab.thin(ink, name, threads=threads), arguments.repeats)
            except thinlab.Error as error:
                print(f"  ({label}: {error})")
                break
            rows.append((label, seconds))
    print(f"  {'':50s} {'ratio':>8s} {'speed-up':>9s}")
    for label, seconds in rows:
        print(f"  {label:50s} {seconds / baseline:8.4f} {baseline / seconds:9.2f}   "
              f"({seconds * 1000:.1f} ms)")
    if "zhang-suen" in thinlab.schemes():
        # Both follow Zhang and Suen's rules, with their own details, so some pixels differ.
        ours, theirs = thinlab.thin(ink, "zhang-suen"), skimage.morphology.skeletonize(ink)
        print(f"  zhang-suen: {ours.sum()} skeleton pixels, skeletonize: {theirs.sum()}, "
              f"differing: {(ours != theirs).sum()}")


if __name__ == "__main__":
    main()
