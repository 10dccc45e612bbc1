// Drives the tool server with the MCP client package over standard input
// and output: initialize, list the tools, call them; then checks that the
// server ends with status 0 when its input ends while a call still runs.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const server = process.argv[2];

const transport = new StdioClientTransport({
  command: server,
  args: [],
  env: { PATH: process.env.PATH ?? "", VORL_SERVED_MODULE: "mcp-test" },
  stderr: "inherit",
});
const client = new Client({ name: "host-channel-test", version: "1" });
await client.connect(transport);
assert.equal(client.getServerVersion()?.name, "mcp-test");
assert.deepEqual(client.getServerCapabilities(), { tools: {} });

const { tools } = await client.listTools();
assert.deepEqual(
  tools.map((t) => [t.name, t.description, t.inputSchema]),
  [
    ["greet", "Greets by name and says who asked",
      { type: "object", properties: { name: { type: "string", description: "whom to greet" } } }],
    ["fail", "Always fails", { type: "object", properties: {} }],
    ["hang", "Never answers", { type: "object", properties: {} }],
  ],
);

const greeted = await client.callTool({
  name: "greet",
  arguments: { name: "ana" },
  _meta: { "vorl/caller": "oak.ops.ana" },
});
assert.deepEqual(greeted.content, [
  { type: "text", text: JSON.stringify({ caller: "oak.ops.ana", greeting: "hello ana" }) },
]);
assert.equal(greeted.isError, undefined);

const unproven = await client.callTool({ name: "greet", arguments: { name: "bo" } });
assert.deepEqual(JSON.parse(unproven.content[0].text), { caller: "unproven", greeting: "hello bo" });

const failed = await client.callTool({ name: "fail", arguments: {} });
assert.equal(failed.isError, true);
assert.deepEqual(failed.content, [{ type: "text", text: "the tool failed on purpose" }]);

await assert.rejects(client.callTool({ name: "nope", arguments: {} }), (err) => {
  assert.equal(err.code, -32602);
  assert.match(err.message, /mcp-test has no tool nope/);
  return true;
});
await client.ping();
await client.close();

// The end of the input ends serving even while a call runs.
const child = spawn(server, [], { stdio: ["pipe", "ignore", "inherit"], env: { PATH: process.env.PATH ?? "" } });
child.stdin.end('{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"hang"}}\n');
const status = await new Promise((resolve) => child.on("exit", (code, signal) => resolve(code ?? signal)));
assert.equal(status, 0);

console.log("the MCP client initialized, listed and called the tools");
