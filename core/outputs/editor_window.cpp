/*
 * Keeps a single editor window and passes it its image indirectly: opening stores the path, and
 * get_editor_image later loads whatever path was stored last.
 */
#include "core/outputs/editor_window.h"

#include "core/app/focus.h"
#include "core/outputs/history.h"

namespace ostrel {

Status open_editor_window(const App& app, const std::string& path) {
  // Stored before the window is told or created, so an image request that follows reads the new
  // path, not the previous one.
  app.stores().editor.set(std::filesystem::path(path));
  auto& windows = app.desktop().windows;
  if (windows.exists("editor")) {
    (void)windows.unminimize("editor");
    (void)windows.show("editor");
    focus_window(app, "editor");
    app.emit_to("editor", "ostrel://editor-reload");
    return {};
  }
  WindowSpec spec;
  spec.label = "editor";
  spec.page = "/editor";
  spec.title = "Ostrel — Muharrir";
  spec.size = {1000, 720};
  spec.min_size = Size{480, 360};
  if (auto r = windows.create(spec); !r) return std::unexpected("muharrir oyna: " + r.error());
  return {};
}

std::expected<Json, std::string> get_editor_image(const App& app) {
  auto path = app.stores().editor.get();
  if (!path) return std::unexpected("muharrir rasmi o'rnatilmagan");
  return load_image_data(*path);
}

void finish_editor_window(const App& app) {
  auto& windows = app.desktop().windows;
  // The stored path stays set after the close.
  if (windows.exists("editor")) (void)windows.close("editor");
}

}  // namespace ostrel
