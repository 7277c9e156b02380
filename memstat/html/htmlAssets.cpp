#include "html/htmlAssets.h"

namespace memstat {

// The scopes' hues (s0 to s3) in four shades (c0 to c3), so that
// neighbouring pools of one owner stay apart; the chart's lines and the
// legend's swatches share their colours (l0 to l9).
const char* const kHtmlStyle = R"css(
body{font:14px/1.45 system-ui,sans-serif;margin:24px;color:#1d232a;background:#fff}
h1{font-size:22px;margin:0 0 4px}
h2{font-size:17px;margin:28px 0 8px}
.summary,.note{margin:4px 0;color:#3b4550}
svg{display:block;max-width:none}
#map{border:1px solid #c9d0d7;background:#f4f6f8}
.tile{stroke:#fff;stroke-width:.5}
.s0{--h:212}.s1{--h:145}.s2{--h:28}.s3{--h:280}
.c0{fill:hsl(var(--h) 55% 38%)}.c1{fill:hsl(var(--h) 50% 45%)}
.c2{fill:hsl(var(--h) 45% 52%)}.c3{fill:hsl(var(--h) 40% 59%)}
.others{fill:hsl(var(--h) 25% 80%)}
.group{fill:none;stroke:#1d232a;stroke-opacity:.6}
.group.d0{stroke-width:2}.group.d1{stroke-width:1.2}.group.d2,.group.d3{stroke-width:.7}
#map text{font:11px sans-serif;fill:#111;paint-order:stroke;stroke:#fff;stroke-width:2.5px;pointer-events:none}
#map text.region{font-weight:bold}
.scopes{display:flex;gap:16px;margin:6px 0 10px;padding:0;list-style:none}
.scopes li::before,.swatch{content:"";display:inline-block;width:12px;height:12px;margin-right:6px;vertical-align:-1px}
.scopes li::before{background:hsl(var(--h) 50% 45%)}
table{border-collapse:collapse;font-variant-numeric:tabular-nums}
th,td{padding:3px 10px;border-bottom:1px solid #e3e7eb;text-align:left;white-space:nowrap}
th.n,td.n{text-align:right}
th button{font:inherit;font-weight:600;color:inherit;background:none;border:0;padding:0;cursor:pointer}
th[aria-sort=descending] button::after{content:" \25BC"}
th[aria-sort=ascending] button::after{content:" \25B2"}
#chart .grid{stroke:#e3e7eb}
#chart .axis{font:11px sans-serif;fill:#555}
.line{fill:none;stroke:var(--c);stroke-width:2}
.swatch{background:var(--c)}
.legend{display:flex;flex-wrap:wrap;gap:4px 18px;padding:0;list-style:none}
.l0{--c:#1d232a}.l1{--c:#4e79a7}.l2{--c:#f28e2b}.l3{--c:#59a14f}.l4{--c:#e15759}
.l5{--c:#76b7b2}.l6{--c:#edc948}.l7{--c:#b07aa1}.l8{--c:#ff9da7}.l9{--c:#9c755f}
)css";

// A heading's button sorts its table by that column: sizes largest first,
// names in alphabetical order, and again to reverse. A size the engine did
// not give sorts below every size.
const char* const kHtmlScript = R"js(
for (const table of document.querySelectorAll('table.sortable')) {
  const headings = [...table.tHead.rows[0].cells];
  headings.forEach((heading, column) => {
    heading.querySelector('button').addEventListener('click', () => {
      const current = heading.getAttribute('aria-sort');
      const numeric = heading.classList.contains('n');
      const descending = current ? current === 'ascending' : numeric;
      headings.forEach(h => h.removeAttribute('aria-sort'));
      heading.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
      const key = row => {
        const cell = row.cells[column];
        if (!('v' in cell.dataset)) return cell.textContent;
        return cell.dataset.v === '' ? -Infinity : Number(cell.dataset.v);
      };
      const compare = (a, b) => typeof a === 'number' ? (a < b ? -1 : a > b ? 1 : 0) : a.localeCompare(b);
      const body = table.tBodies[0];
      const rows = [...body.rows].sort((a, b) => compare(key(a), key(b)) * (descending ? -1 : 1));
      body.append(...rows);
    });
  });
}
)js";

}  // namespace memstat
