#!/usr/bin/python3
"""Draws otl-to-lqx.gif, the picture of the fetch window: a letter travelling
from the mail program's inbox tray to the program's card of contacts.

Run: /usr/bin/python3 scripts/pictures/otl_to_lqx.py resources/programfolder/otl-to-lqx.gif
Shares the drawing and GIF writing of lqx_to_dtb.py (same size and colours)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lqx_to_dtb as pic  # noqa: E402


def tray(img, x, y, w=34, h=14):
    # an inbox tray: a blue box open at the top with a dark rim
    pic.rect(img, x, y, x + w, y + h, 4)
    pic.rect(img, x + 3, y, x + w - 3, y + 4, 5)
    for (x0, y0, x1, y1) in ((x, y, x, y + h), (x + w, y, x + w, y + h), (x, y + h, x + w, y + h),
                             (x, y, x + 3, y), (x + w - 3, y, x + w, y)):
        pic.line(img, x0, y0, x1, y1, 1)


def card(img, x, y, w=30, h=36):
    # a contact card with ruled lines and a quill across it
    pic.rect(img, x, y, x + w, y + h, 2)
    for (x0, y0, x1, y1) in ((x, y, x + w, y), (x, y + h, x + w, y + h), (x, y, x, y + h), (x + w, y, x + w, y + h)):
        pic.line(img, x0, y0, x1, y1, 1)
    for row in range(y + 8, y + h - 4, 6):
        pic.line(img, x + 4, row, x + w - 10, row, 6)
    pic.line(img, x + w - 6, y + h - 6, x + w + 8, y - 6, 1)
    for i in range(8):
        pic.line(img, x + w - 2 + i, y + h - 14 - i * 2, x + w + 8, y - 6, 7)


def frame(step, steps):
    img = pic.blank()
    tray(img, 6, 34)
    pic.envelope(img, 12, 26)
    card(img, 118, 18)
    start, end = 30, 96
    x = start + (end - start) * step // (steps - 1)
    arc = int(14 * (1 - ((2 * step / (steps - 1)) - 1) ** 2))
    y = 24 - arc
    for tx in range(start, x, 6):
        ty = 24 - int(14 * (1 - ((2 * (tx - start) / (end - start)) - 1) ** 2)) + 8
        pic.rect(img, tx, ty, tx + 1, ty + 1, 7)
    pic.envelope(img, x, y)
    return img


def main():
    steps = 8
    frames = [frame(i, steps) for i in range(steps)]
    with open(sys.argv[1], "wb") as f:
        f.write(pic.gif(frames, 15))


if __name__ == "__main__":
    main()
