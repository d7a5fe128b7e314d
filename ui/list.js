// Filters and sorts a page list in the browser. The list is complete without
// this script, and the script does no work until the reader asks for some:
// an index holds thousands of cards.
(function () {
  "use strict";

  var list = document.getElementById("pages");
  var tools = document.getElementById("list-tools");
  if (!list || !tools) return;

  var filter = document.getElementById("list-filter");
  var sort = document.getElementById("list-sort");
  var status = document.getElementById("list-status");
  var count = document.getElementById("list-count");
  var fullCount = count.textContent;

  // Every change to the list reaches the screen at once for its first cards,
  // more than a tall screen shows, and then for the rest a part per frame:
  // moving or showing all cards in one frame would hold the page for longer
  // than a key press should take.
  var FIRST = 60;
  var PART = 250;

  // What the list shows, or is on its way to showing: the archive's order,
  // unfiltered.
  var shownOrder = "listed";
  var shownQuery = "";
  var entries = null;
  var ordered = null;

  // A filter word matches a card's category, name, author or tag: every
  // part of the card but its dates.
  function searchText(card) {
    var text = "";
    for (var child = card.firstElementChild; child; child = child.nextElementSibling) {
      if (child.className !== "card-dates") text += child.textContent + " ";
    }
    return text.toLocaleLowerCase();
  }

  // Read once, on first use. Only text and attributes are read, never
  // anything that would make the browser lay the cards out.
  function cardEntries() {
    if (entries) return entries;
    entries = Array.prototype.map.call(list.children, function (card, index) {
      var title = card.querySelector(".card-title");
      return {
        card: card,
        index: index,
        hidden: false,
        name: title ? title.textContent : "",
        published: card.getAttribute("data-published") || "",
        inworld: card.getAttribute("data-inworld") || "",
        haystack: searchText(card)
      };
    });
    ordered = entries;
    return entries;
  }

  // The rest of the latest sort and of the latest filter change, a part
  // after each frame. A newer change of the same kind replaces the rest of
  // the older one. The list is aria-busy until both are done.
  var rests = { sort: null, filter: null };

  function afterFrame(callback) {
    requestAnimationFrame(function () { setTimeout(callback, 0); });
  }

  function settle() {
    if (rests.sort || rests.filter) {
      list.setAttribute("aria-busy", "true");
    } else {
      list.removeAttribute("aria-busy");
    }
  }

  function inParts(kind, items, apply) {
    var rest = items.length ? { items: items, at: 0 } : null;
    rests[kind] = rest;
    settle();
    if (!rest) return;
    afterFrame(function next() {
      if (rests[kind] !== rest) return;
      apply(rest.items.slice(rest.at, rest.at + PART));
      rest.at += PART;
      if (rest.at < rest.items.length) {
        afterFrame(next);
      } else {
        rests[kind] = null;
        settle();
      }
    });
  }

  var collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

  // RFC 3339 times in UTC compare correctly as text. Undated pages go last.
  function byStamp(key, descending) {
    return function (a, b) {
      if (!a[key] || !b[key]) return (a[key] ? -1 : 0) + (b[key] ? 1 : 0) || a.index - b.index;
      if (a[key] === b[key]) return a.index - b.index;
      return (a[key] < b[key]) === descending ? 1 : -1;
    };
  }

  var orders = {
    listed: function (a, b) { return a.index - b.index; },
    newest: byStamp("published", true),
    oldest: byStamp("published", false),
    inworld: byStamp("inworld", false),
    name: function (a, b) { return collator.compare(a.name, b.name) || a.index - b.index; }
  };

  function cardsOf(part) {
    var cards = document.createDocumentFragment();
    part.forEach(function (entry) { cards.appendChild(entry.card); });
    return cards;
  }

  // The first cards of the new order go to the top; the others follow at
  // the end in order, so that the list is in order once they all have.
  function applySort() {
    var order = orders.hasOwnProperty(sort.value) ? sort.value : "listed";
    if (order === shownOrder) return;
    shownOrder = order;
    ordered = cardEntries().slice().sort(orders[order]);
    list.insertBefore(cardsOf(ordered.slice(0, FIRST)), list.firstChild);
    inParts("sort", ordered.slice(FIRST), function (part) {
      list.appendChild(cardsOf(part));
    });
  }

  function pages(n) {
    return n === 1 ? "1 page" : n + " pages";
  }

  function showMatch(entry) {
    entry.hidden = !entry.match;
    entry.card.hidden = entry.hidden;
  }

  // Only cards whose state changes are touched, those nearest the top of
  // the list first.
  function applyFilter() {
    var query = filter.value.trim();
    var words = query.toLocaleLowerCase().split(/\s+/).filter(Boolean);
    if (words.join(" ") === shownQuery) return;
    var wasFiltered = shownQuery !== "";
    shownQuery = words.join(" ");
    var all = cardEntries();
    var shown = 0;
    var changes = [];
    ordered.forEach(function (entry) {
      entry.match = words.every(function (word) { return entry.haystack.indexOf(word) !== -1; });
      if (entry.match) shown += 1;
      if (entry.match === entry.hidden) changes.push(entry);
    });
    changes.slice(0, FIRST).forEach(showMatch);
    inParts("filter", changes.slice(FIRST), function (part) { part.forEach(showMatch); });
    // An empty list is no list: hidden, it leaves the accessibility tree.
    list.hidden = shown === 0;
    var message;
    if (!words.length) {
      message = wasFiltered ? "Showing all " + pages(all.length) + "." : "";
      count.textContent = fullCount;
    } else if (shown === 0) {
      message = "No pages match \u201c" + query + "\u201d.";
      count.textContent = message;
    } else {
      message = "Showing " + shown + " of " + pages(all.length) + ".";
      count.textContent = message;
    }
    status.textContent = message;
  }

  // The filter text and the sort live in the address too (?q=...&sort=...),
  // so that a reload, Back, a shared link or a bookmark brings them back.
  // The address follows the form a moment after the last change, and at
  // once when the reader leaves: browsers refuse a flood of history writes.
  var KEPT_AFTER = 300;
  var keepTimer = null;

  function keepInAddress() {
    clearTimeout(keepTimer);
    keepTimer = null;
    var params = new URLSearchParams(location.search);
    var query = filter.value.trim();
    if (query) params.set("q", query); else params.delete("q");
    if (sort.value !== "listed") params.set("sort", sort.value); else params.delete("sort");
    var search = params.toString();
    var address = location.pathname + (search ? "?" + search : "") + location.hash;
    if (address !== location.pathname + location.search + location.hash) history.replaceState(history.state, "", address);
  }

  function keepSoon() {
    clearTimeout(keepTimer);
    keepTimer = setTimeout(keepInAddress, KEPT_AFTER);
  }

  // What the address says wins over what the browser restored of the form:
  // the address is written last.
  function fromAddress() {
    var params = new URLSearchParams(location.search);
    if (params.has("q")) filter.value = params.get("q");
    var order = params.get("sort");
    if (order && orders.hasOwnProperty(order)) sort.value = order;
  }

  tools.addEventListener("submit", function (event) { event.preventDefault(); });
  // A reader who reaches for the form is about to filter or sort: read the
  // cards now rather than on the first key.
  tools.addEventListener("focusin", cardEntries);
  filter.addEventListener("input", function () { applyFilter(); keepSoon(); });
  sort.addEventListener("change", function () { applySort(); keepSoon(); });
  window.addEventListener("pagehide", function () { if (keepTimer) keepInAddress(); });
  // A browser going back to this page restores the form after this script
  // has run, or keeps the whole page; either way the list follows the form
  // once the page is shown, and does nothing when it already does.
  window.addEventListener("pageshow", function () {
    fromAddress();
    applySort();
    applyFilter();
  });
})();
