import { expect, it } from "vitest";
import { credentialStoreMissing, noCredentialStoreText, onCredentialStoreMissing } from "./credential-store";

it("keeps a notice that comes before the page can show it, and shows it once per run", () => {
  credentialStoreMissing("no Secret Service answered: first");
  credentialStoreMissing("no Secret Service answered: second");
  const shown: string[] = [];
  onCredentialStoreMissing((text) => shown.push(text));
  credentialStoreMissing("no Secret Service answered: third");
  expect(shown).toEqual([noCredentialStoreText]);
});
