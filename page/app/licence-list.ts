// The open-source licences the build collects into `oss-licenses.json` beside the page.
export interface LicenceEntry {
  name: string;
  license: string;
  licenseText: string | null;
}

export async function licenceList(): Promise<LicenceEntry[]> {
  const response = await fetch("oss-licenses.json");
  if (!response.ok) throw new Error(`Failed to load oss-licenses.json: ${response.status}`);
  return (await response.json()) as LicenceEntry[];
}
