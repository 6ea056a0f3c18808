#pragma once
// The modal "Loader" dialog: the IP.BIN path, a look at the program name the header holds, and
// the "Scrambled" and "Debugger" options.
#include <QDialog>

#include <string>

#include "platform/platform.h"

class QCheckBox;
class QLineEdit;
class QLabel;

class LoaderDialog : public QDialog {
public:
    explicit LoaderDialog(QWidget* owner = nullptr);

    // The user's answer: filled in by "Run"; run stays false for "Exit", Esc and the close box.
    LoaderChoice choice() const { return choice_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void run();
    void browse();
    void check_ip_bin();
    std::string typed_path() const;

    QLineEdit* path_;
    QLineEdit* program_file_;
    QCheckBox* scrambled_;
    QCheckBox* debugger_;
    QLabel* cpu_core_name_;
    LoaderChoice choice_{false, "", false, false};
};

// Longest IP.BIN path in bytes, as the loader keeps it.
constexpr int MAX_IP_BIN_PATH = 99;

// The path as the loader receives it: the file-system encoding of `text`, cut to at most
// MAX_IP_BIN_PATH bytes without splitting a character.
std::string loader_path_from_text(const QString& text);

// What "Check IP.BIN" shows for the file at `path`: the 16 bytes at offset 0x60 up to the first
// NUL, or "Error!" when the file cannot be read.
QString ip_bin_name_text(const std::string& path);
