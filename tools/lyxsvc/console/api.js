// The console's only way to the server: JSON requests to /api/v1 with the
// session cookie (sent by the browser itself) and, on every write, the
// session's CSRF token. Keeps who is signed in and that token in memory
// only; never the password.

const session = { user: "", role: "", csrf: "" };

export function signedIn() {
  return { user: session.user, role: session.role };
}
export function mayWrite() {
  return session.role === "clerk";
}

// Sends a request; answers {ok, status, body}. A request that could not be
// made answers status 0 with a message of the same form as the server's.
export async function request(method, path, body, headers = {}) {
  const init = { method, credentials: "same-origin", headers: { ...headers } };
  if (method !== "GET") init.headers["X-CSRF-Token"] = session.csrf;
  if (body !== undefined) {
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch (e) {
    const message = "The server cannot be reached.";
    return { ok: false, status: 0, body: { result: false, message } };
  }
  let answer = null;
  try {
    answer = await response.json();
  } catch (e) {
    answer = { result: false, message: `The server answered ${response.status}.` };
  }
  if (response.status === 401 && path !== "/api/v1/session") {
    session.csrf = "";
    document.dispatchEvent(new CustomEvent("signed-out"));
  }
  return { ok: response.ok, status: response.status, body: answer };
}

export const get = (path) => request("GET", path);
export const post = (path, body, headers) => request("POST", path, body, headers);
export const call = (operation, args) => post(`/api/v1/call/${operation}`, args);

// The component's message of a failed answer (its sentences one a line).
export function messageOf(answer) {
  const text = answer.body && typeof answer.body.message === "string" ? answer.body.message : "";
  return (text || `The request failed (${answer.status}).`).replace(/\n\n+/g, "\n");
}

// The session of the cookie the page has, if any.
export async function resume() {
  const a = await get("/api/v1/session");
  if (a.ok && a.body.csrf) {
    Object.assign(session, { user: a.body.user, role: a.body.role, csrf: a.body.csrf });
  }
  return a.ok && !!a.body.csrf;
}

export async function signIn(name, password) {
  const a = await request("POST", "/api/v1/session", { name, password });
  if (a.ok) Object.assign(session, { user: a.body.user, role: a.body.role, csrf: a.body.csrf });
  return a;
}

export async function signOut() {
  const a = await request("DELETE", "/api/v1/session");
  Object.assign(session, { user: "", role: "", csrf: "" });
  return a;
}

// A key for one posting: the same key on a retry makes the server answer
// the first posting instead of posting again.
export function newIdempotencyKey() {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}
