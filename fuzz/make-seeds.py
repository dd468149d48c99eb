#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets whose formats have no fixture of their own
into fuzz/corpus/<target>/: Modbus exchanges as the Modbus target reads them, the tables of
the sample installation, firmware packages and their index, a version resource and a
language file with a translated format. Run it again after changing a target's input
format; the files it writes are committed."""
import io
import os
import struct
import zipfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
INTERFACE = 248


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


class Provider:
    """Builds bytes that FuzzedDataProvider gives back in the order they are asked for:
    byte strings from the front, integers from the back (most significant byte first)."""

    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()

    def integer(self, value, low, high):
        span, offset, result = high - low, 0, value - low
        digits = []
        while offset < 64 and (span >> offset) > 0:
            digits.append(0)
            offset += 8
        for i in range(len(digits)):
            digits[i] = (result >> (8 * (len(digits) - 1 - i))) & 0xFF
        self.back += bytes(digits)

    def uint(self, value, bits):
        self.integer(value, 0, (1 << bits) - 1)

    def bool(self, value):
        self.uint(1 if value else 0, 8)

    def raw(self, data):
        self.front += data

    def reply(self, unit, pdu):
        # The port appends the CRC.
        self.bool(True)
        frame = bytes([unit]) + bytes(pdu)
        self.integer(len(frame), 0, 300)
        self.raw(frame)

    def request(self, op, group=1, object_code=0x4201, ident=0x10101, flag=True, versions=9):
        self.uint(group, 8)
        self.uint(object_code, 16)
        self.uint(ident, 64)
        self.bool(flag)
        self.integer(versions, 0, 9)
        self.integer(op, 0, 27)

    def bytes(self):
        return bytes(self.front) + bytes(reversed(self.back))


def word(value):
    return struct.pack(">H", value)


def record(config, rotary, address, object_code, text, ident):
    data = bytes([config, rotary, address, 1]) + word(object_code)
    text = text.encode() + (b"\0" if len(text) % 2 else b"")
    data += bytes([len(text) // 2]) + text + bytes([4]) + struct.pack(">Q", ident)
    return data


SAMPLE_TABLE = (record(255, 0, 10, 0x4001, "IF01", 0x100) + record(255, 1, 1, 0x4201, "US01", 0x10101) +
                record(2, 0, 1, 0x420A, "UC01", 0x10102) + record(255, 0, 2, 0x4003, "DS01", 0x20101))
SAMPLE_LINKS = struct.pack(">QQ", 0x10101, 0x10102) + b"\xff" * 16


def paged(sub, data, page_words):
    pages = [data[i:i + 2 * page_words] for i in range(0, len(data), 2 * page_words)] or [b""]
    for number, page in enumerate(pages, 1):
        if len(page) % 2:
            page += b"\0"
        yield bytes([104, sub, 1, number, len(pages), len(page) // 2]) + page


def modbus_seeds():
    seeds = {}
    p = Provider()
    p.request(5, flag=True)
    p.reply(INTERFACE, [100, 0])
    p.request(7)
    for pdu in paged(41, SAMPLE_TABLE, 32):
        p.reply(INTERFACE, pdu)
    seeds["configuration-table"] = p.bytes()

    p = Provider()
    p.request(8)
    for pdu in paged(48, SAMPLE_LINKS, 8):
        p.reply(INTERFACE, pdu)
    seeds["link-table"] = p.bytes()

    p = Provider()
    p.request(1, group=1, object_code=0x1000, flag=True)
    p.integer(3, 1, 125)
    p.reply(1, [3, 6] + list(word(5) + word(6) + word(7)))
    p.request(2, group=1)
    p.reply(1, [7, 0x21])
    seeds["registers"] = p.bytes()

    versions = struct.pack(">IIIIII", 0x01010000, 0x00020103, 0x00010002, 0x02010000, 0x00010200, 0x00010000)
    p = Provider()
    p.request(10, versions=9)
    p.reply(INTERFACE, [104, 5, len(versions) // 2] + list(versions))
    p.request(11, group=2, object_code=0x4003, versions=6)
    inner = bytes([104, 5, len(versions) // 2]) + versions
    p.reply(INTERFACE, [66, 0, 5 + len(inner), 0, 2, 0x40, 0x03, 0] + list(inner))
    seeds["versions"] = p.bytes()

    name = "Main board".encode("utf-16-be") + b"\0\0"
    p = Provider()
    p.request(13, group=1)
    p.reply(INTERFACE, [103, 8, 1 + len(name) // 2, 0, 1] + list(name))
    p.request(15, group=2, object_code=0x4003)
    p.uint(1, 8)
    inner = bytes([103, 8, 1 + len(name) // 2, 0, 1]) + name
    p.reply(INTERFACE, [66, 0, 5 + len(inner), 0, 2, 0x40, 0x03, 0] + list(inner))
    seeds["group-names"] = p.bytes()

    p = Provider()
    p.request(18, group=1, object_code=0x4201, flag=True)
    p.reply(INTERFACE, [66, 0, 7, 0, 1, 0x42, 0x01, 0, 100, 0])
    p.request(22, ident=0x10101, group=3)
    p.reply(INTERFACE, [66, 0, 1, 0])
    p.request(2, group=1)
    p.reply(1, [0x87, 2])
    seeds["routed"] = p.bytes()
    for name, data in seeds.items():
        write("modbus_replies", name, data)


def fwz_index(packet="010203", hw="0x4001", firmware=(("11", "010400", "main.bin"),)):
    entries = "".join('    <FW ID="%s" FW_VER="%s" NAME="%s"/>\n' % f for f in firmware)
    return ('<?xml version="1.0"?>\n<FWZ>\n  <FWR_packet>%s</FWR_packet>\n  <HW ID="%s">\n%s  </HW>\n</FWZ>\n'
            % (packet, hw, entries)).encode()


def fwz_seeds():
    write("fwz_index", "interface", fwz_index())
    write("fwz_index", "module", fwz_index("020000", "16897", (("1", "010500", "app.hex"), ("2", "010000", "boot.hex"))))
    for name, index, entries in (("interface", fwz_index(), {"main.bin": b"\x01" * 64}),
                                 ("upper-case", fwz_index(hw="$4109", firmware=(("1", "010005", "TA.BIN"),)),
                                  {"TA.BIN": b"firmware"})):
        data = io.BytesIO()
        with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("FWZ.xml" if name == "upper-case" else "fwz.xml", index)
            for entry, content in entries.items():
                z.writestr(entry, content)
        write("fwz_package", name, data.getvalue())


def version_block(key, value=b"", value_type=1, children=b"", text=True):
    body = key.encode("utf-16-le") + b"\0\0"
    header = 6
    pad = lambda n: (-n) % 4
    body += b"\0" * pad(header + len(body))
    value_length = len(value) // 2 if text else len(value)
    body += value + b"\0" * pad(len(value))
    body += children
    return struct.pack("<HHH", header + len(body), value_length, value_type) + body


def text_value(key, text):
    return version_block(key, text.encode("utf-16-le") + b"\0\0")


def version_seeds():
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, 0x00020001, 0x00000003, 0x00020001, 0x00000005,
                        0x3F, 0, 0x40004, 2, 0, 0, 0)
    strings = version_block("041004E4", children=text_value("ProductRevision", "20250425") +
                            text_value("CompanyName", "Ovra"), value_type=1)
    string_info = version_block("StringFileInfo", children=strings)
    var_info = version_block("VarFileInfo", children=version_block("Translation", struct.pack("<HH", 0x410, 1252),
                                                                   value_type=0, text=False))
    root = version_block("VS_VERSION_INFO", fixed, value_type=0, children=string_info + var_info, text=False)
    write("version_resource", "version-info", root)


def field_table_seeds():
    write("field_tables", "sample-installation", SAMPLE_TABLE)
    write("field_tables", "links", SAMPLE_LINKS)


def language_seeds():
    write("language_file", "formats", """<?xml version="1.0" encoding="UTF-8"?>
<LST_TRANSLATIONS lst_translations_name="Messages">
  <TRANSLATION translation_ids="IDS_LANGUAGE_NAME">
    <LST_VALUES>
      <VALUE value_language="en-EN" value_string="English"/>
      <VALUE value_language="de-DE" value_string="Deutsch"/>
    </LST_VALUES>
  </TRANSLATION>
  <TRANSLATION translation_ids="IDS_FORMAT">
    <LST_VALUES>
      <VALUE value_language="en-EN" value_string="%s: %d of %u (%.2f) 0x%04X %c%%"/>
      <VALUE value_language="de-DE" value_string="%s: %d von %u (%.2f) 0x%04X %c%%\\nzweite Zeile"/>
    </LST_VALUES>
  </TRANSLATION>
</LST_TRANSLATIONS>
""".encode())


if __name__ == "__main__":
    modbus_seeds()
    fwz_seeds()
    version_seeds()
    field_table_seeds()
    language_seeds()
