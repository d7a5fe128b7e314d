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

  // A list shown a page at a time (see view.listPage) is searched whole,
  // through the read API: the cards on this page are a small part of it.
  var pager = document.getElementById("pager");
  var api = pager && pager.getAttribute("data-api");
  var filterList = api ? searchThroughAPI() : applyFilter;

  function searchThroughAPI() {
    var SHOWN = 200;
    var WAIT = 250;  // ms after the last key, so that a word is one request
    var ROOTS = { OoC: "ooc", Info: "info", News: "news", Item: "items", Document: "documents",
                  Background: "background", Story: "stories" };
    var longDate = new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "long", year: "numeric", timeZone: "UTC" });
    var shortDate = new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "short", year: "numeric", timeZone: "UTC" });
    var results = document.createElement("ol");
    results.className = "cards";
    results.id = "search-results";
    results.setAttribute("role", "list");
    results.hidden = true;
    list.parentNode.insertBefore(results, list.nextSibling);
    var timer = null;
    var asked = 0;

    function element(tag, className, text) {
      var node = document.createElement(tag);
      if (className) node.className = className;
      if (text !== undefined) node.textContent = text;
      return node;
    }

    function day(format, stamp) { return format.format(new Date(stamp)); }

    // The card the page itself would show for the header.
    function cardOf(h) {
      var card = element("li", "card");
      card.setAttribute("data-published", h.publishDate);
      if (h.dated) card.setAttribute("data-inworld", h.fictionalDate);
      var root = ROOTS.hasOwnProperty(h.category) ? ROOTS[h.category] : null;
      var category = element(root ? "a" : "p", "card-category", h.category);
      if (root) category.href = "/" + root + "/";
      card.appendChild(category);
      var title = element("h2", "card-title");
      if (h.url) {
        var link = element("a", null, h.name);
        link.href = h.url;
        title.appendChild(link);
      } else {
        title.textContent = h.name;
      }
      card.appendChild(title);
      card.appendChild(element("p", "card-by", "by " + h.author));
      var dates = (h.dated ? "In-world " + day(longDate, h.fictionalDate) + " \u00b7 " : "") +
        "Published " + day(shortDate, h.publishDate) +
        (h.editDate !== h.publishDate ? " \u00b7 Updated " + day(shortDate, h.editDate) : "");
      card.appendChild(element("p", "card-dates", dates));
      if (h.primaryTag) {
        var hook = encodeURIComponent(h.primaryTag.Name.replace(/ /g, "_"));
        var tag = element("a", "tag card-tag");
        tag.href = "/" + (root ? root + "/" : "") + hook;
        tag.appendChild(element("span", "tag-type", h.primaryTag.Type));
        tag.appendChild(document.createTextNode(" " + h.primaryTag.Name));
        card.appendChild(tag);
      }
      return card;
    }

    function show(message, searching) {
      list.hidden = searching;
      pager.hidden = searching;
      results.hidden = !searching;
      count.textContent = message || fullCount;
      status.textContent = message;
    }

    function search() {
      var query = filter.value.trim();
      var words = query.toLocaleLowerCase().split(/\s+/).filter(Boolean).slice(0, 8);
      var mine = ++asked;
      if (!words.length) {
        show("", false);
        return;
      }
      list.setAttribute("aria-busy", "true");
      fetch(api + "?limit=" + SHOWN + "&q=" + encodeURIComponent(words.join(" ")))
        .then(function (answer) {
          if (!answer.ok) throw new Error(answer.status);
          var more = /rel="next"/.test(answer.headers.get("Link") || "");
          return answer.json().then(function (headers) { return { headers: headers, more: more }; });
        })
        .then(function (found) {
          if (mine !== asked) return;
          var cards = document.createDocumentFragment();
          found.headers.forEach(function (h) { cards.appendChild(cardOf(h)); });
          results.textContent = "";
          results.appendChild(cards);
          var shown = found.headers.length;
          show(shown === 0 ? "No pages match \u201c" + query + "\u201d." :
               found.more ? "Showing the first " + shown + " pages that match \u201c" + query + "\u201d." :
               shown + (shown === 1 ? " page matches" : " pages match") + " \u201c" + query + "\u201d.", true);
        }, function () {
          if (mine === asked) show("The search failed; please try again.", true);
        })
        .then(function () { if (mine === asked) list.removeAttribute("aria-busy"); });
    }

    return function () {
      clearTimeout(timer);
      timer = setTimeout(search, WAIT);
    };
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
  filter.addEventListener("input", function () { filterList(); keepSoon(); });
  sort.addEventListener("change", function () { applySort(); keepSoon(); });
  window.addEventListener("pagehide", function () { if (keepTimer) keepInAddress(); });
  // A browser going back to this page restores the form after this script
  // has run, or keeps the whole page; either way the list follows the form
  // once the page is shown, and does nothing when it already does.
  window.addEventListener("pageshow", function () {
    fromAddress();
    applySort();
    filterList();
  });
})();
