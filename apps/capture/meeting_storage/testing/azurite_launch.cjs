// Runs the pinned Azurite blob service for a test and ends it when the test's pipe to our
// standard input closes, so a test that dies never leaves the service behind.
// Usage: node azurite_launch.cjs <path of azurite's blob main.js> [azurite options...]
'use strict';
const main = process.argv[2];
process.argv.splice(2, 1);
process.stdin.on('end', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();
require(main);
