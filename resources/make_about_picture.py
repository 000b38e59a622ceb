#!/usr/bin/env python3
"""Draws the About box picture; standard library only.

The picture (155 x 226 pixels, 8 bits per pixel with a 256-colour table) shows two cycles
of a glottal flow pulse above its time derivative, the negative peak of the derivative
(the maximum flow declination rate) marked. It is written as a device-independent bitmap
without its 14-byte file header (an info header, the colour table, the rows bottom-up),
which is how the About box keeps it. The program's icon is drawn by hand in
icons/org.orvik.Orvik.svg.

Run it from this folder to rewrite about/vodidero.dib.
"""

import math
import struct

WIDTH, HEIGHT = 155, 226

# Colour table: a sky gradient for the ground, then the curves' shades.
SKY = range(0, 64)        # light blue-grey to white, top to bottom
FLOW = range(64, 128)     # blue fill under the flow, dark to light
DERIV = range(128, 192)   # red fill between the derivative and zero, dark to light
GREY = range(192, 256)    # black to white


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def palette():
    colours = []
    for i in range(64):
        colours.append(mix((196, 214, 236), (255, 255, 255), i / 63))
    for i in range(64):
        colours.append(mix((20, 50, 150), (200, 215, 250), i / 63))
    for i in range(64):
        colours.append(mix((150, 20, 20), (250, 205, 200), i / 63))
    for i in range(64):
        colours.append(mix((0, 0, 0), (255, 255, 255), i / 63))
    return colours


def pulse(phase, open_part=0.45, closing_part=0.2):
    """Rosenberg's glottal pulse over one period, phase in [0, 1)."""
    if phase < open_part:
        return 0.5 * (1 - math.cos(math.pi * phase / open_part))
    if phase < open_part + closing_part:
        return math.cos(0.5 * math.pi * (phase - open_part) / closing_part)
    return 0.0


def flow_at(x, width, cycles=2):
    return pulse((x / width * cycles) % 1.0)


def draw_picture():
    pixels = [[0] * WIDTH for _ in range(HEIGHT)]
    for y in range(HEIGHT):
        shade = SKY[min(63, y * 64 // HEIGHT)]
        for x in range(WIDTH):
            pixels[y][x] = shade

    left, right = 8, WIDTH - 8
    span = right - left
    flow_top, flow_base = 22, 100          # upper pane: flow
    zero, deriv_low = 150, 210             # lower pane: derivative around its zero line

    steps = span * 8
    flow = [flow_at(i / 8, span) for i in range(steps + 1)]
    deriv = [(flow[min(i + 1, steps)] - flow[max(i - 1, 0)]) * 4 for i in range(steps + 1)]
    lowest = min(deriv)
    highest = max(deriv)
    scale = (deriv_low - zero) / -lowest

    def fy(v):
        return flow_base - v * (flow_base - flow_top)

    def dy(v):
        return zero - v * scale

    # Fills under the flow and between the derivative and zero.
    for x in range(left, right + 1):
        i = (x - left) * 8
        top = fy(flow[i])
        for y in range(int(math.ceil(top)), flow_base + 1):
            pixels[y][x] = FLOW[min(63, 20 + (y - flow_top) * 40 // (flow_base - flow_top))]
        d = dy(deriv[i])
        for y in range(int(min(d, zero)), int(max(d, zero)) + 1):
            pixels[y][x] = DERIV[min(63, 30 + abs(y - zero) * 30 // (deriv_low - zero))]

    # Base and zero lines.
    for x in range(left, right + 1):
        pixels[flow_base][x] = GREY[20]
        pixels[zero][x] = GREY[20]

    # The curves, two pixels wide, from many points along them.
    def dot(x, y, colour):
        for ox in (0, 1):
            for oy in (0, 1):
                xi, yi = int(x) + ox, int(y) + oy
                if 0 <= xi < WIDTH and 0 <= yi < HEIGHT:
                    pixels[yi][xi] = colour

    for i in range(steps):
        x = left + i / 8
        for k in range(4):
            t = k / 4
            dot(x + t / 8, fy(flow[i] + (flow[i + 1] - flow[i]) * t) - 0.5, FLOW[0])
            dot(x + t / 8, dy(deriv[i] + (deriv[i + 1] - deriv[i]) * t) - 0.5, DERIV[0])

    # Mark the negative peaks of the derivative with a small triangle below them.
    for cycle in range(2):
        part = deriv[cycle * steps // 2:(cycle + 1) * steps // 2]
        i = cycle * steps // 2 + part.index(min(part))
        x = left + i / 8
        y = dy(deriv[i]) + 4
        for row in range(5):
            for col in range(-row, row + 1):
                dot(x + col - 0.5, y + row, GREY[0])
    del highest
    return pixels


def write_dib(path, pixels, colours):
    row_bytes = (WIDTH + 3) // 4 * 4
    image = bytearray()
    for y in range(HEIGHT - 1, -1, -1):
        row = bytes(pixels[y]) + bytes(row_bytes - WIDTH)
        image += row
    header = struct.pack('<IiiHHIIiiII', 40, WIDTH, HEIGHT, 1, 8, 0, len(image), 3780, 3780,
                         256, 0)
    table = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in colours)
    with open(path, 'wb') as out:
        out.write(header + table + image)


if __name__ == '__main__':
    write_dib('about/vodidero.dib', draw_picture(), palette())
