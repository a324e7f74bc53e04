/**
 * The order of the notices of pastes and picked files, whose outcomes can come back in another
 * order than they were given: reading an image or waiting for its confirmation takes a while.
 * Each gets a turn as it comes; a refusal always shows, and a success clears the notice only when
 * no newer paste or file set it.
 */
export class NoticeTurns {
  private last = 0;
  private noticeOf = 0;

  /** The turn of a paste or file that has just come. */
  next(): number {
    return ++this.last;
  }

  /** Whether the outcome of `turn` (a notice, or a success that clears one) is to be shown. */
  shows(turn: number, isNotice: boolean): boolean {
    if (!isNotice) return this.noticeOf <= turn;
    this.noticeOf = Math.max(this.noticeOf, turn);
    return true;
  }
}
