// Runs the fake server on a thread of its own, so that the work of the page under test does not
// slow the server's pace. Times are sent as wall-clock milliseconds (both threads share them).
import { parentPort } from "node:worker_threads";
import { startFakeOpenAI, type Answer } from "../../tools/fake-openai/server";

type Command = { type: "enqueue"; answer: Answer } | { type: "times" } | { type: "stop" };

const port = parentPort!;
const server = await startFakeOpenAI();
port.postMessage({ type: "ready", url: server.url });
port.on("message", (command: Command) => {
  if (command.type === "enqueue") server.enqueue(command.answer);
  if (command.type === "times") {
    const times = server.requests.at(-1)?.eventTimes ?? [];
    port.postMessage({ type: "times", times: times.map((time) => performance.timeOrigin + time) });
  }
  if (command.type === "stop") void server.stop().then(() => port.close());
});
