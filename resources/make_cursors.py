#!/usr/bin/env python3
"""Draws the six drag cursors of the axis control as 32 x 32 XPM pictures.

Each cursor is a white shape with a one-pixel black outline on a transparent ground:
a bar that marks the fixed end or the whole range, and arrows in the directions the
range moves. The horizontal cursors are the vertical ones turned on their side, so
every pair matches pixel for pixel. Run it from this folder to rewrite cursors/*.xpm.
"""

SIZE = 32
CENTRE = 15


def head(fill, tip, base):
    """An arrow head on the centre column from the tip row to the base row."""
    step = 1 if base > tip else -1
    length = abs(base - tip)
    for y in range(tip, base + step, step):
        half = (abs(y - tip) * 6) // length
        for x in range(CENTRE - half, CENTRE + half + 1):
            fill.add((x, y))


def rect(fill, x0, x1, y0, y1):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            fill.add((x, y))


def upper():
    """Arrow up from a bar below it; the hot spot lies on the bar."""
    fill = set()
    rect(fill, 6, 24, 24, 26)
    rect(fill, 14, 16, 10, 23)
    head(fill, 3, 10)
    return fill


def lower():
    return {(x, SIZE - 1 - y) for (x, y) in upper()}


def middle():
    """A bar across the middle with arrows both ways."""
    fill = set()
    rect(fill, 6, 24, 14, 16)
    rect(fill, 14, 16, 8, 22)
    head(fill, 2, 8)
    head(fill, 28, 22)
    return fill


def turned(fill):
    return {(y, x) for (x, y) in fill}


def xpm(name, fill):
    rows = []
    for y in range(SIZE):
        row = ""
        for x in range(SIZE):
            if (x, y) in fill:
                row += "."
            elif any((x + dx, y + dy) in fill for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                row += "#"
            else:
                row += " "
        rows.append(row)
    body = ",\n".join('"%s"' % r for r in rows)
    return ("/* XPM */\nstatic const char* %s[] = {\n\"32 32 3 1\",\n"
            "\"  c None\",\n\". c #FFFFFF\",\n\"# c #000000\",\n%s};\n" % (name, body))


CURSORS = {
    "vupper": upper(),           # 1201, hot spot 15, 25
    "vlower": lower(),           # 1202, hot spot 15, 6
    "vmiddle": middle(),         # 1203, hot spot 15, 15
    "hupper": turned(lower()),   # 1204, hot spot 6, 15
    "hlower": turned(upper()),   # 1205, hot spot 25, 15
    "hmiddle": turned(middle()), # 1206, hot spot 15, 15
}

if __name__ == "__main__":
    for name, fill in CURSORS.items():
        with open("cursors/%s.xpm" % name, "w") as out:
            out.write(xpm(name, fill))
