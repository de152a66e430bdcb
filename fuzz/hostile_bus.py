#!/usr/bin/python3
"""The program against session and accessibility buses that misbehave: a
bus of the test's own on a Unix socket, speaking just enough D-Bus to be
believed, then doing what a broken or hostile bus does. Each case runs the
real program in a virtual X server of its own (Xvfb picks its display) and
checks what a user would see: the window keeps ticking (its client area
read back with x-screenshot changes at the timer's pace), nothing is loaded
that nobody asked for, what went wrong is said once, and SIGTERM ends it
with 0.

  hostile_bus.py PROGRAM X_SCREENSHOT

Cases:
- silent: assistive technologies on, and the accessibility bus accepts
  and never answers.
- stalls-the-bridge: the accessibility bus answers the program's first
  connection and never its second (the screen reader bridge's).
- serial-0: assistive technologies off, and the bus sends a reply to
  serial 0 whose body names an accessibility bus.
- flood: assistive technologies off, and the bus writes 2 MiB of 16-byte
  signals in one go every 3 s.
"""
import hashlib
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

PROGRAM, SCREENSHOT = sys.argv[1], sys.argv[2]
passed = failed = 0


def check(what, ok, detail=''):
    global passed, failed
    print(('ok     ' if ok else 'FAILED ') + what + (f': {detail}' if detail and not ok else ''), flush=True)
    if ok:
        passed += 1
    else:
        failed += 1


# --- The wire format, little-endian

def pad(data, to):
    return data + b'\0' * (-len(data) % to)


def string(text, code='s'):
    raw = text.encode()
    return (struct.pack('<B', len(raw)) if code == 'g' else struct.pack('<I', len(raw))) + raw + b'\0'


def message(kind, serial, fields, signature='', body=b''):
    """A message of `kind` (2 return, 4 signal) with header fields given as
    (code, type, value) and a body already marshalled."""
    if signature:
        fields = fields + [(8, 'g', signature)]
    array = b''
    for code, type_, value in fields:
        array = pad(array, 8)
        # The code and the value's signature take 4 bytes: the value is aligned.
        entry = struct.pack('<B', code) + string(type_, 'g')
        entry += struct.pack('<I', value) if type_ == 'u' else string(value, 'g' if type_ == 'g' else 's')
        array += entry
    head = struct.pack('<cBBBII', b'l', kind, 0, 1, len(body), serial) + struct.pack('<I', len(array)) + array
    return pad(head, 8) + body


def method_return(serial, reply_to, signature='', body=b''):
    return message(2, serial, [(5, 'u', reply_to)], signature, body)


def bool_variant(value):
    return string('b', 'g') + b'\0' + struct.pack('<I', 1 if value else 0)  # 'b' at 0, the value at 4


def small_signal(serial):
    """The smallest message there is: a signal of 16 bytes, with no header
    fields and no body."""
    return struct.pack('<cBBBIII', b'l', 4, 0, 1, 0, serial, 0)


def parse_calls(buffer):
    """The whole messages at the front of `buffer`, as (serial, member,
    string arguments), and what is left."""
    calls = []
    while len(buffer) >= 16:
        body_length, serial, fields_length = struct.unpack_from('<III', buffer, 4)
        header_end = 16 + fields_length + (-(16 + fields_length) % 8)
        end = header_end + body_length
        if len(buffer) < end:
            break
        member, at = '', 16
        while at < 16 + fields_length:
            at += -at % 8
            code = buffer[at]
            sig_length = buffer[at + 1]
            type_ = buffer[at + 2:at + 2 + sig_length].decode()
            at += 3 + sig_length
            if type_ in ('s', 'o'):
                at += -at % 4
                (length,) = struct.unpack_from('<I', buffer, at)
                value = buffer[at + 4:at + 4 + length].decode()
                at += 5 + length
                if code == 3:
                    member = value
            elif type_ == 'g':
                at += 2 + buffer[at]
            else:  # 'u'
                at += -at % 4 + 4
        arguments, at = [], header_end
        while at + 4 <= end:
            (length,) = struct.unpack_from('<I', buffer, at)
            if at + 4 + length > end:
                break
            arguments.append(buffer[at + 4:at + 4 + length].decode(errors='replace'))
            at = at + 5 + length
            at += -at % 4
        calls.append((serial, member, arguments))
        buffer = buffer[end:]
    return calls, buffer


class Bus:
    """A session bus on `path` for one client: answers the login, Hello,
    AddMatch, the status and GetAddress as `case` says; records every call."""

    def __init__(self, path, case, accessibility_address):
        self.case, self.address = case, accessibility_address
        self.calls = []
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(4)
        self.stop = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    @classmethod
    def talker(cls):
        """One that only answers the login and calls, on a socket it is given."""
        bus = cls.__new__(cls)
        bus.case, bus.address, bus.calls, bus.stop = 'answers', '', [], False
        return bus

    def serve(self):
        self.listener.settimeout(0.2)
        while not self.stop:
            try:
                client, _ = self.listener.accept()
            except socket.timeout:
                continue
            self.talk(client)

    def talk(self, client):
        if self.case == 'flood':
            # Room for a whole burst in the socket, as a busy bus has: the
            # program finds it all there at once. (Beyond the system's
            # limit only for root.)
            try:
                client.setsockopt(socket.SOL_SOCKET, 32, 4 << 20)  # SO_SNDBUFFORCE
            except OSError:
                client.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
        client.settimeout(0.2)
        buffer, serial, begun, next_flood = b'', 100, False, 0.0
        while not self.stop:
            try:
                got = client.recv(65536)
                if not got:
                    return
                buffer += got
            except socket.timeout:
                pass
            if not begun:
                if b'BEGIN\r\n' in buffer:
                    buffer = buffer[buffer.index(b'BEGIN\r\n') + 7:]
                    begun = True
                elif b'AUTH' in buffer and b'\r\n' in buffer:
                    client.sendall(b'OK 0123456789abcdef0123456789abcdef\r\n')
                    buffer = b''
                continue
            calls, buffer = parse_calls(buffer)
            for call_serial, member, arguments in calls:
                self.calls.append((member, arguments))
                serial += 1
                if member == 'Hello':
                    client.sendall(method_return(serial, call_serial, 's', string(':1.7')))
                    if self.case == 'serial-0':
                        serial += 1
                        client.sendall(method_return(serial, 0, 's', string(self.address)))
                elif member == 'Get':
                    on = self.case in ('silent', 'stalls-the-bridge') and arguments[-1:] == ['IsEnabled']
                    client.sendall(method_return(serial, call_serial, 'v', bool_variant(on)))
                elif member == 'GetAddress':
                    client.sendall(method_return(serial, call_serial, 's', string(self.address)))
                else:
                    client.sendall(method_return(serial, call_serial))
            if self.case == 'flood' and time.monotonic() >= next_flood:
                count = (2 << 20) // 16 - 1  # 2 MiB, the most the program buffers
                burst = b''.join(small_signal(serial + 1 + i) for i in range(count))
                serial += count
                client.setblocking(True)
                client.sendall(burst)
                client.settimeout(0.2)
                next_flood = time.monotonic() + 3


class AccessibilityBus:
    """A socket that accepts and says nothing, or (answer_first) speaks to
    the first connection as a bus does and to no other."""

    def __init__(self, path, answer_first):
        self.connections = 0
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(8)
        self.answer_first = answer_first
        self.held = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            client, _ = self.listener.accept()
            self.connections += 1
            self.held.append(client)
            if self.answer_first and self.connections == 1:
                threading.Thread(target=Bus.talker().talk, args=(client,), daemon=True).start()


# --- The program and its window

def start_x():
    read, write = os.pipe()
    server = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '640x480x24', '-nolisten', 'tcp', '-noreset'],
                              pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    number = b''
    while not number.endswith(b'\n'):
        got = os.read(read, 16)
        if not got:
            raise SystemExit('Xvfb did not start')
        number += got
    os.close(read)
    return server, ':' + number.decode().strip()


def shot(display, work):
    path = os.path.join(work, 'shot.ppm')
    done = subprocess.run([SCREENSHOT, path, 'Form1'], env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode != 0:
        return None
    with open(path, 'rb') as picture:
        return hashlib.sha1(picture.read()).hexdigest()


def ticking(display, work, seconds):
    """How many times the window was read for `seconds` (about every 100 ms,
    as fast as the machine lets the reader go), in how many of those reads
    it showed a picture other than the last, and the longest time between
    the first and the last of reads that showed one picture (the reader's
    own slowness aside, how long the window stood still)."""
    reads, changes, last, first_seen, last_seen, longest = 0, 0, None, 0.0, 0.0, 0.0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        picture = shot(display, work)
        now = time.monotonic()
        if picture is not None:
            reads += 1
            if picture != last:
                changes += 1
                last, first_seen = picture, now
            last_seen = now
            longest = max(longest, last_seen - first_seen)
        time.sleep(0.1)
    return reads, changes, longest


def run_case(case, display, work):
    print(f'--- {case}', flush=True)
    folder = tempfile.mkdtemp(dir=work)
    accessibility_path = os.path.join(folder, 'a11y')
    accessibility = AccessibilityBus(accessibility_path, answer_first=case == 'stalls-the-bridge')
    bus = Bus(os.path.join(folder, 'bus'), case, 'unix:path=' + accessibility_path)
    env = {k: v for k, v in os.environ.items() if k not in ('WAYLAND_DISPLAY', 'AT_SPI_BUS_ADDRESS', 'NO_AT_BRIDGE')}
    env.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS='unix:path=' + os.path.join(folder, 'bus'))
    errors = open(os.path.join(folder, 'stderr'), 'w+')
    program = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=errors)
    deadline = time.monotonic() + 20
    while shot(display, work) is None and time.monotonic() < deadline:
        time.sleep(0.1)
    # Past the program's five seconds for a silent accessibility bus, and
    # through two floods.
    seconds = 9 if case != 'stalls-the-bridge' else 6
    reads, changes, longest = ticking(display, work, seconds)
    if case == 'stalls-the-bridge':
        # The bridge waits on the bus in the loop's thread: the ticks stop,
        # but the wait is said and the session's end still heard.
        time.sleep(0.5)
    else:
        # Ten ticks a second against at most ten reads: nearly every read
        # shows a new picture, however busy the machine; a stalled window
        # shows the same one for seconds.
        check(f'{case}: the window ticks on (a new picture in {changes} of {reads} reads in {seconds} s, '
              f'none kept over {longest:.1f} s)', reads >= 10 and changes >= reads * 0.6 and longest < 1.5)
    started = time.monotonic()
    program.send_signal(15)
    try:
        code = program.wait(5)
    except subprocess.TimeoutExpired:
        program.kill()
        code = 'none: killed after 5 s'
    check(f'{case}: SIGTERM ends it with 0 (in {time.monotonic() - started:.2f} s)', code == 0, f'exit {code}')
    errors.seek(0)
    said = errors.read()
    lines = [line for line in said.splitlines() if line]
    name = os.path.basename(PROGRAM)
    if case == 'silent':
        check('silent: said once that the accessibility bus does not answer',
              len(lines) == 1 and lines[0].startswith(name + ': no screen reader support') and 'does not answer' in lines[0],
              repr(said))
    elif case == 'stalls-the-bridge':
        check('stalls-the-bridge: said what it waits for', f'{name}: waiting for the accessibility bus' in said, repr(said))
    else:
        check(f'{case}: nothing said', said == '', repr(said))
    if case == 'serial-0':
        check('serial-0: no accessibility bus connected to', accessibility.connections == 0,
              f'{accessibility.connections} connections')
    if case in ('serial-0', 'flood'):
        asked = [member for member, _ in bus.calls]
        check(f'{case}: the accessibility bus asked for by nobody', 'GetAddress' not in asked, str(asked))
    bus.stop = True


def main():
    work = tempfile.mkdtemp(prefix='hostile-bus.')
    server, display = start_x()
    try:
        for case in sys.argv[3:] or ('silent', 'stalls-the-bridge', 'serial-0', 'flood'):
            run_case(case, display, work)
    finally:
        server.terminate()
        server.wait()
    print(f'{passed} passed, {failed} failed')
    return 1 if failed or not passed else 0


sys.exit(main())
