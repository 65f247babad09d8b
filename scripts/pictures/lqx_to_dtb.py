#!/usr/bin/python3
"""Draws lqx-to-dtb.gif, the picture of the "Mapping in progress..." window:
a letter travelling from a stack of mails into a database cylinder.

Run: /usr/bin/python3 scripts/pictures/lqx_to_dtb.py resources/programfolder/lqx-to-dtb.gif
Only the standard library: the GIF and its LZW coding are written here."""
import struct
import sys

W, H = 160, 64
# palette index -> RGB
PALETTE = [
    (212, 208, 200),  # 0 background: transparent, the page shows through
    (0, 0, 0),        # 1 outline
    (255, 255, 255),  # 2 paper
    (200, 40, 40),    # 3 seal red
    (70, 110, 170),   # 4 database blue
    (120, 160, 215),  # 5 database light
    (40, 70, 120),    # 6 database dark
    (230, 190, 60),   # 7 trail
]


def blank():
    return [[0] * W for _ in range(H)]


def rect(img, x0, y0, x1, y1, c):
    for y in range(max(0, y0), min(H, y1 + 1)):
        for x in range(max(0, x0), min(W, x1 + 1)):
            img[y][x] = c


def line(img, x0, y0, x1, y1, c):
    dx, dy = abs(x1 - x0), -abs(y1 - y0)
    sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
    err = dx + dy
    while True:
        if 0 <= x0 < W and 0 <= y0 < H:
            img[y0][x0] = c
        if x0 == x1 and y0 == y1:
            break
        e2 = 2 * err
        if e2 >= dy:
            err += dy
            x0 += sx
        if e2 <= dx:
            err += dx
            y0 += sy


def ellipse(img, cx, cy, rx, ry, fill, outline):
    for y in range(cy - ry - 1, cy + ry + 2):
        for x in range(cx - rx - 1, cx + rx + 2):
            if not (0 <= x < W and 0 <= y < H):
                continue
            d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
            if d <= 1.0:
                img[y][x] = fill
            if 0.80 <= d <= 1.15:
                img[y][x] = outline


def envelope(img, x, y, w=22, h=15):
    rect(img, x, y, x + w, y + h, 2)
    line(img, x, y, x + w, y, 1)
    line(img, x, y + h, x + w, y + h, 1)
    line(img, x, y, x, y + h, 1)
    line(img, x + w, y, x + w, y + h, 1)
    line(img, x, y, x + w // 2, y + h // 2, 1)
    line(img, x + w, y, x + w // 2, y + h // 2, 1)
    rect(img, x + w // 2 - 1, y + h // 2, x + w // 2 + 1, y + h // 2 + 2, 3)


def database(img, cx, top, rx=18, ry=6, height=34):
    rect(img, cx - rx, top, cx + rx, top + height, 4)
    for x in (cx - rx, cx + rx):
        line(img, x, top, x, top + height, 1)
    ellipse(img, cx, top + height, rx, ry, 6, 1)
    rect(img, cx - rx + 1, top, cx + rx - 1, top + height - 1, 4)
    for band in (top + 11, top + 22):
        for x in range(cx - rx + 1, cx + rx):
            t = ((x - cx) / rx) ** 2
            y = band + int(ry * (1 - t) ** 0.5)
            if 0 <= y < H:
                img[y][x] = 6
    ellipse(img, cx, top, rx, ry, 5, 1)


def frame(step, steps):
    img = blank()
    # the stack of mails on the left
    envelope(img, 6, 30)
    envelope(img, 10, 26)
    envelope(img, 14, 22)
    database(img, 132, 16)
    # the travelling letter: left to right along an arc
    start, end = 30, 104
    x = start + (end - start) * step // (steps - 1)
    arc = int(14 * (1 - ((2 * step / (steps - 1)) - 1) ** 2))
    y = 22 - arc
    for tx in range(start, x, 6):
        ty = 22 - int(14 * (1 - ((2 * (tx - start) / (end - start)) - 1) ** 2)) + 8
        rect(img, tx, ty, tx + 1, ty + 1, 7)
    envelope(img, x, y)
    return img


def lzw(pixels, min_size=8):
    clear, eoi = 1 << min_size, (1 << min_size) + 1
    codes = []  # (code, width)
    width = min_size + 1
    table = {(i,): i for i in range(clear)}
    next_code = eoi + 1
    codes.append((clear, width))
    current = ()
    for p in pixels:
        grown = current + (p,)
        if grown in table:
            current = grown
            continue
        codes.append((table[current], width))
        if next_code < 4096:
            table[grown] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            codes.append((clear, width))
            table = {(i,): i for i in range(clear)}
            next_code = eoi + 1
            width = min_size + 1
        current = (p,)
    if current:
        codes.append((table[current], width))
    codes.append((eoi, width))
    out, acc, bits = bytearray(), 0, 0
    for c, w in codes:
        acc |= c << bits
        bits += w
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def gif(frames, delay_cs):
    table = PALETTE + [(0, 0, 0)] * (256 - len(PALETTE))
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", W, H, 0xF7, 0, 0)  # global table of 256 colours
    for rgb in table:
        out += bytes(rgb)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for img in frames:
        out += b"\x21\xF9\x04" + struct.pack("<BHB", 0x09, delay_cs, 0) + b"\x00"  # cleared between frames, index 0 transparent
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, W, H, 0)
        out.append(8)
        out += sub_blocks(lzw([p for row in img for p in row]))
    out += b"\x3B"
    return bytes(out)


def main():
    steps = 8
    frames = [frame(i, steps) for i in range(steps)]
    with open(sys.argv[1], "wb") as f:
        f.write(gif(frames, 15))


if __name__ == "__main__":
    main()
