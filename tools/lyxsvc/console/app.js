// The console's entry: which screen shows, signing in and out, and finding
// a customer. The customer page, the order form and the charges live in
// their own modules; every one of them talks to the server through api.js.
import * as api from "./api.js";
import { byId, el, fill, say, showError, table } from "./dom.js";
import { openCustomer, reloadCustomer } from "./customer.js";
import { openOrder } from "./order.js";
import { openCharges } from "./charges.js";
import { show } from "./screens.js";

function showSignIn(message) {
  const form = byId("signin-form");
  form.reset();
  say("");
  show("signin", byId("signin-name"));
  showError(form.querySelector(".error"), message || "", !!message);
}

function showSignedIn() {
  const who = api.signedIn();
  byId("who").textContent = `${who.user} (${who.role})`;
  show("find", byId("find-text"));
}

async function onSignIn(event) {
  event.preventDefault();
  const form = event.target;
  const password = byId("signin-password");
  const a = await api.signIn(byId("signin-name").value, password.value);
  password.value = "";
  if (!a.ok) {
    showError(form.querySelector(".error"), api.messageOf(a));
    return;
  }
  showError(form.querySelector(".error"), "", false);
  showSignedIn();
}

async function onSignOut() {
  await api.signOut();
  showSignIn();
  say("Signed out.");
}

function customerRow(c, open) {
  return el("button", { type: "button", className: "secondary", "data-customer": c.CustomerID,
                        onclick: () => open(c.CustomerKey) }, `Open ${c.CustomerID}`);
}

async function onFind(event) {
  event.preventDefault();
  const form = event.target;
  const text = byId("find-text").value.trim();
  const a = await api.get(`/api/v1/customers?limit=50&search=${encodeURIComponent(text)}`);
  const results = byId("find-results");
  if (!a.ok) {
    fill(results);
    showError(form.querySelector(".error"), api.messageOf(a));
    return;
  }
  showError(form.querySelector(".error"), "", false);
  const list = a.body.customers;
  const open = (key) => openCustomer(key);
  fill(results,
       el("p", {}, `${a.body.total} customer${a.body.total === 1 ? "" : "s"} found` +
                   (a.body.total > list.length ? `, the first ${list.length} shown` : "")),
       table([{ title: "Customer", value: (c) => customerRow(c, open) },
              { title: "Name", value: (c) => c.Name },
              { title: "Status", value: (c) => c.Status },
              { title: "Currency", value: (c) => c.CurrencyCode },
              { title: "Ordered services", value: (c) => c.OrderedServices, number: true },
              { title: "Locked by", value: (c) => c.LockUserID }],
             list, "No customer has that ID or name."));
  results.focus();
}

async function start() {
  byId("signin-form").addEventListener("submit", onSignIn);
  byId("sign-out").addEventListener("click", onSignOut);
  byId("find-form").addEventListener("submit", onFind);
  byId("back-to-find").addEventListener("click", () => show("find", byId("find-text")));
  for (const b of document.querySelectorAll("[data-back]"))
    b.addEventListener("click", () => reloadCustomer());
  byId("order-button").addEventListener("click", () => openOrder());
  byId("preview-button").addEventListener("click", () => openCharges());
  document.addEventListener("signed-out",
                            () => showSignIn("Your session has ended: sign in again."));
  if (await api.resume()) showSignedIn();
  else showSignIn();
}

start();
