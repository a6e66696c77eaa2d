#!/usr/bin/python3
"""Makes the MAT-file fixtures of this directory (run it here with /usr/bin/python3).

scipy-*.mat come from scipy.io.savemat; octave-*.mat from Octave's save (only when octave-cli is
present: the committed ones were made with Octave 7.3); the others are written element by element
(little-endian), the malformed ones named after their defect."""
import os
import shutil
import struct
import subprocess

import numpy as np
import scipy.io

HEADER = b'MATLAB 5.0 MAT-file, written by make_mat_files.py'.ljust(116, b' ') + bytes(8) + struct.pack('<H', 0x0100) + b'IM'

MI_INT8, MI_UINT8, MI_INT16, MI_UINT16, MI_INT32, MI_UINT32, MI_SINGLE, MI_DOUBLE = 1, 2, 3, 4, 5, 6, 7, 9
MI_MATRIX, MI_COMPRESSED = 14, 15


def pad(b):
    return b + bytes(-len(b) % 8)


def element(dtype, data, count=None):
    """A full element: tag, data, padding; count overrides the declared byte count."""
    return struct.pack('<II', dtype, len(data) if count is None else count) + pad(data)


def small(dtype, data, count=None):
    """A small element: one word of type and count, then the data in the same 8 bytes."""
    n = len(data) if count is None else count
    return struct.pack('<I', dtype | (n << 16)) + data.ljust(4, b'\0')[:4]


def flags(mclass, flag=0):
    return element(MI_UINT32, struct.pack('<II', mclass | (flag << 8), 0))


def dims(*d):
    return element(MI_INT32, struct.pack('<%di' % len(d), *d))


def name(text):
    b = text.encode()
    return small(MI_INT8, b) if len(b) <= 4 else element(MI_INT8, b)


def matrix(body, count=None):
    return HEADER + element(MI_MATRIX, body, count)


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def scipy_files():
    scipy.io.savemat('scipy-double-2x3-A.mat', {'A': np.array([[1.5, -2, 3], [4, 5e300, -6.25]])})
    scipy.io.savemat('scipy-single-3x2.mat', {'sv': np.array([[1, 2], [3, 4], [5, 6.5]], dtype=np.float32)})
    scipy.io.savemat('scipy-uint8-1x3-small-data.mat', {'u8': np.array([[7, 0, 255]], dtype=np.uint8)})
    scipy.io.savemat('scipy-uint16-2x1-small-data.mat', {'u16': np.array([[1000], [65535]], dtype=np.uint16)})
    voxels = np.array([[x, 2 * x - 5, 100 - x] for x in range(10)], dtype=np.int32).T
    scipy.io.savemat('scipy-int32-3x10-voxels.mat', {'obj': voxels})
    scipy.io.savemat('scipy-uint16-10x20.mat', {'img': (np.arange(200, dtype=np.uint16) * 300).reshape(10, 20, order='F')})
    scipy.io.savemat('scipy-name-4.mat', {'abcd': np.array([[1.0]])})
    scipy.io.savemat('scipy-name-5.mat', {'abcde': np.array([[2.0]])})
    scipy.io.savemat('scipy-name-31.mat', {'n' * 31: np.array([[3.0]])})
    scipy.io.savemat('scipy-compressed.mat', {'z': np.arange(12.0).reshape(3, 4)}, do_compression=True)
    scipy.io.savemat('scipy-double-0x0-empty.mat', {'e': np.zeros((0, 0))})


def octave_files():
    if shutil.which('octave-cli') is None:
        return
    script = ('M = [1 2 3; 4 5 6.5]; save("-v6", "octave-double-2x3-v6.mat", "M"); '
              'W = uint16([1 2; 3 40000]); save("-v6", "octave-uint16-2x2-v6.mat", "W"); '
              'save("-v7", "octave-double-2x3-v7.mat", "M");')
    subprocess.run(['octave-cli', '--no-gui', '--quiet', '--eval', script], check=True)


def scripted_files():
    # Integer-valued data stored in narrower types than their classes.
    write('double-stored-as-uint8.mat', matrix(flags(6) + dims(2, 3) + name('d') + element(MI_UINT8, bytes([0, 1, 2, 3, 254, 255]))))
    write('double-stored-as-int16.mat',
          matrix(flags(6) + dims(1, 4) + name('neg') + element(MI_INT16, struct.pack('<4h', -32768, -1, 0, 32767))))
    write('uint16-stored-as-uint8.mat', matrix(flags(11) + dims(3, 1) + name('w') + small(MI_UINT8, bytes([9, 8, 250]))))
    write('int32-stored-as-int16.mat', matrix(flags(12) + dims(3, 2) + name('v') + element(MI_INT16, struct.pack('<6h', 1, -2, 3, -4, 5, -32768))))
    write('char-keeps-its-bytes.mat', matrix(flags(4) + dims(1, 3) + name('s') + element(16, b'abc')))
    # A logical (flag 0x02) uint8 array, and a complex double whose imaginary part is not read.
    write('logical-uint8-2x2.mat', matrix(flags(9, 0x02) + dims(2, 2) + name('mask') + small(MI_UINT8, bytes([1, 0, 0, 1]))))
    write('complex-double-1x2.mat', matrix(flags(6, 0x08) + dims(1, 2) + name('c') + element(MI_DOUBLE, struct.pack('<2d', 1.0, 2.0))
                                           + element(MI_DOUBLE, struct.pack('<2d', -1.0, -2.0))))
    # Elements after the first variable are ignored.
    write('two-variables.mat', matrix(flags(6) + dims(1, 1) + name('one') + element(MI_DOUBLE, struct.pack('<d', 1.0)))
          + element(MI_MATRIX, flags(6) + dims(1, 1) + name('two') + element(MI_DOUBLE, struct.pack('<d', 2.0))))


def malformed_files():
    good = flags(6) + dims(2, 1) + name('x') + element(MI_DOUBLE, struct.pack('<2d', 1.0, 2.0))
    write('empty-file.mat', b'')
    write('header-truncated.mat', HEADER[:100])
    write('first-tag-missing.mat', HEADER)
    write('first-tag-type-zero.mat', HEADER + struct.pack('<II', 0, len(good)) + good)
    write('first-tag-type-19.mat', HEADER + struct.pack('<II', 19, len(good)) + good)
    write('first-tag-count-past-eof.mat', matrix(good, 1 << 30))
    write('first-tag-count-one-past-eof.mat', matrix(good, len(good) + 1))
    write('arrayflags-not-uint32.mat', matrix(element(MI_INT32, struct.pack('<II', 6, 0)) + good[16:]))
    write('arrayflags-twelve-bytes.mat', matrix(element(MI_UINT32, struct.pack('<III', 6, 0, 0)) + good[16:]))
    write('arrayflags-zero-class.mat', matrix(flags(0) + good[16:]))
    write('arrayflags-past-variable.mat', matrix(struct.pack('<II', MI_UINT32, 8) + struct.pack('<I', 6)))
    write('dims-not-int32.mat', matrix(flags(6) + element(MI_UINT32, struct.pack('<2I', 2, 1)) + good[32:]))
    write('dims-six.mat', matrix(flags(6) + dims(1, 1, 1, 1, 1, 2) + name('x') + element(MI_DOUBLE, struct.pack('<2d', 1, 2))))
    write('dims-count-past-variable.mat', matrix(flags(6) + struct.pack('<II', MI_INT32, 4000) + struct.pack('<2i', 2, 1)))
    write('name-not-int8.mat', matrix(flags(6) + dims(2, 1) + small(MI_UINT8, b'x') + good[40:]))
    write('name-128-characters.mat', matrix(flags(6) + dims(2, 1) + element(MI_INT8, b'q' * 128) + good[40:]))
    write('name-small-count-5.mat', matrix(flags(6) + dims(2, 1) + small(MI_INT8, b'abcd', 5) + good[40:]))
    write('data-element-missing.mat', matrix(flags(6) + dims(2, 1) + name('x')))
    write('data-count-past-variable.mat', matrix(flags(6) + dims(2, 1) + name('x') + struct.pack('<II', MI_DOUBLE, 64) + struct.pack('<2d', 1, 2)))
    write('data-count-not-dims-product.mat', matrix(flags(6) + dims(2, 3) + name('x') + element(MI_DOUBLE, struct.pack('<2d', 1, 2))))
    write('data-count-not-element-multiple.mat', matrix(flags(6) + dims(1, 1) + name('x') + element(MI_DOUBLE, bytes(12))))
    write('data-dims-product-overflows.mat',
          matrix(flags(9) + dims(65536, 65536, 65536, 65536, 65536) + name('x') + small(MI_UINT8, b'\1')))
    write('data-numeric-as-utf8.mat', matrix(flags(6) + dims(1, 1) + name('x') + element(16, bytes(8))))


if __name__ == '__main__':
    os.chdir(os.path.dirname(os.path.abspath(__file__)))
    scipy_files()
    octave_files()
    scripted_files()
    malformed_files()
