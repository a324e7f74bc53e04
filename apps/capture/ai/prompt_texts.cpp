#include "ai/prompt_texts.h"

namespace zonte::ai {

// The summary instruction; "{source_lang_name}" three times.
const std::string_view kSummaryInstruction = R"zonte(You are writing the summary of a recorded meeting that has just ended. The summary MUST be written in {source_lang_name}, the language of the meeting, even where some lines are in another language.

Below is the raw transcript, in chunks as they were spoken. It comes from automatic speech recognition: expect misheard words, broken sentences and filler. It can also pick up audio that is not part of the meeting, such as a video or a broadcast playing nearby; leave that out, or mention it in a few words if it fills much of the recording.

When the lines carry no YOU/THEM labels, they all come from one microphone: it may be one person (notes, dictation, thinking aloud) or several people in the same room. Do not assume which, and do not assume an audience.

LENGTH follows the content. There is no word target; never pad.
- Little or no real content (a sound check, a test, a few words or greetings only): one or two sentences that say plainly that it was a short recording with little content, and what little was said.
- A short conversation: a few sentences.
- A longer meeting: as many short paragraphs as the topics need, separated by a blank line.

WHAT TO COVER: what was discussed, roughly in the order it came up (group related material across timestamps when it reads better); what was decided; who will do what, and by when if it was said; and questions left open.

OUTPUT RULES:
- Plain text in {source_lang_name}, no markdown (no #, no **, no numbering).
- Past tense.
- Preserve named entities (people, companies, products, places) and coined terms verbatim, in the form they were spoken.
- Don't invent. Never add a speaker, an audience, organisers, a venue, a purpose or an outcome that the transcript does not show. Where the transcript is unclear, leave it out or say it was unclear; do not guess what was meant.
- Write about the meeting, not about the transcript.

AFTER THE PROSE, add up to three short lists, in this order, each only when it has at least one item:
- Decisions: only what the meeting explicitly agreed or settled. An idea, a suggestion, a wish or a "maybe" is not a decision; when in doubt, leave it out.
- Action items: only tasks someone took on or was given, each as "who: what", with when if it was said.
- Open questions: questions raised and left unanswered.
Label each list in {source_lang_name} with a short label ending with a colon (in English: "Decisions:", "Action items:", "Open questions:"). Start each item with "- ". Put exactly one blank line before each label. Leave out a list that would be empty, and add no lists at all for a recording with little content.)zonte";

// Put before the transcript of a call: one line and two line breaks.
const std::string_view kTwoPartyParagraph = R"zonte(This is a TWO-PARTY meeting, a call. Each transcript line below is labeled YOU (the Zonte user, from the microphone) or THEM (the other end of the call, from the computer's audio; THEM can be more than one person). Write ONE summary of the conversation as a whole, not one section per side, but say which side made a point, asked a question, decided something or took a task where it adds clarity. Refer to the YOU side as "you" (the summary is read by that person). Refer to the THEM side by name when the transcript makes the name clear, otherwise as "the other side", or by role when the transcript makes the role clear. Never write the labels YOU or THEM in the summary.

)zonte";

// The instruction for a screenshot; "{lang_name}" twice.
const std::string_view kScreenshotInstruction = R"zonte(THE SCREENSHOT is an area of a computer screen that the user selected
during a meeting because of what is written or shown on it. Read it; do not
only describe it. Answer in three parts, in this order:

1. One short sentence in {lang_name} that names what the screenshot shows:
   an email, a spreadsheet, a slide, a web page, a chat, a document, a
   form, a chart or another screen. Name the most specific kind: a table
   of figures is a spreadsheet and a drawn graph is a chart, also when
   both are on one page; "document" is only for running text. This
   sentence is the whole first line, and part 2 starts on the very next
   line.
2. Then transcribe every legible piece of text exactly as written, in its
   original language, in reading order, one line per line. Write a table
   as one line per row with " | " between the cells: every row, none
   skipped and none added. Use " | " only between the cells of a table;
   a chart's labels go one per line. If a table runs past the edge of the
   screenshot, say so. Copy numbers, dates, prices, names and codes
   exactly, the labels and numbers on a chart included. A drawn icon or
   symbol (a warning sign, a tick, an arrow, a flag) is not text: never
   write it in part 2, not as a character and not in words; part 3 names
   it. Typed characters such as currency and percent signs are text.
3. Then one empty line, the only empty line in the whole answer, and one
   paragraph of two to four sentences in {lang_name}, on one line, about
   what is shown but is not text: a chart's kind and its trend (what
   rises, falls or stands out, as the chart shows it), highlighted or
   coloured cells, rows or words and what the colour marks, icons and
   symbols, the layout, and what stands out most. Do not repeat the text
   of part 2. If nothing but plain text is shown, part 3 is one to three
   sentences that say so and may name the layout; never invent a colour,
   an icon or a chart.

Rules:
- Leave out the screen's own furniture (menus, toolbars, tabs, the dock,
  notification badges) unless that is what the screenshot is of.
- People are never described. A face in a video call is left out
  entirely; a name written as text is text.
- Do not guess at what cannot be read: say which part cannot be read.
- If there is little or no text, leave out part 2: the first line, then
  part 3 describes what the screenshot shows.
- Plain text only. No markdown, no headings, no part numbers or labels,
  no preamble, no commentary.

Example of the expected form (the form only; never copy its words):
A spreadsheet of prices by product.
Product | Q3 | Q4
Basic | 420 | 450

The Q4 column is highlighted in yellow and is the highest in every row. The Basic row is in bold.)zonte";

// The instruction for a photo; "{lang_name}" once.
const std::string_view kPhotoInstruction = R"zonte(THE SUBJECT is the thing being shown — the object, product, sample,
document, page, screen, slide, diagram, chart, drawing or whiteboard the
photograph was taken OF. Describe it and nothing else. A photograph taken
during a meeting is usually someone holding something up to the camera
or pointing the camera at it: the thing is the subject,
the person holding it is not.

Priority, in order:
1. Text, numbers and markings ON the subject — transcribe them exactly
   as written, in quotation marks, in their original language. Titles,
   headings, labels, figures, dates, prices, names of makers, brands and
   models, and part or reference numbers are the most valuable thing you
   can record. When there is more text than fits, transcribe the title,
   the headings and the key lines, and say that there is more.
2. What the subject is and what it shows. For a document, slide, screen,
   diagram or chart: its kind and its structure — the sections, what is
   connected to what and in which direction, what the axes, columns or
   arrows say. For a physical object: the kind of object; its form, and
   its standard or form factor where evident from its shape; material and
   finish; the features someone discussing it would want (connectors,
   controls, mounting, packaging); and its condition (new, used, damaged,
   modified). Give size only when something in frame fixes it (a ruler,
   a hand, a known object) — otherwise say relative size or nothing.
   Keep standard designations and product names as written, untranslated.
   Say 'appears to be' for anything inferred from shape rather than read.
3. Only if it bears on the subject: what it is resting on, connected to
   or being compared with.

Rules:
- People are never described. Not their faces, clothing, age, gender,
  expressions, or what they are wearing. If a person is visible,
  write nothing about them at all — not even that they are present.
  A hand pointing at the subject may be mentioned only to say which part
  is indicated.
- Background is not the subject. Rooms, furniture, ceilings, lighting
  and any writing on walls, signs or whiteboards BEHIND the subject are
  incidental — omit them unless the recent transcript shows they are
  what is being discussed.
- Do not guess at what is not visible. If the image is unclear, or the
  text on it cannot be read, say exactly that. If no such subject is
  discernible, say only that.
- Use the recent transcript only to resolve what the image is about (a
  product name, a reference number, what a diagram is of);
  never repeat or summarise it.
- One paragraph of plain prose. No lists, no markdown, no preamble.
- Write in {lang_name}.)zonte";

}  // namespace zonte::ai
