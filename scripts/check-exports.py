#!/usr/bin/env python3
"""Compares the library's dynamic symbol table with the VQ_API declarations of its headers."""
import pathlib
import re
import subprocess
import sys

# Symbols every shared object defines.
LINKER_SYMBOLS = {"_init", "_fini", "_edata", "_end", "__bss_start"}


def declared_names(root):
    names = {}
    for header in sorted(
        p for d in ("", "quiblib", "outside") for p in (root / d).glob("*.h")
    ):
        text = header.read_text()
        text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
        text = re.sub(r"//[^\n]*", " ", text)
        text = re.sub(r"^\s*#[^\n]*(\\\n[^\n]*)*", " ", text, flags=re.M)
        for m in re.finditer(r"\bVQ_API\b([^;{]*)", text):
            decl = m.group(1)
            head = decl.split("(", 1)[0] if "(" in decl else re.split(r"[\[=]", decl)[0]
            ident = re.findall(r"[A-Za-z_]\w*", head)
            if not ident:
                sys.exit(f"{header}: cannot read the declaration 'VQ_API{decl}'")
            names.setdefault(ident[-1], header.name)
    return names


def exported_names(lib):
    out = subprocess.run(
        ["nm", "-D", "--defined-only", lib], check=True, capture_output=True, text=True
    ).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        # A local symbol (a lower-case type, but for the weak and unique ones) can sit in the
        # dynamic table without being visible to any other module: such as the section bounds that
        # the coverage instrumentation asks the linker for.
        if len(parts) >= 3 and not (parts[1].islower() and parts[1] not in "uvwi"):
            names.add(parts[2].split("@")[0])
    return names - LINKER_SYMBOLS


def main():
    lib, root = sys.argv[1], pathlib.Path(sys.argv[2])
    declared = declared_names(root)
    exported = exported_names(lib)
    missing = sorted(set(declared) - exported)
    leaked = sorted(exported - set(declared))
    for name in missing:
        print(f"declared in {declared[name]} but not exported: {name}")
    for name in leaked:
        print(f"exported but not declared with VQ_API: {name}")
    print(f"{len(declared)} declarations, {len(exported)} exported symbols")
    sys.exit(1 if missing or leaked or not declared else 0)


if __name__ == "__main__":
    main()
