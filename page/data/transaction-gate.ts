// Statements run side by side, but a transaction has the connection to itself: statements of
// other tasks wait until its COMMIT or ROLLBACK, so they are never rolled back with it.

interface Waiter {
  exclusive: boolean;
  grant: () => void;
}

export class TransactionGate {
  private running = 0;
  private held = false;
  private readonly waiting: Waiter[] = [];

  /** Runs one statement once no transaction holds the connection. */
  async statement<T>(run: () => Promise<T>): Promise<T> {
    await this.acquire(false);
    try {
      return await run();
    } finally {
      this.release(false);
    }
  }

  /** Runs a transaction once the statements sent before it have been answered. */
  async transaction<T>(run: () => Promise<T>): Promise<T> {
    await this.acquire(true);
    try {
      return await run();
    } finally {
      this.release(true);
    }
  }

  private acquire(exclusive: boolean): Promise<void> {
    // First come, first served: nothing overtakes a transaction that is waiting.
    if (this.waiting.length === 0 && this.free(exclusive)) {
      this.take(exclusive);
      return Promise.resolve();
    }
    return new Promise((resolve) => this.waiting.push({ exclusive, grant: resolve }));
  }

  private free(exclusive: boolean): boolean {
    return !this.held && (!exclusive || this.running === 0);
  }

  private take(exclusive: boolean): void {
    if (exclusive) this.held = true;
    else this.running += 1;
  }

  private release(exclusive: boolean): void {
    if (exclusive) this.held = false;
    else this.running -= 1;
    for (let next = this.waiting[0]; next && this.free(next.exclusive); next = this.waiting[0]) {
      this.waiting.shift();
      this.take(next.exclusive);
      next.grant();
    }
  }
}
