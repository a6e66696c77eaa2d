#!/usr/bin/python3
"""Writes the malformed array files of this directory (little-endian x86-64 layout)."""
import struct

files = {
    # Typed-array binary files: int32 count, then the elements.
    "array-count-negative.bin": struct.pack("<i", -1) + b"\0" * 8,
    "array-count-exceeds-data.bin": struct.pack("<i", 1000) + b"\1" * 8,
    "array-count-truncated.bin": b"\3\0",
    # Typed files of type-coded arrays: int32 code, int32 count, then the elements.
    "typed-array-code-invalid.bin": struct.pack("<ii", 12, 1) + b"\0" * 8,
    "typed-array-count-exceeds-data.bin": struct.pack("<ii", 6, 4) + struct.pack("<3h", 1, 2, 3),
    "typed-array-count-negative.bin": struct.pack("<ii", 9, -2),
    "typed-array-count-missing.bin": struct.pack("<i", 9),
}
for name, content in files.items():
    with open(name, "wb") as f:
        f.write(content)
