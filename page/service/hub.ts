// The hosted generation endpoint. Until the installation can sign in and obtain its key there
// is neither a stored key nor a session, so every request of a "hub" preset is refused.
import type { GenerationEndpoint } from "@/engine/generation-endpoint";

export async function hubEndpoint(): Promise<GenerationEndpoint> {
  throw new Error("Not authenticated. Please log in to access Hub.");
}
