#include "domprobe/text_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace domprobe {
namespace {
constexpr int kMargin = 4;  // blank pixels left of the text and above it

// The bytes of the UTF-8 sequence that starts with lead (1 for anything else).
int sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}
}  // namespace

int TextPane::columnsFor(int width) const { return std::max(1, static_cast<int>((width - 2 * kMargin) / charWidth_)); }

TextPane::TextPane(QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    relayoutLater_.setSingleShot(true);
    relayoutLater_.setInterval(150);
    connect(&relayoutLater_, &QTimer::timeout, this, &TextPane::relayoutKeepingTop);
    // Small enough for the window to shrink to any screen; the layout gives it the room.
    setMinimumSize(80, 40);
    relayout();
}

void TextPane::setText(const std::string& text, bool keepPosition) {
    relayoutLater_.stop();
    const int kept = verticalScrollBar()->value();
    text_ = &text;
    anchor_ = cursor_ = 0;
    relayout();
    verticalScrollBar()->setValue(keepPosition ? kept : 0);
    viewport()->update();
}

std::size_t TextPane::nextRow(std::size_t from, std::size_t* end) const {
    const std::string& s = *text_;
    const std::size_t n = s.size();
    int column = 0;
    std::size_t i = from;
    while (i < n) {
        // A run of printable ASCII takes a column a byte: skipped in one tight loop, up to
        // the row's end.
        const std::size_t runEnd = std::min(n, i + static_cast<std::size_t>(std::max(0, columns_ - column)));
        const std::size_t runStart = i;
        while (i < runEnd && static_cast<unsigned char>(s[i]) - 0x20u < 0x60u) ++i;
        column += static_cast<int>(i - runStart);
        if (i >= n) break;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n' || c == '\r') {
            if (end) *end = i;
            return c == '\r' && i + 1 < n && s[i + 1] == '\n' ? i + 2 : i + 1;
        }
        if ((c & 0xC0) == 0x80) {  // within a character: no column of its own
            ++i;
            continue;
        }
        const int width = c == '\t' ? kTabColumns - column % kTabColumns : 1;
        if (column > 0 && column + width > columns_) break;
        column += width;
        ++i;
    }
    if (end) *end = i;
    return i;
}

void TextPane::relayout() {
    const QFontMetrics metrics(font());
    charWidth_ = std::max<qreal>(1, QFontMetricsF(font()).horizontalAdvance(QLatin1Char('M')));
    lineHeight_ = std::max(1, metrics.lineSpacing());
    columns_ = columnsFor(viewport()->width());
    checkpoints_.clear();
    rows_ = 0;
    laidOut_ = text_ ? text_->size() : 0;
    if (text_) {
        // One pass over the text; only every kCheckpoint-th row start is kept, so that the
        // index is a small fraction of the text however many rows it has.
        const std::size_t n = text_->size();
        for (std::size_t at = 0; at < n; ++rows_) {
            if (rows_ % kCheckpoint == 0) checkpoints_.push_back(at);
            at = nextRow(at);
        }
    }
    checkpoints_.shrink_to_fit();
    updateScrollBar();
}

void TextPane::updateScrollBar() {
    const int visible = std::max(1, (viewport()->height() - kMargin) / lineHeight_);
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(std::max<long>(0, rows_ - visible)));
    bar->setPageStep(visible);
    bar->setSingleStep(1);
}

std::size_t TextPane::rowStart(long row) const {
    if (!text_ || row >= rows_ || checkpoints_.empty()) return text_ ? text_->size() : 0;
    row = std::max<long>(0, row);
    std::size_t at = checkpoints_[static_cast<std::size_t>(row / kCheckpoint)];
    for (long r = row / kCheckpoint * kCheckpoint; r < row; ++r) at = nextRow(at);
    return at;
}

void TextPane::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    // A text that changed since it was given (a command still writing it) waits for setText.
    if (!text_ || rows_ == 0 || text_->size() != laidOut_) return;
    const std::string& s = *text_;
    const QFontMetrics metrics(font());
    const std::size_t selFrom = std::min(anchor_, cursor_), selTo = std::max(anchor_, cursor_);
    const QPalette& pal = palette();
    long row = verticalScrollBar()->value();
    std::size_t at = rowStart(row);
    for (int y = kMargin; y < viewport()->height() && row < rows_; y += lineHeight_, ++row) {
        std::size_t end = 0;
        const std::size_t next = nextRow(at, &end);
        // The row's characters with tabs as blanks, and the columns where the selection
        // starts and ends within it.
        QString shown;
        int column = 0, selStartColumn = -1, selEndColumn = -1;
        for (std::size_t i = at; i < end;) {
            if (i == selFrom) selStartColumn = column;
            if (i == selTo) selEndColumn = column;
            const auto c = static_cast<unsigned char>(s[i]);
            if (c == '\t') {
                const int width = kTabColumns - column % kTabColumns;
                shown.append(QString(width, QLatin1Char(' ')));
                column += width;
                ++i;
            } else if (c < 0x80) {
                shown.append(QLatin1Char(static_cast<char>(c)));
                ++column;
                ++i;
            } else {
                const std::size_t length = std::min<std::size_t>(sequenceLength(c), end - i);
                shown.append(QString::fromUtf8(s.data() + i, static_cast<qsizetype>(length)));
                ++column;
                i += length;
            }
        }
        if (selFrom < selTo && selFrom < next && selTo > at) {
            const int from = selFrom <= at ? 0 : selStartColumn < 0 ? column : selStartColumn;
            // A selection that runs past the row's end takes its line break too.
            const int to = selTo >= next ? column + (end < next ? 1 : 0) : selEndColumn < 0 ? column : selEndColumn;
            painter.fillRect(QRectF(kMargin + from * charWidth_, y, (to - from) * charWidth_, lineHeight_),
                             pal.brush(QPalette::Highlight));
            painter.setPen(pal.color(QPalette::Text));
            painter.drawText(QPointF(kMargin, y + metrics.ascent()), shown.left(from));
            painter.setPen(pal.color(QPalette::HighlightedText));
            painter.drawText(QPointF(kMargin + from * charWidth_, y + metrics.ascent()), shown.mid(from, to - from));
            painter.setPen(pal.color(QPalette::Text));
            painter.drawText(QPointF(kMargin + to * charWidth_, y + metrics.ascent()), shown.mid(to));
        } else {
            painter.setPen(pal.color(QPalette::Text));
            painter.drawText(kMargin, y + metrics.ascent(), shown);
        }
        at = next;
    }
}

void TextPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const int columns = columnsFor(viewport()->width());
    if (columns == columns_) return updateScrollBar();
    // A large text is laid out again once the resizing pauses, not at each step of a drag of
    // the window's edge; meanwhile its rows are drawn at the new width from the old row starts.
    if (text_ && text_->size() >= kDeferredLayoutBytes) {
        columns_ = columns;
        relayoutLater_.start();
        return;
    }
    relayoutKeepingTop();
}

void TextPane::relayoutKeepingTop() {
    // Keep the text that was at the top in view.
    const std::size_t top = rowStart(verticalScrollBar()->value());
    relayout();
    long row = 0;
    if (text_ && !checkpoints_.empty()) {
        const auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), top);
        const std::size_t index = static_cast<std::size_t>(after - checkpoints_.begin()) - 1;
        row = static_cast<long>(index) * kCheckpoint;
        for (std::size_t at = checkpoints_[index]; row < rows_ - 1; ++row) {
            const std::size_t next = nextRow(at);
            if (next > top) break;
            at = next;
        }
    }
    verticalScrollBar()->setValue(static_cast<int>(row));
}

void TextPane::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) relayout();
}

bool TextPane::event(QEvent* event) {
    // Copy and select all belong to the pane; every other shortcut (Exit's Ctrl+X among
    // them) goes on to the menus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextPane::keyPressEvent(QKeyEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    if (event == QKeySequence::Copy) return copy();
    if (event == QKeySequence::SelectAll) return selectAll();
    switch (event->key()) {
    case Qt::Key_Up: return bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    case Qt::Key_Down: return bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    case Qt::Key_PageUp: return bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    case Qt::Key_PageDown: return bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    case Qt::Key_Home: return bar->triggerAction(QAbstractSlider::SliderToMinimum);
    case Qt::Key_End: return bar->triggerAction(QAbstractSlider::SliderToMaximum);
    default: QAbstractScrollArea::keyPressEvent(event);
    }
}

std::size_t TextPane::offsetAt(const QPoint& point) const {
    if (!text_ || text_->size() != laidOut_) return 0;
    const long row = verticalScrollBar()->value() + std::max(0, point.y() - kMargin) / lineHeight_;
    if (row >= rows_) return text_->size();
    std::size_t at = rowStart(row), end = 0;
    nextRow(at, &end);
    // The character boundary nearest to the point.
    const int wanted = static_cast<int>((std::max(0, point.x() - kMargin) + charWidth_ / 2) / charWidth_);
    int column = 0;
    while (at < end) {
        const auto c = static_cast<unsigned char>((*text_)[at]);
        const int width = c == '\t' ? kTabColumns - column % kTabColumns : 1;
        if (column + width / 2 >= wanted && column + width > wanted) break;
        column += width;
        at += std::min<std::size_t>(sequenceLength(c), end - at);
    }
    return at;
}

void TextPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    cursor_ = offsetAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = cursor_;
    viewport()->update();
}

void TextPane::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint point = event->position().toPoint();
    // Selecting past an edge scrolls that way.
    if (point.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (point.y() > viewport()->height()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    cursor_ = offsetAt(point);
    viewport()->update();
}

void TextPane::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click selects the row's line up to its break.
    if (event->button() != Qt::LeftButton || !text_) return;
    std::size_t at = offsetAt(event->position().toPoint());
    const std::string& s = *text_;
    std::size_t from = at, to = at;
    while (from > 0 && s[from - 1] != '\n' && s[from - 1] != '\r') --from;
    while (to < s.size() && s[to] != '\n' && s[to] != '\r') ++to;
    anchor_ = from;
    cursor_ = to;
    viewport()->update();
}

QString TextPane::textBetween(std::size_t from, std::size_t to) const {
    if (!text_ || from >= to) return {};
    QString text = QString::fromUtf8(text_->data() + from, static_cast<qsizetype>(to - from));
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString TextPane::toPlainText() const { return text_ ? textBetween(0, text_->size()) : QString(); }

QString TextPane::selectedText() const { return textBetween(std::min(anchor_, cursor_), std::max(anchor_, cursor_)); }

void TextPane::selectAll() {
    anchor_ = 0;
    cursor_ = text_ ? text_->size() : 0;
    viewport()->update();
}

void TextPane::copy() const {
    const QString selected = selectedText();
    if (!selected.isEmpty()) QApplication::clipboard()->setText(selected);
}

}  // namespace domprobe
