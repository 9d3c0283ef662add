// Saves of a streaming reply. A whole-chat save can take longer than the gap between two
// events of a long chat; saving each event in turn would then fall ever further behind and keep
// the disk busy for as long as the model talks. So a save starts no sooner than four times the
// previous one's duration after it ended (saving takes at most a fifth of the time), only the
// newest state waits meanwhile, and a flush writes that state at once. A large row also waits a
// least pause: each save writes the whole row, and fast saves of megabytes would still keep the
// disk busy.

/** Time as the saves see it; the real one unless a test gives its own. */
export interface SaveClock {
  now(): number;
  /** Resolves after `ms`, or earlier once `cut` resolves. */
  sleep(ms: number, cut: Promise<void>): Promise<void>;
}

export const realClock: SaveClock = {
  now: () => performance.now(),
  sleep: (ms, cut) =>
    new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, ms);
      void cut.then(() => {
        clearTimeout(timer);
        resolve();
      });
    }),
};

/** The pause after a save, as a multiple of the time it took. */
const pauseFactor = 4;

/** The disk write rate a streaming reply keeps to on a large row, in bytes per millisecond. */
const rowBytesPerMs = 3000;
/** The stored text lags the shown one by no more than this, and one save. */
const longestRowPauseMs = 2000;

/** The least pause after each save of a row of about `rowBytes`. */
export function rowPauseMs(rowBytes: number): number {
  return Math.min(longestRowPauseMs, rowBytes / rowBytesPerMs);
}

export interface CoalescedSavesOptions {
  /** A write that must end before the first save starts; its failure is the saves' failure. */
  after?: Promise<void>;
  /** The least pause after a save, whatever its duration; asked after each save, as the row grows. */
  minimumPauseMs?: () => number;
  clock?: SaveClock;
}

export class CoalescedSaves {
  private running: Promise<void> | undefined;
  private waiting = false;
  private failed = false;
  private failure: unknown;
  private readyAt = Number.NEGATIVE_INFINITY;
  private hurry = false;
  private cutPause = (): void => undefined;
  private readonly after: Promise<void> | undefined;
  private readonly minimumPauseMs: () => number;
  private readonly clock: SaveClock;

  constructor(
    private readonly save: () => Promise<void>,
    private readonly onFailure: (failure: unknown) => void,
    options: CoalescedSavesOptions = {},
  ) {
    this.clock = options.clock ?? realClock;
    this.after = options.after;
    this.minimumPauseMs = options.minimumPauseMs ?? (() => 0);
    // The write before the saves fails them even when no save was asked for yet.
    void this.after?.catch((failure: unknown) => this.fail(failure));
  }

  /** Asks for the chat as it stands to be written. */
  request(): void {
    if (this.failed) return;
    this.waiting = true;
    this.running ??= this.drain();
  }

  private fail(failure: unknown): void {
    if (this.failed) return;
    this.failed = true;
    this.failure = failure;
    this.onFailure(failure);
  }

  private async drain(): Promise<void> {
    try {
      // Without a write to wait for, the first state is taken as it is at its request.
      if (this.after) await this.after;
      while (this.waiting && !this.failed) {
        const pause = this.readyAt - this.clock.now();
        if (pause > 0 && !this.hurry) {
          await this.clock.sleep(pause, new Promise<void>((resolve) => (this.cutPause = resolve)));
          continue;
        }
        this.waiting = false;
        const started = this.clock.now();
        await this.save();
        const ended = this.clock.now();
        this.readyAt = ended + Math.max(pauseFactor * (ended - started), this.minimumPauseMs());
      }
    } catch (failure) {
      this.fail(failure);
    } finally {
      this.running = undefined;
    }
  }

  /** Writes the newest requested state now and resolves once it is written; raises the failure of a save. */
  async flush(): Promise<void> {
    this.hurry = true;
    this.cutPause();
    try {
      await this.after;
      while (this.running) await this.running;
    } catch {
      // Reported below, as the saves' own failure.
    } finally {
      this.hurry = false;
    }
    if (this.failed) throw this.failure;
  }
}
