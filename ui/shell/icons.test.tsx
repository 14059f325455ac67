// @vitest-environment happy-dom
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, test } from "vitest";
import { Icon, ICONS } from "./Icon";
import { Logo } from "./Logo";

const svgOf = (markup: string) => new DOMParser().parseFromString(markup, "image/svg+xml").documentElement;

describe("icons", () => {
  test("every icon is stroked 1.7 wide with round ends in the text colour, 20 px by default", () => {
    for (const name of Object.keys(ICONS)) {
      const svg = svgOf(renderToStaticMarkup(<Icon name={name} />));
      expect([svg.getAttribute("width"), svg.getAttribute("viewBox")]).toEqual(["20", "0 0 24 24"]);
      expect(svg.getAttribute("stroke")).toBe("currentColor");
      expect(svg.getAttribute("stroke-width")).toBe("1.7");
      expect(svg.getAttribute("stroke-linecap")).toBe("round");
      expect(svg.getAttribute("fill")).toBe("none");
      expect(svg.children.length).toBeGreaterThan(0);
    }
  });

  test("an unknown name draws an empty square of the asked size", () => {
    const svg = svgOf(renderToStaticMarkup(<Icon name="nope" size={15} />));
    expect([svg.getAttribute("width"), svg.getAttribute("height"), svg.children.length]).toEqual(["15", "15", 0]);
  });

  test("filled parts are filled and not stroked", () => {
    const svg = svgOf(renderToStaticMarkup(<Icon name="grip" />));
    const dots = [...svg.querySelectorAll("circle")];
    expect(dots).toHaveLength(6);
    expect(dots.every((d) => d.getAttribute("fill") === "currentColor" && d.getAttribute("stroke") === "none")).toBe(true);
    const camera = svgOf(renderToStaticMarkup(<Icon name="camera" />));
    expect(camera.querySelector("circle")?.getAttribute("r")).toBe("1.4");
    expect(camera.querySelector("circle")?.getAttribute("fill")).toBe("currentColor");
  });

  test("paths are drawn exactly as given", () => {
    const svg = svgOf(renderToStaticMarkup(<Icon name="arrow" />));
    expect([...svg.querySelectorAll("path")].map((p) => p.getAttribute("d"))).toEqual([
      "M5 19L19 5",
      "M19 5l-6 .6M19 5l-.6 6",
    ]);
  });
});

describe("logo", () => {
  test("is named ostrel and sized as asked", () => {
    const markup = renderToStaticMarkup(<Logo size={30} radius={8} symbol={20} />);
    const div = new DOMParser().parseFromString(markup, "text/html").body.firstElementChild as HTMLElement;
    expect(div.getAttribute("role")).toBe("img");
    expect(div.getAttribute("aria-label")).toBe("ostrel");
    expect([div.style.width, div.style.borderRadius]).toEqual(["30px", "8px"]);
    expect(div.querySelector("svg")?.getAttribute("width")).toBe("20");
  });
});
