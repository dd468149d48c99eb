#!/usr/bin/env python3
"""Draws the pictures of the universal-module configurations for the sample resource library.

For every configuration code 0 to 15 of the state and of the command modules it writes a
schema (the module's face with its local LEDs or relays, 135 x 60) and a wiring diagram (the
module's terminals wired to the contacts or loads of the configuration, 390 x 250), as PNG:
UnivState<code>Schema.png, UnivState<code>Wiring.png, UnivCommand<code>Schema.png and
UnivCommand<code>Wiring.png in the folder given. Simple drawings, made the same way on every run
(standard library only).

usage: make-univ-pictures.py OUTPUT_FOLDER
"""
import math
import os
import struct
import sys
import zlib

BODY = (207, 214, 220, 255)
EDGE = (70, 85, 99, 255)
WIRE = (40, 52, 64, 255)
RED = (239, 25, 35, 255)
YELLOW = (255, 201, 13, 255)
GREEN = (35, 177, 77, 255)
LED_COLOURS = (RED, YELLOW, GREEN)
TERMINAL = (160, 170, 180, 255)
LOAD = (115, 138, 158, 255)


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = bytearray(width * height * 4)  # transparent

    def dot(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            i = (y * self.width + x) * 4
            self.pixels[i:i + 4] = bytes(colour)

    def fill_rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.dot(x, y, colour)

    def rect(self, x0, y0, x1, y1, fill, edge, width=2):
        self.fill_rect(x0, y0, x1, y1, edge)
        self.fill_rect(x0 + width, y0 + width, x1 - width, y1 - width, fill)

    def disc(self, cx, cy, r, colour):
        for y in range(int(cy - r), int(cy + r) + 1):
            for x in range(int(cx - r), int(cx + r) + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.dot(x, y, colour)

    def ring(self, cx, cy, r, colour, width=1.5):
        for y in range(int(cy - r - width), int(cy + r + width) + 1):
            for x in range(int(cx - r - width), int(cx + r + width) + 1):
                if abs(math.hypot(x - cx, y - cy) - r) <= width / 2 + 0.3:
                    self.dot(x, y, colour)

    def line(self, x0, y0, x1, y1, colour, width=2):
        steps = max(1, int(max(abs(x1 - x0), abs(y1 - y0))))
        for i in range(steps + 1):
            t = i / steps
            self.disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, colour)

    def png(self):
        rows = b"".join(b"\0" + bytes(self.pixels[y * self.width * 4:(y + 1) * self.width * 4])
                        for y in range(self.height))

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def led(canvas, cx, cy, style, colour):
    """An LED: 0 off (a ring), 1 on (a disc), 2 flashing (a disc with rays)."""
    if style == 0:
        canvas.ring(cx, cy, 5, colour)
        return
    canvas.disc(cx, cy, 5 if style == 2 else 6, colour)
    if style == 2:
        for k in range(8):
            a = k * math.pi / 4
            canvas.line(cx + 7 * math.cos(a), cy + 7 * math.sin(a),
                        cx + 9 * math.cos(a), cy + 9 * math.sin(a), colour, 1.5)


def contact(canvas, x, top, bottom, closed, colour=WIRE):
    """A contact from (x, top) down to (x, bottom), open (tilted blade) or closed."""
    middle = (top + bottom) // 2
    canvas.line(x, top, x, middle - 8, colour)
    canvas.line(x, middle + 8, x, bottom, colour)
    canvas.line(x, middle + 8, x if closed else x - 12, middle - 10, colour)


def module_face(canvas, terminals):
    canvas.rect(4, 4, 131, 56, BODY, EDGE)
    for i in range(terminals):
        x = 14 + i * 16
        canvas.rect(x, 8, x + 10, 16, TERMINAL, EDGE, 1)


# LED code of each state configuration (none for codes 0, 8, 9, 10 and 13): for LED i the style
# in bits 4i..4i+1 and the terminal in bits 12+4i..13+4i.
STATE_LED_CODES = {1: 0x321111, 2: 0x321000, 3: 0x321111, 4: 0x321121, 5: 0x000000, 6: 0x321101,
                   7: 0x213110, 11: 0x321111, 12: 0x321121, 14: 0x321101, 15: 0x213110}
# The contacts wired to a state module: (count, closed at rest).
STATE_CONTACTS = {1: (3, False), 2: (3, False), 3: (3, False), 4: (2, False), 5: (3, True),
                  6: (1, False), 7: (2, False)}
# Relay-option word of the generic commands: nibble 2 relay 1, nibble 3 relay 2 normally closed.
GENERIC_WORDS = {1: 0x0000, 2: 0x0010, 5: 0x1100, 6: 0x1110, 7: 0x1101, 8: 0x1000, 9: 0x1010,
                 10: 0x1011, 11: 0x1001}


def state_schema(code):
    canvas = Canvas(135, 60)
    module_face(canvas, 4)
    led_code = STATE_LED_CODES.get(code)
    for i in range(3):
        style = 0 if led_code is None else (led_code >> (4 * i)) & 3
        led(canvas, 34 + i * 34, 38, style, LED_COLOURS[i] if led_code is not None else TERMINAL)
    return canvas


def state_wiring(code):
    canvas = Canvas(390, 250)
    canvas.rect(20, 40, 140, 210, BODY, EDGE)
    count, closed = STATE_CONTACTS.get(code & 7 if code != 5 else 5, (0, False))
    # Terminals X1 to X3 and the common terminal.
    for i in range(4):
        y = 70 + i * 36
        canvas.rect(132, y - 6, 146, y + 6, TERMINAL, EDGE, 1)
    for i in range(count):
        y = 70 + i * 36
        x = 230 + i * 40
        canvas.line(146, y, x, y, WIRE)
        canvas.line(x, y, x, y + 20, WIRE)
        contact(canvas, x, y + 20, 196, closed)
        canvas.line(x, 196, 340, 196, WIRE)
    if count:
        common = 70 + 3 * 36
        canvas.line(146, common, 200, common, WIRE)
        canvas.line(200, common, 200, 222, WIRE)
        canvas.line(200, 222, 360, 222, WIRE)
        canvas.line(360, 222, 360, 196, WIRE)
        canvas.line(340, 196, 360, 196, WIRE)
    return canvas


def command_relays(code):
    """(relay 1 closed, relay 2 closed) at rest."""
    if code in GENERIC_WORDS:
        word = GENERIC_WORDS[code]
        return (word >> 8) & 1 == 1, (word >> 12) & 1 == 1
    return False, code == 15


def command_schema(code):
    canvas = Canvas(135, 60)
    module_face(canvas, 4)
    relay1, relay2 = command_relays(code)
    for i, closed in enumerate((relay1, relay2)):
        led(canvas, 44 + i * 46, 38, 1, RED if closed else GREEN)
    return canvas


def command_wiring(code):
    canvas = Canvas(390, 250)
    canvas.rect(20, 40, 140, 210, BODY, EDGE)
    relays = command_relays(code)
    for i, closed in enumerate(relays):
        y = 70 + i * 90
        canvas.rect(132, y - 6, 146, y + 6, TERMINAL, EDGE, 1)
        canvas.rect(132, y + 44, 146, y + 56, TERMINAL, EDGE, 1)
        x = 200
        canvas.line(146, y, x, y, WIRE)
        contact(canvas, x, y, y + 50, closed)
        canvas.line(x, y + 50, 146, y + 50, WIRE)
        # The load the relay drives: a motor operator (breaker), a coil (contactor) or a lamp.
        canvas.line(x, y, 300, y, WIRE)
        if code >= 12:
            canvas.rect(300, y - 14, 350, y + 14, LOAD, EDGE)
        elif code in (3, 4):
            canvas.rect(300, y - 10, 330, y + 10, LOAD, EDGE)
        else:
            canvas.ring(315, y, 12, EDGE, 2)
            canvas.line(307, y - 8, 323, y + 8, EDGE)
            canvas.line(307, y + 8, 323, y - 8, EDGE)
    if code in (7, 10, 11, 14, 15):  # a locked pair: the relays are tied
        canvas.line(188, 95, 188, 185, EDGE, 1.5)
    return canvas


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for code in range(16):
        for name, canvas in ((f"UnivState{code}Schema.png", state_schema(code)),
                             (f"UnivState{code}Wiring.png", state_wiring(code)),
                             (f"UnivCommand{code}Schema.png", command_schema(code)),
                             (f"UnivCommand{code}Wiring.png", command_wiring(code))):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(canvas.png())


if __name__ == "__main__":
    main()
