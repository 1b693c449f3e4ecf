// The page's built files, gzipped one by one, must stay within a budget.
//   node page_size.mjs DIST_DIR LIMIT_BYTES
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

const [dist, limitText] = process.argv.slice(2);
const limit = Number(limitText);
let total = 0;
for (const entry of readdirSync(dist, { recursive: true, withFileTypes: true })) {
  if (!entry.isFile()) continue;
  const path = join(entry.parentPath ?? entry.path, entry.name);
  const size = gzipSync(readFileSync(path), { level: 9 }).length;
  console.log(`${size}\t${path}`);
  total += size;
}
console.log(`${total} bytes gzipped in all, of at most ${limit}`);
if (!(total > 0) || total > limit) process.exit(1);
