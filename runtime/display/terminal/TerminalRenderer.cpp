// SPDX-License-Identifier: MIT
#include "display/terminal/TerminalRenderer.h"
#include "base/Translate.h"

#include "display/terminal/PictureCells.h"
#include "display/terminal/TextWidth.h"

#include <algorithm>
#include <cmath>

namespace osp::rt::term {
namespace {

// Lays a screen model out as rows of text inside a box of line characters. Renderer pushes rows to
// out_ strictly from top to bottom, so the size of out_ is at once the number of the next row, the
// height already spent when the content area is measured, and the row stored in a click target.
// The content area is planned before it is drawn: plan turns pictures, lists and buttons into
// Blocks with a line count, and content draws them in that order. Boxed rows are built in a
// LineBuilder, which counts columns rather than bytes.
const char* const kHoriz = "\xE2\x94\x80";
const char* const kVert = "\xE2\x94\x82";

std::string repeat(const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// One row of text built from left to right, never wider than its width.
class LineBuilder {
public:
    LineBuilder(ColourMode mode, int width) : mode_(mode), width_(width) {}

    // Appends text (cut to the room left), in the SGR attribute code if colour is on.
    void text(std::string_view s, const char* code = nullptr) {
        // Measured and cut before the codes go in: text_width would count the printable part of an
        // escape sequence, "[1m" for instance as three columns.
        std::string t = fit_text(s, width_ - used_);
        used_ += text_width(t);
        // A coded piece closes with its own reset, so the padding and the border that follow stay
        // plain. Text cut to nothing gets no codes.
        if (code && mode_ != ColourMode::None && !t.empty()) {
            out_ += "\x1b[";
            out_ += code;
            out_ += "m" + t + "\x1b[0m";
        } else {
            out_ += t;
        }
    }
    // For text that already holds escape sequences: it is neither cut nor measured, so the caller
    // must pass the columns it really takes and see that they fit.
    void raw(const std::string& s, int columns) {
        out_ += s;
        used_ += columns;
    }
    // Cut to the room left; a negative count adds nothing, so callers can pass the result of a
    // subtraction unchecked.
    void spaces(int n) {
        n = std::min(n, width_ - used_);
        if (n > 0) out_.append(std::size_t(n), ' ');
        used_ += std::max(n, 0);
    }
    void pad_to(int column) { spaces(column - used_); }
    int used() const { return used_; }
    int room() const { return width_ - used_; }
    // Fills the row to its full width and moves the text out, so a builder is good for one finish.
    std::string finish() {
        spaces(width_ - used_);
        return std::move(out_);
    }

private:
    ColourMode mode_;
    int width_;
    int used_ = 0;
    std::string out_;
};

// One item of the content area. It starts with the single line it needs to show at all; plan
// raises lines towards want while there are lines to spare.
struct Block {
    enum Kind { Picture, List, Button } kind;
    int index;  // into the model's pictures, lists or buttons
    int y;      // screen pixels, for the order
    int want;
    int lines = 1;
};

// Appended piecewise: g++ 12 warns falsely (-Wrestrict) on "[" + std::string&&.
std::string bracketed(const std::string& s) {
    std::string out = "[";
    out += s;
    out += ']';
    return out;
}

// Index of the first row whose bottom edge lies below the scroll position, so a partly hidden row
// counts as visible. With rows 20 pixels high and a scroll of 30, row 0 ends at 20 and is passed,
// row 1 ends at 40 and is returned. Gives rows.size() for an empty list or one scrolled past its
// end.
int first_visible_row(const ScreenModel::List& list) {
    int i = 0;
    while (i < int(list.rows.size()) && list.rows[i].top + list.rows[i].height <= list.scroll) ++i;
    return i;
}

class Renderer {
public:
    // inner_ is what a boxed row has left for content: a border and a space go on either side, so
    // 80 columns leave 76. The model, pixmap and view are held by reference and must outlive the
    // Renderer.
    Renderer(const ScreenModel& m, const Pixmap& screen, const TerminalView& v, std::vector<CellTarget>* targets)
        : m_(m), screen_(screen), v_(v), inner_(v.cols - 4), targets_(targets) {}

    // Moves out_ away at the end, so a Renderer is good for one run.
    std::vector<std::string> run() {
        if (v_.cols < kMinCols || v_.rows < kMinRows) return too_small();
        top_border();
        if (m_.hasIndicator) indicator();
        if (m_.hasTitle) title();
        if (m_.hasIndicator || m_.hasTitle) rule("\xE2\x94\x9C", "\xE2\x94\xA4");
        bool softkeys = m_.softkeys[0].present || m_.softkeys[1].present;
        const bool notice = !m_.notice.empty();
        // Must come after the header rows are pushed, as out_.size() stands for them. Set aside
        // below are two rows for the softkeys and their rule, one for a notice, and two for the
        // bottom border and the hint. With 24 rows, an indicator, a title and softkeys but no
        // notice: 24 - 4 - 2 - 0 - 2 = 16.
        int avail = v_.rows - int(out_.size()) - (softkeys ? 2 : 0) - (notice ? 1 : 0) - 2;
        content(avail);
        if (notice) notice_line();
        if (softkeys) {
            rule("\xE2\x94\x9C", "\xE2\x94\xA4");
            softkey_row();
        }
        rule("\xE2\x94\x94", "\xE2\x94\x98");
        hint();
        return std::move(out_);
    }

private:
    bool colour() const { return v_.colour != ColourMode::None; }

    void top_border() { rule("\xE2\x94\x8C", "\xE2\x94\x90"); }

    void rule(const char* left, const char* right) { out_.push_back(left + repeat(kHoriz, v_.cols - 2) + right); }

    // A row inside the box: border, a space, inner_ columns, a space, border.
    void boxed(LineBuilder& b) { out_.push_back(std::string(kVert) + " " + b.finish() + " " + kVert); }
    LineBuilder line() const { return LineBuilder(v_.colour, inner_); }

    void two_sided(const std::string& left, const std::string& right, const char* code = nullptr) {
        LineBuilder b = line();
        // The right text is sure of up to half the row, and the left one gives way to it. With 76
        // columns, a left text of 50 and a right one of 40: rw is 38, the left is cut to 37, and a
        // space and 38 columns remain.
        int rw = std::min(text_width(right), inner_ / 2);
        int lw = text_width(left);
        if (lw + 1 + rw > inner_) lw = std::max(0, inner_ - rw - 1);
        b.text(fit_text(left, lw), code);
        // Measured from what the left really used, so the right text may grow past half beside a
        // short one: after 10 columns of 76 it can take 65.
        std::string r = fit_text(right, inner_ - b.used() - (b.used() ? 1 : 0));
        b.pad_to(inner_ - text_width(r));
        b.text(r, code);
        boxed(b);
    }

    void indicator() { two_sided(m_.indicatorLeft, m_.indicatorRight); }

    // A system notice, as the screen's banner over the bottom of the client
    // area: the line above the softkeys, centred, in reverse video.
    void notice_line() {
        LineBuilder b = line();
        std::string t = fit_text(m_.notice, inner_);
        b.spaces((inner_ - text_width(t)) / 2);
        b.text(t, "7");
        boxed(b);
    }

    void title() {
        LineBuilder b = line();
        std::string t = fit_text(m_.title, inner_);
        b.spaces((inner_ - text_width(t)) / 2);
        b.text(t, "1");
        boxed(b);
    }

    void content(int avail) {
        std::vector<Block> blocks = plan(avail);
        int used = 0;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (i > 0 && gaps_) {
                blank();
                ++used;
            }
            const Block& k = blocks[i];
            if (k.kind == Block::Picture)
                picture(k);
            else if (k.kind == Block::List)
                list(k);
            else
                button(k);
            used += k.lines;
        }
        // Fills up the unused lines, which keeps the notice, softkeys and hint at the bottom of
        // the terminal.
        for (; used < avail; ++used) blank();
    }

    void blank() {
        LineBuilder b = line();
        boxed(b);
    }

    // Text comes first: lists and buttons get their lines, pictures what is
    // left (up to a share of the box), a blank line between blocks if it fits.
    std::vector<Block> plan(int avail) {
        std::vector<Block> blocks;
        // The most lines a picture may ask for: two fifths of the area, but at least 2. An area of
        // 16 lines gives 6.
        int cap = std::max(2, avail * 2 / 5);
        int sw = screen_.width > 0 ? screen_.width : 480;
        for (int i = 0; i < int(m_.pictures.size()); ++i) {
            const Rect& r = m_.pictures[i];
            if (r.empty()) continue;
            // Height in lines at the scale that maps the screen's width to inner_ columns, halved
            // because a cell is about twice as tall as wide. 120 pixels on a 480 pixel screen with
            // 76 columns give 9.5, so 10, which a cap of 6 then cuts.
            int natural = int(std::ceil(double(r.h) * inner_ / sw / 2));
            blocks.push_back({Block::Picture, i, r.y, std::clamp(natural, 1, cap)});
        }
        for (int i = 0; i < int(m_.lists.size()); ++i) {
            const auto& l = m_.lists[i];
            int left = int(l.rows.size()) - first_visible_row(l);
            // A list that is empty or scrolled past its end still asks for one line, so it keeps
            // its place and its wheel target.
            blocks.push_back({Block::List, i, l.area.y, std::max(1, left)});
        }
        for (int i = 0; i < int(m_.buttons.size()); ++i) blocks.push_back({Block::Button, i, m_.buttons[i].area.y, 1});
        // Stable, so blocks at the same height keep the order they were added in: pictures, lists,
        // buttons.
        std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.y < b.y; });

        // Too many blocks for even a line each: pictures go first, then the bottom ones.
        if (int(blocks.size()) > avail) std::erase_if(blocks, [](const Block& b) { return b.kind == Block::Picture; });
        // The max matters: a negative avail turned into size_t would ask for a huge vector.
        if (int(blocks.size()) > avail) blocks.resize(std::size_t(std::max(avail, 0)));

        // One line a block is already taken. The first pass serves lists and buttons from the top
        // down, the second pictures. With 16 lines for a list of 10 rows, a button and a picture
        // wanting 6: 13 are spare, the list takes 9, and the picture gets the last 4 for a total
        // of 5.
        int spare = avail - int(blocks.size());
        for (int pass = 0; pass < 2; ++pass)
            for (Block& b : blocks) {
                if ((b.kind == Block::Picture) != (pass == 1)) continue;
                int more = std::min(spare, b.want - b.lines);
                b.lines += more;
                spare -= more;
            }
        // All gaps or none: n blocks need n - 1 blank lines. content reads the flag, so plan has
        // to run first.
        gaps_ = !blocks.empty() && spare >= int(blocks.size()) - 1;
        return blocks;
    }

    void picture(const Block& k) {
        const Rect& r = m_.pictures[k.index];
        int sw = screen_.width > 0 ? screen_.width : 480;
        // A single line without colour is too coarse to show a picture, so a label stands in for
        // it.
        if (!colour() && k.lines < 2) {
            LineBuilder b = line();
            const char* label = "[picture]";
            b.spaces((inner_ - text_width(label)) / 2);
            b.text(label);
            boxed(b);
            return;
        }
        // Cells are twice as tall as wide: 2 * lines sample rows keep the aspect.
        int cw = std::clamp(int(std::lround(2.0 * k.lines * r.w / r.h)), 1, inner_);
        // Puts the picture's middle at the same share of the row as on the screen, then moves it
        // inside the row. A middle at pixel 240 of 480 falls on column 38 of 76; a picture 20
        // columns wide then starts at 28. cw was held to inner_, so the clamp's upper bound is not
        // negative.
        int centre = int(std::lround((r.x + r.w / 2.0) * inner_ / sw));
        int x0 = std::clamp(centre - cw / 2, 0, inner_ - cw);
        // content counts k.lines for this block, so the cells have to come as that many rows for
        // the box to keep its height.
        for (const std::string& cells : picture_cells(screen_, r, cw, k.lines, v_.colour)) {
            LineBuilder b = line();
            b.spaces(x0);
            b.raw(cells, cw);
            boxed(b);
        }
    }

    void list(const Block& k) {
        const auto& l = m_.lists[k.index];
        int first = first_visible_row(l);
        int shown = std::min(k.lines, int(l.rows.size()) - first);
        bool above = first > 0 || l.scroll > 0;
        bool below = first + std::max(shown, 0) < int(l.rows.size());
        // The column for the scroll arrows, and a space before it, is taken from every line of the
        // list, so the right-hand texts stay aligned.
        int mark = above || below ? 2 : 0;
        for (int i = 0; i < k.lines; ++i) {
            if (targets_) {
                // Recorded before boxed pushes the row, while out_.size() is still this row's
                // number. Lines without a list row get a target too, without a tap, so the wheel
                // works over the whole block.
                CellTarget t{int(out_.size()), 0, v_.cols};
                t.list = true;
                t.listX = l.area.x + l.area.w / 2;
                t.listY = l.area.y + l.area.h / 2;
                if (i < shown) {
                    // The row's middle, or the part of it the list shows.
                    const auto& r = l.rows[std::size_t(first + i)];
                    t.tap = true;
                    t.x = t.listX;
                    // From list to screen coordinates, held inside the list. With the list at y
                    // 100, a scroll of 35 and a row at 20 that is 20 high, the middle is 100 + 20
                    // - 35 + 10 = 95, above the list, so the tap goes to 100.
                    t.y = std::clamp(l.area.y + r.top - l.scroll + r.height / 2, l.area.y, l.area.y + l.area.h - 1);
                }
                targets_->push_back(t);
            }
            LineBuilder b = line();
            int width = inner_ - mark;
            if (i < shown) row(b, l.rows[std::size_t(first + i)], width);
            b.pad_to(width);
            if (mark) {
                bool top = i == 0 && above, bottom = i == k.lines - 1 && below;
                b.spaces(1);
                // A list squeezed into one line can have rows hidden both ways, hence the double
                // arrow.
                b.text(top && bottom ? "\xE2\x86\x95" : top ? "\xE2\x86\x91" : bottom ? "\xE2\x86\x93" : " ", "1");
            }
            boxed(b);
        }
    }

    // The first text on the left, the others on the right, as the rows are laid out.
    void row(LineBuilder& b, const ScreenModel::Row& r, int width) {
        if (r.texts.empty()) return;
        std::string right;
        for (std::size_t i = 1; i < r.texts.size(); ++i) {
            if (r.texts[i].empty()) continue;
            if (!right.empty()) right += "  ";
            right += r.texts[i];
        }
        int rw = text_width(right), lw = text_width(r.texts[0]);
        if (lw + 1 + rw > width) {
            // The right side gets half the width, or more if the left text leaves it. With 74
            // columns, a left text of 20 and a right one of 60, the right gets 53 and the left
            // stays whole; with 70 and 30, the right stays whole and the left is cut to 43.
            rw = std::min(rw, std::max(width / 2, width - lw - 1));
            lw = std::max(0, width - rw - 1);
        }
        b.text(fit_text(r.texts[0], lw));
        std::string rt = fit_text(right, rw);
        b.pad_to(width - text_width(rt));
        b.text(rt);
    }

    void button(const Block& k) {
        const auto& btn = m_.buttons[k.index];
        // A focus of -1 matches no index, so nothing is marked.
        bool focused = k.index == v_.focus;
        std::string mark = btn.radio ? (btn.selected ? "(*) " : "( ) ") : (btn.selected ? "[x] " : "[ ] ");
        if (targets_) {
            CellTarget t{int(out_.size()), 0, v_.cols};
            t.tap = true;
            t.x = btn.area.x + btn.area.w / 2;
            t.y = btn.area.y + btn.area.h / 2;
            targets_->push_back(t);
        }
        LineBuilder b = line();
        // Without colour the focus is a pointer; with colour, reverse video.
        b.text(focused && !colour() ? "> " : "  ");
        b.text(mark + btn.text, focused ? "7" : nullptr);
        boxed(b);
    }

    void softkey_row() {
        auto label = [&](int i) {
            const auto& s = m_.softkeys[i];
            if (!s.present) return std::string();
            // A softkey without text still shows its key name, so an empty label means the key is
            // absent.
            return std::string(i == 0 ? "F1" : "F2") + (s.text.empty() ? "" : " " + s.text);
        };
        std::string left = label(0), right = label(1);
        LineBuilder b = line();
        // With colour a key is in reverse video; without, in brackets.
        int extra = colour() ? 0 : 2;
        // width includes the brackets, which is why extra is taken off before the text is cut.
        auto put = [&](const std::string& s, int width) {
            if (colour())
                b.text(fit_text(s, width), "7");
            else
                b.text(bracketed(fit_text(s, width - extra)));
        };
        int rw = right.empty() ? 0 : std::min(text_width(right) + extra, inner_ / 2);
        // Each key's half of the row is its own, as the bar's halves are on the screen.
        const int row = int(out_.size());
        for (int i = 0; targets_ && i < 2; ++i) {
            if (!m_.softkeys[i].present) continue;
            const Rect& a = m_.softkeys[i].area;
            // At 80 columns the split is at 40: the left key owns cells 0 to 39, the right one 40
            // to 79, borders included. The half of an absent key gets no target.
            CellTarget t{row, i == 0 ? 0 : 2 + inner_ / 2, i == 0 ? 2 + inner_ / 2 : v_.cols};
            t.tap = true;
            t.x = a.x + a.w / 2;
            t.y = a.y + a.h / 2;
            targets_->push_back(t);
        }
        if (!left.empty()) put(left, std::min(text_width(left) + extra, inner_ - rw - (rw ? 1 : 0)));
        if (!right.empty()) {
            // Measured again after the cut: a wide character that does not fit can leave the text
            // a column short of rw, and the key should still end at the right edge.
            b.pad_to(inner_ - (text_width(fit_text(right, rw - extra)) + extra));
            put(right, rw);
        }
        boxed(b);
    }

    void hint() {
        // The screen's items, then the terminal's own way out.
        std::vector<std::string> items = v_.hint;
        auto join = [&] {
            std::string s = " ";
            for (const std::string& i : items) s += i + "  ";
            return s + tr("q quit");
        };
        // Whole items go, last first, rather than a cut in the middle of one.
        while (!items.empty() && text_width(join()) > v_.cols) items.pop_back();
        // This row lies below the box, so it uses the full width instead of inner_.
        LineBuilder b(v_.colour, v_.cols);
        b.text(join(), "2");
        out_.push_back(b.finish());
    }

    std::vector<std::string> too_small() {
        std::vector<std::string> rows;
        const char* notice = "terminal too small";
        // Sizes of zero or less are harmless: no rows give an empty result, and a negative width
        // becomes 0. In 10 columns the indent comes out negative and is ignored, and the notice is
        // cut to fit.
        for (int r = 0; r < v_.rows; ++r) {
            LineBuilder b(v_.colour, std::max(v_.cols, 0));
            if (r == v_.rows / 2) {
                b.spaces((v_.cols - text_width(notice)) / 2);
                b.text(notice);
            }
            rows.push_back(b.finish());
        }
        return rows;
    }

    const ScreenModel& m_;
    const Pixmap& screen_;
    const TerminalView& v_;
    int inner_;
    std::vector<CellTarget>* targets_;
    bool gaps_ = false;
    std::vector<std::string> out_;
};

}  // namespace

std::vector<std::string> render_terminal(const ScreenModel& model, const Pixmap& screen, const TerminalView& view,
                                         std::vector<CellTarget>* targets) {
    // Cleared here, before the size check, so a terminal that is too small leaves no targets from
    // an earlier frame.
    if (targets) targets->clear();
    return Renderer(model, screen, view, targets).run();
}

}  // namespace osp::rt::term
