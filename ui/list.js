// Filters and sorts a page list in the browser. The list is complete without
// this script; the controls stay hidden unless it runs.
(function () {
  "use strict";

  var list = document.getElementById("pages");
  var tools = document.getElementById("list-tools");
  if (!list || !tools) return;

  var filter = document.getElementById("list-filter");
  var sort = document.getElementById("list-sort");
  var status = document.getElementById("list-status");
  var cards = Array.prototype.slice.call(list.children);

  function text(card, selector) {
    var el = card.querySelector(selector);
    return el ? el.textContent.trim() : "";
  }

  function stamp(card, selector) {
    var el = card.querySelector(selector);
    return el ? el.getAttribute("datetime") || "" : "";
  }

  // What a filter word is matched against, folded once up front.
  var entries = cards.map(function (card, index) {
    return {
      card: card,
      index: index,
      name: text(card, ".card-title"),
      published: stamp(card, ".date-published"),
      inworld: stamp(card, ".date-inworld"),
      haystack: [
        text(card, ".card-title"),
        text(card, ".card-author-name"),
        text(card, ".card-category"),
        text(card, ".card-tag")
      ].join(" ").toLocaleLowerCase()
    };
  });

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

  function applySort() {
    var order = orders[sort.value] || orders.listed;
    entries.slice().sort(order).forEach(function (entry) {
      list.appendChild(entry.card);
    });
  }

  function applyFilter() {
    var words = filter.value.toLocaleLowerCase().split(/\s+/).filter(Boolean);
    var shown = 0;
    entries.forEach(function (entry) {
      var match = words.every(function (word) { return entry.haystack.indexOf(word) !== -1; });
      entry.card.hidden = !match;
      if (match) shown += 1;
    });
    if (!words.length) {
      status.textContent = "";
    } else if (shown === 0) {
      status.textContent = "No pages match \u201c" + filter.value.trim() + "\u201d.";
    } else {
      status.textContent = "Showing " + shown + " of " + entries.length + (entries.length === 1 ? " page." : " pages.");
    }
  }

  tools.addEventListener("submit", function (event) { event.preventDefault(); });
  filter.addEventListener("input", applyFilter);
  sort.addEventListener("change", applySort);
  tools.hidden = false;

  // A browser that restores form values on back navigation gets its view back.
  applySort();
  applyFilter();
})();
