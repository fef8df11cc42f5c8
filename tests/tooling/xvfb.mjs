// An X server of the tests' own, with no window manager, whose screen the tests read: Xvfb keeps
// its frame buffer in a file in XWD format (-fbdir). -retro gives the bare root its weave of black
// and white pixels, so a part of the screen that no window covers can be told from a black one.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync, spawn } from 'node:child_process';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Starts Xvfb on the first display from :200 that is free and comes up.
export async function startXvfb({ width = 1920, height = 1080 } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'orvessa-xvfb-'));
  for (let n = 200; n < 260; n++) {
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', `${width}x${height}x24`, '-fbdir', dir, '-retro',
      '-nolisten', 'tcp'], { stdio: 'ignore' });
    let exited = false;
    xvfb.on('exit', () => { exited = true; });
    for (let i = 0; i < 100 && !exited; i++) {
      try {
        execFileSync('xdpyinfo', ['-display', `:${n}`], { stdio: 'ignore' });
        return {
          display: `:${n}`,
          screen: () => readXwd(join(dir, 'Xvfb_screen0')),
          stop() {
            xvfb.kill();
            rmSync(dir, { recursive: true, force: true });
          },
        };
      } catch {
        await sleep(100);
      }
    }
    xvfb.kill(); // lost the display to another server meanwhile: try the next
  }
  rmSync(dir, { recursive: true, force: true });
  throw new Error('no free X display from :200 to :259');
}

// A 24-bit ZPixmap XWD image: its size and each pixel as 0xRRGGBB.
export function readXwd(file) {
  const b = readFileSync(file);
  const field = (i) => b.readUInt32BE(i * 4);
  const [headerSize, format, depth, width, height] = [field(0), field(2), field(3), field(4), field(5)];
  const [byteOrder, bitsPerPixel, bytesPerLine, colours] = [field(7), field(11), field(12), field(19)];
  if (format !== 2 || depth !== 24 || bitsPerPixel !== 32 || byteOrder !== 0) {
    throw new Error(`unexpected XWD image: format ${format}, depth ${depth}, ${bitsPerPixel} bits, byte order ${byteOrder}`);
  }
  const start = headerSize + colours * 12;
  return { width, height, pixel: (x, y) => b.readUInt32LE(start + y * bytesPerLine + x * 4) & 0xffffff };
}
