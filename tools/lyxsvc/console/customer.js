// The customer page: the record's main facts, the services as a tree
// (children under their package parent) with status, dates and charges,
// the open work orders, the journal with its item lines and the balance;
// and the lifecycle of a service (suspend, unsuspend, close, delete), each
// after a confirmation. Holds the customer shown and its services as
// loaded, which the order form and the lifecycle calls hand back.
import * as api from "./api.js";
import { amount, byId, el, fill, say, showError, table, today, variantText } from "./dom.js";
import { show } from "./screens.js";

export const current = { key: 0, record: null, name: "", services: [] };

// The services in tree order: each parent followed by its children, with
// their depth and their index (1 to n) in the loaded array.
export function serviceTree(services) {
  const keyOf = (s) => variantText(s.vntServiceKey);
  const byParent = new Map();
  const keys = new Set(services.map(keyOf).filter((k) => k !== ""));
  services.forEach((s, i) => {
    const parent = variantText(s.vntParentServiceKey);
    const at = parent !== "" && keys.has(parent) ? parent : "";
    if (!byParent.has(at)) byParent.set(at, []);
    byParent.get(at).push({ service: s, index: i + 1 });
  });
  const out = [];
  const walk = (parent, depth, seen) => {
    for (const node of byParent.get(parent) || []) {
      out.push({ ...node, depth });
      const key = keyOf(node.service);
      if (key !== "" && !seen.has(key)) walk(key, depth + 1, new Set(seen).add(key));
    }
  };
  walk("", 0, new Set());
  return out;
}

const lifecycle = {
  suspend: { label: "Suspend", operation: "SuspendService", date: "datSuspendDate",
             dateLabel: "Suspend from", done: "suspended" },
  unsuspend: { label: "Unsuspend", operation: "UnsuspendService", date: "datUnsuspendDate",
               dateLabel: "Unsuspend from", done: "unsuspended" },
  close: { label: "Close", operation: "CloseService", date: "datEndDate",
           dateLabel: "End date", done: "closed" },
  delete: { label: "Delete", operation: "DeleteService", date: "", dateLabel: "",
            done: "deleted" },
};

function actionsFor(service) {
  const status = service.strStatus;
  if (status === "C" || status === "I") return [];
  const names = status === "S" ? ["unsuspend", "close", "delete"]
                               : ["suspend", "close", "delete"];
  return names;
}

function serviceActions(node) {
  if (!api.mayWrite()) return "";
  const id = node.service.strServiceID;
  return el("div", { className: "row-actions" }, actionsFor(node.service).map((name) =>
    el("button", { type: "button", "data-action": name, "data-service": id,
                   "aria-label": `${lifecycle[name].label} ${id}`,
                   onclick: () => confirmLifecycle(name, node) }, lifecycle[name].label)));
}

function renderServices(services) {
  const date = (field) => (n) => variantText(n.service[field]);
  const columns = [
    { title: "Service", value: (n) => n.service.strServiceID },
    { title: "Type", value: (n) => n.service.strServiceType },
    { title: "Period", value: (n) => n.service.strServicePeriod },
    { title: "Status", value: (n) => n.service.strStatus },
    { title: "Start", value: date("vntStartDate") },
    { title: "End", value: date("vntEndDate") },
    { title: "Charged through", value: date("vntPrepaidChargedThroughDate") },
    { title: "Next charge", value: date("vntNextChargeDate") },
    { title: "Charge", value: (n) => amount(n.service.curTotalCharges), number: true },
    { title: "Name", value: (n) => n.service.strName },
  ];
  if (api.mayWrite()) columns.push({ title: "Actions", value: serviceActions });
  fill(byId("services"), table(columns, serviceTree(services), "No services.",
                               (n) => (n.depth ? `depth-${Math.min(n.depth, 2)}` : "")));
}

function renderWorkOrders(orders) {
  fill(byId("work-orders"), table([
    { title: "Order", value: (o) => o.EventKey, number: true },
    { title: "Service", value: (o) => o.ServiceID },
    { title: "Class", value: (o) => o.EventClass },
    { title: "Type", value: (o) => [o.Type, o.SubType].filter(Boolean).join("/") },
    { title: "Assigned to",
      value: (o) => [o.AssignmentType, o.Assignee].filter(Boolean).join(" ") },
    { title: "Entered", value: (o) => o.EntryDate },
    { title: "By", value: (o) => o.EntryUserID },
    { title: "Due", value: (o) => o.DueDate },
  ], orders, "No open work orders."));
}

// The journal records, each followed by its item lines.
export function journalRows(records) {
  const rows = [];
  for (const r of records) {
    rows.push({ record: true, ...r });
    for (const i of r.Items || []) rows.push({ record: false, ...i });
  }
  return rows;
}

function renderJournal(records) {
  const span = (r) => (r.StartDate ? `${r.StartDate} to ${r.EndDate || ""}` : "");
  fill(byId("journal"), table([
    { title: "Journal", value: (r) => (r.record ? r.JournalKey : r.Sequence) },
    { title: "Posted", value: (r) => (r.record ? r.PostDate : "") },
    { title: "Span", value: (r) => (r.record ? span(r) : "") },
    { title: "Service", value: (r) => (r.record ? r.ServiceID : "") },
    { title: "Account", value: (r) => (r.record ? "" : r.AccountCode) },
    { title: "Description", value: (r) => r.Description },
    { title: "Debit", value: (r) => amount(r.DebitAmount), number: true },
    { title: "Credit", value: (r) => amount(r.CreditAmount), number: true },
  ], journalRows(records), "No journal records.", (r) => (r.record ? "" : "item")));
}

const balanceAmounts = [
  ["Previous balance", "PreviousBalance"], ["Current debit", "CurrentDebit"],
  ["Current credit", "CurrentCredit"], ["Collection debit", "CollectionDebit"],
  ["Collection credit", "CollectionCredit"], ["Open bill amount", "OpenBillAmount"],
  ["Open payment amount", "OpenPaymentAmount"],
];

function renderBalance(balance) {
  if (!balance) {
    fill(byId("balance"), el("p", { className: "empty" }, "No balance row."));
    return;
  }
  fill(byId("balance"),
       el("p", {}, `Balance of ${balance.CustomerID || balance.CustomerKey}`),
       table([{ title: "Amount", value: (r) => r[0] },
              { title: "Value", value: (r) => amount(balance[r[1]]), number: true }],
             balanceAmounts, ""));
}

function renderFacts(record) {
  const c = record;
  fill(byId("customer-facts"),
       `Type ${c.CustomerType}, status ${c.Status}, currency ${c.CurrencyCode}, ` +
       `schedule ${c.ProcessingScheduleID}, tax ${c.TaxCode || "none"}` +
       (c.LockUserID ? `, locked by ${c.LockUserID}` : ""));
}

// Reads everything of the customer again and shows the page; false (with
// the message shown) when a read failed.
async function load(key) {
  const base = `/api/v1/customers/${encodeURIComponent(key)}`;
  const [record, services, orders, journal, balance] = await Promise.all([
    api.get(base), api.get(`${base}/services`), api.get(`${base}/work-orders`),
    api.get(`${base}/journal`),
    api.get(`${base}/balance`)]);
  const failed = [record, services, orders, journal, balance].find((a) => !a.ok);
  if (failed) {
    show("customer");
    showError(byId("customer-error"), api.messageOf(failed));
    return false;
  }
  Object.assign(current, { key, record: record.body, services: services.body });
  current.name = await customerName(record.body.CustomerID);
  byId("customer-title").textContent =
      `Customer ${record.body.CustomerID}` + (current.name ? `: ${current.name}` : "");
  renderFacts(record.body);
  renderServices(services.body);
  renderWorkOrders(orders.body);
  renderJournal(journal.body);
  renderBalance(balance.body);
  showError(byId("customer-error"), "", false);
  return true;
}

async function customerName(id) {
  const a = await api.get(`/api/v1/customers?search=${encodeURIComponent(id)}&limit=1000`);
  if (!a.ok) return "";
  const found = a.body.customers.find((c) => c.CustomerID === id);
  return found ? found.Name : "";
}

export async function openCustomer(key) {
  say("");
  if (await load(key)) show("customer");
}

// Back to the page of the customer shown, read again; focusOn, when given,
// takes the focus (else the page's title).
export async function reloadCustomer(focusOn) {
  if (await load(current.key)) show("customer", focusOn);
}

// The confirmation of a lifecycle operation, then the call; a refusal
// shows the component's message in the dialog.
function confirmLifecycle(name, node) {
  const op = lifecycle[name];
  const dialog = byId("confirm");
  const id = node.service.strServiceID;
  byId("confirm-title").textContent = `${op.label} ${id}?`;
  byId("confirm-text").textContent = name === "delete"
      ? `The service ${id} and its child services are deleted with their answers.`
      : `The service ${id} and its child services are ${op.done}, saved at once.`;
  byId("confirm-date-field").hidden = !op.date;
  byId("confirm-date-label").textContent = op.dateLabel;
  byId("confirm-date").value = today();
  byId("confirm-yes").textContent = `${op.label} ${id}`;
  showError(byId("confirm-error"), "", false);
  const form = byId("confirm-form");
  let done = false;
  form.onsubmit = async (event) => {
    event.preventDefault();
    const args = { udtServices: current.services, lngServiceIndex: node.index,
                   udtCustomer: current.key };
    if (op.date) args[op.date] = byId("confirm-date").value;
    byId("confirm-yes").disabled = true;
    const a = await api.call(op.operation, args);
    byId("confirm-yes").disabled = false;
    if (!a.ok) {
      showError(byId("confirm-error"), api.messageOf(a));
      return;
    }
    done = true;
    dialog.close();
    await reloadCustomer();
    say(`${id} ${op.done}.` + (a.body.Message ? ` ${a.body.Message}` : ""));
  };
  byId("confirm-no").onclick = () => dialog.close();
  // Cancelled: the focus goes back to the button that opened the dialog.
  dialog.onclose = () => {
    const back = document.querySelector(
        `[data-action="${name}"][data-service="${CSS.escape(id)}"]`);
    if (!done && back) back.focus();
  };
  dialog.showModal();
  (op.date ? byId("confirm-date") : byId("confirm-yes")).focus();
}
