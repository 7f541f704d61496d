// Writes a script's minified copy for the page: local names shortened and white space and comments dropped, by
// the terser that comes with emscripten, over Debian's acorn parser. Names at the top level stay as they are (the
// page's files and the tests reach each other by them), and so do property names and strings.
//
// usage: node minify.js TERSER.js INPUT.js OUTPUT.js   (with NODE_PATH where acorn is, /usr/share/nodejs)
'use strict';
const fs = require('fs');
const acorn = require('acorn');

if (process.argv.length !== 5) {
  console.error('usage: node minify.js TERSER.js INPUT.js OUTPUT.js');
  process.exit(2);
}
const terser = require(process.argv[2]);
const source = fs.readFileSync(process.argv[3], 'utf8');
const tree = terser.AST_Node.from_mozilla_ast(acorn.parse(source, {ecmaVersion: 'latest'}));
tree.figure_out_scope({});
tree.compute_char_frequency({});
tree.mangle_names({});
fs.writeFileSync(process.argv[4], tree.print_to_string({beautify: false}) + '\n');
