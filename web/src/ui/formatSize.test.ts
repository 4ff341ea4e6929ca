import { expect, it } from "vitest";
import { formatSize, formatSpeed } from "./formatSize";

it.each([
  [0, 1, "0 B"],
  [-5, 1, "0 B"],
  [1, 1, "1.0 B"],
  [1023, 1, "1023.0 B"],
  [1024, 1, "1.0 KB"],
  [1536, 1, "1.5 KB"],
  [1048575, 1, "1024.0 KB"],
  [524288000, 0, "500 MB"],
  [1126, 1, "1.1 KB"],
  [1075, 1, "1.0 KB"],
  [1126.4, 1, "1.1 KB"],
  [1280, 1, "1.3 KB"],
  [3 * 1024 ** 3, 2, "3.00 GB"],
  [1024 ** 9, 0, "1024 YB"],
])("formatSize(%d, %d) is %j", (bytes, fixed, expected) => {
  expect(formatSize(bytes, fixed)).toBe(expected);
});

it.each([
  ["en", "1.5 KB/s", "1023.0 B/s"],
  ["de", "1,5 KB/s", "1023,0 B/s"],
  ["fr", "1,5 KB/s", "1023,0 B/s"],
  ["zh-Hant", "1.5 KB/s", "1023.0 B/s"],
  ["ja", "1.5 KB/s", "1023.0 B/s"],
])("a speed in %s reads %j and %j, the decimal sign of the language and no grouping", (tag, small, large) => {
  expect(formatSpeed(1536, tag)).toBe(small);
  expect(formatSpeed(1023, tag)).toBe(large);
});
