// Ordering a new service for the customer shown: the new record from
// NewService, the promotion, the service types and periods from the
// component's selection lists, the offer code, the answers to the type's
// questions, a price before saving (GetServiceCharge) and the save
// (UpdateServices). The component's validation messages show next to the
// field they name, any other message at the top of the form. The password
// typed is sent with the save and then cleared; it is never kept.
import * as api from "./api.js";
import { amount, byId, el, fill, say, showError } from "./dom.js";
import { current, reloadCustomer } from "./customer.js";
import { show } from "./screens.js";

const form = { template: null, questions: [] };

// The field a message of the component is about, by its opening words.
const messageFields = [
  [/^Service type/, "type"], [/^Service period/, "period"], [/^Promotion/, "promotion"],
  [/^Start date/, "start"], [/^Login/, "login"], [/offer code/i, "offer"],
];
export function fieldOfMessage(sentence) {
  const found = messageFields.find(([pattern]) => pattern.test(sentence));
  return found ? found[1] : "";
}

function clearMessages() {
  showError(byId("order-error"), "", false);
  for (const field of document.querySelectorAll("#order-form .field")) {
    field.classList.remove("invalid");
    const error = field.querySelector(".field-error");
    if (error) error.hidden = true;
    const input = field.querySelector("input, select");
    if (input) input.removeAttribute("aria-invalid");
  }
}

// Each sentence next to its field, the rest at the top; the focus goes to
// the first field named, else to the top message.
function showMessages(text) {
  clearMessages();
  const rest = [];
  let first = null;
  for (const sentence of text.split("\n").map((s) => s.trim()).filter(Boolean)) {
    const name = fieldOfMessage(sentence);
    const error = name && byId(`order-${name}-error`);
    if (!error) {
      rest.push(sentence);
      continue;
    }
    const input = byId(`order-${name}`);
    error.textContent = sentence;
    error.hidden = false;
    error.closest(".field").classList.add("invalid");
    input.setAttribute("aria-invalid", "true");
    input.setAttribute("aria-describedby", error.id);
    first = first || input;
  }
  showError(byId("order-error"), rest.join("\n"), !first);
  if (first) first.focus();
}

function option(value, text) {
  return el("option", { value }, text);
}

async function fillPromotions() {
  const a = await api.get("/api/v1/promotions");
  if (!a.ok) return showMessages(api.messageOf(a));
  fill(byId("order-promotion"), option("", "Choose a promotion"),
       a.body.map((p) => option(p.PromotionID, `${p.PromotionID}: ${p.Description}` +
                                (p.EndDate ? ` (until ${p.EndDate})` : ""))));
}

// The services as the component is to see them: those loaded, then the new one.
function withNew(service) {
  return [...current.services, service];
}

async function fillTypes() {
  const promotion = byId("order-promotion").value;
  fill(byId("order-type"),
       option("", promotion ? "Choose a service type" : "Choose a promotion first"));
  fill(byId("order-period"), option("", "Choose a service type first"));
  renderQuestions([]);
  if (!promotion) return;
  const a = await api.call("GetServiceTypeComboBoxValues", {
    udtServices: withNew(form.template), lngServiceIndex: current.services.length + 1,
    strPromotionID: [promotion] });
  if (!a.ok) return showMessages(api.messageOf(a));
  const groups = new Map();
  for (const row of a.body.udtServiceTypeComboBox) {
    const g = row.strServiceTypeGroupDescription;
    if (!groups.has(g)) groups.set(g, el("optgroup", { label: g }));
    groups.get(g).append(option(row.strServiceType,
                                `${row.strServiceType}: ${row.strServiceTypeDescription}`));
  }
  byId("order-type").append(...groups.values());
}

async function fillPeriodsAndQuestions() {
  const type = byId("order-type").value;
  fill(byId("order-period"), option("", type ? "Choose a period" : "Choose a service type first"));
  if (!type) return renderQuestions([]);
  const [periods, questions] = await Promise.all([
    api.call("GetServicePeriodComboBoxValues", {
      udtServices: withNew({ ...form.template, strServiceType: type }),
      lngServiceIndex: current.services.length + 1 }),
    api.get(`/api/v1/service-types/${encodeURIComponent(type)}/questions`)]);
  if (!periods.ok) return showMessages(api.messageOf(periods));
  if (!questions.ok) return showMessages(api.messageOf(questions));
  byId("order-period").append(...periods.body.strServicePeriod.map((p) => option(p, p)));
  renderQuestions(questions.body);
}

function questionInput(q) {
  const id = `answer-${q.Position}`;
  const input = q.Choices.length
      ? el("select", { id, "data-code": q.ServiceInfoCode },
           option("", "Choose"), q.Choices.map((c) => option(c, c)))
      : el("input", { id, "data-code": q.ServiceInfoCode, autocomplete: "off",
                      inputMode: q.Quantity ? "numeric" : "text" });
  input.disabled = !q.AllowInput;
  const hints = [];
  if (!q.AllowInput) hints.push("Filled in by the system.");
  if (q.Locked) hints.push("Cannot be changed once saved.");
  if (q.Quantity) hints.push("A number.");
  return el("div", { className: "field" },
            el("label", { for: id }, q.Description || q.ServiceInfoCode,
               q.Required ? " (required)" : ""),
            input,
            hints.length ? el("p", { className: "hint" }, hints.join(" ")) : null);
}

function renderQuestions(questions) {
  form.questions = questions;
  byId("order-questions").hidden = questions.length === 0;
  fill(byId("order-answers"), questions.map(questionInput));
}

// The new record: NewService's defaults with what the form says, ordered.
function newService() {
  const value = (id) => byId(id).value;
  const start = value("order-start");
  const info = form.questions.map((q) => ({
    vntServiceInfoResponseKey: { Null: null }, strServiceInfoCode: q.ServiceInfoCode,
    vntResponseDate: { Null: null }, strResponse: byId(`answer-${q.Position}`).value }));
  return {
    ...form.template,
    strServiceType: value("order-type"), strServicePeriod: value("order-period"),
    strPromotionID: value("order-promotion"), strOfferCode: value("order-offer").trim(),
    strStatus: "R", vntStartDate: start ? { Date: start } : { Null: null },
    strLogin: value("order-login").trim(), strPassword: value("order-password"),
    strName: value("order-name").trim(), info, intNumInfo: info.length,
  };
}

async function onPrice() {
  const shown = byId("order-charge");
  shown.textContent = "";
  // Pricing needs no password: it is not sent.
  const service = { ...newService(), strPassword: "" };
  const a = await api.call("GetServiceCharge", { udtService: service, udtCustomer: current.key });
  if (!a.ok) return showMessages(api.messageOf(a));
  clearMessages();
  shown.textContent = `Charge for the coming period: ${amount(a.body.curServiceCharge)} ` +
                      `${current.record.CurrencyCode}` +
                      (a.body.Message ? ` (${a.body.Message})` : "");
  shown.focus();
}

async function onSave(event) {
  event.preventDefault();
  const save = byId("order-save");
  save.disabled = true;
  const service = newService();
  const a = await api.call("UpdateServices", {
    udtOldServices: current.services, udtNewServices: withNew(service), udtCustomer: current.key });
  save.disabled = false;
  if (!a.ok) return showMessages(api.messageOf(a));
  byId("order-password").value = "";
  await reloadCustomer();
  say(`Saved the order ${service.strServiceID}.` + (a.body.Message ? ` ${a.body.Message}` : ""));
}

export async function openOrder() {
  const f = byId("order-form");
  f.reset();
  clearMessages();
  byId("order-charge").textContent = "";
  renderQuestions([]);
  fill(byId("order-type"), option("", "Choose a promotion first"));
  fill(byId("order-period"), option("", "Choose a service type first"));
  const a = await api.call("NewService", { udtCustomer: current.key });
  if (!a.ok) {
    show("customer");
    return showError(byId("customer-error"), api.messageOf(a));
  }
  form.template = a.body.udtService;
  const start = form.template.vntStartDate;
  byId("order-start").value = start && start.Date ? start.Date.slice(0, 10) : "";
  byId("order-title").textContent = `Order a service for ${current.record.CustomerID} ` +
                                    `(${form.template.strServiceID})`;
  await fillPromotions();
  show("order");
}

byId("order-promotion").addEventListener("change", fillTypes);
byId("order-type").addEventListener("change", fillPeriodsAndQuestions);
byId("order-price").addEventListener("click", onPrice);
byId("order-form").addEventListener("submit", onSave);
