// A small observable value: the page-wide records of a hosted meeting (the account stream and the
// balance) are read by hooks and written by the engine, the caption stream and the selector.
import { useEffect, useState } from "preact/hooks";

export interface Observable<T> {
  get(): T;
  set(next: T): void;
  subscribe(listener: (value: T) => void): () => void;
}

export function observable<T>(initial: T): Observable<T> {
  let value = initial;
  const listeners = new Set<(value: T) => void>();
  return {
    get: () => value,
    set(next) {
      if (Object.is(next, value)) return;
      value = next;
      for (const l of Array.from(listeners)) {
        try {
          l(value);
        } catch (error) {
          console.error("[hosted] listener failed:", error);
        }
      }
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

/** The current value, re-rendering on every change. */
export function useObservable<T>(source: Observable<T>): T {
  const [value, setValue] = useState(source.get);
  useEffect(() => {
    setValue(source.get());
    return source.subscribe(setValue);
  }, [source]);
  return value;
}
