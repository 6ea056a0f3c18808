#include "platform/qt/loader_dialog.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "platform/qt/dialog_builder.h"
#include "resources/loader_dialog.h"

std::string loader_path_from_text(const QString& text)
{
    const QByteArray encoded = QFile::encodeName(text);
    size_t length = std::min<size_t>(encoded.size(), MAX_IP_BIN_PATH);
    // Back off over continuation bytes so that no character is cut in half.
    if (length < static_cast<size_t>(encoded.size())) {
        while (length > 0 && (static_cast<uint8_t>(encoded[length]) & 0xC0) == 0x80) {
            length--;
        }
    }
    return std::string(encoded.constData(), length);
}

QString ip_bin_name_text(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return "Error!";
    }
    char name[17] = {};
    const bool read_fails = std::fseek(file, 0x60, SEEK_SET) != 0 ||
                            (std::fread(name, 1, 16, file) == 0 && std::ferror(file) != 0);
    std::fclose(file);
    // A directory opens on this host but cannot be read: it is no IP.BIN either.
    if (read_fails) {
        return "Error!";
    }
    return QString::fromLatin1(name);
}

LoaderDialog::LoaderDialog(QWidget* owner) : QDialog(owner)
{
    build_dialog(this, loader_dialog_template);
    path_ = dialog_control<QLineEdit>(this, LOADER_IP_BIN_PATH);
    path_->setMaxLength(MAX_IP_BIN_PATH);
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
    picker.setNameFilter("IP.BIN (IP.BIN)");
    if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = QDir::toNativeSeparators(picker.selectedFiles().first());
    if (QFile::encodeName(path).size() > MAX_IP_BIN_PATH) {
        // Cut short, the path would name another file; better to say so than to load nothing.
        QMessageBox::warning(this, "Loader",
                             QString("The path of IP.BIN is longer than %1 characters:\n%2").arg(MAX_IP_BIN_PATH).arg(path));
        return;
    }
    path_->setText(path);
}

void LoaderDialog::check_ip_bin() { program_file_->setText(ip_bin_name_text(typed_path())); }
