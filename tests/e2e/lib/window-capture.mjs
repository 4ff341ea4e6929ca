// A window's picture as the X server shows it, as PNG bytes: `xwd` dumps the
// window, and its pixels are written out again as a PNG. This is what the
// user sees; it also works when the web engine draws without compositing,
// where the driver's own snapshot never answers.
import { spawnSync } from "node:child_process";
import { crc32, deflateSync } from "node:zlib";

/** PNG bytes of the one visible top-level window of any process in `processGroup`. */
export function captureWindowOfGroup(processGroup) {
  const found = spawnSync("pgrep", ["-g", String(processGroup)], { encoding: "utf8" });
  const pids = found.stdout.split("\n").filter(Boolean);
  const windows = pids.flatMap((pid) => {
    const search = spawnSync("xdotool", ["search", "--onlyvisible", "--pid", pid], { encoding: "utf8" });
    return search.stdout.split("\n").filter(Boolean);
  });
  if (windows.length !== 1) throw new Error(`expected one visible window, found ${windows.length}`);
  const dump = spawnSync("xwd", ["-silent", "-id", windows[0]], { maxBuffer: 256 << 20 });
  if (dump.status !== 0) throw new Error(`xwd failed: ${dump.stderr}`);
  return pngFromXwd(dump.stdout);
}

// A true-colour ZPixmap dump, 24 or 32 bits a pixel, as a screen of depth 24 gives.
function pngFromXwd(dump) {
  const field = (index) => dump.readUInt32BE(index * 4);
  const [headerSize, format, width, height, byteOrder, bitsPerPixel, bytesPerLine, colours] = [
    field(0),
    field(2),
    field(4),
    field(5),
    field(7),
    field(11),
    field(12),
    field(19),
  ];
  const [redMask, greenMask, blueMask] = [field(14), field(15), field(16)];
  if (format !== 2 || (bitsPerPixel !== 32 && bitsPerPixel !== 24)) {
    throw new Error(`unsupported window dump: format ${format}, ${bitsPerPixel} bits a pixel`);
  }
  const pixels = headerSize + colours * 12;
  const bytesPerPixel = bitsPerPixel / 8;
  const channel = (value, mask) => (((value & mask) >>> 0) / mask) * 255;
  const rows = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y++) {
    const out = y * (1 + width * 3); // each row starts with filter type 0
    for (let x = 0; x < width; x++) {
      const at = pixels + y * bytesPerLine + x * bytesPerPixel;
      const value =
        bytesPerPixel === 4
          ? byteOrder === 0
            ? dump.readUInt32LE(at)
            : dump.readUInt32BE(at)
          : byteOrder === 0
            ? dump.readUIntLE(at, 3)
            : dump.readUIntBE(at, 3);
      rows[out + 1 + x * 3] = channel(value, redMask);
      rows[out + 2 + x * 3] = channel(value, greenMask);
      rows[out + 3 + x * 3] = channel(value, blueMask);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits a channel, RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const check = Buffer.alloc(4);
  check.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, check]);
}
