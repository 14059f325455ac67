// The overlay's frozen frame drawn by the shell until the page has it.
// Handing a screen's pixels to a page and having it paint them takes hundreds
// of milliseconds; a display server paints a picture it already holds at once
// (on X11 the grab's pixmap; elsewhere the frame is uploaded once here). So a
// backdrop window shows as soon as its frame is here, covered: the frame
// dimmed as the page dims it with nothing selected, in place of the page
// (and of whatever the page showed last). The page says when it is ready
// ("uncover"): its webview is shown under the cover, and once the page says
// it has drawn there ("uncover" again), the cover goes.
// (A see-through page over the frame was tried: WebKit keeps stale pixels
// where a transparent page changes, and paints over what is under it.)
#include "core/common/memory.h"
#include "core/common/trace.h"
#include "platform/linux/linux_desktop.h"
#include "platform/linux/pixels.h"

namespace ostrel {
namespace {

struct LateUnpark {
  LinuxWindows* ws;
  std::string label;
};

gboolean unpark_late(gpointer data) {
  auto* u = static_cast<LateUnpark*>(data);
  WindowRec* rec = u->ws->find(u->label);
  if (rec && rec->unpark_pending) {
    rec->unpark_pending = false;
    unpark_page(rec->view, rec->label);
  }
  return G_SOURCE_REMOVE;
}

void schedule_unpark(LinuxWindows& ws, const std::string& label, guint delay_ms) {
  auto* u = new LateUnpark{&ws, label};
  g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, unpark_late, u,
                     [](gpointer p) { delete static_cast<LateUnpark*>(p); });
}

gboolean draw_cover(GtkWidget* cover, cairo_t* cr, gpointer data) {
  auto* rec = static_cast<WindowRec*>(data);
  // Drawn: the page may start on its frame now.
  if (rec->unpark_pending && rec->frame) schedule_unpark(*rec->windows, rec->label, 0);
  if (rec->frame && tracing()) trace_mark("cover drawn " + rec->label);
  if (!rec->frame) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    return TRUE;
  }
  const int w = gtk_widget_get_allocated_width(cover), h = gtk_widget_get_allocated_height(cover);
  cairo_save(cr);
  if (w != rec->frame_width || h != rec->frame_height) {
    cairo_scale(cr, double(w) / rec->frame_width, double(h) / rec->frame_height);
  }
  cairo_set_source_surface(cr, rec->frame, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  if (!rec->frame_dimmed) {
    cairo_set_source_rgba(cr, 0, 0, 0, kCoverDim);
    cairo_paint(cr);
  }
  return TRUE;
}

// Until the page has drawn it cannot hear keys: Escape still ends the cycle.
gboolean on_key(GtkWidget*, GdkEventKey* e, gpointer data) {
  auto* rec = static_cast<WindowRec*>(data);
  if (e->keyval != GDK_KEY_Escape || !rec->covered) return FALSE;
  if (rec->windows->on_command) rec->windows->on_command("cancel_capture", Json::object(), [](auto) {});
  return TRUE;
}

// The pointer on the cover: a press there starts what the page carries on.
gboolean on_cover_pointer(GtkWidget*, GdkEvent* e, gpointer data) {
  auto* rec = static_cast<WindowRec*>(data);
  auto& g = rec->gesture;
  double x = 0, y = 0;
  gdk_event_get_coords(e, &x, &y);
  guint button = 0;
  gdk_event_get_button(e, &button);
  if (e->type == GDK_BUTTON_PRESS && button == 1 && !g.pressed) {
    g = {true, false, x, y, x, y};
  } else if (e->type == GDK_MOTION_NOTIFY && g.pressed && !g.released) {
    g.x = x, g.y = y;
  } else if (e->type == GDK_BUTTON_RELEASE && button == 1 && g.pressed && !g.released) {
    g.x = x, g.y = y;
    g.released = true;
  }
  return TRUE;
}

// An RGB24 image over `memory` (from allocate_large, rows width × 4 bytes
// apart), which it frees when it goes; null if cairo cannot make it.
cairo_surface_t* image_over(void* memory, uint32_t width, uint32_t height) {
  static cairo_user_data_key_t memory_key;
  cairo_surface_t* img = cairo_image_surface_create_for_data(static_cast<unsigned char*>(memory), CAIRO_FORMAT_RGB24,
                                                             int(width), int(height), int(width * 4));
  if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(img, &memory_key, memory, release_large) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(img);
    release_large(memory);
    return nullptr;
  }
  return img;
}

// An RGB24 image in memory of our own, hinted for huge pages: at 4K its
// first write is otherwise 8,000 page faults. Null without memory.
cairo_surface_t* frame_image(uint32_t width, uint32_t height) {
  if (cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, int(width)) != int(width * 4)) return nullptr;
  void* memory = allocate_large(size_t(width) * 4 * height);
  return memory ? image_over(memory, width, height) : nullptr;
}

// The frame as the display server holds it: what the grab left there when
// there is one, else the cover the grab dimmed beside it, else the pixels
// sent over, dimmed on the way (painting the dim over a 4K frame at every
// draw costs more than doing it once); null without memory.
cairo_surface_t* held_frame(const LinuxWindows& ws, GdkWindow* gw, const std::vector<uint8_t>& rgba,
                            uint32_t width, uint32_t height, unsigned long& pixmap, bool& dimmed) {
  ServerFrames* frames = ws.server_frames;
  pixmap = 0;
  dimmed = false;
  if (frames)
    if (cairo_surface_t* held = frames->take(gw, rgba.data(), width, height, pixmap)) return held;
  dimmed = true;
  if (ws.grabbed_covers)
    if (void* cover = ws.grabbed_covers->take_cover(rgba.data(), width, height)) return image_over(cover, width, height);
  cairo_surface_t* img = frame_image(width, height);
  if (!img) return nullptr;
  uint8_t* base = cairo_image_surface_get_data(img);
  const size_t stride = size_t(cairo_image_surface_get_stride(img));
  for (uint32_t y = 0; y < height; ++y)
    rgba_to_dimmed_xrgb(rgba.data() + size_t(y) * width * 4, reinterpret_cast<uint32_t*>(base + y * stride), width);
  cairo_surface_mark_dirty(img);
  // Without a display server that holds frames (Wayland) the image is drawn
  // as it is: a surface "similar" to a Wayland window is made from the
  // window's own buffer, which GTK then finds in use before its time.
  if (!frames) return img;
  cairo_surface_t* held = gdk_window_create_similar_surface(gw, CAIRO_CONTENT_COLOR, int(width), int(height));
  cairo_t* cr = cairo_create(held);
  cairo_set_source_surface(cr, img, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(img);
  return held;
}

}  // namespace

// Only the surface: the widgets may be gone already.
WindowRec::~WindowRec() {
  if (frame) cairo_surface_destroy(frame);
  if (pixmap && windows && windows->server_frames)
    windows->server_frames->give_back(pixmap, uint32_t(frame_width), uint32_t(frame_height));
}

void LinuxWindows::drop_backdrop(WindowRec& rec) {
  if (rec.frame) cairo_surface_destroy(rec.frame);
  if (rec.pixmap && server_frames) {
    // Everything drawn from it reaches the server before the next grab reuses it.
    gdk_display_sync(gdk_display_get_default());
    server_frames->give_back(rec.pixmap, uint32_t(rec.frame_width), uint32_t(rec.frame_height));
  }
  rec.frame = nullptr;
  rec.pixmap = 0;
  rec.frame_width = rec.frame_height = 0;
  if (rec.covered) {
    gtk_widget_hide(rec.cover);
    gtk_widget_show(GTK_WIDGET(rec.view));
    rec.covered = false;
  }
}

GtkWidget* backdrop_content(LinuxWindows& ws, WindowRec& rec) {
  GtkWidget* overlay = gtk_overlay_new();
  rec.windows = &ws;
  rec.cover = gtk_drawing_area_new();
  g_signal_connect(rec.cover, "draw", G_CALLBACK(draw_cover), &rec);
  gtk_widget_add_events(rec.cover, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event"})
    g_signal_connect(rec.cover, signal, G_CALLBACK(on_cover_pointer), &rec);
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(rec.view));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), rec.cover);
  gtk_widget_show(overlay);
  g_signal_connect(rec.window, "key-press-event", G_CALLBACK(on_key), &rec);
  return overlay;
}

void unpark_after_paint(LinuxWindows& ws, WindowRec& rec) {
  rec.unpark_pending = true;
  // Without a frame shown soon (none came, or it could not be held), at once.
  schedule_unpark(ws, rec.label, 150);
}

GtkWidget* sized_widget(const WindowRec& rec) {
  return rec.cover ? gtk_widget_get_parent(GTK_WIDGET(rec.view)) : GTK_WIDGET(rec.view);
}

Status LinuxWindows::show_backdrop(const std::string& label, std::shared_ptr<const std::vector<uint8_t>> rgba,
                                   uint32_t width, uint32_t height) {
  WindowRec* r = find(label);
  if (!r) return std::unexpected(no_window(label));
  if (!r->cover) return std::unexpected(std::string("the window has no backdrop"));
  if (!rgba || !width || !height || width > 32767 || height > 32767 || rgba->size() != size_t(width) * height * 4)
    return std::unexpected(std::string("the frame's size does not match its pixels"));
  gtk_widget_realize(GTK_WIDGET(r->window));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(r->window));
  unsigned long pixmap = 0;
  bool dimmed = false;
  cairo_surface_t* held = gw ? held_frame(*this, gw, *rgba, width, height, pixmap, dimmed) : nullptr;
  if (!held) return std::unexpected(std::string("no memory for the frame"));
  drop_backdrop(*r);
  r->pixmap = pixmap;
  r->frame = held;
  r->frame_dimmed = dimmed;
  r->frame_width = int(width);
  r->frame_height = int(height);
  // The page stays unmapped meanwhile: a webview being shown makes GTK wait
  // until its page has painted at the new size, which is what takes long.
  r->covered = true;
  r->gesture = {};
  gtk_widget_hide(GTK_WIDGET(r->view));
  gtk_widget_show(r->cover);
  trace_mark("show " + label + " with its frame");
  gtk_widget_show(GTK_WIDGET(r->window));
  return {};
}

std::expected<Json, std::string> LinuxWindows::uncover(const std::string& label) {
  WindowRec* r = find(label);
  if (!r) return std::unexpected(no_window(label));
  if (!r->covered) return Json(nullptr);
  // In two steps: the page shown under the cover first, to draw there (until
  // then its webview still holds its last picture); then, once it says it
  // has drawn, the cover goes.
  if (!gtk_widget_get_visible(GTK_WIDGET(r->view))) {
    gtk_widget_show(GTK_WIDGET(r->view));
    trace_mark("page under the cover " + label);
    return Json(nullptr);
  }
  gtk_widget_hide(r->cover);
  r->covered = false;
  trace_mark("uncovered " + label);
  const auto g = r->gesture;
  r->gesture = {};
  if (!g.pressed) return Json(nullptr);
  trace_mark("a press on the cover handed to " + label);
  return Json{{"press", {{"x", g.press_x}, {"y", g.press_y}}}, {"at", {{"x", g.x}, {"y", g.y}}}, {"released", g.released}};
}

}  // namespace ostrel
