#pragma once
// A bar chart of the five passes of techniques A and B, drawn beside the grid.

#include <QWidget>
#include <array>
#include <optional>

namespace benchmill {

class PassChart : public QWidget {
    Q_OBJECT
public:
    using Passes = std::array<std::optional<double>, 5>;  // milliseconds; empty where none

    explicit PassChart(QWidget* parent = nullptr);
    void setPasses(const Passes& a, const Passes& b);
    const Passes& passesA() const { return a_; }

    // The value axis: its labels from 0 to the top, and the width kept for them.
    QStringList axisLabels() const;
    int axisWidth() const;

    QSize sizeHint() const override { return {360, 220}; }
    QSize minimumSizeHint() const override { return {240, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Passes a_{};
    Passes b_{};
};

}  // namespace benchmill
