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

struct Axis {
    double step = 1, top = 1;
};

Axis axisFor(const PassChart::Passes& a, const PassChart::Passes& b) {
    double highest = 0;
    for (const auto* passes : {&a, &b})
        for (const auto& v : *passes)
            if (v) highest = std::max(highest, *v);
    Axis axis;
    axis.step = axisStep(highest);
    axis.top = std::max(axis.step, std::ceil(highest / axis.step) * axis.step);
    return axis;
}

}  // namespace

QStringList PassChart::axisLabels() const {
    const Axis axis = axisFor(a_, b_);
    QStringList labels;
    // Counted in steps, not summed, so that no rounding error reaches a label.
    const int steps = static_cast<int>(std::lround(axis.top / axis.step));
    for (int i = 0; i <= steps; ++i) labels << QString::number(i * axis.step);
    return labels;
}

// As wide as the widest label ("0.5" is wider than the top's "1").
int PassChart::axisWidth() const {
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (const QString& label : axisLabels()) widest = std::max(widest, metrics.horizontalAdvance(label));
    return widest + 8;
}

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

    const Axis axis = axisFor(a_, b_);
    const double top = axis.top;
    const QStringList labels = axisLabels();
    const int labelWidth = axisWidth();
    const QRect plot(labelWidth + 4, line * 2, width() - labelWidth - 12, height() - line * 4);
    if (plot.width() < 20 || plot.height() < 20) return;

    painter.drawText(QRect(0, 0, width(), line + 4), Qt::AlignCenter, tr("Milliseconds per pass"));

    // Value axis with its grid lines.
    painter.setPen(palette().color(QPalette::Mid));
    for (int i = 0; i < labels.size(); ++i) {
        const double v = i * axis.step;
        int y = plot.bottom() - static_cast<int>(v / top * plot.height());
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(QRect(0, y - line / 2, labelWidth, line), Qt::AlignRight | Qt::AlignVCenter, labels[i]);
        painter.setPen(palette().color(QPalette::Mid));
    }

    // Two bars per pass, A on the left.
    const double slot = plot.width() / 5.0;
    const int barWidth = std::max(2, static_cast<int>(slot * 0.35));
    for (int pass = 0; pass < 5; ++pass) {
        const int centre = plot.left() + static_cast<int>(slot * pass + slot / 2);
        for (int t = 0; t < 2; ++t) {
            const auto& v = (t == 0 ? a_ : b_)[pass];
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
