// One budget for all the Liquid renders that make up one text, such as a prompt with its
// definitions and lore entries. liquidjs limits each render on its own, so many entries could
// still add up to minutes; the renders also hand the page's main thread back between slices.

const renderMilliseconds = 5000;
const outputCharacters = 20_000_000;
// Short enough that the page still paints and answers input about every frame.
const sliceMilliseconds = 10;

// A timer rather than a posted message: the web view paints between timers, but a chain of
// messages kept it from painting for seconds.
function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

export class RenderBudget {
  private readonly started = performance.now();
  private waited = 0;
  private sliceStarted = this.started;
  private produced = 0;
  private spent: Error | undefined;
  private workedAtCheckpoint = 0;

  /** `subject` names the texts in the failure, as in "The prompt's templates". */
  constructor(
    private readonly subject: string,
    private readonly stop?: AbortSignal,
  ) {}

  /**
   * Fails once the time is spent or the stop handle was used; answers a break to await when the
   * renders have held the main thread for a slice. Time spent in those breaks does not count.
   */
  checkpoint(): Promise<void> | undefined {
    this.stop?.throwIfAborted();
    if (this.spent) throw this.spent;
    const now = performance.now();
    this.workedAtCheckpoint = now - this.started - this.waited;
    if (this.workedAtCheckpoint > renderMilliseconds) {
      this.fail(`${this.subject} took longer than ${renderMilliseconds / 1000} seconds to render`);
    }
    if (now - this.sliceStarted < sliceMilliseconds) return undefined;
    return nextTask().then(() => {
      const back = performance.now();
      this.waited += back - now;
      this.sliceStarted = back;
    });
  }

  /** Milliseconds spent outside the breaks up to the last checkpoint. */
  get worked(): number {
    return this.workedAtCheckpoint;
  }

  /** Counts rendered output; fails once there is more than the budget allows. */
  produce(characters: number): void {
    this.produced += characters;
    if (this.produced > outputCharacters) {
      this.fail(`${this.subject} produced more than ${outputCharacters / 1_000_000} million characters`);
    }
  }

  /** What a failed render reports: the budget's own failure or stop, which liquidjs may have wrapped, or `error`. */
  failure(error: unknown): unknown {
    if (this.stop?.aborted) return this.stop.reason;
    return this.spent ?? error;
  }

  private fail(message: string): never {
    this.spent = new Error(message);
    throw this.spent;
  }
}
