#!/usr/bin/env python3
"""What FreeType maps of its own accord as it starts: FreeType 2.14's
autofitter loads HarfBuzz (and with it GLib and graphite2) in
FT_Init_FreeType, before any face is opened. That is the system's, not the
program's, and the tests that read what the program maps leave it out.
Run, it prints those files' real paths, one a line."""

import ctypes
import ctypes.util
import os


def _mapped():
    with open('/proc/self/maps') as maps:
        return {fields[5] for fields in (line.split() for line in maps)
                if len(fields) > 5 and fields[5].startswith('/')}


def loaded_by_freetype():
    """The real paths of the files FT_Init_FreeType maps, in a process that
    had only libfreetype mapped of them."""
    freetype = ctypes.CDLL(ctypes.util.find_library('freetype'))
    before = _mapped()
    library = ctypes.c_void_p()
    if freetype.FT_Init_FreeType(ctypes.byref(library)) != 0:
        raise RuntimeError('FT_Init_FreeType failed')
    return sorted({os.path.realpath(path) for path in _mapped() - before})


if __name__ == '__main__':
    for path in loaded_by_freetype():
        print(path)
