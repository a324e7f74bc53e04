import { describe, expect, it } from "vitest";
import { prepareFolder } from "./storageSync";

describe("the step before a folder sync", () => {
  it("flushes the notes while the images settle, then amends with the settled list, even when the notes fail", async () => {
    const order: string[] = [];
    let release!: (list: string[]) => void;
    const done = prepareFolder({
      flushNotes: async () => {
        order.push("notes");
        throw new Error("disk full");
      },
      settleImages: () =>
        new Promise<string[]>((resolve) => {
          order.push("images");
          release = resolve;
        }),
      amendImages: async (list) => void order.push(`amend ${list.join(",")}`),
    });
    await new Promise((r) => setTimeout(r, 0));
    expect(order).toEqual(["notes", "images"]);
    release(["photo_01.jpg", "photo_02.png"]);
    await done;
    expect(order).toEqual(["notes", "images", "amend photo_01.jpg,photo_02.png"]);
  });

  it("leaves meeting.json alone when the images could not be settled", async () => {
    const amended: unknown[] = [];
    await prepareFolder({
      flushNotes: async () => undefined,
      settleImages: () => Promise.reject(new Error("gone")),
      amendImages: async (list) => void amended.push(list),
    });
    expect(amended).toEqual([]);
  });
});
