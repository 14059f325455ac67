// A plain window for the window-pick test: a title, an app id and one colour.
//   test_window TITLE APP_ID WIDTH HEIGHT RRGGBB
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

namespace {

double red = 0, green = 0, blue = 0;

gboolean draw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, red, green, blue);
  cairo_paint(cr);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  g_set_prgname(argv[2]);
  gtk_init(&argc, &argv);
  const unsigned long rgb = std::strtoul(argv[5], nullptr, 16);
  red = double((rgb >> 16) & 255) / 255, green = double((rgb >> 8) & 255) / 255, blue = double(rgb & 255) / 255;
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), argv[1]);
  gtk_window_set_default_size(GTK_WINDOW(w), std::atoi(argv[3]), std::atoi(argv[4]));
  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(draw), nullptr);
  gtk_container_add(GTK_CONTAINER(w), area);
  g_signal_connect(w, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(w);
  gtk_main();
  return 0;
}
