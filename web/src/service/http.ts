// One HTTP exchange bounded by a time-out: the timer aborts the request (body included) when it runs out and
// is cleared when the exchange ends either way.

export interface HttpAnswer {
  status: number;
  text: string;
}

/** Answers the status and body text, or null when no answer arrived (network failure or time-out). */
export async function exchange(url: string, init: RequestInit, timeoutMs: number): Promise<HttpAnswer | null> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const response = await fetch(url, { ...init, signal: controller.signal });
    const text = await response.text();
    return { status: response.status, text };
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
