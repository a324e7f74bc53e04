import { expect, it } from "vitest";
import { meetingsFolderText } from "./meetingsFolder";

it.each<[string, string | undefined, string]>([
  ["/home/ada/Documents", "/home/ada", "~/Documents/Zonte"],
  ["/home/ada/Documents/", "/home/ada/", "~/Documents/Zonte"],
  ["/home/adam/Documents", "/home/ada", "/home/adam/Documents/Zonte"],
  ["/srv/docs", "/home/ada", "/srv/docs/Zonte"],
  ["C:\\Users\\ada\\Documents", "C:\\Users\\ada", "C:\\Users\\ada\\Documents\\Zonte"],
])("%s with home %s", (docs, home, text) => {
  expect(meetingsFolderText(docs, home, "Zonte")).toBe(text);
});
