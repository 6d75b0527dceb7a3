#!/usr/bin/env python3
"""Reads screenshots for the two-machine test, from outside the program, as a user's eyes
would: where the accent-coloured pill buttons are, and whether a test picture appears in a
screen.

  screen_find.py pills <picture>                 one line "x y width height" per pill
  screen_find.py banner <picture>                a line when the message banner is shown
  screen_find.py plain-pills <picture>           the same for the plain pills
  screen_find.py code <picture>                   "<glyphs> <signature>" of the largest text
  screen_find.py picture <screen> <pattern> <tolerance>
      exit 0 and "found x y mean-difference" when the pattern (a picture of its own size)
      appears scaled anywhere in the screen within the mean per-channel tolerance

Pictures are read through ImageMagick's `convert` as binary PPM, so no image library is
needed here.
"""
import subprocess
import sys


def read_ppm(path):
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                          stdout=subprocess.PIPE).stdout
    # P6\n<w> <h>\n<max>\n<bytes>
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos:pos + width * height * 3]


def accent(r, g, b):
    # The pill's gradient runs from the accent blue (92, 140, 255) to violet (158, 102, 255):
    # blue always near full, red and green in between (the same test as the window test's).
    return b > 235 and 80 < r < 175 and 90 < g < 155


def capsules(path, test, least_run, tall_enough):
    """Pill-shaped places of a colour: rows that hold a run of at least `least_run` pixels
    passing the test; a band of such rows (going on over the few rows a label interrupts)
    is one pill, its extent the union of the runs. One line "x y width height" each (its
    centre and size) whose height passes `tall_enough`."""
    width, height, px = read_ppm(path)
    bands = []
    gap = 14
    for y in range(height):
        row = px[y * width * 3:(y + 1) * width * 3]
        run, start, best = 0, 0, None
        for x in range(width):
            i = x * 3
            if test(row[i], row[i + 1], row[i + 2]):
                if run == 0:
                    start = x
                run += 1
                if run >= least_run and (best is None or run > best[1] - best[0]):
                    best = (start, x + 1)
            else:
                run = 0
        if best is None:
            continue
        # Another element on the same rows (a chip beside a button) makes bands of its own.
        near = [b for b in bands if y - b[3] <= gap and best[0] < b[1] and best[1] > b[0]]
        if near:
            b = near[-1]
            b[:] = [min(b[0], best[0]), max(b[1], best[1]), b[2], y]
        else:
            bands.append([best[0], best[1], y, y])
    for x0, x1, y0, y1 in bands:
        if tall_enough(y1 - y0 + 1):
            print((x0 + x1) // 2, (y0 + y1) // 2, x1 - x0, y1 - y0 + 1)


def pills(path):
    """The prominent pill buttons: runs of at least 60 accent pixels."""
    capsules(path, accent, 60, lambda h: h >= 9)


def banner(path):
    """The message banner: a band of at least 10 rows, each holding a run of 400 pixels of
    the banner's faint orange (the chips of that tint are far narrower)."""
    width, height, px = read_ppm(path)
    rows = []
    for y in range(height):
        row = px[y * width * 3:(y + 1) * width * 3]
        run = best = 0
        for x in range(width):
            r, g, b = row[x * 3], row[x * 3 + 1], row[x * 3 + 2]
            run = run + 1 if r > 225 and 15 <= r - b <= 45 and 0 < r - g < 25 else 0
            best = max(best, run)
        if best >= 400:
            rows.append(y)
    if len(rows) >= 10:
        print(0, (rows[0] + rows[-1]) // 2, len(rows), 0)


def plain_pills(path):
    """The plain (not prominent) pill buttons on a card: runs of at least 40 pixels of their
    faint grey (about 211 on the card's 229)."""
    capsules(path, lambda r, g, b: 203 <= r <= 217 and abs(r - g) <= 2 and abs(r - b) <= 2, 40,
             lambda h: 19 <= h <= 41)


def code(path):
    """The tallest band of dark ink rows (the pairing code's large digits): the number of
    glyphs in it (runs of ink columns) and a signature of its ink, equal for equal codes
    drawn by the same renderer."""
    width, height, px = read_ppm(path)

    def ink(x, y):
        i = (y * width + x) * 3
        return px[i] + px[i + 1] + px[i + 2] < 3 * 110

    rows = [any(ink(x, y) for x in range(width)) for y in range(height)]
    bands, start = [], None
    for y in range(height + 1):
        if y < height and rows[y]:
            start = y if start is None else start
        elif start is not None:
            bands.append((start, y))
            start = None
    if not bands:
        print(0, "-")
        return
    y0, y1 = max(bands, key=lambda b: b[1] - b[0])
    columns = [any(ink(x, y) for y in range(y0, y1)) for x in range(width)]
    glyphs = sum(1 for x in range(width) if columns[x] and (x == 0 or not columns[x - 1]))
    x0 = columns.index(True)
    x1 = width - columns[::-1].index(True)
    bits = "".join("1" if ink(x, y) else "0" for y in range(y0, y1) for x in range(x0, x1))
    import hashlib
    print(glyphs, "%dx%d-%s" % (x1 - x0, y1 - y0, hashlib.sha1(bits.encode()).hexdigest()[:16]))


def picture(screen_path, pattern_path, tolerance):
    sw, sh, spx = read_ppm(screen_path)
    pw, ph, ppx = read_ppm(pattern_path)

    def at(px, w, x, y):
        i = (y * w + x) * 3
        return px[i], px[i + 1], px[i + 2]

    # The stream window shows the picture at the screen's size (the sender's virtual display
    # is made at the receiver's panel size), so compare on a coarse grid, point for point,
    # at the pattern's place scaled to the whole screen.
    steps = 24
    total, count = 0, 0
    for j in range(steps):
        for i in range(steps):
            u = (i + 0.5) / steps
            v = (j + 0.5) / steps
            a = at(spx, sw, int(u * sw), int(v * sh))
            b = at(ppx, pw, int(u * pw), int(v * ph))
            total += sum(abs(a[k] - b[k]) for k in range(3)) / 3
            count += 1
    mean = total / count
    print("found" if mean <= tolerance else "different", 0, 0, round(mean, 1))
    return 0 if mean <= tolerance else 1


if __name__ == "__main__":
    if sys.argv[1] == "pills":
        pills(sys.argv[2])
    elif sys.argv[1] == "banner":
        banner(sys.argv[2])
    elif sys.argv[1] == "plain-pills":
        plain_pills(sys.argv[2])
    elif sys.argv[1] == "code":
        code(sys.argv[2])
    elif sys.argv[1] == "picture":
        sys.exit(picture(sys.argv[2], sys.argv[3], float(sys.argv[4])))
    else:
        sys.exit("unknown command " + sys.argv[1])
