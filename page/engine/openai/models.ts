// The model list of an OpenAI-compatible server (`GET /models`).

export interface ModelInfo {
  id: string;
  name: string;
}

/**
 * Where a base URL lists its models, or undefined when the text, without surrounding blanks, is
 * not an absolute URL (nothing is worth asking then).
 */
export function modelListUrl(baseURL: string): string | undefined {
  const trimmed = baseURL.trim();
  if (!URL.canParse(trimmed)) return undefined;
  return `${trimmed.endsWith("/") ? trimmed.slice(0, -1) : trimmed}/models`;
}

function modelOf(entry: unknown): ModelInfo {
  const { id, name } = entry as { id: unknown; name?: unknown };
  const shownName = typeof name === "string" && name !== "" ? name : id;
  return { id: id as string, name: shownName as string };
}

/** The server's models in its own order; a model without a name is named by its id. */
export async function fetchModels(url: string, apiKey: string | undefined): Promise<ModelInfo[]> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (apiKey) headers.Authorization = `Bearer ${apiKey}`;
  const response = await fetch(url, { headers });
  if (!response.ok) throw new Error(`Failed to fetch models: ${response.status} ${response.statusText}`);
  const reply = (await response.json()) as { data?: unknown } | null;
  const data = reply?.data;
  if (!Array.isArray(data)) throw new Error("Invalid response format: expected data.data to be an array");
  return data.map(modelOf);
}
