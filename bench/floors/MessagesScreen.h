#pragma once

// The fair floor of the logged-in window: the first screen a logged-in
// passenger sees (the Messages tab with its one conversation), done with the
// bare libraries and nothing the screen does not need:
//
// - its pictures, read by gdk-pixbuf at the size they are drawn and kept as
//   Cairo surfaces (a window draws again on every expose): the background
//   under the list, the bar's strip, the bar's two buttons, the four tab
//   icons and the conversation's avatar;
// - its texts laid out by Pango in the faces they need: the status bar's
//   time, the bold segments "消息"/"通话", the row's name, time, message,
//   badge and tag, the tab titles (the Chinese ones load the CJK face);
// - the account's SQLite store the list reads, with the store's pragmas,
//   held open while the window shows it; the rows are read from it for every
//   frame, and a row's time is written with the C library.
//
// What it leaves out on purpose: no widgets beyond one drawing area, no
// publics' list fetched (the row's name is stored with it), no ICU.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <pango/pangocairo.h>
#include <sqlite3.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace barewindow {

class MessagesScreen {
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 568;

    // Pictures from the application's bundle folder; the store in `dir`.
    MessagesScreen(const std::string& bundle, const std::string& dir) {
        const std::string images = bundle + "/";
        background_ = picture(images + "background@2x.png", kWidth, kHeight - kBarBottom);
        bar_ = picture(images + "navigation_top@2x.png", 2, kBarBottom);
        friends_ = picture(images + "phonebook_friend@2x.png", 30, 30);
        more_ = picture(images + "floatingmore1@2x.png", 28, 28);
        avatar_ = picture(images + "public_avatar_default.png", 50, 50);
        for (const char* name :
             {"message_select", "activities_normal", "facilities_normal", "individual_normal"}) {
            tabs_.push_back(picture(images + name + "@2x.png", 25, 25));
        }
        openStore(dir + "/store.sqlite");
    }
    ~MessagesScreen() {
        for (cairo_surface_t* s : {background_, bar_, friends_, more_, avatar_}) {
            release(s);
        }
        for (cairo_surface_t* s : tabs_) {
            release(s);
        }
        sqlite3_close(db_);
    }
    MessagesScreen(const MessagesScreen&) = delete;
    MessagesScreen& operator=(const MessagesScreen&) = delete;

    // False when a picture or the store is missing.
    bool ok() const {
        bool pictures = background_ && bar_ && friends_ && more_ && avatar_;
        for (cairo_surface_t* s : tabs_) {
            pictures = pictures && s;
        }
        return pictures && db_;
    }

    void draw(cairo_t* cr) const {
        cairo_set_source_rgb(cr, 15 / 255.0, 30 / 255.0, 55 / 255.0);
        cairo_paint(cr);
        paint(cr, background_, 0, kBarBottom);
        // The status bar and the navigation bar over one stretched strip.
        cairo_save(cr);
        cairo_scale(cr, kWidth / 2.0, 1);
        paint(cr, bar_, 0, 0);
        cairo_restore(cr);
        text(cr, clock(std::time(nullptr)), "DejaVu Sans, WenQuanYi Micro Hei Bold 12px", 0, 3,
             kWidth, PANGO_ALIGN_CENTER, 1);
        paint(cr, friends_, 10, 27);
        paint(cr, more_, 282, 28);
        segments(cr);
        int y = kBarBottom;
        for (const Row& row : rows()) {
            drawRow(cr, row, y);
            y += 70;
        }
        tabBar(cr);
    }

private:
    static constexpr int kBarBottom = 64;
    static constexpr int kTabTop = kHeight - 50;

    struct Row {
        std::string name;
        std::string message;
        int unread = 0;
        std::time_t time = 0;
    };

    static cairo_surface_t* picture(const std::string& path, int width, int height) {
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_file_at_scale(path.c_str(), width, height, FALSE, nullptr);
        if (!pixbuf) {
            return nullptr;
        }
        cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf, 1, nullptr);
        g_object_unref(pixbuf);
        return surface;
    }
    static void release(cairo_surface_t* s) {
        if (s) {
            cairo_surface_destroy(s);
        }
    }
    static void paint(cairo_t* cr, cairo_surface_t* s, double x, double y) {
        cairo_set_source_surface(cr, s, x, y);
        cairo_paint(cr);
    }

    static void text(cairo_t* cr, const std::string& s, const char* font, double x, double y,
                     int width, PangoAlignment align, double grey, double blue = -1) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* description = pango_font_description_from_string(font);
        pango_layout_set_font_description(layout, description);
        pango_layout_set_text(layout, s.c_str(), -1);
        pango_layout_set_width(layout, width * PANGO_SCALE);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_alignment(layout, align);
        if (blue < 0) {
            cairo_set_source_rgb(cr, grey, grey, grey);
        } else {
            cairo_set_source_rgb(cr, 22 / 255.0, 176 / 255.0, blue);
        }
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
        pango_font_description_free(description);
        g_object_unref(layout);
    }

    static std::string clock(std::time_t t) {
        std::tm local{};
        localtime_r(&t, &local);
        char out[8];
        std::strftime(out, sizeof out, "%H:%M", &local);
        return out;
    }

    static void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
        cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
    }

    static void segments(cairo_t* cr) {
        const char* bold = "DejaVu Sans, WenQuanYi Micro Hei Bold 14px";
        roundRect(cr, 80, 28, 160, 28, 4);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_rectangle(cr, 80, 28, 80, 28);
        cairo_fill(cr);
        text(cr, "消息", bold, 80, 32, 80, PANGO_ALIGN_CENTER, 0.1);
        text(cr, "通话", bold, 160, 32, 80, PANGO_ALIGN_CENTER, 1);
    }

    void drawRow(cairo_t* cr, const Row& row, int top) const {
        const char* face = "DejaVu Sans, WenQuanYi Micro Hei";
        cairo_save(cr);
        cairo_arc(cr, 35, top + 35, 25, 0, 2 * M_PI);
        cairo_clip(cr);
        paint(cr, avatar_, 10, top + 10);
        cairo_restore(cr);
        text(cr, row.name, (std::string(face) + " 16px").c_str(), 70, top + 12, 200,
             PANGO_ALIGN_LEFT, 1);
        text(cr, clock(row.time), (std::string(face) + " 12px").c_str(), 250, top + 13, 60,
             PANGO_ALIGN_RIGHT, 0.7);
        text(cr, row.message, (std::string(face) + " 13px").c_str(), 70, top + 39, 235,
             PANGO_ALIGN_LEFT, 0.7);
        if (row.unread > 0) {
            cairo_set_source_rgb(cr, 0.95, 0.3, 0.3);
            cairo_arc(cr, 55, top + 14, 9, 0, 2 * M_PI);
            cairo_fill(cr);
            text(cr, std::to_string(row.unread), (std::string(face) + " 12px").c_str(), 46, top + 6,
                 18, PANGO_ALIGN_CENTER, 1);
        }
        cairo_set_source_rgb(cr, 0.2, 0.75, 0.7);
        roundRect(cr, 44, top + 44, 18, 16, 2);
        cairo_fill(cr);
        text(cr, "官", (std::string(face) + " 11px").c_str(), 44, top + 45, 18, PANGO_ALIGN_CENTER,
             1);
    }

    void tabBar(cairo_t* cr) const {
        static const char* const titles[] = {"消息", "今日活动", "设施&服务", "我"};
        cairo_set_source_rgba(cr, 15 / 255.0, 46 / 255.0, 76 / 255.0, 0.96);
        cairo_rectangle(cr, 0, kTabTop, kWidth, 50);
        cairo_fill(cr);
        for (size_t i = 0; i < tabs_.size(); ++i) {
            const int left = int(i) * kWidth / 4;
            paint(cr, tabs_[i], left + 27.5, kTabTop + 5);
            text(cr, titles[i], "DejaVu Sans, WenQuanYi Micro Hei 12px", left, kTabTop + 31,
                 kWidth / 4, PANGO_ALIGN_CENTER, 0.85, i == 0 ? 1 : -1);
        }
    }

    // The store with the account store's pragmas and its conversation table;
    // the one conversation a new passenger has (the ship's welcome) is
    // stored on the first run.
    void openStore(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK ||
            sqlite3_exec(db_,
                         "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                         "PRAGMA foreign_keys=ON; PRAGMA cache_size=-16384; "
                         "PRAGMA temp_store=MEMORY; "
                         "CREATE TABLE IF NOT EXISTS \"ConversationEntity\" ("
                         "\"identifier\" TEXT NOT NULL UNIQUE, \"target_identifier\" TEXT, "
                         "\"target_type\" INTEGER, \"unread_count\" INTEGER, "
                         "\"last_message\" TEXT, \"timestamp\" INTEGER); "
                         "CREATE INDEX IF NOT EXISTS \"ConversationEntity_timestamp\" ON "
                         "\"ConversationEntity\" (\"timestamp\"); "
                         "INSERT OR IGNORE INTO \"ConversationEntity\" VALUES ('public-1', "
                         "'Cruise Info', 2, 1, '欢迎登船！有任何问题，随时在这里给我们留言。', "
                         "strftime('%s', 'now'));",
                         nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }

    std::vector<Row> rows() const {
        std::vector<Row> out;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_,
                               "SELECT \"target_identifier\", \"last_message\", \"unread_count\", "
                               "\"timestamp\" FROM \"ConversationEntity\" ORDER BY "
                               "\"timestamp\" DESC",
                               -1, &statement, nullptr) != SQLITE_OK) {
            return out;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            auto column = [&](int i) {
                const unsigned char* s = sqlite3_column_text(statement, i);
                return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
            };
            out.push_back({column(0), column(1), sqlite3_column_int(statement, 2),
                           std::time_t(sqlite3_column_int64(statement, 3))});
        }
        sqlite3_finalize(statement);
        return out;
    }

    cairo_surface_t* background_ = nullptr;
    cairo_surface_t* bar_ = nullptr;
    cairo_surface_t* friends_ = nullptr;
    cairo_surface_t* more_ = nullptr;
    cairo_surface_t* avatar_ = nullptr;
    std::vector<cairo_surface_t*> tabs_;
    sqlite3* db_ = nullptr;
};

}  // namespace barewindow
