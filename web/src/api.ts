// Calls of tambro-studio's JSON API, same-origin with the page's cookie.

export interface ApiAnswer {
  status: number;
  contentType: string;
  text: string;
}

// One call; a body is sent as JSON. Rejects only when the server cannot be
// reached (it stopped, or the network failed): every answer, an error
// status too, resolves.
export async function callApi(
  method: "GET" | "POST" | "DELETE",
  path: string,
  body?: unknown,
  signal?: AbortSignal,
): Promise<ApiAnswer> {
  const init: RequestInit = { method, credentials: "same-origin", signal };
  if (body !== undefined) {
    init.headers = { "Content-Type": "application/json" };
    init.body = JSON.stringify(body);
  }
  const response = await fetch(path, init);
  return {
    status: response.status,
    contentType: response.headers.get("Content-Type") ?? "",
    text: await response.text(),
  };
}

// The message of an error answer ({"error": ...}), or a line naming its status.
export function errorMessage(answer: ApiAnswer): string {
  try {
    const parsed: unknown = JSON.parse(answer.text);
    if (parsed && typeof parsed === "object" && "error" in parsed) {
      return String((parsed as { error: unknown }).error);
    }
  } catch {
    // not JSON: the status says it
  }
  return `the studio answered ${answer.status}`;
}
