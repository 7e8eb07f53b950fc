#pragma once
// The helper the driver installs in each document it works on, in a world of its own (an
// isolated world of the main frame), so that the page's scripts neither see it nor can break
// it by defining the same name or replacing the built-ins it uses. Every call reaches it
// through `globalThis.__velmaranDriver` of that world; the first call in each world (again
// after a navigation replaced the document) carries the expression that defines it, later
// ones name it only. Selectors are CSS, optionally chained with " >> " and with "nth=N" steps
// (as in "#grid tr >> nth=2 >> td"); the first match in document order counts.

namespace browser::detail {

inline constexpr const char* kPageHelper = R"JS(
(globalThis.__velmaranDriver || (globalThis.__velmaranDriver = (() => {
  const all = (selector) => {
    let scope = [document];
    for (const raw of String(selector).split(' >> ')) {
      const step = raw.trim();
      const nth = /^nth=(-?\d+)$/.exec(step);
      if (nth) {
        const i = Number(nth[1]);
        const e = i < 0 ? scope[scope.length + i] : scope[i];
        scope = e ? [e] : [];
        continue;
      }
      const next = [];
      for (const root of scope)
        for (const e of root.querySelectorAll(step)) if (!next.includes(e)) next.push(e);
      scope = next;
    }
    return scope.filter((e) => e !== document);
  };
  const first = (selector) => all(selector)[0] || null;
  const visible = (e) => {
    if (!e || !e.isConnected) return false;
    const style = getComputedStyle(e);
    if (style.visibility === 'hidden' || style.visibility === 'collapse') return false;
    const r = e.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  };
  const enabled = (e) => !(e.disabled || (e.closest && e.closest('fieldset[disabled]')) ||
                           e.getAttribute('aria-disabled') === 'true');
  const describe = (e) => {
    if (!e) return 'nothing';
    let s = '<' + e.tagName.toLowerCase();
    if (e.id) s += ' id="' + e.id + '"';
    if (e.className && typeof e.className === 'string') s += ' class="' + e.className + '"';
    return s + '>';
  };
  // The next frame; a minimised window paints none, so a short timer stands in for it.
  const frame = () => new Promise((r) => { requestAnimationFrame(() => r()); setTimeout(r, 50); });
  // Resolves with check() once it answers anything but undefined, re-checking on DOM changes
  // and on a short interval (style changes do not always mutate the DOM).
  const poll = (check, timeout) => new Promise((resolve) => {
    let done = false, busy = false, observer = null, timer = null, limit = null;
    const finish = (value) => {
      if (done) return;
      done = true;
      if (observer) observer.disconnect();
      clearInterval(timer);
      clearTimeout(limit);
      resolve(value);
    };
    const run = async () => {
      if (done || busy) return;
      busy = true;
      try {
        const v = await check();
        if (v !== undefined) finish(v);
      } catch (err) {
        finish({ error: String(err && err.message || err) });
      }
      busy = false;
    };
    limit = setTimeout(() => finish({ timeout: true, reason: poll.reason || '' }), Math.max(0, timeout));
    observer = new MutationObserver(run);
    observer.observe(document, { childList: true, subtree: true, attributes: true, characterData: true });
    timer = setInterval(run, 30);
    run();
  });
  const stateOf = (selector, state) => {
    const e = first(selector);
    if (state === 'attached') return !!e;
    if (state === 'detached') return !e;
    if (state === 'visible') return visible(e);
    return !visible(e);
  };
  const waitFor = (selector, state, timeout) => {
    poll.reason = '';
    return poll(() => (stateOf(selector, state) ? true : undefined), timeout);
  };
  // Polls act(e) on the first match, once there is one, until it answers.
  const onFirst = (selector, timeout, act) => {
    poll.reason = 'waiting for ' + selector;
    return poll(() => {
      const e = first(selector);
      if (!e) { poll.reason = 'no element matches ' + selector; return undefined; }
      return act(e);
    }, timeout);
  };
  const inView = (e) => {
    const r = e.getBoundingClientRect();
    return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
  };
  // Waits until the first match can take a pointer action and answers the point to press.
  const actionPoint = (selector, force, timeout) => {
    return onFirst(selector, timeout, async (e) => {
      if (!force) {
        if (!visible(e)) { poll.reason = 'element is not visible'; return undefined; }
        if (!enabled(e)) { poll.reason = 'element is not enabled'; return undefined; }
      }
      if (!inView(e)) e.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
      let r = e.getBoundingClientRect();
      // Even a forced press needs a place on the screen: the centre of an element that is not
      // displayed is the window's corner, where some other control may sit.
      if (force && !(r.width > 0 && r.height > 0)) return { error: 'Element has no box to press (not displayed)' };
      if (!force) {
        await frame();
        const again = e.getBoundingClientRect();
        if (again.x !== r.x || again.y !== r.y || again.width !== r.width || again.height !== r.height) {
          poll.reason = 'element is not stable';
          return undefined;
        }
        r = again;
      }
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      if (!force) {
        const hit = document.elementFromPoint(x, y);
        if (!hit || (hit !== e && !e.contains(hit))) {
          poll.reason = describe(hit) + ' intercepts pointer events';
          return undefined;
        }
      }
      return { x, y, hidden: document.visibilityState === 'hidden' };
    });
  };
  // A click made inside the page, for a window that is not shown: Chrome brings the window of
  // every pointer press it is given to the front, out of the taskbar. The same events at the
  // same point as a mouse's (pointer, mouse, the focus a press moves, click, double click),
  // with the user activation of the evaluation that runs this.
  const clickAt = (x, y, count, modifiers) => {
    const target = document.elementFromPoint(x, y);
    if (!target) return { error: 'Nothing to click at ' + x + ', ' + y };
    const init = (buttons, detail) => ({
      bubbles: true, cancelable: true, composed: true, view: window, detail, clientX: x, clientY: y,
      screenX: x, screenY: y, button: 0, buttons, altKey: !!(modifiers & 1), ctrlKey: !!(modifiers & 2),
      metaKey: !!(modifiers & 4), shiftKey: !!(modifiers & 8) });
    const pointer = (type, buttons, detail) => target.dispatchEvent(new PointerEvent(type,
      { ...init(buttons, detail), pointerId: 1, pointerType: 'mouse', isPrimary: true }));
    const mouse = (type, buttons, detail) => target.dispatchEvent(new MouseEvent(type, init(buttons, detail)));
    for (let n = 1; n <= count; n++) {
      // A cancelled pointerdown suppresses the mouse events; a cancelled mousedown the focus.
      if (pointer('pointerdown', 1, n) && mouse('mousedown', 1, n)) {
        let f = target;
        while (f && !(f.tabIndex >= 0 && !f.disabled)) f = f.parentElement;
        if (f) f.focus();
        else if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
      }
      pointer('pointerup', 0, n);
      mouse('mouseup', 0, n);
      mouse('click', 0, n);
      if (n === 2) mouse('dblclick', 0, n);
    }
    return true;
  };
  const nativeSetter = (e) => {
    for (const proto of [HTMLInputElement.prototype, HTMLTextAreaElement.prototype, HTMLSelectElement.prototype]) {
      if (e instanceof proto.constructor) return Object.getOwnPropertyDescriptor(proto, 'value').set;
    }
    return null;
  };
  const fire = (e, type) => e.dispatchEvent(new Event(type, { bubbles: true }));
  // Input types that take no typing: their value is set whole.
  const setOnly = new Set(['color', 'date', 'time', 'datetime-local', 'month', 'range', 'week']);
  const typed = new Set(['', 'text', 'search', 'url', 'tel', 'password', 'email', 'number']);
  // Readies the first match for the driver's paste: focused, its whole text selected. Answers
  // 'insert' then, or 'set' when the value was set here.
  const fill = (selector, value, timeout) => {
    return onFirst(selector, timeout, (e) => {
      if (!visible(e)) { poll.reason = 'element is not visible'; return undefined; }
      if (!enabled(e)) { poll.reason = 'element is not enabled'; return undefined; }
      if (e.readOnly) { poll.reason = 'element is not editable'; return undefined; }
      const input = e instanceof HTMLInputElement;
      const type = input ? e.type : '';
      if (e instanceof HTMLSelectElement || (input && setOnly.has(type))) {
        e.focus();
        nativeSetter(e).call(e, value);
        fire(e, 'input');
        fire(e, 'change');
        return 'set';
      }
      if (input && !typed.has(type)) return { error: 'Input of type "' + type + '" cannot be filled' };
      if (!input && !(e instanceof HTMLTextAreaElement) && !e.isContentEditable)
        return { error: 'Element is not an <input>, <textarea> or editable element' };
      e.focus();
      if (input || e instanceof HTMLTextAreaElement) {
        e.select();
      } else {
        const range = document.createRange();
        range.selectNodeContents(e);
        const selection = getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
      }
      return 'insert';
    });
  };
  const focus = (selector, timeout) => {
    return onFirst(selector, timeout, (e) => {
      if (!visible(e)) { poll.reason = 'element is not visible'; return undefined; }
      e.focus();
      return true;
    });
  };
  const selectOption = (selector, value, timeout) => {
    return onFirst(selector, timeout, (e) => {
      if (!(e instanceof HTMLSelectElement)) return { error: 'Element is not a <select> element' };
      if (!visible(e)) { poll.reason = 'element is not visible'; return undefined; }
      if (!enabled(e)) { poll.reason = 'element is not enabled'; return undefined; }
      const option = [...e.options].find((o) => o.value === value);
      if (!option) { poll.reason = 'no option with the value "' + value + '"'; return undefined; }
      e.focus();
      option.selected = true;
      fire(e, 'input');
      fire(e, 'change');
      return [option.value];
    });
  };
  const read = (selector, kind, timeout) => {
    return onFirst(selector, timeout, (e) => {
      if (kind === 'inner') return e instanceof HTMLElement ? e.innerText : e.textContent;
      if (kind === 'value') return 'value' in e ? String(e.value) : '';
      if (kind === 'checked') return !!e.checked;
      return e.textContent;
    });
  };
  const scrollIntoView = (selector, timeout) => {
    return onFirst(selector, timeout, (e) => {
      if (!inView(e)) e.scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
      return true;
    });
  };
  const count = (selector) => all(selector).length;
  // How many match; the first, if any, scrolled into view when it is not in view.
  const countInView = (selector) => {
    const list = all(selector);
    if (list[0] && !inView(list[0])) list[0].scrollIntoView({ block: 'center', inline: 'center', behavior: 'instant' });
    return list.length;
  };
  const documentInfo = () => {
    const entry = performance.getEntriesByType('navigation')[0];
    return { url: location.href, title: document.title, status: (entry && entry.responseStatus) || 0 };
  };
  const isVisible = (selector) => visible(first(selector));
  const storage = () => {
    const items = [];
    try {
      for (let i = 0; i < localStorage.length; i++) {
        const name = localStorage.key(i);
        items.push({ name, value: localStorage.getItem(name) });
      }
    } catch (err) {}
    return { origin: location.origin, localStorage: items };
  };
  return { all, first, visible, waitFor, actionPoint, clickAt, fill, focus, selectOption, read, scrollIntoView,
           count, countInView, isVisible, storage, documentInfo };
})()))
)JS";

}  // namespace browser::detail
