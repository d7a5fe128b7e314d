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

  // What the list shows now: the archive's order, unfiltered.
  var shownOrder = "listed";
  var shownQuery = "";
  var entries = null;

  // A filter word matches a card's category, name, author or tag: every
  // part of the card but its dates.
  function searchText(card) {
    var parts = [];
    for (var child = card.firstElementChild; child; child = child.nextElementSibling) {
      if (!child.classList.contains("card-dates")) parts.push(child.textContent);
    }
    return parts.join(" ").toLocaleLowerCase();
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
    return entries;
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

  function applySort() {
    var order = orders.hasOwnProperty(sort.value) ? sort.value : "listed";
    if (order === shownOrder) return;
    shownOrder = order;
    var moved = document.createDocumentFragment();
    cardEntries().slice().sort(orders[order]).forEach(function (entry) {
      moved.appendChild(entry.card);
    });
    list.appendChild(moved);
  }

  function pages(n) {
    return n === 1 ? "1 page" : n + " pages";
  }

  function applyFilter() {
    var query = filter.value.trim();
    var words = query.toLocaleLowerCase().split(/\s+/).filter(Boolean);
    if (words.join(" ") === shownQuery) return;
    var wasFiltered = shownQuery !== "";
    shownQuery = words.join(" ");
    var all = cardEntries();
    var shown = 0;
    // Only cards whose state changes are touched.
    all.forEach(function (entry) {
      var hide = !words.every(function (word) { return entry.haystack.indexOf(word) !== -1; });
      if (hide !== entry.hidden) {
        entry.hidden = hide;
        entry.card.hidden = hide;
      }
      if (!hide) shown += 1;
    });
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

  tools.addEventListener("submit", function (event) { event.preventDefault(); });
  filter.addEventListener("input", applyFilter);
  sort.addEventListener("change", applySort);
  // A browser going back to this page restores the form after this script
  // has run, or keeps the whole page; either way the list follows the form
  // once the page is shown, and does nothing when it already does.
  window.addEventListener("pageshow", function () {
    applySort();
    applyFilter();
  });
})();
