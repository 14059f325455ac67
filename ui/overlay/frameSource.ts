// Where the overlay reads its frame from.
import type { OverlayState } from "../shell/types";

export function framePath(_label: string, state: OverlayState): string {
  return state.img_data_url;
}
