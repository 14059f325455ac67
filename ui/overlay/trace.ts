// Timing marks (OSTREL_TRACE in the program's environment): one console line
// per step, which the program's stderr receives, on the same clock as the
// core's marks.
import { tracing } from "../shell/bridge";

export function traceMark(label: string, what: string): void {
  if (tracing()) console.info(`trace ${(performance.timeOrigin + performance.now()).toFixed(3)} ${label} ${what}`);
}
