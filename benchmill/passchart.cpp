/*
 * Paints the chart from two arrays of optional milliseconds. setPasses stores both arrays and
 * schedules a repaint, and paintEvent later reads them and finds the highest value. From that it
 * derives one step and one top, which grid lines and bars share, so a bar's height can be read off
 * the axis. The layout is worked out afresh from the font and widget size at each paint.
 */
#include "benchmill/passchart.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace benchmill {
namespace {

const QColor kColourA(52, 101, 164);
const QColor kColourB(204, 102, 0);

// A round step for the value axis: 1, 2 or 5 times a power of ten, about four per chart.
double axisStep(double highest) {
    // With no values or all zeros the logarithm below would have no finite result, so the step is
    // a plain 1.
    if (highest <= 0) return 1;
    double rough = highest / 4;
    // For a highest value of 500, rough is 125 and power 100; 100 is too small, so the step
    // becomes 200.
    double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= rough) return factor * power;
    return 10 * power;
}

}  // namespace

PassChart::PassChart(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void PassChart::setPasses(const Passes& a, const Passes& b) {
    a_ = a;
    b_ = b;
    update();
}

void PassChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics = painter.fontMetrics();
    const int line = metrics.height();

    double highest = 0;
    for (const auto* passes : {&a_, &b_})
        for (const auto& v : *passes)
            if (v) highest = std::max(highest, *v);
    const double step = axisStep(highest);
    // Rounds up to a whole step, so 500 with step 200 gives 600. The lower bound of one step keeps
    // top above zero for the divisions below.
    const double top = std::max(step, std::ceil(highest / step) * step);

    const int axisWidth = metrics.horizontalAdvance(QString::number(top)) + 8;
    const QRect plot(axisWidth + 4, line * 2, width() - axisWidth - 12, height() - line * 4);
    if (plot.width() < 20 || plot.height() < 20) return;

    painter.drawText(QRect(0, 0, width(), line + 4), Qt::AlignCenter, tr("Milliseconds per pass"));

    // Value axis with its grid lines.
    painter.setPen(palette().color(QPalette::Mid));
    // The half step of slack keeps the top line when repeated adding of a fractional step drifts
    // slightly past top.
    for (double v = 0; v <= top + step / 2; v += step) {
        int y = plot.bottom() - static_cast<int>(v / top * plot.height());
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRect(0, y - line / 2, axisWidth, line), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(v));
        painter.setPen(palette().color(QPalette::Mid));
    }

    // Two bars per pass, A on the left.
    const double slot = plot.width() / 5.0;
    const int barWidth = std::max(2, static_cast<int>(slot * 0.35));
    for (int pass = 0; pass < 5; ++pass) {
        const int centre = plot.left() + static_cast<int>(slot * pass + slot / 2);
        for (int t = 0; t < 2; ++t) {
            const auto& v = (t == 0 ? a_ : b_)[pass];
            // An empty pass leaves a gap, but its slot and number stay.
            if (!v) continue;
            int h = static_cast<int>(*v / top * plot.height());
            QRect bar(t == 0 ? centre - barWidth : centre, plot.bottom() - h, barWidth, h);
            painter.fillRect(bar, t == 0 ? kColourA : kColourB);
        }
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRect(centre - 20, plot.bottom() + 2, 40, line), Qt::AlignHCenter | Qt::AlignTop,
                         QString::number(pass + 1));
    }

    // Legend.
    int x = plot.left();
    const int y = height() - line - 2;
    for (int t = 0; t < 2; ++t) {
        painter.fillRect(QRect(x, y + line / 4, line / 2, line / 2), t == 0 ? kColourA : kColourB);
        x += line;
        QString name = t == 0 ? "A" : "B";
        painter.drawText(QPoint(x, y + metrics.ascent()), name);
        x += metrics.horizontalAdvance(name) + line;
    }
}

}  // namespace benchmill
