// SPDX-License-Identifier: MIT
#include "platform/host/terminal_picture.h"

#include <chafa.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/host/terminal_query.h"

// Turns an RGB picture into terminal output through Chafa and writes it out as a single string.
// The terminal's size is read again for each picture, and a frame is fitted to it before the
// canvas is printed and placed with cursor moves. What the terminal can show is found out once,
// when the first picture is rendered, and kept for the rest of the process; that step may query
// the terminal and switch its keys to raw reading.
extern char **environ;

namespace platform {
namespace {

constexpr int kDefaultCellWidth = 10, kDefaultCellHeight = 20;

constexpr ChafaTermSeq kSixelSequences[] = {CHAFA_TERM_SEQ_BEGIN_SIXELS, CHAFA_TERM_SEQ_END_SIXELS};
constexpr ChafaTermSeq kKittySequences[] = {
    CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1, CHAFA_TERM_SEQ_END_KITTY_IMAGE,
    CHAFA_TERM_SEQ_BEGIN_KITTY_IMAGE_CHUNK, CHAFA_TERM_SEQ_END_KITTY_IMAGE_CHUNK};

struct Abilities {
    ChafaTermInfo *info;
    ChafaPixelMode pixel_mode;
    ChafaCanvasMode canvas_mode;
};

// Copies a protocol's sequences from the database's entry for a terminal that speaks it.
template <size_t N>
void learn_sequences(ChafaTermInfo *info, const char *speaker, const ChafaTermSeq (&seqs)[N]) {
    // The lookup sees an environment holding this one variable, so the user's real settings cannot
    // influence the model entry. The copy is needed because the array takes pointers to writable
    // characters.
    gchar term[64];
    g_strlcpy(term, speaker, sizeof term);
    gchar *environment[] = {term, nullptr};
    ChafaTermInfo *model = chafa_term_db_detect(chafa_term_db_get_default(), environment);
    for (ChafaTermSeq seq : seqs) {
        if (chafa_term_info_have_seq(model, seq))
            chafa_term_info_set_seq(info, seq, chafa_term_info_get_seq(model, seq), nullptr);
    }
    chafa_term_info_unref(model);
}

// A sequence set to null counts as absent, so the have_seq tests in detect_abilities then pass
// over that protocol.
void forget_sequences(ChafaTermInfo *info, const ChafaTermSeq *seqs, size_t count) {
    for (size_t i = 0; i < count; ++i)
        chafa_term_info_set_seq(info, seqs[i], nullptr, nullptr);
}

// The database's view of the terminal (TERM and friends), corrected by what the terminal
// itself answered: a terminal that answers knows best what it shows.
Abilities detect_abilities() {
    ChafaTermInfo *info = chafa_term_db_detect(chafa_term_db_get_default(), environ);
    GraphicsReport report = terminal_ask_graphics();
    if (report.answered) {
        if (report.sixel) {
            learn_sequences(info, "TERM=foot", kSixelSequences);
        } else {
            forget_sequences(info, kSixelSequences, std::size(kSixelSequences));
        }
        if (report.kitty) {
            learn_sequences(info, "TERM=xterm-kitty", kKittySequences);
        } else {
            forget_sequences(info, kKittySequences, std::size(kKittySequences));
        }
    }
    // Character cells in 16 colours remain when no test below succeeds. Kitty is preferred to
    // sixels, and both to iTerm2 images, which the terminal's report does not cover: there the
    // database alone decides.
    Abilities abilities{info, CHAFA_PIXEL_MODE_SYMBOLS, CHAFA_CANVAS_MODE_INDEXED_16};
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
        abilities.pixel_mode = CHAFA_PIXEL_MODE_KITTY;
    } else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
        abilities.pixel_mode = CHAFA_PIXEL_MODE_SIXELS;
    } else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
        abilities.pixel_mode = CHAFA_PIXEL_MODE_ITERM2;
    }
    if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
        abilities.canvas_mode = CHAFA_CANVAS_MODE_TRUECOLOR;
    } else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
        // These 240 colours leave out the first 16 of the 256, which users often redefine.
        abilities.canvas_mode = CHAFA_CANVAS_MODE_INDEXED_240;
    }
    return abilities;
}

const Abilities &abilities() {
    // The info object stays referenced for the whole process, since each render hands it to Chafa.
    static const Abilities detected = detect_abilities();
    return detected;
}

// Takes cells counted from 0, while the terminal counts from 1: move_to(0, 0) gives ESC [1;1H.
std::string move_to(int row, int column) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// Character rows come separated by line feeds; each goes to its own place in the frame.
std::string place_rows(const std::string &printed, const PictureFrame &frame) {
    std::string out;
    size_t start = 0;
    // The last row has no line feed, so its end is the text's size and start then passes it. For
    // "ab\ncd" (size 5) start goes 0, 3, 6, and the loop ends after two rows.
    for (int row = 0; start <= printed.size(); ++row) {
        size_t end = std::min(printed.find('\n', start), printed.size());
        out += move_to(frame.top + row, frame.left) + printed.substr(start, end - start);
        start = end + 1;
    }
    return out;
}

std::string render(const std::vector<uint8_t> &rgb, int width, int height,
                   const TerminalSize &size) {
    const Abilities &how = abilities();
    bool pixels = how.pixel_mode != CHAFA_PIXEL_MODE_SYMBOLS;
    PictureFrame frame = fit_picture(size, pixels);
    ChafaCanvasConfig *config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, frame.columns, frame.rows);
    chafa_canvas_config_set_pixel_mode(config, how.pixel_mode);
    chafa_canvas_config_set_canvas_mode(config, how.canvas_mode);
    // The same fallback cell size as in fit_picture, so that Chafa scales for the shape the frame
    // was computed with.
    chafa_canvas_config_set_cell_geometry(config,
                                          size.cell_width ? size.cell_width : kDefaultCellWidth,
                                          size.cell_height ? size.cell_height : kDefaultCellHeight);
    ChafaCanvas *canvas = chafa_canvas_new(config);
    // Rows are packed without padding, so `rgb` must hold width * height * 3 bytes.
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, rgb.data(), width, height, width * 3);
    GString *printed = chafa_canvas_print(canvas, how.info);
    std::string text(printed->str, printed->len);
    g_string_free(printed, TRUE);
    chafa_canvas_unref(canvas);
    chafa_canvas_config_unref(config);
    // Attributes are reset before clearing, because many terminals erase with the current
    // background colour.
    std::string out = "\x1b[0m\x1b[2J";
    out += pixels ? move_to(frame.top, frame.left) + text : place_rows(text, frame);
    // Anything else written to the terminal starts at the top left, not behind the picture.
    return out + "\x1b[0m" + move_to(0, 0);
}

}  // namespace

PictureFrame fit_picture(const TerminalSize &size, bool pixels) {
    double cell_width = size.cell_width > 0 ? size.cell_width : kDefaultCellWidth;
    double cell_height = size.cell_height > 0 ? size.cell_height : kDefaultCellHeight;
    int rows = std::max(1, pixels ? size.rows - 1 : size.rows);
    // With 80 x 24 cells of unknown size and a pixel picture, rows is 23 and width is min(800,
    // 613.3), so height is 460. That gives 61 columns and 23 rows, at left 9 and top 0.
    double width = std::min(size.columns * cell_width, rows * cell_height * 4 / 3);
    double height = width * 3 / 4;
    PictureFrame frame;
    // The clamp needs at least one column; terminal_size reports failure for a terminal with none.
    frame.columns = std::clamp(int(std::lround(width / cell_width)), 1, size.columns);
    frame.rows = std::clamp(int(std::lround(height / cell_height)), 1, rows);
    frame.left = (size.columns - frame.columns) / 2;
    frame.top = (rows - frame.rows) / 2;
    return frame;
}

void terminal_show_picture(const std::vector<uint8_t> &rgb, int width, int height) {
    TerminalSize size;
    if (rgb.empty() || !terminal_size(&size)) return;
    terminal_write(render(rgb, width, height, size));
}

}  // namespace platform
