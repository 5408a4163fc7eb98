/*
 * Builds the Output page's controls at fixed positions, relays log lines from any thread into a
 * read-only log, and reads back the folder, encoding, "Play as BMS players do" flag and #RANDOM
 * values typed on the page. OutputLogSink::append turns a core log line into a lineReady signal on
 * the sink's own thread, emitting at once when already there and otherwise posting a call that
 * event() later runs. The constructor connects that signal to appendLogLine, which appends the
 * line and scrolls to it. resizeEvent keeps the log on the page's bottom edge, stretched by the
 * window's growth, and randomValues throws tarnwell::Error for text ParseRandomValues rejects.
 */
#include "app/OutputPage.h"

#include "app/WindowGrowth.h"
#include "audio/qt/PostedCall.h"
#include "convert/ConversionJob.h"
#include "core/Product.h"
#include "core/Error.h"
#include "core/TextEncoding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QThread>

namespace {
constexpr int Border = 5; // the page's inner border
}

void OutputLogSink::append(const std::string& line)
{
    // The bytes are read as UTF-8 with their size given, so a line holding a null character is not
    // cut short there.
    QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    // On the sink's own thread the signal is emitted directly, so the line is shown before append
    // returns.
    if (QThread::currentThread() == thread()) {
        emit lineReady(text);
        return;
    }
    // From a run's thread: the line is handed over whole and that thread
    // keeps no copy (a queued signal would share the text between the two
    // threads through Qt's reference count, a hand-over ThreadSanitizer
    // cannot see).
    tarnwell::PostCall(this, [this, text = std::move(text)] { emit lineReady(text); });
}

bool OutputLogSink::event(QEvent* event)
{
    // Calls posted by append arrive here as events; any event RunPostedCall does not take goes on
    // to QObject's own handling.
    return tarnwell::RunPostedCall(this, event) || QObject::event(event);
}

OutputPage::OutputPage(QWidget* parent)
    : QWidget(parent)
{
    txtOutput_ = new QLineEdit(this);
    txtOutput_->setObjectName(QStringLiteral("txtOutput"));
    // The label placed next fills the room from the border to 3 pixels left of this field, so
    // moving the field moves the label's right edge with it.
    txtOutput_->setGeometry(112 + Border, 10 + Border, 457, 24);
    auto* folderLabel = new QLabel(QStringLiteral("Output folder:"), this);
    folderLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    folderLabel->setGeometry(Border, txtOutput_->y(), txtOutput_->x() - 3 - Border, txtOutput_->height());
    folderLabel->setBuddy(txtOutput_);

    auto* browse = new QPushButton(QStringLiteral("Browse"), this);
    browse->setObjectName(QStringLiteral("btnBrowseOutput"));
    browse->setGeometry(576 + Border, 10 + Border, 81, 25);
    connect(browse, &QPushButton::clicked, this, &OutputPage::btnBrowseOutputClick);

    // Titles, artists and editors are stored as 8-bit text in the OJN header;
    // the game reads them as CP949.
    comboTextEncoding_ = new QComboBox(this);
    comboTextEncoding_->setObjectName(QStringLiteral("comboTextEncoding"));
    // textEncoding() returns the shown text of the picked item, so these captions are also the
    // encoding names read back; the default encoding is listed first and picked at start.
    comboTextEncoding_->addItems({QString::fromLatin1(tarnwell::DefaultTextEncoding),
                                  QStringLiteral("Shift_JIS"), QStringLiteral("Windows-1252"),
                                  QStringLiteral("UTF-8")});
    comboTextEncoding_->setCurrentIndex(0);
    // Right-aligned with the log, leaving the row's left part to "Play as BMS
    // players do" and its #RANDOM values.
    comboTextEncoding_->setGeometry(694 + Border - 130, 40 + Border, 130, 24);
    // Off at start-up: the charts are read the usual way unless the user asks.
    chkFaithful_ = new QCheckBox(QStringLiteral("Play as BMS players do"), this);
    chkFaithful_->setObjectName(QStringLiteral("chkFaithful"));
    chkFaithful_->setToolTip(QStringLiteral("Measure lengths, stops, #LNOBJ long notes, every background layer, "
                                            "exact positions, one #RANDOM branch and each chart's own start tempo"));
    // The width is the caption's pixel width plus 32 for the box and padding, and the #RANDOM
    // field is placed 4 pixels after it, so a different font moves the field too.
    chkFaithful_->setGeometry(txtOutput_->x(), comboTextEncoding_->y(),
                              chkFaithful_->fontMetrics().horizontalAdvance(chkFaithful_->text()) + 32,
                              comboTextEncoding_->height());
    txtRandomValues_ = new QLineEdit(this);
    txtRandomValues_->setObjectName(QStringLiteral("txtRandomValues"));
    txtRandomValues_->setPlaceholderText(QStringLiteral("#RANDOM"));
    txtRandomValues_->setToolTip(QStringLiteral("The values the charts' #RANDOM lines take, in their order, "
                                                "such as 2,1,3 (1 for each one not given)"));
    txtRandomValues_->setGeometry(chkFaithful_->x() + chkFaithful_->width() + 4, comboTextEncoding_->y(), 100,
                                  comboTextEncoding_->height());
    // Disabled until the box is ticked; the next connection keeps its enabled state equal to the
    // box's, and the one after forwards every toggle as faithfulChanged.
    txtRandomValues_->setEnabled(false);
    connect(chkFaithful_, &QCheckBox::toggled, txtRandomValues_, &QLineEdit::setEnabled);
    connect(chkFaithful_, &QCheckBox::toggled, this, &OutputPage::faithfulChanged);

    auto* encodingLabel = new QLabel(QStringLiteral("Text encoding:"), this);
    encodingLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label fills the gap from 3 pixels after the #RANDOM field to 3 pixels before the combo:
    // with a box 150 wide the field ends at 371, the label starts at 374, and the combo at 569
    // leaves it 192 wide.
    const int labelLeft = txtRandomValues_->x() + txtRandomValues_->width() + 3;
    encodingLabel->setGeometry(labelLeft, comboTextEncoding_->y(), comboTextEncoding_->x() - 3 - labelLeft,
                               comboTextEncoding_->height());
    encodingLabel->setBuddy(comboTextEncoding_);

    auto* logLabel = new QLabel(QStringLiteral("Output log:"), this);
    logLabel->move(1 + Border, 50 + Border);

    txtLog_ = new QPlainTextEdit(this);
    txtLog_->setObjectName(QStringLiteral("txtLog"));
    txtLog_->setReadOnly(true);
    txtLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtLog_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtLog_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont logFont;
    logFont.setFamilies({QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono")});
    logFont.setStyleHint(QFont::Monospace);
    logFont.setFixedPitch(true);
    logFont.setPixelSize(13);
    logFont.setBold(true);
    txtLog_->setFont(logFont);
    txtLog_->setPlainText(QStringLiteral("\n  %1\n  exclusive alpha release candidate\n"
                                         "  BMS to OJN/OJM converter\n")
                              .arg(QString::fromLatin1(tarnwell::ProductTitle)));

    // The sink is a child of the page, so it belongs to the page's thread, and every lineReady
    // reaches appendLogLine there.
    sink_ = new OutputLogSink(this);
    connect(sink_, &OutputLogSink::lineReady, this, &OutputPage::appendLogLine);
}

void OutputPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The log runs along the bottom of the page and takes the room the
    // window grows by.
    const QSize growth = tarnwell::app::windowGrowth(this);
    // At the base size the log is 694 wide and 273 high, and both grow with the window; its top is
    // set so its bottom stays Border above the page's bottom, e.g. a page 350 high with no growth
    // puts the top at 72.
    txtLog_->setGeometry(Border, height() - Border - 273 - growth.height(), 694 + growth.width(),
                         273 + growth.height());
}

QString OutputPage::outputFolder() const { return txtOutput_->text(); }
void OutputPage::setOutputFolder(const QString& folder) { txtOutput_->setText(folder); }
QString OutputPage::textEncoding() const { return comboTextEncoding_->currentText(); }
bool OutputPage::faithful() const { return chkFaithful_->isChecked(); }
void OutputPage::setFaithful(bool on) { chkFaithful_->setChecked(on); }

std::vector<int> OutputPage::randomValues() const
{
    const std::string text = txtRandomValues_->text().toStdString();
    const auto values = tarnwell::ParseRandomValues(text);
    // Text ParseRandomValues rejects raises an Error quoting what was typed, rather than returning
    // any list.
    if (!values)
        throw tarnwell::Error("The #RANDOM values \"" + text + "\" are not whole numbers from 1 on, such as 2,1,3.");
    return *values;
}

QStringList OutputPage::logLines() const
{
    QStringList lines;
    // Each text block is one log line, including the blank lines of the opening text, read from
    // first to last.
    for (QTextBlock block = txtLog_->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

void OutputPage::appendLogLine(const QString& line)
{
    txtLog_->appendPlainText(line);
    // The view follows the newest line.
    QScrollBar* bar = txtLog_->verticalScrollBar();
    // Set after the append, so the maximum already counts the new line.
    bar->setValue(bar->maximum());
}

void OutputPage::btnBrowseOutputClick()
{
    // The dialog opens at the file system root, whatever the folder field holds.
    QFileDialog dialog(window(), QStringLiteral("Select the output directory:"), QDir::rootPath());
    dialog.setObjectName(QStringLiteral("dlgBrowseOutput"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Cancelling, or accepting with nothing picked, leaves the folder field as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Only the first pick is used, written with the platform's separators.
    txtOutput_->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}
