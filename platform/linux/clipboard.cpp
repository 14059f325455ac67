// CLIPBOARD ownership: an image as image/png and image/bmp (BMP v5), or text.
// X clipboards are served by their owner, so the data lives in this process.
#include "platform/linux/linux_desktop.h"

namespace ostrel {

namespace {

// One heap copy per offer. GTK holds the raw pointer from set_image until it calls drop_image, so
// nothing else may free it in between.
struct ImageOffer {
  std::vector<uint8_t> png, bmp;
};

enum : guint { kPng = 1, kBmp = 2 };

void serve_image(GtkClipboard*, GtkSelectionData* sel, guint info, gpointer data) {
  auto* offer = static_cast<ImageOffer*>(data);
  // info is the number from the target table in set_image. Anything but kPng gets the BMP bytes,
  // so a third target needs its own case here.
  const auto& bytes = info == kPng ? offer->png : offer->bmp;
  // 8 is the bits per unit, meaning plain bytes. The offer stays intact, since one copy can be
  // pasted many times.
  gtk_selection_data_set(sel, gtk_selection_data_get_target(sel), 8, bytes.data(), gint(bytes.size()));
}

void drop_image(GtkClipboard*, gpointer data) { delete static_cast<ImageOffer*>(data); }

GtkClipboard* board() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

}  // namespace

Status LinuxClipboard::set_image(std::vector<uint8_t> png, std::vector<uint8_t> bmp_v5) {
  if (!program.on_main_thread()) {
    // Shared so that the queued task can be copied without copying the images, and its const
    // lambda can still move them out.
    auto task = std::make_shared<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>>(std::move(png),
                                                                                        std::move(bmp_v5));
    program.run_on_main([this, task] { (void)set_image(std::move(task->first), std::move(task->second)); });
    // Success here means only that the task was queued; a later failure on the main thread is
    // dropped.
    return {};
  }
  static const GtkTargetEntry targets[] = {
      {const_cast<char*>("image/png"), 0, kPng},
      {const_cast<char*>("image/bmp"), 0, kBmp},
  };
  auto* offer = new ImageOffer{std::move(png), std::move(bmp_v5)};
  if (!gtk_clipboard_set_with_data(board(), targets, G_N_ELEMENTS(targets), serve_image, drop_image, offer)) {
    // After a failed takeover GTK never calls drop_image, so the offer is freed here.
    delete offer;
    return std::unexpected(std::string("the clipboard could not be taken over"));
  }
  // A null list marks every target as storable, which store_at_exit relies on.
  gtk_clipboard_set_can_store(board(), nullptr, 0);
  return {};
}

Status LinuxClipboard::set_text(const std::string& utf8) {
  if (!program.on_main_thread()) {
    // Captures a copy, as the caller's string may be gone when the task runs.
    program.run_on_main([this, utf8] { (void)set_text(utf8); });
    return {};
  }
  // UTF8_STRING, text/plain;charset=utf-8 and the older text targets.
  gtk_clipboard_set_text(board(), utf8.data(), gint(utf8.size()));
  gtk_clipboard_set_can_store(board(), nullptr, 0);
  return {};
}

void LinuxClipboard::store_at_exit() { gtk_clipboard_store(board()); }

}  // namespace ostrel
