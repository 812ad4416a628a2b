// Page data for the node peers of the render benchmarks: the data text with its placeholder
// request id replaced by a fresh id per task, as the task body gives every page task one, so
// that each task's wrapper is a new source on both sides.
import { randomBytes } from 'crypto';

const alphabet = '1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ';

export function freshPageData(dataText, placeholder) {
  const parts = dataText.split(placeholder);
  if (parts.length !== 2) throw new Error('the page data holds the placeholder id not exactly once');
  const [before, after] = parts;
  return () => {
    let id = '';
    for (const b of randomBytes(placeholder.length)) id += alphabet[b % alphabet.length];
    return before + id + after;
  };
}
