// Line icons drawn as DOM-built SVG (no markup strings, no external files).

const NS = "http://www.w3.org/2000/svg";

const paths = {
  check: ["M5 12.5l4.5 4.5L19 7.5"],
  sync: ["M20 11a8 8 0 0 0-14.6-4.5M4 5v4h4", "M4 13a8 8 0 0 0 14.6 4.5M20 19v-4h-4"],
  gear: [
    "M12 15.2a3.2 3.2 0 1 0 0-6.4 3.2 3.2 0 0 0 0 6.4z",
    "M19.4 13.5l1.6 1.2-1.9 3.3-1.9-.7a7.6 7.6 0 0 1-2 1.2l-.3 2H11.1l-.3-2a7.6 7.6 0 0 1-2-1.2l-1.9.7L5 14.7l1.6-1.2a7.7 7.7 0 0 1 0-3L5 9.3l1.9-3.3 1.9.7a7.6 7.6 0 0 1 2-1.2l.3-2h3.8l.3 2a7.6 7.6 0 0 1 2 1.2l1.9-.7L21 9.3l-1.6 1.2a7.7 7.7 0 0 1 0 3z",
  ],
  close: ["M6 6l12 12M18 6L6 18"],
  plus: ["M12 5v14M5 12h14"],
  up: ["M12 19V5M6 11l6-6 6 6"],
  down: ["M12 5v14M6 13l6 6 6-6"],
  indent: ["M4 6h16M10 12h10M10 18h10M4 10l3 2-3 2"],
  outdent: ["M4 6h16M10 12h10M10 18h10M7 10l-3 2 3 2"],
  trash: ["M5 7h14M10 7V5h4v2M7 7l1 12h8l1-12"],
  subtask: ["M6 5v9a3 3 0 0 0 3 3h9M14 13l4 4-4 4"],
  menu: ["M4 6h16M4 12h16M4 18h16"],
  list: ["M9 6h11M9 12h11M9 18h11M4.5 6h.01M4.5 12h.01M4.5 18h.01"],
  queue: ["M4 7h16M4 12h16M4 17h10"],
  back: ["M15 5l-7 7 7 7"],
  cloudOff: ["M3 3l18 18", "M8.5 8.6A5 5 0 0 0 6.5 18H17M19.6 16.4A4 4 0 0 0 17 9h-.5A6 6 0 0 0 10 5.1"],
} as const;

export type IconName = keyof typeof paths;

export function icon(name: IconName, extraClass = ""): SVGSVGElement {
  const svg = document.createElementNS(NS, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("class", `icon ${extraClass}`.trim());
  svg.setAttribute("aria-hidden", "true");
  for (const d of paths[name]) {
    const p = document.createElementNS(NS, "path");
    p.setAttribute("d", d);
    svg.appendChild(p);
  }
  return svg;
}
