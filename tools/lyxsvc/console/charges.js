// The customer's charges: first the preview (a dry run that writes
// nothing), then, for a clerk, the posting of what the preview showed. The
// posting carries an Idempotency-Key made with the preview, so that a
// second click or a retry posts once and answers the first posting.
import * as api from "./api.js";
import { amount, byId, el, fill, say, showError, table } from "./dom.js";
import { current, journalRows, reloadCustomer } from "./customer.js";
import { show } from "./screens.js";

let key = "";

function renderCharge(charge) {
  const span = (r) => (r.StartDate ? `${r.StartDate} to ${r.EndDate || ""}` : "");
  fill(byId("charges"),
       el("p", {}, `${charge.DryRun ? "Would post" : "Posted"} for ${charge.CustomerID}: ` +
                   `${amount(charge.Total)} ${charge.CurrencyCode} (${charge.Outcome})` +
                   (charge.Message ? `. ${charge.Message}` : "")),
       table([
         { title: "Service", value: (r) => (r.record ? r.ServiceID : "") },
         { title: "Span", value: (r) => (r.record ? span(r) : "") },
         { title: "Account", value: (r) => (r.record ? "" : r.AccountCode) },
         { title: "Description", value: (r) => r.Description },
         { title: "Debit", value: (r) => amount(r.DebitAmount), number: true },
         { title: "Credit", value: (r) => amount(r.CreditAmount), number: true },
       ], journalRows(charge.Journal), "Nothing to charge.", (r) => (r.record ? "" : "item")));
}

export async function openCharges() {
  showError(byId("charges-error"), "", false);
  fill(byId("charges"));
  byId("post-button").disabled = false;
  const a = await api.post(`/api/v1/customers/${current.key}/charges/preview`, {});
  show("charges");
  byId("charges-title").textContent = `Charges of ${current.record.CustomerID}: preview`;
  byId("post-button").hidden = true;
  if (!a.ok) {
    if (a.body && a.body.charge) renderCharge(a.body.charge);
    return showError(byId("charges-error"), api.messageOf(a));
  }
  renderCharge(a.body);
  key = api.newIdempotencyKey();
  byId("post-button").hidden = !api.mayWrite() || a.body.Journal.length === 0;
  byId("charges-title").focus();
}

async function onPost() {
  const button = byId("post-button");
  if (button.disabled) return;
  button.disabled = true;
  const a = await api.post(`/api/v1/customers/${current.key}/charges`, {},
                           { "Idempotency-Key": key });
  if (!a.ok) {
    button.disabled = false;
    if (a.body && a.body.charge) renderCharge(a.body.charge);
    return showError(byId("charges-error"), api.messageOf(a));
  }
  button.hidden = true;
  renderCharge(a.body);
  await reloadCustomer();
  say(`Posted ${amount(a.body.Total)} ${a.body.CurrencyCode} for ${a.body.CustomerID}.`);
}

byId("post-button").addEventListener("click", onPost);
