#include "platform/qt/loader_dialog.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QValidator>

#include <optional>

#include "bootfile/boot_header.h"
#include "platform/qt/dialog_builder.h"
#include "resources/loader_dialog.h"

namespace talvo {

namespace {

// UTF-16 units of the character at `at`: two for a surrogate pair, else one.
qsizetype character_units(const QString& text, qsizetype at)
{
    return text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
}

// Characters (Unicode code points) of `text`: a character beyond 16 bits counts once.
qsizetype character_count(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype at = 0; at < text.size(); at += character_units(text, at)) {
        count++;
    }
    return count;
}

// Keeps the path edit to MAX_IP_BIN_PATH characters. QLineEdit's own maximum counts UTF-16 units,
// which would take half as many characters beyond 16 bits and could split one. An edit that would
// pass the limit is refused whole, as typing past a maximum is; a paste is not cut into the path
// of another file.
class PathLengthValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int&) const override
    {
        return character_count(input) <= MAX_IP_BIN_PATH ? Acceptable : Invalid;
    }
};

}  // namespace

QStringList loader_browse_filters()
{
    return {"Boot header (IP.BIN)", "ELF executable (*.elf)", "All files (*)"};
}

std::string loader_path_from_text(const QString& text)
{
    qsizetype end = 0;
    for (int kept = 0; kept < MAX_IP_BIN_PATH && end < text.size(); kept++) {
        end += character_units(text, end);
    }
    return QFile::encodeName(text.left(end)).toStdString();
}

QString ip_bin_name_text(const std::string& path)
{
    // Regular files only, opened without blocking: a named pipe would hold the dialog until a
    // writer came, and a directory or a device is no IP.BIN either.
    const std::optional<std::string> name = read_boot_name_field(path);
    if (!name) {
        return "Error!";
    }
    return QString::fromLatin1(name->data(), static_cast<qsizetype>(name->size()));
}

LoaderDialog::LoaderDialog(QWidget* owner) : QDialog(owner)
{
    build_dialog(this, loader_dialog_template);
    path_ = dialog_control<QLineEdit>(this, LOADER_IP_BIN_PATH);
    path_->setValidator(new PathLengthValidator(path_));
    program_file_ = dialog_control<QLineEdit>(this, LOADER_PROGRAM_FILE);
    scrambled_ = dialog_control<QCheckBox>(this, LOADER_SCRAMBLED);
    debugger_ = dialog_control<QCheckBox>(this, LOADER_DEBUGGER);
    cpu_core_name_ = dialog_control<QLabel>(this, LOADER_CPU_CORE_NAME);

    connect(dialog_control<QPushButton>(this, LOADER_RUN), &QPushButton::clicked, this, &LoaderDialog::run);
    connect(dialog_control<QPushButton>(this, LOADER_EXIT), &QPushButton::clicked, this, &LoaderDialog::reject);
    connect(dialog_control<QPushButton>(this, LOADER_BROWSE), &QPushButton::clicked, this, &LoaderDialog::browse);
    connect(dialog_control<QPushButton>(this, LOADER_CHECK_IP_BIN), &QPushButton::clicked, this, &LoaderDialog::check_ip_bin);
}

void LoaderDialog::showEvent(QShowEvent* event)
{
    scrambled_->setChecked(true);
    cpu_core_name_->setText("Dynamic Interpreter");
    QDialog::showEvent(event);
}

std::string LoaderDialog::typed_path() const { return loader_path_from_text(path_->text()); }

void LoaderDialog::run()
{
    choice_ = LoaderChoice{true, typed_path(), scrambled_->isChecked(), debugger_->isChecked()};
    accept();
}

void LoaderDialog::browse()
{
    QFileDialog picker(this);
    picker.setAcceptMode(QFileDialog::AcceptOpen);
    picker.setFileMode(QFileDialog::ExistingFile);
    // A boot header first, as the Loader is named after it; ELF executables boot too, and are
    // often named without .elf, hence all files.
    picker.setNameFilters(loader_browse_filters());
    if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = QDir::toNativeSeparators(picker.selectedFiles().first());
    if (character_count(path) > MAX_IP_BIN_PATH) {
        // Cut short, the path would name another file; better to say so than to load nothing.
        QMessageBox::warning(this, "Loader",
                             QString("The path of IP.BIN is longer than %1 characters:\n%2").arg(MAX_IP_BIN_PATH).arg(path));
        return;
    }
    path_->setText(path);
}

void LoaderDialog::check_ip_bin() { program_file_->setText(ip_bin_name_text(typed_path())); }

}  // namespace talvo
