/* Draws the application's default pictures (user, group, public account,
 * telephone) into the folder given: 120 x 120 PNGs, a white figure on a
 * round coloured disc. Run by draw-default-avatars.sh. */
#include <cairo.h>
#include <math.h>
#include <stdio.h>

#define SIZE 120.0

static void disc(cairo_t *cr, double r, double g, double b) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_arc(cr, SIZE / 2, SIZE / 2, SIZE / 2, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
}

/* A head and shoulders centred at x, scaled by s. */
static void person(cairo_t *cr, double x, double y, double s) {
    cairo_arc(cr, x, y - 14 * s, 15 * s, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_translate(cr, x, y + 30 * s);
    cairo_scale(cr, 30 * s, 24 * s);
    cairo_arc(cr, 0, 0, 1, M_PI, 2 * M_PI);
    cairo_restore(cr);
    cairo_close_path(cr);
    cairo_fill(cr);
}

static void user(cairo_t *cr) {
    disc(cr, 0.64, 0.72, 0.80);
    person(cr, SIZE / 2, SIZE / 2 - 2, 1.3);
}

static void group(cairo_t *cr) {
    disc(cr, 0.38, 0.62, 0.58);
    person(cr, SIZE / 2 - 24, SIZE / 2 + 4, 0.8);
    person(cr, SIZE / 2 + 24, SIZE / 2 + 4, 0.8);
    cairo_set_source_rgb(cr, 0.38, 0.62, 0.58);
    cairo_arc(cr, SIZE / 2, SIZE / 2 - 8, 19, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    person(cr, SIZE / 2, SIZE / 2 - 2, 1.0);
}

/* A megaphone: the ship's voice to its passengers. */
static void public_account(cairo_t *cr) {
    disc(cr, 0.90, 0.58, 0.30);
    cairo_move_to(cr, 34, 50);
    cairo_line_to(cr, 52, 50);
    cairo_line_to(cr, 84, 32);
    cairo_line_to(cr, 84, 88);
    cairo_line_to(cr, 52, 70);
    cairo_line_to(cr, 34, 70);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_rectangle(cr, 44, 70, 10, 18);
    cairo_fill(cr);
    cairo_set_line_width(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_arc(cr, 84, 60, 12, -M_PI / 3, M_PI / 3);
    cairo_stroke(cr);
}

/* A telephone handset. */
static void telephone(cairo_t *cr) {
    disc(cr, 0.36, 0.55, 0.78);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    /* The grip: a thick arc round the disc's centre; the ear and mouth
     * pieces: round pads at its two ends, turned a quarter to the left. */
    const double c = SIZE / 2, r = 30;
    const double from = M_PI * 0.35, to = M_PI * 1.15;
    cairo_set_line_width(cr, 14);
    cairo_arc(cr, c, c, r, from, to);
    cairo_stroke(cr);
    for (int end = 0; end < 2; ++end) {
        double a = end == 0 ? from : to;
        cairo_arc(cr, c + r * cos(a), c + r * sin(a), 13, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

static int draw(const char *folder, const char *name, void (*figure)(cairo_t *)) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, SIZE, SIZE);
    cairo_t *cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    figure(cr);
    char path[4096];
    snprintf(path, sizeof path, "%s/%s.png", folder, name);
    cairo_status_t status = cairo_surface_write_to_png(surface, path);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        fprintf(stderr, "%s: %s\n", path, cairo_status_to_string(status));
        return 1;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    return draw(argv[1], "user_avatar_default", user) | draw(argv[1], "group_avatar_default", group) |
           draw(argv[1], "public_avatar_default", public_account) |
           draw(argv[1], "telephone_avatar_default", telephone);
}
