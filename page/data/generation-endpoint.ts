// Where a generation request goes: the base address of an OpenAI-compatible server and its key.
// Both the endpoint resolution and the hosted service's client name it, so it sits below both.
export interface GenerationEndpoint {
  baseURL: string;
  apiKey: string | undefined;
}
