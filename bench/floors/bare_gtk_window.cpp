// The floor of the window start: a bare GTK 3 window that draws one line of
// text with Pango, as the application's first screen does at the least.
// Prints "first frame" once its first frame is drawn, then runs until it is
// ended (the bench reads its memory meanwhile).
#include <gtk/gtk.h>

#include <cstdio>

#include "bench/floors/PangoLine.h"

namespace {

gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer) {
    static bool first = true;
    barewindow::drawWelcomeLine(cr);
    if (first) {
        first = false;
        std::printf("first frame\n");
        std::fflush(stdout);
    }
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 568);
    GtkWidget* area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    g_signal_connect(area, "draw", G_CALLBACK(onDraw), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
