// For serve_test.mjs: deletes FILE and writes it again (64 KiB), as fast as
// it can, as a rebuild would, until it is killed.
import { unlinkSync, writeFileSync } from 'node:fs';

const file = process.argv[2];
const content = 'x'.repeat(65536);
for (;;) {
  try {
    unlinkSync(file);
  } catch {}
  writeFileSync(file, content);
}
