#pragma once
// A read-only text pane for texts of any size: it shows a text that its owner keeps, draws
// only the rows in view, and wraps long lines at the pane's width, as a multi-line text box
// with a vertical scroll bar does.

#include <QAbstractScrollArea>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <string>
#include <vector>

namespace domprobe {

class TextPane : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TextPane(QWidget* parent = nullptr);

    // Shows text (UTF-8; CR LF, lone CR and LF end lines). The pane keeps a reference, not a
    // copy: text must stay as it is until the next setText. The view goes to the top unless
    // keepPosition asks to stay at the row it shows.
    void setText(const std::string& text, bool keepPosition = false);
    // The whole text with LF line ends, as a text box gives it.
    QString toPlainText() const;
    // The selected text with LF line ends; empty when nothing is selected.
    QString selectedText() const;
    void selectAll();
    void copy() const;

    // The number of rows the text takes at the pane's width.
    long rowCount() const { return rows_; }
    // The columns of one row at the pane's width.
    int columns() const { return columns_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Where the row that starts at `from` ends: the start of the next row. `end` receives the
    // end of the row's own text (before its line break).
    std::size_t nextRow(std::size_t from, std::size_t* end = nullptr) const;
    // The start of a row by its number (clamped to the rows there are).
    std::size_t rowStart(long row) const;
    // Lays the text out again at the pane's width: counts the rows and notes where every
    // kCheckpoint-th row starts.
    void relayout();
    void updateScrollBar();
    // Lays the text out at the pane's width, the row at the top staying there.
    void relayoutKeepingTop();
    int columnsFor(int width) const;
    // The text offset under a point of the viewport.
    std::size_t offsetAt(const QPoint& point) const;
    QString textBetween(std::size_t from, std::size_t to) const;

    static constexpr long kCheckpoint = 64;  // rows between two noted row starts
    static constexpr int kTabColumns = 4;
    static constexpr std::size_t kDeferredLayoutBytes = 8u << 20;

    const std::string* text_ = nullptr;
    std::size_t laidOut_ = 0;               // the text's size when it was laid out
    std::vector<std::size_t> checkpoints_;  // the start of rows 0, kCheckpoint, 2 kCheckpoint, ...
    long rows_ = 0;
    int columns_ = 1;
    qreal charWidth_ = 1;  // the font's advance, fractional as the painter places characters
    int lineHeight_ = 1;
    std::size_t anchor_ = 0, cursor_ = 0;  // the selection: the text between them
    QTimer relayoutLater_;
};

}  // namespace domprobe
