// Building the page from data without ever parsing data as HTML: elements
// are made with createElement and filled with textContent, so that a
// customer's name or a message is shown as the text it is.

// el("td", {className: "number"}, "5.11", otherNode): attributes as
// properties (className, type, ...) or data-* / aria-* attributes.
export function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (name.startsWith("data-") || name.startsWith("aria-") || name === "role" ||
        name === "scope" || name === "for") {
      node.setAttribute(name, value === true ? "" : String(value));
    } else {
      node[name] = value;
    }
  }
  for (const child of children) append(node, child);
  return node;
}

function append(node, child) {
  if (child === undefined || child === null || child === false) return;
  if (Array.isArray(child)) {
    child.forEach((c) => append(node, c));
  } else {
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

export const byId = (id) => document.getElementById(id);

// Replaces the children of a node.
export function fill(node, ...children) {
  node.replaceChildren();
  for (const child of children) append(node, child);
}

// A table of rows: columns [{title, value(row), number}], rows any values;
// rowClass(row) may name a class for the row. "empty" when there are none.
export function table(columns, rows, empty, rowClass = () => "") {
  if (rows.length === 0) return el("p", { className: "empty" }, empty);
  const head = el("tr", {}, columns.map((c) =>
    el("th", { scope: "col", className: c.number ? "number" : "" }, c.title)));
  const body = rows.map((row) => el("tr", { className: rowClass(row) }, columns.map((c) =>
    el("td", { className: c.number ? "number" : "" }, c.value(row)))));
  return el("table", {}, el("thead", {}, head), el("tbody", {}, body));
}

// Shows a message in an alert box (hidden when text is empty) and, when
// asked, moves the focus there so that keyboard and screen reader users
// find it.
export function showError(node, text, focus = true) {
  node.textContent = text || "";
  node.hidden = !text;
  if (text && focus) node.focus();
}

export function say(text) {
  const status = byId("status");
  status.textContent = text;
  if (text) status.focus();
}

// Today as yyyy-mm-dd in local time.
export function today() {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

// The text of a Variant of the JSON form ({"Date": "..."}, {"Long": 3},
// {"Null": null} ...): its value, "" for Null and Empty.
export function variantText(v) {
  if (v === null || v === undefined || typeof v !== "object") return v == null ? "" : String(v);
  const [kind, value] = Object.entries(v)[0] || ["Empty", null];
  return kind === "Null" || kind === "Empty" || value === null ? "" : String(value);
}

// "12.3400" as "12.34" (two decimals unless more are needed).
export function amount(text) {
  if (text === null || text === undefined || text === "") return "";
  const s = String(text);
  const m = /^(-?\d+)\.(\d*?)0*$/.exec(s);
  if (!m) return s;
  const decimals = m[2].padEnd(2, "0");
  return `${m[1]}.${decimals}`;
}
