import { describe, expect, it } from "vitest";
import { NoticeTurns } from "./noticeTurns";

describe("NoticeTurns", () => {
  // Each case: turns taken, then outcomes in the order they come back ([turn, isNotice]), and
  // whether each is shown.
  const cases: { name: string; taken: number; outcomes: [number, boolean][]; shown: boolean[] }[] = [
    { name: "in order", taken: 2, outcomes: [[1, true], [2, false]], shown: [true, true] },
    { name: "an older success after a newer refusal", taken: 2, outcomes: [[2, true], [1, false]], shown: [true, false] },
    { name: "an older refusal after a newer success", taken: 2, outcomes: [[2, false], [1, true]], shown: [true, true] },
    { name: "a newer success after the older refusal", taken: 3, outcomes: [[2, true], [1, false], [3, false]], shown: [true, false, true] },
  ];
  it.each(cases)("$name", ({ taken, outcomes, shown }) => {
    const turns = new NoticeTurns();
    for (let i = 1; i <= taken; i++) expect(turns.next()).toBe(i);
    expect(outcomes.map(([turn, isNotice]) => turns.shows(turn, isNotice))).toEqual(shown);
  });
});
