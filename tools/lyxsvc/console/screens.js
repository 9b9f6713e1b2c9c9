// Which of the console's screens shows, and where the focus goes when one
// opens; write buttons show only to a user who may write.
import { mayWrite } from "./api.js";
import { byId } from "./dom.js";

const screens = ["signin", "find", "customer", "order", "charges"];

// Shows one screen and moves the focus to its title (or to focusOn); the
// status line of the screen before is cleared.
export function show(name, focusOn) {
  byId("status").textContent = "";
  for (const s of screens) byId(`${s}-screen`).hidden = s !== name;
  const signed = name !== "signin";
  byId("who").hidden = !signed;
  byId("sign-out").hidden = !signed;
  for (const b of document.querySelectorAll("[data-write]")) b.hidden = !mayWrite();
  (focusOn || byId(`${name}-title`)).focus();
}
