#include "app/OutputPage.h"

#include "core/TextEncoding.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>

namespace {
constexpr int Border = 5; // the page's inner border
}

void OutputLogSink::append(const std::string& line)
{
    emit lineReady(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

OutputPage::OutputPage(QWidget* parent)
    : QWidget(parent)
{
    txtOutput_ = new QLineEdit(this);
    txtOutput_->setObjectName(QStringLiteral("txtOutput"));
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
    comboTextEncoding_->addItems({QString::fromLatin1(tarnwell::DefaultTextEncoding),
                                  QStringLiteral("Shift_JIS"), QStringLiteral("Windows-1252"),
                                  QStringLiteral("UTF-8")});
    comboTextEncoding_->setCurrentIndex(0);
    comboTextEncoding_->setGeometry(txtOutput_->x() + txtOutput_->width() - 130, 40 + Border, 130, 24);
    auto* encodingLabel = new QLabel(QStringLiteral("Text encoding:"), this);
    encodingLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    encodingLabel->setGeometry(comboTextEncoding_->x() - 3 - 150, comboTextEncoding_->y(), 150,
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
    txtLog_->setPlainText(QStringLiteral("\n  Tarnwell RC2\n  exclusive alpha release candidate\n"
                                         "  BMS to OJN/OJM converter\n"));

    sink_ = new OutputLogSink(this);
    connect(sink_, &OutputLogSink::lineReady, this, &OutputPage::appendLogLine);
}

void OutputPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The log runs along the bottom of the page.
    txtLog_->setGeometry(Border, height() - Border - 273, 694, 273);
}

QString OutputPage::outputFolder() const { return txtOutput_->text(); }
void OutputPage::setOutputFolder(const QString& folder) { txtOutput_->setText(folder); }
QString OutputPage::textEncoding() const { return comboTextEncoding_->currentText(); }

QStringList OutputPage::logLines() const
{
    QStringList lines;
    for (QTextBlock block = txtLog_->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

void OutputPage::appendLogLine(const QString& line)
{
    txtLog_->appendPlainText(line);
    // The view follows the newest line.
    QScrollBar* bar = txtLog_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void OutputPage::btnBrowseOutputClick()
{
    QFileDialog dialog(window(), QStringLiteral("Select the output directory:"), QDir::rootPath());
    dialog.setObjectName(QStringLiteral("dlgBrowseOutput"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    txtOutput_->setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}
