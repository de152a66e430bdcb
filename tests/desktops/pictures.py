"""What the desktop tests read from a compositor's pictures: the pixels of
a screenshot (a GdkPixbuf's, or an X server's XWD dump), the client area
found in them, and a rectangle written out for compare.mjs; and waiting
for a condition, and ending the processes a test started."""

import struct
import subprocess
import time
import zlib

import dbus


def wait_for(what, condition, seconds=20):
    """Calls condition until it gives something true; raises after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = condition()
        except dbus.DBusException:
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f'{what}: not within {seconds} s')
        time.sleep(0.1)


def stop(processes):
    """Ends each process (SIGTERM, then SIGKILL after 10 s), the last first."""
    for process in reversed(processes):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


class Picture:
    """A picture's pixels, as 0xRRGGBB numbers: a GdkPixbuf's (RGB or RGBA
    bytes) or an X server's (BGRX, from_xwd)."""

    def __init__(self, pixbuf=None):
        if pixbuf is not None:
            self.width, self.height = pixbuf.get_width(), pixbuf.get_height()
            self.stride, self.channels = pixbuf.get_rowstride(), pixbuf.get_n_channels()
            self.bytes = pixbuf.get_pixels()
            self.bgr = False

    @classmethod
    def from_xwd(cls, data):
        """An XWD dump of a 24-bit TrueColor screen (Xvfb's -fbdir file)."""
        picture = cls()
        field = [int.from_bytes(data[i:i + 4], 'big') for i in range(0, 100, 4)]
        header_size, width, height, bits, stride, ncolors = field[0], field[4], field[5], field[11], field[12], field[19]
        if bits != 32:
            raise RuntimeError(f'{bits} bits a pixel: only 32 are read')
        picture.width, picture.height, picture.stride, picture.channels = width, height, stride, 4
        offset = header_size + ncolors * 12
        picture.bytes = data[offset:offset + stride * height]
        picture.bgr = True
        return picture

    def at(self, x, y):
        i = y * self.stride + x * self.channels
        b = self.bytes
        if self.bgr:
            return b[i + 2] << 16 | b[i + 1] << 8 | b[i]
        return b[i] << 16 | b[i + 1] << 8 | b[i + 2]

    def client_area(self, background=0xF0F0F0, least=120):
        """The top-left corner of the client area: the first row with a run of
        `least` pixels of the form colour, where that run begins, and the
        rows below keep the colour there."""
        for y in range(self.height - 2):
            run = 0
            for x in range(self.width):
                run = run + 1 if self.at(x, y) == background else 0
                if run == least:
                    left = x - least + 1
                    if all(self.at(left, y + d) == background for d in (1, 2)):
                        return left, y
        return None

    def write_ppm(self, path, left, top, width, height):
        """The rectangle as a binary PPM, for compare.mjs."""
        rows = []
        for y in range(top, top + height):
            start = y * self.stride + left * self.channels
            row = bytes(self.bytes[start:start + width * self.channels])
            if self.channels == 4:  # drop the fourth byte of each pixel
                row = b''.join(row[i:i + 3] for i in range(0, len(row), 4))
            if self.bgr:
                row = bytes(row[i + j] for i in range(0, len(row), 3) for j in (2, 1, 0))
            rows.append(row)
        with open(path, 'wb') as out:
            out.write(b'P6\n%d %d\n255\n' % (width, height))
            out.write(b''.join(rows))

    def write_png(self, path):
        """The whole picture as a PNG (RGB, unfiltered), for a person to look at."""
        rows = []
        for y in range(self.height):
            start = y * self.stride
            row = bytes(self.bytes[start:start + self.width * self.channels])
            if self.channels == 4:
                row = b''.join(row[i:i + 3] for i in range(0, len(row), 4))
            if self.bgr:
                row = bytes(row[i + j] for i in range(0, len(row), 3) for j in (2, 1, 0))
            rows.append(b'\0' + row)

        def chunk(kind, data):
            return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
        with open(path, 'wb') as out:
            out.write(b'\x89PNG\r\n\x1a\n')
            out.write(chunk(b'IHDR', struct.pack('>IIBBBBB', self.width, self.height, 8, 2, 0, 0, 0)))
            out.write(chunk(b'IDAT', zlib.compress(b''.join(rows))))
            out.write(chunk(b'IEND', b''))
