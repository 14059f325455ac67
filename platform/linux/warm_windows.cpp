// Warm pages: building a window and starting its page takes most of a
// second, far longer than a capture may take to show its overlays. Between
// cycles, hidden overlay windows wait with their page loaded and parked; the
// next create of their label takes one over (position, size and attributes
// applied, the page told its label) instead of building it.
#include <algorithm>
#include <utility>

#include "platform/linux/linux_desktop.h"

namespace ostrel {

namespace {

gboolean refill(gpointer data) {
  auto* ws = static_cast<LinuxWindows*>(data);
  ws->refill_source = 0;
  ws->make_spares();
  return G_SOURCE_REMOVE;
}

size_t open_warm(const LinuxWindows& ws) {
  return size_t(std::count_if(ws.windows.begin(), ws.windows.end(),
                              [&](const auto& r) { return r->attrs.page == ws.warm_spec.page; }));
}

bool listed(const std::vector<std::string>& labels, const std::string& label) {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// Taken, a page parked at a pixel's size is sized anew; but WebKit sends the
// web process a view's size only once the last size sent has been
// acknowledged, so a page whose process was busy as it was parked could hear
// of its window, read its zoom (outer over inner width) and take input while
// still a pixel wide. It is told its label once it says it is no longer one.
// The web process answers in order: its answer to a first question comes
// after its acknowledgement of the pixel, upon which WebKit sends the new
// size at once, before any second question; the second answer at the latest
// finds the new size.
constexpr int kSizeQuestions = 8;

void confirm_size(LinuxWindows& ws, WindowRec& rec, int left) {
  auto answered = [&ws, label = rec.label, rec = &rec, takes = rec.takes, left](std::expected<Json, std::string> ok) {
    if (ws.find(label) != rec || !rec->sizing || rec->takes != takes) return;  // parked or closed meanwhile
    if (ok && *ok != true && left > 1) return confirm_size(ws, *rec, left - 1);
    rec->sizing = false;
    if (std::exchange(rec->unpark_held, false)) unpark_page(rec->view, rec->label);
  };
  run_page_script(rec.view, "return window.innerWidth > 1 && window.innerHeight > 1;", answered);
}

}  // namespace

void unpark_sized(WindowRec& rec) {
  if (rec.sizing) rec.unpark_held = true;
  else unpark_page(rec.view, rec.label);
}

std::unique_ptr<WindowRec> LinuxWindows::take_spare(const WindowSpec& attrs) {
  if (warm_spec.page.empty() || attrs.page != warm_spec.page || attrs.visible) return nullptr;
  // The set being opened decides which to keep for the next one.
  if (!open_warm(*this)) warm_labels.clear();
  warm_labels.push_back(attrs.label);
  auto it = std::find_if(spares.begin(), spares.end(), [&](const auto& r) { return r->label == attrs.label; });
  if (it == spares.end()) return nullptr;
  std::unique_ptr<WindowRec> r = std::move(*it);
  spares.erase(it);
  // A page still loading would miss being told its label: build anew.
  if (webkit_web_view_is_loading(r->view)) {
    gtk_widget_destroy(GTK_WIDGET(r->window));
    return nullptr;
  }
  r->attrs = attrs;
  GtkWindow* w = r->window;
  gtk_window_set_title(w, attrs.title.c_str());
  gtk_window_set_resizable(w, attrs.resizable);
  gtk_window_set_decorated(w, attrs.decorations);
  gtk_window_set_keep_above(w, attrs.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, attrs.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, attrs.skip_taskbar);
  if (attrs.focused == false) gtk_window_set_focus_on_map(w, FALSE);
  if (attrs.position) move_window(*r, *attrs.position);
  gtk_window_resize(w, int(attrs.size.width), int(attrs.size.height));
  if (std::exchange(r->pixel_sized, false)) {
    // Sized now, not when the window shows: the cover keeps the view hidden,
    // unallocated, while the page starts.
    GtkAllocation full = {0, 0, int(attrs.size.width), int(attrs.size.height)};
    gtk_widget_size_allocate(GTK_WIDGET(r->view), &full);
    gtk_widget_queue_resize(GTK_WIDGET(r->view));
    r->sizing = true;
    r->unpark_held = false;
    ++r->takes;
    confirm_size(*this, *r, kSizeQuestions);
  }
  if (!attrs.resizable)
    gtk_widget_set_size_request(sized_widget(*r), int(attrs.size.width), int(attrs.size.height));
  // A page starting on its frame would take the CPU from the first paint.
  if (r->cover) unpark_after_paint(*this, *r);
  else unpark_sized(*r);
  return r;
}

bool LinuxWindows::park(const std::string& label) {
  auto it = std::find_if(windows.begin(), windows.end(), [&](const auto& r) { return r->label == label; });
  if (it == windows.end() || warm_spec.page.empty() || (*it)->attrs.page != warm_spec.page) return false;
  WindowRec& r = **it;
  // The last window closing still ends the program; a page still loading
  // could not be told to reset.
  if (windows.size() == 1 || !listed(warm_labels, label) || webkit_web_view_is_loading(r.view)) return false;
  if (std::any_of(spares.begin(), spares.end(), [&](const auto& s) { return s->label == label; })) return false;
  gtk_widget_hide(GTK_WIDGET(r.window));
  drop_backdrop(r);
  // A hidden page keeps the backing stores of its last size, here and in the
  // web process (33 MB each at 4K); a pixel's size lets them go.
  GtkAllocation tiny = {0, 0, 1, 1};
  gtk_widget_size_allocate(GTK_WIDGET(r.view), &tiny);
  r.pixel_sized = gtk_widget_get_allocated_width(GTK_WIDGET(r.view)) == 1;
  r.sizing = r.unpark_held = false;
  r.pending_size.reset();
  park_page(r.view, label);
  spares.push_back(std::move(*it));
  windows.erase(it);
  schedule_spares(700);  // and what the cycle left behind goes
  return true;
}

void LinuxWindows::schedule_spares(guint delay_ms) {
  if (warm_spec.page.empty() || refill_source) return;
  refill_source = g_timeout_add(delay_ms, refill, this);
}

void LinuxWindows::make_spares() {
  // Only between cycles: a page starting up would take the CPU from the overlays.
  if (open_warm(*this)) return;
  for (auto it = spares.begin(); it != spares.end();) {
    if (listed(warm_labels, (*it)->label)) {
      ++it;
      continue;
    }
    gtk_widget_destroy(GTK_WIDGET((*it)->window));
    it = spares.erase(it);
  }
  for (const std::string& label : warm_labels) {
    if (std::any_of(spares.begin(), spares.end(), [&](const auto& r) { return r->label == label; })) continue;
    WindowSpec spec = warm_spec;
    spec.label = label;
    spares.push_back(build(spec, true));
  }
  if (between_cycles) between_cycles();
}

}  // namespace ostrel
