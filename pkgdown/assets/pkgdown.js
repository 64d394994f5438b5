/* The site's scripts, in place of pkgdown's, which load their libraries from
   CDNs: the "On this page" table of contents, scrollspy, popovers and
   tooltips, and a search over search.json. Needs only the jQuery and
   Bootstrap 5 that ship with the site. */
(function($) {
  $(function() {
    buildToc($("#toc"), $("main h2, main h3"));
    if ($("#toc").length) {
      bootstrap.ScrollSpy.getOrCreateInstance(document.body, {
        target: "#toc", offset: $("nav.navbar").outerHeight() + 1
      });
    }
    $('[data-bs-toggle="popover"]').each(function() {
      new bootstrap.Popover(this, { container: "body", html: true, trigger: "focus",
                                    placement: "top", sanitize: false });
    });
    $('[data-bs-toggle="tooltip"]').each(function() { new bootstrap.Tooltip(this); });
    setUpSearch($("#search-input"));
  });

  // A nested list of links to the headings that have ids (or sections that
  // do), as bootstrap-toc builds it.
  function buildToc($nav, $headings) {
    if (!$nav.length) return;
    var $top = $('<ul class="nav nav-pills flex-column"></ul>');
    var $current = null;
    $headings.each(function() {
      var $h = $(this);
      var id = this.id || $h.closest("section, div.section").attr("id");
      if (!id || $h.closest("#toc").length) return;
      var $item = $('<li class="nav-item"></li>').append(
        $('<a class="nav-link"></a>').attr("href", "#" + id)
          .text($h.clone().children(".anchor").remove().end().text().trim()));
      if (this.tagName === "H2" || !$current) {
        $top.append($item);
        $current = $item;
      } else {
        var $sub = $current.children("ul");
        if (!$sub.length) {
          $sub = $('<ul class="nav nav-pills flex-column ms-3"></ul>').appendTo($current);
        }
        $sub.append($item);
      }
    });
    if ($top.children().length) $nav.append($top); else $nav.remove();
  }

  // Search: the index is fetched on first use; every word typed must occur
  // in an entry's title, heading or text, and titles and headings weigh
  // more. The ten best go in a list under the box.
  function setUpSearch($input) {
    if (!$input.length) return;
    var index = null;
    var root = $input.data("search-index").replace(/search\.json$/, "");
    // The list hangs from the box's right edge and is never wider than the
    // window, so that it stays inside it on a phone as on a desktop.
    var $list = $('<div class="dropdown-menu quorvel-search" role="listbox"></div>')
      .css({ maxHeight: "70vh", overflowY: "auto", right: 0, left: "auto",
             width: "min(24rem, calc(100vw - 1rem))", minWidth: 0,
             whiteSpace: "normal" });
    $input.parent().css("position", "relative").append($list);
    function load() {
      if (!index) index = $.getJSON($input.data("search-index"));
      return index;
    }
    $input.on("focus", load);
    $input.on("input", function() {
      var words = $input.val().toLowerCase().split(/\s+/).filter(Boolean);
      if (!words.length) { $list.removeClass("show").empty(); return; }
      load().then(function(entries) {
        var hits = [];
        entries.forEach(function(entry) {
          // The developers' document is on the site but not what users
          // search for.
          if (/DEVELOPMENT\.html$/i.test(entry.path)) return;
          var title = (entry.title + " " + entry.what).toLowerCase();
          var text = (entry.text + " " + (entry.code || "")).toLowerCase();
          var score = 0;
          for (var i = 0; i < words.length; i++) {
            var inTitle = title.indexOf(words[i]) >= 0;
            if (!inTitle && text.indexOf(words[i]) < 0) return;
            score += inTitle ? 3 : 1;
          }
          hits.push({ entry: entry, score: score });
        });
        // Ties: reference topics, then articles, then the rest.
        function rank(e) {
          return /^\/?reference\//.test(e.path) ? 0 : /^\/?articles\//.test(e.path) ? 1 : 2;
        }
        hits.sort(function(a, b) {
          return b.score - a.score || rank(a.entry) - rank(b.entry);
        });
        // One hit a page, its best section: a page whose every section
        // matches would otherwise fill the list.
        var seen = {};
        hits = hits.filter(function(hit) {
          if (seen[hit.entry.path]) return false;
          seen[hit.entry.path] = true;
          return true;
        });
        $list.empty();
        hits.slice(0, 10).forEach(function(hit) {
          var e = hit.entry;
          var href = root + e.path.replace(/^\//, "") + (e.id ? "#" + e.id : "");
          $list.append($('<a class="dropdown-item text-wrap"></a>').attr("href", href)
            .append($("<strong></strong>").text(e.what || e.title))
            .append($('<div class="small text-muted text-wrap"></div>').text(e.dir + " · " + e.title)));
        });
        if (!hits.length) $list.append('<span class="dropdown-item-text">No matches</span>');
        $list.addClass("show");
      });
    });
    $input.on("keydown", function(event) {
      if (event.key === "Enter") {
        var first = $list.find("a").first().attr("href");
        if (first) window.location.href = first;
        event.preventDefault();
      } else if (event.key === "Escape") {
        $list.removeClass("show");
      }
    });
    $(document).on("click", function(event) {
      if (!$(event.target).closest($input.parent()).length) $list.removeClass("show");
    });
  }
})(window.jQuery || window.$);
