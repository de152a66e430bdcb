// A user's pointer on a wlroots compositor's output (sway's, labwc's):
// moves and primary-button clicks through a virtual pointer, the wire
// protocol spoken directly on the compositor's socket, so that no tool
// outside Debian's packages is needed and the pointer lives as long as the
// clicks need (a client sees a pointer only once the seat has one and it
// has bound it).
//
//   node pointer.mjs LAYOUT_WIDTH LAYOUT_HEIGHT ACTION...
//
// An action is X,Y (move there), click, down or up (the primary button
// pressed and released apart), or pause (a second). Points and the layout's size are
// in the layout's units (device pixels / scale). WAYLAND_DISPLAY and
// XDG_RUNTIME_DIR name the socket. Exits 1 where the compositor has no
// virtual pointers or reports an error.
import net from 'node:net';
import path from 'node:path';

const [width, height] = process.argv.slice(2, 4).map(Number);
const actions = process.argv.slice(4);
const kWords = ['click', 'down', 'up', 'pause'];
if (![width, height].every(Number.isFinite) || !actions.every((a) => kWords.includes(a) || /^\d+,\d+$/.test(a))) {
  console.error('usage: pointer.mjs LAYOUT_WIDTH LAYOUT_HEIGHT (X,Y | click | down | up | pause)...');
  process.exit(2);
}
const socketPath = path.resolve(process.env.XDG_RUNTIME_DIR ?? '', process.env.WAYLAND_DISPLAY ?? 'wayland-0');

// Object ids: the display is 1; the ones this client makes, in order.
const kDisplay = 1, kRegistry = 2, kSync = 3, kManager = 4, kPointer = 5;
const kButtonLeft = 0x110;  // BTN_LEFT, as the kernel numbers buttons

// A request: the object, the opcode and its arguments, each a 32-bit word
// or a string.
function message(object, opcode, ...args) {
  const words = [];
  for (const arg of args) {
    if (typeof arg === 'string') {
      const bytes = Buffer.from(arg + '\0', 'utf8');
      const padded = Buffer.alloc(Math.ceil(bytes.length / 4) * 4);
      bytes.copy(padded);
      words.push(Buffer.from(Uint32Array.of(bytes.length).buffer), padded);
    } else {
      words.push(Buffer.from(Uint32Array.of(arg >>> 0).buffer));
    }
  }
  const body = Buffer.concat(words);
  const header = Buffer.from(Uint32Array.of(object, ((body.length + 8) << 16) | opcode).buffer);
  return Buffer.concat([header, body]);
}

function readString(buffer, offset) {
  const length = buffer.readUInt32LE(offset);
  return [buffer.toString('utf8', offset + 4, offset + 4 + length - 1), offset + 4 + Math.ceil(length / 4) * 4];
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const socket = net.connect(socketPath);
await new Promise((resolve, reject) => socket.once('connect', resolve).once('error', reject));

// The globals, until the compositor answers the sync.
const globals = new Map();
let pending = Buffer.alloc(0);
let synced;
const syncDone = new Promise((resolve) => (synced = resolve));
socket.on('data', (data) => {
  pending = Buffer.concat([pending, data]);
  while (pending.length >= 8) {
    const object = pending.readUInt32LE(0);
    const sizeOpcode = pending.readUInt32LE(4);
    const size = sizeOpcode >>> 16, opcode = sizeOpcode & 0xffff;
    if (pending.length < size) break;
    const body = pending.subarray(8, size);
    if (object === kDisplay && opcode === 0) {
      const [text] = readString(body, 8);
      console.error(`compositor error on object ${body.readUInt32LE(0)}, code ${body.readUInt32LE(4)}: ${text}`);
      process.exit(1);
    }
    if (object === kRegistry && opcode === 0) {
      const [name, at] = readString(body, 4);
      globals.set(name, { id: body.readUInt32LE(0), version: body.readUInt32LE(at) });
    }
    if (object === kSync && opcode === 0) synced();
    pending = pending.subarray(size);
  }
});

const send = (...args) => socket.write(message(...args));
send(kDisplay, 1, kRegistry);  // get_registry
send(kDisplay, 0, kSync);      // sync
await syncDone;
const manager = globals.get('zwlr_virtual_pointer_manager_v1');
if (!manager) {
  console.error('the compositor offers no virtual pointers');
  process.exit(1);
}
send(kRegistry, 0, manager.id, 'zwlr_virtual_pointer_manager_v1', 1, kManager);  // bind
send(kManager, 0, 0, kPointer);  // create_virtual_pointer on the default seat
// Clients hear of the seat's new pointer and bind theirs.
await sleep(500);
const time = () => Math.round(performance.now()) >>> 0;
for (const action of actions) {
  if (action === 'click') {
    send(kPointer, 2, time(), kButtonLeft, 1);  // button: pressed
    send(kPointer, 4);                          // frame
    await sleep(50);
    send(kPointer, 2, time(), kButtonLeft, 0);  // released
  } else if (action === 'down' || action === 'up') {
    send(kPointer, 2, time(), kButtonLeft, action === 'down' ? 1 : 0);
  } else if (action === 'pause') {
    await sleep(1000);
  } else {
    const [x, y] = action.split(',').map(Number);
    send(kPointer, 1, time(), x, y, width, height);  // motion_absolute
  }
  send(kPointer, 4);
  await sleep(200);
}
send(kPointer, 8);  // destroy
send(kManager, 1);  // destroy
socket.end();
