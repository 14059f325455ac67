// The annotation editor's entry: everything a host (the overlay after a commit,
// or the editor window) hands over. A new image means a new Editor.
// Stand-in until the surface and toolbar land: shows the image and closes.
export interface EditorProps {
  /** The image at full physical resolution: a PNG data URL or an app:// URL. */
  imageDataUrl: string;
  /** Surface size in logical pixels; the image is stretched to exactly this. */
  displayW: number;
  displayH: number;
  /** Physical pixels per logical pixel of the surface. */
  exportRatio: number;
  variant?: "overlay" | "window";
  /** Overlay variant: toolbar under (true) or over the image. */
  toolbarBelow?: boolean;
  toolbarSize?: string;
  disabledTools?: readonly string[];
  onClose: () => void;
  /** After a finished output; onClose when absent. */
  onDismiss?: () => void;
}

export function Editor(props: EditorProps) {
  return (
    <div
      data-editor={props.variant ?? "overlay"}
      style={{ position: "relative", width: props.displayW, height: props.displayH }}
    >
      <img
        src={props.imageDataUrl}
        width={props.displayW}
        height={props.displayH}
        alt=""
        draggable={false}
      />
    </div>
  );
}

export default Editor;
