// Saves of a streaming reply. A whole-chat save can take longer than the gap between two
// events of a long chat; saving each event in turn would then fall ever further behind. So
// while one save runs only the newest state waits, and that newest state is always written.

export class CoalescedSaves {
  private running: Promise<void> | undefined;
  private waiting = false;
  private failed = false;
  private failure: unknown;

  constructor(
    private readonly save: () => Promise<void>,
    private readonly onFailure: (failure: unknown) => void,
  ) {}

  /** Asks for the chat as it stands to be written. */
  request(): void {
    if (this.failed) return;
    this.waiting = true;
    this.running ??= this.drain();
  }

  private async drain(): Promise<void> {
    try {
      while (this.waiting && !this.failed) {
        this.waiting = false;
        await this.save();
      }
    } catch (failure) {
      this.failed = true;
      this.failure = failure;
      this.onFailure(failure);
    } finally {
      this.running = undefined;
    }
  }

  /** Resolves once every requested state is written; raises the failure of a save. */
  async flush(): Promise<void> {
    while (this.running) await this.running;
    if (this.failed) throw this.failure;
  }
}
