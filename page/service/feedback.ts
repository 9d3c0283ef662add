// Feedback needs no sign-in: the request carries the installation id and the version, never the
// session token.
import appConfig from "../../config/app.json";
import { getInstallId } from "./install-id";
import { serviceUrl } from "./service-settings";

export type FeedbackCategory = "general" | "bug" | "feature" | "other";

export interface FeedbackForm {
  message: string;
  category: FeedbackCategory | "";
  rating: number | null;
}

export async function sendFeedback(form: FeedbackForm): Promise<void> {
  const body = {
    message: form.message.trim(),
    category: form.category === "" ? null : form.category,
    rating: form.rating,
    appVersion: appConfig.version,
    installId: await getInstallId(),
  };
  const response = await fetch(await serviceUrl("/feedback"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`The server returned ${response.status}`);
}
