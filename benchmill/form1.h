#pragma once
// Form1: the bench's window. It shows the core's state and forwards its events to it.

#include <QMainWindow>
#include <memory>

#include "benchmill/bench.h"
#include "benchmill/report.h"
#include "platform/ui/qt_prompter.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace benchmill {

class PassChart;

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    // prompter: null shows real dialogs; script: null uses the project's script engine.
    explicit Form1(DataPaths paths, ui::Prompter* prompter = nullptr, std::unique_ptr<ScriptHost> script = nullptr,
                   QWidget* parent = nullptr);
    ~Form1() override;

    Bench& core() { return *bench_; }
    PassChart* chart() const { return chart_; }
    // The size the window opens at on a screen large enough for it.
    QSize openingSize() const;
    // Shows the boxes the start-up held back, once the window is visible (called when the
    // window becomes active, or by a caller that does not wait for the desktop).
    void releaseStartBoxes();
    // Selects a list row as a click on it would.
    void selectRow(int row);
    // Writes the last run in the format to a file; false, with a message box, when it cannot.
    bool exportTo(const QString& path, Format format);
    // What the last press of "Hit it!" did.
    const RunOutcome& lastOutcome() const { return lastOutcome_; }
    // The verdict of the last run, shown under the chart.
    QLabel* verdictLine() const { return verdict_; }

    // The text of the Total cells' tool tip.
    static constexpr const char* kTotalToolTip =
        "The sum of the three middle passes: the highest and the lowest pass are left out";

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Closing during a run stops it; the window closes once the run has ended.
    void closeEvent(QCloseEvent* event) override;
    // Escape during a run stops it; Enter in the test list runs the test.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void sizeToContents();
    void showProgress(const std::string& status);
    void buildMenu();
    void showSelection();
    void showGrid();
    void showStatistics();
    void onCommand1Click();
    void onExport(Format format);

    ui::QtPrompter qtPrompter_;
    ui::Prompter* prompter_;
    // What the start-up reports waits until the window is on screen, so that the box stands
    // over the window and has the focus.
    ui::DeferredPrompter startPrompter_;
    std::unique_ptr<Bench> bench_;

    QGroupBox* frame_ = nullptr;
    QListWidget* List1 = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    QPlainTextEdit* Text2 = nullptr;
    QLineEdit* Text3 = nullptr;
    QPushButton* Command1 = nullptr;
    QTableWidget* MSFlexGrid1 = nullptr;
    PassChart* chart_ = nullptr;
    QLabel* verdict_ = nullptr;
    bool closeAfterRun_ = false;
    QList<QAction*> exportActions_;
    RunOutcome lastOutcome_;
};

}  // namespace benchmill
