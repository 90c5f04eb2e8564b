#!/usr/bin/env python3
"""Generates the Linux build's string table from the module's resource script.

The Windows build compiles the resource script itself; the Linux stand-in of
LoadStringA reads the same texts from the C table written here, so the texts
exist in one place only. Escapes of the script (octal, code page 1252) are
valid C escapes and are copied as they stand.
"""
import re
import sys


def main():
    rc_path, header_path, out_path = sys.argv[1:4]
    ids = {}
    with open(header_path, encoding="latin-1") as f:
        for line in f:
            m = re.match(r"\s*#define\s+(\w+)\s+(\d+)", line)
            if m:
                ids[m.group(1)] = int(m.group(2))
    with open(rc_path, encoding="latin-1") as f:
        text = f.read()
    table = re.search(r"STRINGTABLE\s+BEGIN(.*?)END", text, re.S)
    if not table:
        sys.exit("no STRINGTABLE in " + rc_path)
    entries = []
    for m in re.finditer(r'^\s*(\w+)\s*,?\s*("(?:[^"\\]|\\.|"")*")\s*$', table.group(1), re.M):
        key, literal = m.group(1), m.group(2)
        number = int(key) if key.isdigit() else ids[key]
        # Resource scripts double a quote inside a string; C escapes it.
        body = literal[1:-1].replace('""', '\\"')
        entries.append((number, body))
    with open(out_path, "w", encoding="latin-1") as out:
        out.write("/* Generated from the module's resource script. Do not edit. */\n")
        out.write('#include "platform/winstub/module_resources.h"\n\n')
        out.write("static const WinStubString k_strings[] = {\n")
        for number, body in entries:
            out.write('  {%d, "%s"},\n' % (number, body))
        out.write("};\n\n")
        out.write('#ifdef __cplusplus\nextern "C"\n#endif\n')
        out.write("const WinStubModuleResources k32psp_module_resources = {\n")
        out.write("  WINSTUB_RESOURCES_MAGIC, %d, k_strings};\n" % len(entries))


if __name__ == "__main__":
    main()
