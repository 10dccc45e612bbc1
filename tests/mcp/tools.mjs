// Drives the delivery assigner's tools mode as its host would: the MCP
// client package speaks the protocol, and this script keeps the states the
// module asks for (get, put, keys, watch) and plays the bus mode's assigner
// by moving one put on while its call waits. Checks the tools listed, puts
// written, listed and released, the texts of bad arguments, and that the
// end of the input ends the module with status 0 while a call still waits.
import assert from "node:assert/strict";
import { z } from "zod";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { EmptyResultSchema } from "@modelcontextprotocol/sdk/types.js";

const program = process.argv[2];
const started = Date.now();
const since = (t) => Date.now() - t;

const A = "0123456789ab" + "1".repeat(52);
const B = "0123456789ab" + "2".repeat(52);
const NEWEST = "src2:" + "e".repeat(64);
const follow = (node, module) =>
  `the put goes on: vorl_wait on vorl-delivery-assigner.put with filter {"node": "${node}", "module": "${module}"}, ` +
  "then vorl-delivery-assigner.assigner_puts for where it stands";

// ---- the host's side of kept state ------------------------------------------

let revision = 0;
const states = new Map();
const state = (name) => {
  if (!states.has(name)) states.set(name, new Map());
  return states.get(name);
};
const keep = (name, key, value) => state(name).set(key, { value, revision: ++revision });
keep("vorl-delivery-indexer.modules", "web", { v: 1, fp2: NEWEST, repository: "r", commit: "c" });
for (const hex of [A, B]) keep("vorl-delivery-builder.builds", `web.${hex}`, { state: "done" });

// Resolvers of the writes the test waits for, by key.
const written = new Map();
const whenWritten = (key) => new Promise((resolve) => written.set(key, resolve));

let watchID;
let watchAsked = 0;
let watchAccepted;
const watched = new Promise((resolve) => (watchAccepted = resolve));

const request = (method) =>
  z.object({
    method: z.literal(method),
    params: z.object({ state: z.string(), key: z.string().optional(), value: z.unknown().optional() }),
  });

const client = new Client({ name: "assigner-tools-test", version: "1" });
client.setRequestHandler(request("vorl/state.get"), ({ params }) => {
  const entry = state(params.state).get(params.key);
  return entry ? { key: params.key, value: entry.value, revision: entry.revision } : null;
});
client.setRequestHandler(request("vorl/state.keys"), ({ params }) => [...state(params.state).keys()]);
client.setRequestHandler(request("vorl/state.put"), ({ params }) => {
  keep(params.state, params.key, params.value);
  const resolve = written.get(params.key);
  if (params.state === "puts" && resolve) {
    written.delete(params.key);
    setImmediate(() => resolve(params.value));
  }
  return { revision };
});
client.setRequestHandler(request("vorl/state.watch"), ({ params }, extra) => {
  assert.deepEqual(params, { state: "puts", key: "" });
  // A plain error keeps its message as it is (an McpError would prefix it).
  if (++watchAsked === 1) throw Object.assign(new Error("the host watches no state yet"), { code: -32000 });
  watchID = extra.requestId;
  watchAccepted();
  return {};
});

// A later step of a put, as the bus mode's assigner writes it and the watch
// reports it.
async function moveOn(key, put, step, words) {
  const at = new Date().toISOString();
  const moved = { ...put, step, words, steps: [...put.steps, { at, step, words }] };
  keep("puts", key, moved);
  await client.request(
    {
      method: "vorl/state",
      params: {
        watch: watchID,
        change: { state: "puts", key, op: "put", value: moved, revision: state("puts").get(key).revision, current: false },
      },
    },
    EmptyResultSchema,
  );
  return moved;
}

// ---- the module ---------------------------------------------------------------

const transport = new StdioClientTransport({
  command: program,
  args: [],
  // No VORL_BROKER_FILE: the tools mode.
  env: { PATH: process.env.PATH ?? "" },
  stderr: "pipe",
});
let stderr = "";
transport.stderr.on("data", (chunk) => (stderr += chunk));
await client.connect(transport);
assert.equal(client.getServerVersion()?.name, "bundle");
assert.deepEqual(client.getServerCapabilities(), { tools: {} });

const text = (description) => ({ type: "string", description });
const { tools } = await client.listTools();
assert.deepEqual(tools.map(({ name, description, inputSchema }) => ({ name, description, inputSchema })), [
  {
    name: "assigner_put",
    description:
      "Put one version of a module on one machine (dalme/hq ADR 0546): the build at that fingerprint, the composition " +
      "and grant the controller wrote for that machine, then the machine's want naming it, held there until released " +
      "when hold is true. A module whose moves a person takes (the bus, a module of policy record) is asked of the " +
      "operator first, and the bus has its streams snapshotted after the yes. Answers what was done or what it waits " +
      "on; the put goes on after the answer, each step said as the event vorl-delivery-assigner.put, and " +
      "assigner_puts says where it stands.",
    inputSchema: {
      type: "object",
      properties: {
        hold: {
          ...text(
            '"true": the want stays at this version until released; "false" (the default): the rules move it again once it runs',
          ),
          enum: ["true", "false"],
        },
        module: text("the module"),
        node: text("the machine, where the module is assigned"),
        version: text("newest, a fingerprint (src2: and 64 hex digits), or at least its first 12 hex digits"),
        why: text("why, kept with the put and said in any ask"),
      },
      required: ["node", "module", "version", "why"],
    },
  },
  {
    name: "assigner_release",
    description:
      "End a put on one machine (dalme/hq ADR 0546): its hold is taken away and the assigner's rules write the " +
      "machine's want again from their next pass. Nothing changes on the machine until they move it.",
    inputSchema: {
      type: "object",
      properties: { module: text("the module"), node: text("the machine"), why: text("why, kept with the put") },
      required: ["node", "module", "why"],
    },
  },
  {
    name: "assigner_puts",
    description:
      "Every put and where it stands (dalme/hq ADR 0546): its version, hold, why, each step with its time and words. " +
      "Narrowed by machine or module. Read-only.",
    inputSchema: { type: "object", properties: { module: text("one module"), node: text("one machine") } },
  },
]);

const call = (name, args, caller) =>
  client.callTool({ name, arguments: args, ...(caller ? { _meta: { "vorl/caller": caller } } : {}) }, undefined, {
    timeout: 60_000,
  });
const answer = (result) => {
  assert.equal(result.isError, undefined, result.content[0].text);
  return JSON.parse(result.content[0].text);
};
const refusal = (result) => {
  assert.equal(result.isError, true, result.content[0].text);
  return result.content[0].text;
};

assert.deepEqual(answer(await call("assigner_puts", {})), { puts: [] });

// The host refused the first watch; the module asks again 2 s later.
await watched;
assert.equal(watchAsked, 2);
assert.match(
  stderr,
  /^vorl-delivery-assigner: the puts are not heard yet \(the host watches no state yet\); asked again in 2s\n/,
);

// No assigner of the bus mode takes this one further: it is answered at
// "asked" once the wait is over.
const slowStart = Date.now();
const slow = call("assigner_put", { node: "elm", module: "web", version: "newest", why: "nobody moves it" });

// One that the bus mode moves on while its call waits: "build" keeps it
// waiting, "refused" answers it.
const oakWritten = whenWritten("oak.web");
const oakCall = call(
  "assigner_put",
  { node: "oak", module: "web", version: " SRC2:0123456789AB1 ", why: "a fix" },
  "oak.ops.ana",
);
const asked = await oakWritten;
assert.equal(asked.step, "asked");
assert.equal(asked.fp, "src2:" + A);
assert.equal(asked.by, "oak.ops.ana");
await moveOn("oak.web", asked, "build", "waits for the builder's build of web at 0123456789ab, which is building");
await new Promise((resolve) => setTimeout(resolve, 100));
await moveOn("oak.web", asked, "refused", "the builder's build of web at 0123456789ab failed: no space left");
const oakStart = Date.now();
const oak = answer(await oakCall);
assert.ok(since(oakStart) < 5000);
assert.equal(oak.node, "oak");
assert.equal(oak.module, "web");
assert.equal(oak.step, "refused");
assert.equal(oak.words, "the builder's build of web at 0123456789ab failed: no space left");
assert.equal(oak.steps.length, 2);
assert.equal(oak.follow, follow("oak", "web"));

// A put that is released while its call waits: both answer at once.
const ashWritten = whenWritten("ash.web");
const ashCall = call("assigner_put", { node: "ash", module: "web", version: NEWEST, why: "hold it", hold: true }, "oak.ops.bo");
await ashWritten;
const released = answer(await call("assigner_release", { node: "ash", module: "web", why: "not now" }, "oak.ops.cy"));
assert.equal(released.step, "released");
assert.equal(released.hold, true);
assert.equal(released.words, "released by oak.ops.cy: not now; the assigner's rules write the want again");
assert.equal(released.follow, undefined);
const ash = answer(await ashCall);
assert.equal(ash.step, "released");
assert.equal(ash.follow, follow("ash", "web"));

// Bad arguments, each answered with its text.
const noVersion =
  " is no version: newest, a fingerprint (src2: and 64 hex digits) or at least its first 12 hex digits";
assert.equal(
  refusal(await call("assigner_put", { node: "oak", module: "web", version: " 0123456789A ", why: "w" })),
  '" 0123456789A "' + noVersion,
);
assert.equal(
  refusal(await call("assigner_put", { node: "oak", module: "web", version: "src2:0123456789ab", why: "w" })),
  `0123456789ab starts 2 fingerprints of web the builder built (src2:${A}, src2:${B}): give more of it`,
);
assert.equal(
  refusal(await call("assigner_put", { node: "oak", module: "web", version: "newest", why: "w", hold: "TRUE" })),
  'hold is true or false, not "TRUE"',
);
assert.equal(
  refusal(await call("assigner_put", { node: "oak", module: "web", version: "newest", why: " " })),
  "put says why: it is kept with the put and said in any ask",
);
assert.equal(
  refusal(await call("assigner_release", { node: "oak", module: "web", why: "w" })),
  "the put of web on oak ended already (refused: the builder's build of web at 0123456789ab failed: no space left): nothing to release",
);
assert.equal(
  refusal(await call("assigner_release", { node: "pine", module: "web", why: "w" })),
  "pine holds no put of web: nothing to release",
);

// The puts as they stand, while the slow call still waits.
const where = (result) => answer(result).puts.map((p) => `${p.node}/${p.module}/${p.step}`);
assert.deepEqual(where(await call("assigner_puts", {})), ["ash/web/released", "elm/web/asked", "oak/web/refused"]);
assert.deepEqual(where(await call("assigner_puts", { node: "oak" })), ["oak/web/refused"]);
assert.deepEqual(where(await call("assigner_puts", { module: "web", node: "elm" })), ["elm/web/asked"]);

const elm = answer(await slow);
assert.ok(since(slowStart) >= 19_500, `answered after ${since(slowStart)} ms`);
assert.equal(elm.step, "asked");
assert.equal(elm.fp, NEWEST);
assert.equal(elm.by, "unproven");
assert.equal(elm.follow, follow("elm", "web"));

// The end of the input ends the module at once, with status 0, although a
// call still waits for its put.
const pineWritten = whenWritten("pine.web");
const pine = call("assigner_put", { node: "pine", module: "web", version: "newest", why: "left waiting" }).catch(
  () => "dropped",
);
await pineWritten;
const child = transport._process;
const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
const closing = Date.now();
await client.close();
assert.deepEqual(await exited, { code: 0, signal: null });
assert.ok(since(closing) < 2000, `ended ${since(closing)} ms after its input`);
assert.equal(await pine, "dropped");

console.log(`the tools mode served its host for ${since(started)} ms`);
