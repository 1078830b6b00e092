// The line under the screen, which says what the page has just done or why it could not, and
// the notices beside it that stay while their condition lasts (the folder not kept for good,
// another tab on the same folder).
const line = document.getElementById('status');
const notices = document.getElementById('notices');
let ready = '';

// A message for the user: it stays until the next key typed into the editor, which hands the
// line back to what the page is doing.
export function say(text, problem = false) {
  line.textContent = text;
  line.classList.toggle('problem', Boolean(problem));
}

// What the line says when nothing has just happened.
export function sayReady(text) {
  ready = text;
  say(text);
}

export function keyTyped() {
  if (ready && line.textContent !== ready) say(ready);
}

// A notice under its own name, shown while `text` is not null.
export function notice(name, text) {
  let item = notices.querySelector(`[data-notice="${name}"]`);
  if (text === null) {
    if (item) item.remove();
    return;
  }
  if (!item) {
    item = document.createElement('li');
    item.dataset.notice = name;
    notices.append(item);
  }
  item.textContent = text;
}
