// Framing of the worker's protocol: a message is one JSON line; when it names `blobs` (a list of
// byte counts), the transfer file holds that many bytes from its start, blob after blob, written
// before the line was. Lines are read and written with blocking calls on the descriptors
// themselves; a request's blobs go from the transfer file straight into one buffer, an answer's
// from theirs straight into the transfer file.
import fs from 'node:fs';

const CHUNK = 1 << 16;

// The total byte count of a message's blobs, or an error text.
function blobTotal(message) {
  const blobs = message?.blobs ?? [];
  if (!Array.isArray(blobs) || !blobs.every((n) => Number.isSafeInteger(n) && n >= 0)) {
    return { error: 'blobs must be a list of byte counts' };
  }
  return { total: blobs.reduce((a, b) => a + b, 0) };
}

// The blobs of a message from the start of the transfer file, or an error text.
function readBlobs(transfer, sizes, total) {
  const bytes = Buffer.allocUnsafe(total);
  for (let at = 0; at < total; ) {
    const got = fs.readSync(transfer, bytes, at, total - at, at);
    if (got === 0) return { error: 'request blobs missing from the transfer file' };
    at += got;
  }
  const blobs = [];
  let at = 0;
  for (const n of sizes) {
    blobs.push(bytes.subarray(at, at + n));
    at += n;
  }
  return { blobs };
}

// Yields {message, blobs} per line read from `fd`, or {error} (with the message when it was one)
// for a line that is no message or whose blobs are missing; ends with the stream.
export function* readFrames(fd, transfer) {
  let buffer = Buffer.allocUnsafe(CHUNK);
  let start = 0;  // unread bytes are buffer[start, end)
  let end = 0;
  let scanned = 0;  // unread bytes known to hold no line end
  // More bytes after the unread ones; false at the end of the stream.
  const more = () => {
    if (start > 0) {
      buffer.copy(buffer, 0, start, end);
      end -= start;
      start = 0;
    }
    if (end === buffer.length) {
      const grown = Buffer.allocUnsafe(buffer.length * 2);
      buffer.copy(grown, 0, 0, end);
      buffer = grown;
    }
    const got = fs.readSync(fd, buffer, end, buffer.length - end, null);
    end += got;
    return got > 0;
  };
  for (;;) {
    const nl = buffer.subarray(start + scanned, end).indexOf(10);
    if (nl < 0) {
      scanned = end - start;
      if (!more()) return;
      continue;
    }
    const lineEnd = start + scanned + nl;
    const line = buffer.toString('utf8', start, lineEnd);
    start = lineEnd + 1;
    scanned = 0;
    if (line.trim() === '') continue;
    let message;
    try {
      message = JSON.parse(line);
    } catch (e) {
      yield { error: `bad request: ${e.message}` };
      continue;
    }
    const { total, error } = blobTotal(message);
    if (error) {
      yield { error, message };
      continue;
    }
    const read = readBlobs(transfer, message.blobs ?? [], total);
    if (read.error) {
      yield { error: read.error, message };
      continue;
    }
    yield { message, blobs: read.blobs };
  }
}

function writeAll(fd, bytes, position) {
  for (let at = 0; at < bytes.length; ) {
    at += fs.writeSync(fd, bytes, at, bytes.length - at, position === null ? null : position + at);
  }
}

// Writes one message to `fd`, its blobs (Buffers) first to the start of the transfer file.
export function writeFrame(fd, transfer, message, blobs = []) {
  let at = 0;
  for (const blob of blobs) {
    writeAll(transfer, blob, at);
    at += blob.length;
  }
  const head = blobs.length ? { ...message, blobs: blobs.map((b) => b.length) } : message;
  writeAll(fd, Buffer.from(`${JSON.stringify(head)}\n`), null);
}
