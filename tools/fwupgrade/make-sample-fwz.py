#!/usr/bin/env python3
"""Writes a sample firmware package (.fwz) for the simulated installation: an index fwz.xml
and one firmware file in the format of our boot protocol (a header line "OVRAFW <object code>
<part id> <version>", then the image). The same arguments give the same bytes: fixed entry
times and an image drawn from a fixed seed.

  make-sample-fwz.py OUTPUT OBJECT_CODE PART_ID VERSION SIZE
  make-sample-fwz.py demo-4101.fwz 0x4101 1 1.2.0 6144
"""
import random
import sys
import zipfile


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    output, code, part, version, size = sys.argv[1:]
    code, part, size = int(code, 0), int(part, 0), int(size)
    major, minor, build = (int(n) for n in version.split("."))
    name = "FW_%04X_%02X_%02d%02d%02d.bin" % (code, part, major, minor, build)
    header = b"OVRAFW %04X %02X %d.%d.%d\n" % (code, part, major, minor, build)
    rng = random.Random(code << 32 | part << 24 | major << 16 | minor << 8 | build)
    image = header + bytes(rng.randrange(256) for _ in range(max(size - len(header), 0)))
    index = ('<?xml version="1.0" encoding="UTF-8"?>\n<FWZ>\n  <HW ID="0x%04X">\n'
             '    <FW ID="%02X" FW_VER="%02d%02d%02d" NAME="%s"/>\n  </HW>\n</FWZ>\n'
             % (code, part, major, minor, build, name))
    with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED) as package:
        for entry, data in (("fwz.xml", index.encode()), (name, image)):
            info = zipfile.ZipInfo(entry, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            package.writestr(info, data)


if __name__ == "__main__":
    main()
