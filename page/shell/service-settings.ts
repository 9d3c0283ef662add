// The built-in settings that locate the maker's service, as the host was built with them.
import { invoke } from "./bridge";

export interface ServiceSettings {
  serviceBaseUrl: string;
  generationServiceUrl: string;
  signUpUrl: string;
}

export function getServiceSettings(): Promise<ServiceSettings> {
  return invoke<ServiceSettings>("service_settings");
}
