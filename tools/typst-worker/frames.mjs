// Framing of the worker's protocol: a message is one JSON line; when it names `blobs` (a list of
// byte counts), that many raw bytes follow its line end, blob after blob.

// The total byte count of a message's blobs, or an error text.
function blobTotal(message) {
  const blobs = message?.blobs ?? [];
  if (!Array.isArray(blobs) || !blobs.every((n) => Number.isSafeInteger(n) && n >= 0)) {
    return { error: 'blobs must be a list of byte counts' };
  }
  return { total: blobs.reduce((a, b) => a + b, 0) };
}

// Yields {message, blobs} per message of the stream, or {error} for a line that is no message.
export async function* readFrames(stream) {
  let chunks = [];
  let size = 0;
  let pending = null;  // a message waiting for its blobs
  let need = 0;
  const take = (count) => {
    const all = chunks.length === 1 ? chunks[0] : Buffer.concat(chunks, size);
    const head = all.subarray(0, count);
    const rest = all.subarray(count);
    chunks = rest.length ? [rest] : [];
    size = rest.length;
    return head;
  };
  for await (const chunk of stream) {
    chunks.push(chunk);
    size += chunk.length;
    for (;;) {
      if (pending === null) {
        const all = chunks.length === 1 ? chunks[0] : Buffer.concat(chunks, size);
        chunks = [all];
        const nl = all.indexOf(10);
        if (nl < 0) break;
        const line = take(nl + 1).subarray(0, nl).toString('utf8');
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
        pending = message;
        need = total;
      }
      if (size < need) break;
      const bytes = take(need);
      const blobs = [];
      let at = 0;
      for (const n of pending.blobs ?? []) {
        blobs.push(bytes.subarray(at, at + n));
        at += n;
      }
      yield { message: pending, blobs };
      pending = null;
      need = 0;
    }
  }
}

// Writes one message and its blobs (Buffers) to a synchronous stream.
export function writeFrame(stream, message, blobs = []) {
  const head = blobs.length ? { ...message, blobs: blobs.map((b) => b.length) } : message;
  stream.write(`${JSON.stringify(head)}\n`);
  for (const blob of blobs) stream.write(blob);
}
