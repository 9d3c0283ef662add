// The preset editor's model list. Loads are not cancelled: each empties the list as it starts,
// and the success that finishes last decides what is offered.
import { ref, type Ref } from "vue";
import { resolveGenerationEndpoint, type EndpointPreset } from "@/engine/endpoint";
import { fetchModels, modelListUrl, type ModelInfo } from "@/engine/openai/models";
import { failureMessage } from "@/toolkit/error-text";
import { useToastStore } from "@/toolkit/stores/toast";

export interface ModelList {
  models: Ref<ModelInfo[]>;
  loading: Ref<boolean>;
  /** Failures are shown only for the hosted provider, whose list the user cannot check otherwise. */
  load(preset: EndpointPreset): Promise<void>;
}

export function useModelList(): ModelList {
  const models = ref<ModelInfo[]>([]);
  const loading = ref(false);
  const toast = useToastStore();

  async function load(preset: EndpointPreset): Promise<void> {
    models.value = [];
    try {
      const endpoint = await resolveGenerationEndpoint(preset);
      const url = modelListUrl(endpoint.baseURL);
      if (url === undefined) return;
      loading.value = true;
      models.value = await fetchModels(url, endpoint.apiKey);
    } catch (failure) {
      if (preset.generationProvider === "hub") toast.error(failureMessage(failure) ?? "Failed to fetch Hub models");
    } finally {
      loading.value = false;
    }
  }

  return { models, loading, load };
}
