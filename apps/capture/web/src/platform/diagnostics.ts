// The shell's diagnostics bus: modules add handlers (the Capture module writes each record into the
// meeting trace); the shell reports its own failures here.

export interface Diagnostic {
  type: string;
  data?: Record<string, unknown>;
}

export type DiagnosticHandler = (record: Diagnostic) => unknown;

export interface DiagnosticsBus {
  report(record: Diagnostic): Promise<void>;
  onDiagnostic(handler: DiagnosticHandler): () => void;
}

export function createDiagnosticsBus(log: Pick<Console, "error"> = console): DiagnosticsBus {
  const handlers: DiagnosticHandler[] = [];
  return {
    report(record) {
      if (record.type.endsWith("_failed")) log.error("[shell] " + record.type, record.data ?? {});
      const results: unknown[] = [];
      for (const handler of handlers.slice()) {
        try {
          results.push(handler(record));
        } catch (error) {
          log.error("[shell] diagnostic handler threw", error);
        }
      }
      return Promise.allSettled(results).then(() => undefined);
    },
    onDiagnostic(handler) {
      // Each registration is its own entry, so adding one function twice removes one at a time.
      const entry: DiagnosticHandler = (r) => handler(r);
      handlers.push(entry);
      return () => {
        const i = handlers.indexOf(entry);
        if (i >= 0) handlers.splice(i, 1);
      };
    },
  };
}

/** Settles when the promise does or after ms, whichever comes first; never rejects. */
export function settleWithin(promise: Promise<unknown>, ms: number): Promise<void> {
  return new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, ms);
    promise.then(
      () => {
        clearTimeout(timer);
        resolve();
      },
      () => {
        clearTimeout(timer);
        resolve();
      },
    );
  });
}
