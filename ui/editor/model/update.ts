// The one way the scene changes. Every edit, undo and redo is a list of these.
import type { Obj, Placement, Scene, Style } from "./records";

export type Op =
  /** Put an object on top of all others. */
  | { readonly op: "add"; readonly obj: Obj }
  | { readonly op: "remove"; readonly id: string }
  | { readonly op: "place"; readonly id: string; readonly placement: Placement }
  | { readonly op: "style"; readonly id: string; readonly style: Style }
  /** One place up (+1) or down (-1) in the stacking order. */
  | { readonly op: "restack"; readonly id: string; readonly by: 1 | -1 };

export function apply(scene: Scene, change: Op): Scene {
  switch (change.op) {
    case "add":
      return [...scene.filter((o) => o.id !== change.obj.id), change.obj];
    case "remove":
      return scene.filter((o) => o.id !== change.id);
    case "place":
      return scene.map((o) => (o.id === change.id ? { ...o, placement: change.placement } : o));
    case "style":
      return scene.map((o) => (o.id === change.id ? { ...o, style: change.style } : o));
    case "restack": {
      const i = scene.findIndex((o) => o.id === change.id);
      const j = i + change.by;
      if (i < 0 || j < 0 || j >= scene.length) return scene;
      const next = [...scene];
      [next[i], next[j]] = [next[j], next[i]];
      return next;
    }
  }
}

export function applyAll(scene: Scene, changes: readonly Op[]): Scene {
  return changes.reduce(apply, scene);
}

/** Recolour rule: text gets the fill, an arrow both, others the stroke; a pixelation keeps its look. */
export function recoloured(obj: Obj, colour: string): Style {
  switch (obj.kind) {
    case "text":
      return { ...obj.style, fill: colour };
    case "arrow":
      return { ...obj.style, stroke: colour, fill: colour };
    case "blur":
      return obj.style;
    default:
      return { ...obj.style, stroke: colour };
  }
}
