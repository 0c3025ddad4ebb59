#include "benchmill/form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QWindow>
#include <QGuiApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "benchmill/numeric.h"
#include "benchmill/passchart.h"

namespace benchmill {
namespace {

constexpr int kDescriptionLines = 5;
constexpr int kLeastDescriptionLines = 2;  // when the window is made small, the boxes scroll
constexpr int kLeastListRows = 3;
// A title bar and a window frame take about this much of a screen beyond the window itself.
constexpr int kFrameAllowance = 40;
// The size the window opens at when its contents need no more: about what the grid, the
// chart and the longest descriptions want on a common screen.
const QSize kOpeningSize(960, 600);
constexpr std::chrono::milliseconds kStartBoxesLatest{500};

// The description boxes: read-only, several lines, grey, Arial 9 pt.
QPlainTextEdit* descriptionBox(const char* name, QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setFont(QFont("Arial", 9));
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    box->setPalette(palette);
    // Read-only: the mouse may select in it, the Tab key passes it by.
    box->setFocusPolicy(Qt::ClickFocus);
    // Room for a title and a description of four lines without scrolling; the list takes
    // what room the window has beyond that. A small window shrinks them to two lines.
    auto height = [box](int lines) {
        return box->fontMetrics().lineSpacing() * lines + 2 * box->frameWidth() +
               static_cast<int>(2 * box->document()->documentMargin());
    };
    box->setMaximumHeight(height(kDescriptionLines));
    box->setMinimumHeight(height(kLeastDescriptionLines));
    return box;
}

// The test list asks for room for all its rows and whole names, but may be made smaller.
class TestList : public QListWidget {
public:
    using QListWidget::QListWidget;
    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        const int rows = std::max(count(), kLeastListRows);
        const int rowHeight = count() > 0 ? sizeHintForRow(0) : fontMetrics().height();
        return {minimumWidth(), rowHeight * rows + frame};
    }
};

QString fromCore(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace("\r\n", "\n");
    return s;
}

struct ExportKind {
    Format format;
    const char* caption;
    const char* filter;
    const char* suffix;
};
const ExportKind kExports[] = {
    {Format::Csv, "Export as &CSV...", "CSV files (*.csv)", "csv"},
    {Format::Json, "Export as &JSON...", "JSON files (*.json)", "json"},
    {Format::Markdown, "Export as &Markdown...", "Markdown files (*.md)", "md"},
};

}  // namespace

Form1::Form1(DataPaths paths, ui::Prompter* prompter, std::unique_ptr<ScriptHost> script, QWidget* parent)
    : QMainWindow(parent),
      qtPrompter_(this),
      prompter_(prompter ? prompter : &qtPrompter_),
      startPrompter_(*prompter_) {
    if (!script) script = makeScriptHost();
    bench_ = std::make_unique<Bench>(std::move(paths), startPrompter_, std::move(script));
    setObjectName("Form1");
    setWindowTitle("Form1");
    buildControls();
    buildMenu();
    // The parse reports of the SAX test arrive while the run waits for them.
    bench_->gridChanged = [this] { showGrid(); };
    bench_->progressChanged = [this](const std::string& status) { showProgress(status); };

    bench_->Form1Load();
    for (const auto& name : bench_->List1()) List1->addItem(QString::fromStdString(name));
    // No box of its own for the settings, but the empty list says why.
    if (!bench_->settingsError().empty())
        statusBar()->showMessage(QString::fromStdString(
            "Cannot read the settings file " + bench_->paths().settingsFile.string() + ": " + bench_->settingsError()));
    showGrid();
    sizeToContents();
}

Form1::~Form1() {
    bench_->gridChanged = nullptr;
    bench_->progressChanged = nullptr;
}

// The boxes of the start-up (a script file that cannot be read) appear once the window is on
// screen and active, so that they stand over it and take the focus; on a desktop that never
// activates it, a little later.
void Form1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (startPrompter_.holding()) QTimer::singleShot(kStartBoxesLatest, this, [this] { releaseStartBoxes(); });
}

void Form1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && startPrompter_.holding())
        QTimer::singleShot(0, this, [this] { releaseStartBoxes(); });
}

void Form1::releaseStartBoxes() {
    if (startPrompter_.holding() && isVisible()) startPrompter_.release();
}

void Form1::buildControls() {
    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);

    frame_ = new QGroupBox("Available tests", central);
    frame_->setObjectName("Frame1");
    auto* left = new QVBoxLayout(frame_);
    List1 = new TestList(frame_);
    List1->setObjectName("List1");
    left->addWidget(List1, 1);
    left->addWidget(new QLabel("Description technique A:", frame_));
    Text1 = descriptionBox("Text1", frame_);
    left->addWidget(Text1);
    left->addWidget(new QLabel("Description technique B:", frame_));
    Text2 = descriptionBox("Text2", frame_);
    left->addWidget(Text2);
    auto* runRow = new QHBoxLayout;
    runRow->addWidget(new QLabel("Iterations:", frame_));
    Text3 = new QLineEdit(QString::fromStdString(bench_->Text3), frame_);
    Text3->setObjectName("Text3");
    runRow->addWidget(Text3, 1);
    Command1 = new QPushButton("Hit it!", frame_);
    Command1->setObjectName("Command1");
    runRow->addWidget(Command1);
    left->addLayout(runRow);
    columns->addWidget(frame_, 0);

    auto* right = new QVBoxLayout;
    MSFlexGrid1 = new QTableWidget(ResultGrid::kRows, ResultGrid::kCols, central);
    MSFlexGrid1->setObjectName("MSFlexGrid1");
    MSFlexGrid1->horizontalHeader()->hide();
    MSFlexGrid1->verticalHeader()->hide();
    MSFlexGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSFlexGrid1->setSelectionMode(QAbstractItemView::NoSelection);
    MSFlexGrid1->setFocusPolicy(Qt::NoFocus);
    MSFlexGrid1->verticalHeader()->setDefaultSectionSize(MSFlexGrid1->fontMetrics().height() + 6);
    // Rows may shrink to their text when the window is small.
    MSFlexGrid1->verticalHeader()->setMinimumSectionSize(MSFlexGrid1->fontMetrics().height() + 2);
    MSFlexGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int r = 0; r < ResultGrid::kRows; ++r)
        for (int c = 0; c < ResultGrid::kCols; ++c) {
            auto* item = new QTableWidgetItem;
            // Row 0 and column 0 are the fixed header cells.
            if (r == 0 || c == 0) item->setBackground(palette().button());
            item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
            if (r == 7) item->setToolTip(kTotalToolTip);
            MSFlexGrid1->setItem(r, c, item);
        }
    // Every row is visible; rows grow with the window, as the chart does.
    MSFlexGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    MSFlexGrid1->setMinimumHeight(MSFlexGrid1->verticalHeader()->minimumSectionSize() * ResultGrid::kRows +
                                  2 * MSFlexGrid1->frameWidth());
    MSFlexGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MSFlexGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    right->addWidget(MSFlexGrid1, 2);
    chart_ = new PassChart(central);
    chart_->setObjectName("PassChart");
    right->addWidget(chart_, 3);
    verdict_ = new QLabel(central);
    verdict_->setObjectName("Verdict");
    verdict_->setWordWrap(true);
    verdict_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    right->addWidget(verdict_);
    columns->addLayout(right, 1);
    setCentralWidget(central);
    // Says what a run is doing; there from the start, so that the window does not jump.
    statusBar()->setObjectName("StatusBar1");

    // A test is chosen when its row becomes selected (a click, the arrow keys), not when the
    // list merely gets a current row, as it does on taking the focus.
    connect(List1, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = List1->selectedItems();
        if (!selected.isEmpty()) selectRow(List1->row(selected.first()));
    });
    // A click on the row already selected selects it again, restoring its default iterations.
    connect(List1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { selectRow(List1->row(item)); });
    connect(Text3, &QLineEdit::textEdited, this, [this](const QString& text) { bench_->Text3 = text.toStdString(); });
    connect(Command1, &QPushButton::clicked, this, [this] { onCommand1Click(); });
    // Enter in the iterations box or the list runs the test, as the button does.
    connect(Text3, &QLineEdit::returnPressed, this, [this] { onCommand1Click(); });
    List1->installEventFilter(this);
}

void Form1::buildMenu() {
    QMenu* file = menuBar()->addMenu("&File");
    for (const auto& kind : kExports) {
        QAction* action = file->addAction(kind.caption);
        action->setEnabled(false);  // until a run has results
        connect(action, &QAction::triggered, this, [this, format = kind.format] { onExport(format); });
        exportActions_.append(action);
    }
    file->addSeparator();
    QAction* quit = file->addAction("E&xit");
    connect(quit, &QAction::triggered, this, &QWidget::close);
}

void Form1::sizeToContents() {
    // The list shows every test name whole, and all its rows.
    const int listFrame = 2 * List1->frameWidth();
    List1->setMinimumWidth(List1->sizeHintForColumn(0) + listFrame + List1->verticalScrollBar()->sizeHint().width());
    if (List1->count() > 0)
        List1->setMinimumHeight(List1->sizeHintForRow(0) * std::min(List1->count(), kLeastListRows) + listFrame);
    List1->updateGeometry();
    QSize size = openingSize();
    // Within the screen, title bar included.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(0, kFrameAllowance));
    resize(size);
}

QSize Form1::openingSize() const { return sizeHint().expandedTo(kOpeningSize); }

void Form1::showProgress(const std::string& status) {
    if (status.empty()) statusBar()->clearMessage();
    else statusBar()->showMessage(QString::fromStdString(status));
    showGrid();
    // Between passes, outside the timed loops: paint what changed, and let Escape or a close
    // of the window through (the controls are disabled, so nothing else takes input).
    statusBar()->repaint();
    MSFlexGrid1->viewport()->repaint();
    chart_->repaint();
    if (bench_->running()) QApplication::processEvents();
}

void Form1::selectRow(int row) {
    QListWidgetItem* item = List1->item(row);
    if (!item) return;
    if (List1->currentRow() != row || !item->isSelected()) {
        List1->setCurrentRow(row);  // comes back here through itemSelectionChanged
        return;
    }
    bench_->List1Click(row);
    showSelection();
}

void Form1::showSelection() {
    Text1->setPlainText(fromCore(bench_->Text1()));
    Text2->setPlainText(fromCore(bench_->Text2()));
    Text3->setText(QString::fromStdString(bench_->Text3));
    Text3->setEnabled(bench_->Text3Enabled);
}

void Form1::showGrid() {
    const auto& grid = bench_->MSFlexGrid1();
    for (int r = 0; r < ResultGrid::kRows; ++r)
        for (int c = 0; c < ResultGrid::kCols; ++c) MSFlexGrid1->item(r, c)->setText(fromCore(grid.cell(r, c)));
    PassChart::Passes a{}, b{};
    for (int pass = 0; pass < 5; ++pass) {
        a[pass] = parseNumber(grid.cell(pass + 2, 1));
        b[pass] = parseNumber(grid.cell(pass + 2, 2));
    }
    chart_->setPasses(a, b);
}

void Form1::onCommand1Click() {
    if (bench_->running()) return;
    bench_->Text3 = Text3->text().toStdString();
    // The window takes no input during a run but Escape (seen by the filter) and its close.
    centralWidget()->setEnabled(false);
    menuBar()->setEnabled(false);
    qApp->installEventFilter(this);
    auto outcome = bench_->Command1Click();
    qApp->removeEventFilter(this);
    lastOutcome_ = outcome;
    centralWidget()->setEnabled(true);
    menuBar()->setEnabled(true);
    Text3->setText(QString::fromStdString(bench_->Text3));
    showGrid();
    if (outcome.started) showStatistics();
    for (auto* action : exportActions_) action->setEnabled(outcome.started);
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        close();
    }
}

// The verdict under the chart; the status bar says "Stopped", or the warnings, or nothing.
void Form1::showStatistics() {
    const auto comparison = bench_->lastRun().comparison();
    verdict_->setText(QString::fromStdString(comparison.verdict));
    if (lastOutcome_.stopped) {
        statusBar()->showMessage(kStoppedText);
        return;
    }
    QStringList warnings;
    for (const auto& warning : comparison.warnings) warnings << QString::fromStdString(warning);
    if (warnings.isEmpty()) statusBar()->clearMessage();
    else statusBar()->showMessage("Warning: " + warnings.join("; "));
}

void Form1::closeEvent(QCloseEvent* event) {
    if (bench_->running()) {
        bench_->requestStop();
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QMainWindow::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (bench_->running()) {
        // During a run every key press of this window is swallowed; Escape stops the run.
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* window = qobject_cast<QWindow*>(watched);
        const bool ours = (widget && widget->window() == this) || (window && window == windowHandle());
        if (!ours) return false;
        if (key == Qt::Key_Escape) bench_->requestStop();
        return true;
    }
    if (watched == List1 && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // A row the focus made current but nobody chose is chosen first, as a click would.
        QListWidgetItem* current = List1->currentItem();
        if (current && !current->isSelected()) selectRow(List1->row(current));
        onCommand1Click();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool Form1::exportTo(const QString& path, Format format) {
    QSaveFile file(path);
    const std::string text = formatRun(bench_->lastRun(), format);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
        !file.commit()) {
        prompter_->messageBox("Cannot write " + path.toStdString() + ": " + file.errorString().toStdString(),
                              ui::Icon::Critical, kProgramTitle);
        return false;
    }
    return true;
}

void Form1::onExport(Format format) {
    for (const auto& kind : kExports) {
        if (kind.format != format) continue;
        QString path = QFileDialog::getSaveFileName(this, QString(), QString("benchmill.") + kind.suffix, kind.filter);
        if (!path.isEmpty()) exportTo(path, format);
    }
}

}  // namespace benchmill
